#include "tests/firmware/driver/driver_test_support.h"

#include "firmware/driver/board_port.h"
#include "tests/support/fw_bench.h"

namespace drvtest {

void InstallTestHandler(FP handler) {
  constexpr uint32_t kChannel = 12;
  BoardDefineInterrupt(kChannel << 16 | kTestEvent, handler);
}

size_t CountInConsole(board::Board& b, const std::string& text) {
  const std::string console = fwtest::ConsoleText(b);
  size_t count = 0;
  for (size_t at = console.find(text); at != std::string::npos; at = console.find(text, at + text.size())) ++count;
  return count;
}

}  // namespace drvtest
