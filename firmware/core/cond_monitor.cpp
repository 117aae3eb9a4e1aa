#include "firmware/core/cond_monitor.h"

#include "firmware/host/mailbox.h"
#include "firmware/host/request_executor.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CCondMonitor, g_cCondMonitor);

int32_t CCondMonitor::PumpHostChannel() {
  PollHostChannel();
  return RunHostRequest();
}
