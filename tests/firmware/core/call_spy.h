// Spies on firmware calls that leave no trace on the board yet. The state
// program links call_spy.cpp in place of the firmware's error log, component
// timing log and action bodies, so every call is recorded wherever its
// caller lives.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace spy {

struct SLogWrite {
  uint32_t status, arg, flag;
};

// Error-log records requested by raises.
extern std::vector<SLogWrite> g_log_writes;
// Action bodies, stop-all calls and the error log's upkeep in call order,
// by name.
extern std::vector<std::string> g_calls;
// An action the next spied body requests while it runs (once).
extern uint32_t g_request_in_body;
// Called with the name of every recorded call, after it is recorded.
extern std::function<void(const std::string&)> g_on_call;
// Result ActionPrint reports.
extern int32_t g_print_result;

void Reset();

}  // namespace spy
