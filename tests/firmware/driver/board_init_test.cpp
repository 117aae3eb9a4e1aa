// The board's register set-up at power-on, its log, and the shutdown step.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "firmware/app/tasks.h"
#include "firmware/base/model.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/support/fw_bench.h"

namespace {

using vcpu::kMilli;
using vcpu::kSecond;

// GPIO controller offsets of a bank pair's registers.
using drvtest::Pair;
// Offsets inside one bank pair's block; Pair() combines them with the pair number to give the
// controller offset that the GPIO model takes.
constexpr uint32_t kDir = 0x00, kOut = 0x04, kSetRis = 0x14, kSetFal = 0x1C;

TEST(BoardInit, LogsTheRegistersBeforeTheTasksStart) {
  auto printer = fwtest::BootPrinter();
  // All lines listed below must be on the console by the time this one appears.
  ASSERT_TRUE(printer->RunUntilConsole("LED Task is active.", 10 * kSecond));
  const std::string text = fwtest::ConsoleText(printer->board());
  const std::vector<std::string> lines = {
      "REG_AWCC[Before] Addr = 68000004 data = f00000ff\n",
      "REG_AWCC[After] Addr = 68000004 data = 000000ff\n",
      "REG_CE4CFG[After] Addr = 68000018 data = 44902689\n",
      "REG_CE5CFG[After] Addr = 6800001c data = 04502389\n",
      "M_SYSCFG0_REG_PINMUX0  (88888888)\n",
      "M_SYSCFG0_REG_PINMUX19 (18888888)\n",
      "M_REG_GPIO_DIR01  (810fc11c)\n",
      kModel5310 ? "M_REG_GPIO_DIR67  (f0ff4014)\n" : "M_REG_GPIO_DIR67  (f8ff4014)\n",
      "M_REG_GPIO_DIR8   (ffffa47d)\n",
      "REVID (",
      "PLLSTAT (00000004)\n",
      "EMUCNT1 (",
      "APP Task is active.\n",
  };
  // Holds the position of each line's first occurrence, so sorted positions mean the lines came in
  // the listed order. The "REVID (" and "EMUCNT1 (" entries stop before their values, which are
  // not checked.
  std::vector<size_t> at;
  for (const std::string& line : lines) {
    at.push_back(text.find(line));
    ASSERT_NE(at.back(), std::string::npos) << line << text;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << text;
}

TEST(BoardInit, SetsTheBoardsRegisters) {
  fwtest::TaskBench bench;
  // The body is empty because start-up alone has to leave the registers as checked below.
  ASSERT_TRUE(bench.Run([] {}));
  board::Board& b = bench.board();

  EXPECT_EQ(b.emifa().Value(0x04), 0x000000FFu);
  EXPECT_EQ(b.emifa().Value(0x18), 0x44902689u);
  EXPECT_EQ(b.emifa().Value(0x1C), 0x04502389u);

  const uint32_t pinmux[20] = {0x88888888, 0x88888888, 0x44444448, 0x44221121, 0x22228844, 0x81118118, 0x88888888,
                               0x11111188, 0x11111111, 0x11111111, 0x11111888, 0x11111111, 0x11111111, 0x88888818,
                               0x00000088, 0x00000000, 0x88888880, 0x00000088, 0x88888800, 0x18888888};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(b.syscfg().Pinmux(i), pinmux[i]) << i;
  // Together these show that the pin multiplexing was written while the registers were unlocked,
  // and that they were locked again afterwards.
  EXPECT_FALSE(b.syscfg().Unlocked());
  EXPECT_EQ(b.syscfg().RefusedWrites(), 0u);

  struct Reg {
    uint32_t offset, value;
  };
  // The models differ in one input, GP7[11]. In the pair's direction register it is bit 16 + 11 =
  // 27, the difference between 0xF8FF4014 and 0xF0FF4014. Bank 7 then needs no interrupt either,
  // which clears bit 7 and turns 0x85 into 0x05.
  const Reg gpio[] = {
      {Pair(0, kDir), 0x810FC11C}, {Pair(1, kDir), 0x3FFF6EC0},
      {Pair(2, kDir), 0xFFFFFF1F}, {Pair(3, kDir), kModel5310 ? 0xF0FF4014u : 0xF8FF4014u},
      {Pair(4, kDir), 0xFFFFA47D}, {Pair(1, kOut), 0xC000803F},
      {Pair(2, kOut), 0x00000020},  // the EEPROM store leaves the "EEPROM" part selected
      {Pair(3, kOut), 0x00002022}, {0x08, kModel5310 ? 0x05u : 0x85u},  // bank interrupts
  };
  for (const Reg& r : gpio) EXPECT_EQ(b.gpio().Read(r.offset, 4), r.value) << std::hex << r.offset;
  // Pair 0/1 after the early lines: only the FPGA-ready line is high.
  EXPECT_EQ(b.gpio().Read(Pair(0, kOut), 4), 1u << 30);

  for (uint32_t module : {0u, 1u, 2u}) EXPECT_EQ(b.psc0().State(module), 3u) << module;
  EXPECT_EQ(b.psc0().State(3), 0u);
}

TEST(BoardInit, ShutdownStopsTheDspAndDisarmsTheInterruptInputs) {
  auto printer = fwtest::BootPrinter();
  // A first start-up formats the EEPROMs and tunes the head voltage.
  ASSERT_TRUE(printer->RunUntilConsole("Main Loop ...", 60 * kSecond));
  board::Board& b = printer->board();
  // As if armed and started: every input's edge and the DSP out of reset.
  b.gpio().Write(Pair(0, kSetFal), 0x1C, 4);
  b.gpio().Write(Pair(0, kSetRis), 1u << 15, 4);
  b.gpio().Write(Pair(3, kSetFal), 1u << 27, 4);
  // Each module has its own 32-bit control register, hence the step of 4 from the first one.
  b.psc0().Write(board::Psc::kMdCtl0 + 4 * board::Psc::kDspModule, 0x103, 4);
  // Without this precondition the check after shutdown would pass even if the DSP had never left
  // reset.
  ASSERT_TRUE(b.psc0().LocalResetReleased(board::Psc::kDspModule));

  SetQuitMainLoop();
  ASSERT_TRUE(printer->RunUntilConsole("APP fin", 5 * kSecond));
  // A restart would also put the registers back, so the checks below say something about the
  // shutdown step only if there was a single boot.
  ASSERT_EQ(printer->Boots(), 1);
  EXPECT_FALSE(b.psc0().LocalResetReleased(board::Psc::kDspModule));
  EXPECT_EQ(b.gpio().Read(Pair(0, kSetFal), 4), 0u);
  EXPECT_EQ(b.gpio().Read(Pair(0, kSetRis), 4), 0u);
  // The model 5310 has no input 5 (GP7[11]).
  EXPECT_EQ(b.gpio().Read(Pair(3, kSetFal), 4), kModel5310 ? 1u << 27 : 0u);
}

}  // namespace
