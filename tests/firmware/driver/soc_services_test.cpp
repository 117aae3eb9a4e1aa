// GPIO pins and interrupt inputs, the power and sleep controller, the DSP
// start and stop.
#include "firmware/driver/soc_services.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "firmware/base/model.h"
#include "firmware/driver/board_driver.h"
#include "platform/cpu/bus.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/support/fw_bench.h"

namespace {

using vcpu::kMilli;

using drvtest::Pair;

// The pins cover both ends of a 32-pin register group, the start of the next group and the last
// pin, 127; 128 is the first number refused. The table is static so that the lambda can use it
// without a capture.
TEST(GpioPins, PinNumbersMapOntoBankPairs) {
  fwtest::TaskBench bench;
  struct Case {
    uint32_t pin;
    int board_pin;  // bank * 16 + bit
  };
  static const Case cases[] = {{0, 0}, {31, 31}, {32, 32}, {100, 100}, {127, 7 * 16 + 15}};
  board::Board& b = bench.board();
  ASSERT_TRUE(bench.Run([] {
    for (const Case& c : cases) {
      // Register groups serve 32 pins each and lie 0x28 apart. Pin 100 is in group 3, so its
      // direction register is 0x01E26010 + 0x78 = 0x01E26088, bit 4.
      const uint32_t dir = 0x01E26010 + c.pin / 32 * 0x28;
      board::RegWrite32(dir, board::RegRead32(dir) & ~(1u << (c.pin % 32)));  // an output
    }
    for (const Case& c : cases) {
      uint32_t level = 9;
      EXPECT_EQ(BspGpioSet(c.pin), 0);
      EXPECT_EQ(BspGpioRead(c.pin, &level), 0);
      EXPECT_EQ(level, 1u) << c.pin;
      EXPECT_EQ(BspGpioClear(c.pin), 0);
      EXPECT_EQ(BspGpioRead(c.pin, &level), 0);
      EXPECT_EQ(level, 0u) << c.pin;
    }
    // Any value other than 0 or 1 would do: a refused read must leave the caller's variable
    // untouched.
    uint32_t level = 7;
    EXPECT_EQ(BspGpioSet(128), -1);
    EXPECT_EQ(BspGpioClear(128), -1);
    EXPECT_EQ(BspGpioRead(128, &level), -1);
    EXPECT_EQ(level, 7u);
  }));
  for (const Case& c : cases) EXPECT_FALSE(b.gpio().Level(c.board_pin)) << c.pin;
}

TEST(GpioPins, InterruptInputsArmTheirEdge) {
  fwtest::TaskBench bench;
  struct Case {
    uint32_t input;
    uint32_t offset;  // trigger register of the edge
    uint32_t mask;
  };
  // Inputs 1 to 3 use one edge register and input 4 the other, so both registers have to be
  // checked. Input 5 is in the table only for models other than the 5310.
  std::vector<Case> cases = {{1, Pair(0, 0x1C), 1u << 2},
                             {2, Pair(0, 0x1C), 1u << 3},
                             {3, Pair(0, 0x1C), 1u << 4},
                             {4, Pair(0, 0x14), 1u << 15}};
  if (!kModel5310) cases.push_back({5, Pair(3, 0x1C), 1u << 27});
  board::Board& b = bench.board();
  ASSERT_TRUE(bench.Run([&] {
    for (const Case& c : cases) {
      EXPECT_EQ(BspIrqEnable(c.input), 0);
      EXPECT_EQ(b.gpio().Read(c.offset, 4) & c.mask, c.mask) << c.input;
    }
    // Numbers without an input change nothing.
    for (uint32_t input : {0u, 6u, 8u, kModel5310 ? 5u : 7u}) BspIrqEnable(input);
    // Bits 2, 3 and 4 together make 0x1C. Comparing whole registers, not single masks, shows that
    // the numbers without an input armed nothing else.
    EXPECT_EQ(b.gpio().Read(Pair(0, 0x1C), 4), 0x1Cu);
    EXPECT_EQ(b.gpio().Read(Pair(0, 0x14), 4), 1u << 15);
    EXPECT_EQ(b.gpio().Read(Pair(3, 0x1C), 4), kModel5310 ? 0u : 1u << 27);
    for (const Case& c : cases) {
      EXPECT_EQ(BspIrqDisable(c.input), 0);
      EXPECT_EQ(b.gpio().Read(c.offset, 4) & c.mask, 0u) << c.input;
    }
  }));
}

TEST(Psc, ModuleStateChangeWaitsForTheTransition) {
  fwtest::TaskBench bench;
  board::Board& b = bench.board();
  ASSERT_TRUE(bench.Run([&] {
    // The arguments are controller, module, power domain and wanted state. Success means that the
    // module has reached the state, which the simulated controller confirms on the next line.
    EXPECT_EQ(PscSetModuleState(0, 4, 0, 3), 0);
    EXPECT_EQ(b.psc0().State(4), 3u);
    // Asking for the state the module already has must succeed without starting another
    // transition, so the count is taken before the repeat.
    const uint32_t transitions = b.psc0().Transitions();
    EXPECT_EQ(PscSetModuleState(0, 4, 0, 3), 0);  // already there
    EXPECT_EQ(b.psc0().Transitions(), transitions);
    EXPECT_EQ(PscSetModuleState(1, 10, 0, 3), 0);
    EXPECT_EQ(b.psc1().State(10), 3u);
    EXPECT_EQ(PscSetModuleState(2, 10, 0, 3), 0);  // no such controller: nothing
    EXPECT_EQ(PscSetModuleState(1, 10, 0, 2), 0);
    EXPECT_EQ(b.psc1().State(10), 2u);
  }));
}

TEST(Psc, StalledTransitionGivesUp) {
  fwtest::TaskBench bench;
  board::Board& b = bench.board();
  ASSERT_TRUE(bench.Run([&] {
    // Domain 0 never finishes its transition, so the wait has to end by its own limit of about 500
    // ms. The lower bound is 499 because the start may fall within a tick.
    b.psc1().StallDomain(0, true);
    const vcpu::Nanos start = vcpu::TheCpu().Now();
    EXPECT_EQ(PscSetModuleState(1, 9, 0, 3), -1);
    // Ticks are whole milliseconds.
    EXPECT_GE(vcpu::TheCpu().Now() - start, 499 * kMilli);
    EXPECT_LT(vcpu::TheCpu().Now() - start, 510 * kMilli);
    // The domain stays busy: the next change gives up at its first wait.
    EXPECT_EQ(PscSetModuleState(1, 9, 0, 3), -1);
    // The module never left state 0: neither of the two failed calls may look like a change that
    // took effect.
    EXPECT_EQ(b.psc1().State(9), 0u);
  }));
}

// ---- DSP ----

// A DSP load block: head of eight words, then the sections.
std::vector<BspWord> DspBlock(uint32_t dest1, uint32_t dest2, uint32_t dest3, uint32_t boot) {
  // The three words after the head carry the 24 section bytes, which relies on a BspWord of eight
  // bytes. The head holds destination and size pairs at words 0, 2 and 5, leaves word 4 zero and
  // has the boot address in word 7.
  std::vector<BspWord> block(8 + 3);  // three 8-byte sections
  block[0] = dest1;
  block[1] = 8;
  block[2] = dest2;
  block[3] = 8;
  block[5] = dest3;
  block[6] = 8;
  block[7] = boot;
  const uint8_t sections[24] = {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18, 21, 22, 23, 24, 25, 26, 27, 28};
  std::memcpy(&block[8], sections, sizeof sections);
  return block;
}

TEST(Dsp, LoadsSectionsAndStartsWithTheHandshake) {
  fwtest::TaskBench bench;
  board::Board& b = bench.board();
  ASSERT_TRUE(bench.Run([&] {
    std::vector<BspWord> block = DspBlock(0xC0300000, 0x80001000, 0xC0300100, 0xC0300000);
    EXPECT_EQ(BspDspLoadStart(block.data()), 0);
    // Sections follow each other in the block and are copied byte for byte. The second word of the
    // first section is bytes 5 to 8, read as 0x08070605; that of the third is 25 to 28, read as
    // 0x1C1B1A19.
    EXPECT_EQ(*board::BusPtr<uint32_t>(0xC0300004), 0x08070605u);
    EXPECT_EQ(*board::BusPtr<uint32_t>(0x80001000), 0x0E0D0C0Bu);
    EXPECT_EQ(*board::BusPtr<uint32_t>(0xC0300104), 0x1C1B1A19u);
    EXPECT_TRUE(b.dsp().Running());
    EXPECT_EQ(b.dsp().BootAddress(), 0xC0300000u);
    EXPECT_EQ(b.dsp().Answers(), 1u);
    // The handshake words are cleared afterwards, the lock closed again.
    EXPECT_EQ(*board::BusPtr<uint32_t>(0x80013000), 0u);
    EXPECT_FALSE(b.syscfg().Unlocked());

    EXPECT_EQ(BspDspStop(), 0);
    EXPECT_FALSE(b.dsp().Running());
  }));
}

TEST(Dsp, CacheOffLeavesTheDspInReset) {
  fwtest::TaskBench bench;
  board::Board& b = bench.board();
  ASSERT_TRUE(bench.Run([&] {
    std::vector<BspWord> block = DspBlock(0xC0300000, 0xC0300010, 0xC0300020, 0x11800000);
    EXPECT_EQ(BspDspCacheOff(block.data()), 0);
    // The DSP is started exactly once to run the block and is then put back into reset, so the
    // start count is 1 although it is not running.
    EXPECT_FALSE(b.dsp().Running());
    EXPECT_EQ(b.dsp().Starts(), 1u);
    EXPECT_EQ(b.dsp().BootAddress(), 0x11800000u);
  }));
}

TEST(Dsp, RefusesMissingDestinationsAndReportsASilentDsp) {
  fwtest::TaskBench bench;
  board::Board& b = bench.board();
  ASSERT_TRUE(bench.Run([&] {
    struct Case {
      uint32_t dest1, dest2, dest3;
      int32_t result;
    };
    // The result tells which section was refused: -2 for the first, -3 for the second or third.
    // Eight bytes from 0xC7FFFFFC would run up to 0xC8000003.
    const Case cases[] = {
        {0, 0xC0300000, 0xC0300000, -2},          {0xC0300000, 0, 0xC0300000, -3}, {0xC0300000, 0xC0300000, 0, -3},
        {0x11800000, 0xC0300000, 0xC0300000, -2},  // not memory the ARM reaches here
        {0xC0300000, 0xC7FFFFFC, 0xC0300000, -3},  // the section leaves SDRAM
    };
    for (const Case& c : cases) {
      std::vector<BspWord> block = DspBlock(c.dest1, c.dest2, c.dest3, 0xC0300000);
      EXPECT_EQ(BspDspLoadStart(block.data()), c.result) << std::hex << c.dest1 << " " << c.dest2 << " " << c.dest3;
    }
    // Destinations are checked before the DSP is released, so a refused block never starts it.
    EXPECT_EQ(b.dsp().Starts(), 0u);

    // The block itself is valid here, so -4 stands for the missing answer alone. The bound is 1 ms
    // below the full 4000 ms because ticks are whole milliseconds.
    b.dsp().SetSilent(true);
    std::vector<BspWord> block = DspBlock(0xC0300000, 0xC0300010, 0xC0300020, 0xC0300000);
    const vcpu::Nanos start = vcpu::TheCpu().Now();
    EXPECT_EQ(BspDspLoadStart(block.data()), -4);
    EXPECT_GE(vcpu::TheCpu().Now() - start, 3999 * kMilli);  // two attempts of 2000 ms
    EXPECT_EQ(b.dsp().Answers(), 0u);
  }));
}

TEST(Dsp, StartThatDoesNotPowerUpFailsTheHandshake) {
  fwtest::TaskBench bench;
  board::Board& b = bench.board();
  // The DSP's power domain is stalled before the start is tried. The failure path must also close
  // the register lock again, as the last check shows.
  b.psc0().StallDomain(1, true);
  ASSERT_TRUE(bench.Run([&] {
    EXPECT_EQ(DspStart(0xC0300000), -1);
    EXPECT_FALSE(b.dsp().Running());
    EXPECT_FALSE(b.syscfg().Unlocked());
  }));
}

}  // namespace
