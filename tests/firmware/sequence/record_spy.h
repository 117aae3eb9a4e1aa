// Records the firmware leaves no trace of on the board yet: error-log
// records and component timing records. The program is linked with these
// calls wrapped (see CMakeLists.txt); each spy records the call and runs the
// real function.
#pragma once

#include <cstdint>
#include <vector>

namespace recordspy {

struct SLogRecord {
  uint32_t status, arg, flag;
};

extern std::vector<SLogRecord> g_log_records;
extern uint32_t g_timing_records;

void Reset();
// Whether an error-log record with the host status of the error code was
// written with that argument and flag.
bool Logged(uint32_t code, uint32_t arg, uint32_t flag);

}  // namespace recordspy
