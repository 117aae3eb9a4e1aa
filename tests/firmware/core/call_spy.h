// Spies on firmware calls that leave no trace on the board yet. The state
// program links call_spy.cpp in place of the firmware's error log, component
// timing log and action bodies, so every call is recorded wherever its
// caller lives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace spy {

struct SLogWrite {
  uint32_t status, arg, flag;
};

// Error-log records requested by raises.
extern std::vector<SLogWrite> g_log_writes;
// Action bodies and stop-all calls in call order, by name.
extern std::vector<std::string> g_calls;
// An action the next spied body requests while it runs (once).
extern uint32_t g_request_in_body;
// Result ActionPrint reports.
extern int32_t g_print_result;

void Reset();

}  // namespace spy
