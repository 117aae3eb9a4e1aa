#include "tests/firmware/core/call_spy.h"

#include "firmware/core/error_log.h"
#include "firmware/app/event_mng.h"

namespace spy {

std::vector<SLogWrite> g_log_writes;
std::vector<std::string> g_calls;
uint32_t g_request_in_body = kActionNone;
int32_t g_print_result = -1;

void Record(const char* name) {
  g_calls.push_back(name);
  if (g_request_in_body != kActionNone) CEventMng::RequestAction(g_request_in_body);
  g_request_in_body = kActionNone;
}

void Reset() {
  g_request_in_body = kActionNone;
  g_log_writes.clear();
  g_calls.clear();
  g_print_result = -1;
}

}  // namespace spy

// Mangled names: CErrorLog::Write(uint32_t, uint32_t, uint32_t) and the
// action bodies, all free functions without arguments.
extern "C" {
int32_t __real__ZN9CErrorLog5WriteEjjj(CErrorLog* log, uint32_t status, uint32_t arg, uint32_t flag);
int32_t __wrap__ZN9CErrorLog5WriteEjjj(CErrorLog* log, uint32_t status, uint32_t arg, uint32_t flag) {
  spy::g_log_writes.push_back({status, arg, flag});
  return __real__ZN9CErrorLog5WriteEjjj(log, status, arg, flag);
}

#define SPY_CALL(mangled, name)       \
  int32_t __real_##mangled();         \
  int32_t __wrap_##mangled() {        \
    spy::Record(name);                \
    return __real_##mangled();        \
  }

SPY_CALL(_Z16StopAllActuatorsv, "StopAllActuators")
SPY_CALL(_Z16ActionPaperEjectv, "ActionPaperEject")
SPY_CALL(_Z17ActionPaperReloadv, "ActionPaperReload")
SPY_CALL(_Z18ActionHostPrintJobv, "ActionHostPrintJob")
SPY_CALL(_Z19ActionRibbonInitialv, "ActionRibbonInitial")
SPY_CALL(_Z15ActionPaperLoadv, "ActionPaperLoad")
SPY_CALL(_Z17ActionPaperPrecutv, "ActionPaperPrecut")
SPY_CALL(_Z23WriteComponentTimingLogv, "WriteComponentTimingLog")

int32_t __real__Z11ActionPrintv();
int32_t __wrap__Z11ActionPrintv() {
  spy::Record("ActionPrint");
  __real__Z11ActionPrintv();  // withdraws its request
  return spy::g_print_result;
}
}
