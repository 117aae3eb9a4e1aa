// Helpers of the driver tests.
#pragma once

#include <cstdint>
#include <string>

#include "platform/board/board.h"
#include "platform/kernel/itron.h"

namespace drvtest {

// A system event no device of the board raises: a test raises it (for
// example from a register hook) and its handler runs as soon as the firmware
// lets interrupts in. Call from firmware context.
constexpr uint32_t kTestEvent = 3;
void InstallTestHandler(FP handler);

// Occurrences of `text` in the console.
size_t CountInConsole(board::Board& b, const std::string& text);

}  // namespace drvtest
