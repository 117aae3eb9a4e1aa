// Helpers of the driver tests.
#pragma once

#include <cstdint>
#include <string>

#include "firmware/driver/board_driver.h"
#include "firmware/driver/feed_position.h"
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

// The interrupt controller's system-event set register.
constexpr uint32_t kAintcSisr = 0xFFFEE020;
// GPIO controller offsets of a bank pair's registers.
constexpr uint32_t Pair(uint32_t pair, uint32_t reg) { return 0x10 + pair * 0x28 + reg; }
// The update download buffer in SDRAM, where bulk OUT data lands.
constexpr uint32_t kDownload = 0xC0800000;
// A board-driver argument word carrying a host pointer.
inline BspWord Word(const void* pointer) { return reinterpret_cast<BspWord>(pointer); }

// As the start-up leaves them: the SPI ports open, the microsecond time
// base running. Call from firmware context.
void OpenSpiAndStartUsTimer();

// What start-up does before the steppers run: the microsecond counter, the
// step interrupts armed, the feed driver out of reset.
void PrepareSteppers();

// The panel LED lines as outputs, as the board set-up leaves them.
void DrivePanelLedPins();

// One bit of the FPGA's sensor inputs (the binary sensors' ports).
void SetSensorInput(board::Board& b, uint32_t bit, bool level);

// The paper-feed position in stepper steps, as the feed-position driver
// counts them.
inline int32_t RawFeedPosition() {
  int32_t steps = 0;
  g_FeedPosition.GetPositionRaw(&steps);
  return steps;
}

}  // namespace drvtest
