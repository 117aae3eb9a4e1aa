// Link-time stand-ins for three firmware files: firmware/core/error_log.cpp,
// firmware/sequence/component_timing.cpp and firmware/sequence/sequence_actions.cpp.
// Each function records its call and then does what the firmware's own does
// (nothing is logged; an action body clears its own action bit). A firmware
// file that gains a function another file calls is linked in beside these and
// clashes with them: give the stand-in the function too.
#include "tests/firmware/core/call_spy.h"

#include "firmware/core/error_log.h"
#include "firmware/core/event_mng.h"
#include "firmware/sequence/component_timing.h"
#include "firmware/sequence/sequence_actions.h"
#if !MODEL_5310
#include "firmware/model5360/slitter_move.h"
#endif
#include "platform/kernel/crt.h"

namespace spy {

std::vector<SLogWrite> g_log_writes;
std::vector<std::string> g_calls;
uint32_t g_request_in_body = kActionNone;
int32_t g_print_result = -1;
std::function<void(const std::string&)> g_on_call;

namespace {

void Record(const char* name) {
  g_calls.push_back(name);
  if (g_on_call) g_on_call(name);
  if (g_request_in_body != kActionNone) CEventMng::RequestAction(g_request_in_body);
  g_request_in_body = kActionNone;
}

int32_t RecordAction(const char* name, uint32_t id) {
  Record(name);
  CEventMng::ClearAction(id);
  return -1;
}

}  // namespace

void Reset() {
  g_request_in_body = kActionNone;
  g_log_writes.clear();
  g_calls.clear();
  g_print_result = -1;
  g_on_call = nullptr;
}

}  // namespace spy

FW_OBJECT(CErrorLog, g_cErrorLog);

// A log without a flash ring: nothing to read at start-up or to erase.
CErrorLog::CErrorLog() = default;
int32_t CErrorLog::EraseOldSectorIfFull() {
  spy::Record("EraseOldSectorIfFull");
  return 0;
}
int32_t CErrorLog::GetCount(uint32_t* count) const {
  *count = 0;
  return 0;
}
int32_t CErrorLog::GetRecord(uint32_t, uint32_t*) const { return -1; }
int32_t CErrorLog::Format() { return 0; }

int32_t CErrorLog::Write(uint32_t status, uint32_t arg, uint32_t flag) {
  spy::g_log_writes.push_back({status, arg, flag});
  return -1;
}

FW_RAM SComponentTiming g_asTimingHistory[kTimingLevels];

int32_t ReadComponentTimingLog() { return 0; }

int32_t WriteComponentTimingLog() {
  spy::Record("WriteComponentTimingLog");
  return -1;
}

int32_t StopAllActuators() {
  spy::Record("StopAllActuators");
  return -1;
}

int32_t StopAllAndHome() {
  spy::Record("StopAllAndHome");
  return 0;
}

int32_t ActionRibbonInitial() { return spy::RecordAction("ActionRibbonInitial", kActionRibbonInitial); }
int32_t ActionPaperReload() { return spy::RecordAction("ActionPaperReload", kActionPaperReload); }
int32_t ActionPaperEject() { return spy::RecordAction("ActionPaperEject", kActionPaperEject); }
int32_t ActionPaperLoad() { return spy::RecordAction("ActionPaperLoad", kActionPaperLoad); }
int32_t ActionPaperPrecut() { return spy::RecordAction("ActionPaperPrecut", kActionPaperPrecut); }
int32_t ActionPaperRollback() { return spy::RecordAction("ActionPaperRollback", kActionPaperRollback); }
int32_t ActionHostPrintJob() { return spy::RecordAction("ActionHostPrintJob", kActionHostPrintJob); }
int32_t ActionAutoRewind() { return spy::RecordAction("ActionAutoRewind", kActionAutoRewind); }
#if !MODEL_5310
int32_t ActionSlitterMove() { return spy::RecordAction("ActionSlitterMove", kActionSlitterMove); }
// The rest of slitter_move.cpp that the host's service jobs call.
FW_RAM SlitterMoveCommand g_sSlitterMoveCommand;
uint32_t GetSlitterLogCount() { return 0; }
void CopySlitterLog(SlitterMoveLogRecord*) {}
void ClearSlitterWaste(uint32_t, uint32_t* result) { *result = kWasteCleared; }
#endif

// Withdraws its request and reports the result the test chose.
int32_t ActionPrint() {
  spy::RecordAction("ActionPrint", kActionPrint);
  return spy::g_print_result;
}
