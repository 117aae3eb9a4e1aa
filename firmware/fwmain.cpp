// fwmain5360 / fwmain5310: the firmware on the simulated board.
#include "firmware/app/kernel_cfg.h"
#include "firmware/base/model.h"
#include "firmware/core/status_items.h"
#include "platform/harness/harness.h"
#include "protocol/usb_protocol.h"

namespace {

// The status code the printer answers a host with.
bool ReportsReady() { return GetStatusItem(kStatusItemPrinterStatus) == kPrinterStatusReady; }

}  // namespace

int main(int argc, char** argv) {
  return board::RunPrinterProgram(argc, argv, g_KernelConfig, PRINTER_MODEL, ReportsReady);
}
