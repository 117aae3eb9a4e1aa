// Spies on firmware calls that leave no trace on the board yet: the program
// is linked with these functions wrapped (see CMakeLists.txt). Each spy
// records the call and runs the real function.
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
// Result ActionPrint reports (the body itself is not built).
extern int32_t g_print_result;

void Reset();

}  // namespace spy
