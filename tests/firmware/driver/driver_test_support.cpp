/*
 * Brings drivers to the state that start-up leaves them in and lets a test work the simulated
 * board from outside. Helpers that use firmware drivers or registers belong inside a bench run,
 * while those that take a board act on the simulation directly. The set-up helpers change shared
 * driver objects and hardware state, so a test calls them before the driver it exercises.
 */
#include "tests/firmware/driver/driver_test_support.h"

#include <gtest/gtest.h>

#include "firmware/base/model.h"
#include "firmware/driver/board_port.h"
#include "firmware/driver/spi_driver.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "platform/board/fpga.h"
#include "platform/cpu/bus.h"
#include "tests/support/fw_bench.h"

namespace drvtest {

void InstallTestHandler(FP handler) {
  constexpr uint32_t kChannel = 12;
  // The interrupt channel goes in the upper half of the word and the system event in the lower: 12
  // and 3 make 0x000C0003.
  BoardDefineInterrupt(kChannel << 16 | kTestEvent, handler);
}

size_t CountInConsole(board::Board& b, const std::string& text) {
  const std::string console = fwtest::ConsoleText(b);
  size_t count = 0;
  // The search goes on after the end of each match, so overlapping occurrences count once: "aa" in
  // "aaa" is one. The text must not be empty, since its length is what moves the search on.
  for (size_t at = console.find(text); at != std::string::npos; at = console.find(text, at + text.size())) ++count;
  return count;
}

void OpenSpiAndStartUsTimer() {
  uint32_t handle = 0;
  ASSERT_EQ(spi_driver_open(&handle), 0);
  g_cUsTimeBase.InitUsTimer();
}

void PrepareSteppers() {
  g_cUsTimeBase.InitUsTimer();
  BspIrqEnable(2);  // GP0[3]: paper-feed steps
  BspIrqEnable(3);  // GP0[4]: line ticks
#if !MODEL_5310
  BspIrqEnable(5);  // GP7[11]: slitter steps
#endif
  g_StpFeed.SetCurrent(1);
  g_StpFeed.ResetDriver();
  g_StpFeed.StampStopTime();
}

void DrivePanelLedPins() {
  constexpr uint32_t kGpio67Dir = 0x01E26088;
  board::RegWrite32(kGpio67Dir, board::RegRead32(kGpio67Dir) & ~(1u << 6 | 1u << 8));
}

void SetSensorInput(board::Board& b, uint32_t bit, bool level) {
  // The bit is a number, not a mask: bit 3 selects 0x0008. The level fills the whole word, and the
  // mask picks the one input to change.
  b.fpga().SetInputs(board::Fpga::kSensors, static_cast<uint16_t>(1u << bit), level ? 0xFFFF : 0);
}

}  // namespace drvtest
