/*
 * Link-time wrappers add to a shared list and a shared count, which grow until Reset(); Logged()
 * searches the list.
 */
#include "tests/firmware/sequence/record_spy.h"

#include "firmware/core/error_log.h"
#include "firmware/core/error_status.h"

namespace recordspy {

std::vector<SLogRecord> g_log_records;
uint32_t g_timing_records;

void Reset() {
  g_log_records.clear();
  g_timing_records = 0;
}

bool Logged(uint32_t code, uint32_t arg, uint32_t flag) {
  SErrorTableEntry entry{};
  // Records hold the host status, not the error code, so the code is translated first; a failed
  // look-up reads as not logged.
  if (g_cErrorStatus.LookUp(code, &entry) != 0) return false;
  for (const SLogRecord& r : g_log_records) {
    if (r.status == entry.ulStatus && r.arg == arg && r.flag == flag) return true;
  }
  return false;
}

}  // namespace recordspy

// Mangled names: CErrorLog::Write(uint32_t, uint32_t, uint32_t) and
// WriteComponentTimingLog().
extern "C" {
// The member function's hidden this pointer is spelled out here as the first parameter.
int32_t __real__ZN9CErrorLog5WriteEjjj(CErrorLog* log, uint32_t status, uint32_t arg, uint32_t flag);
int32_t __wrap__ZN9CErrorLog5WriteEjjj(CErrorLog* log, uint32_t status, uint32_t arg, uint32_t flag) {
  // Recorded before the real call, so the entry stands whatever that call returns.
  recordspy::g_log_records.push_back({status, arg, flag});
  return __real__ZN9CErrorLog5WriteEjjj(log, status, arg, flag);
}

int32_t __real__Z23WriteComponentTimingLogv();
int32_t __wrap__Z23WriteComponentTimingLogv() {
  ++recordspy::g_timing_records;
  return __real__Z23WriteComponentTimingLogv();
}
}
