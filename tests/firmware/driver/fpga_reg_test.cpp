// The FPGA register layer: address checks, shadows, channel maps of both
// models, and bit changes that an interrupt cannot split.
#include "firmware/driver/fpga_reg.h"

#include <gtest/gtest.h>

#include <vector>

#include "firmware/base/model.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/setting_value.h"
#include "firmware/driver/board_driver.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/support/fw_bench.h"

namespace {

// g_FpgaReg takes full bus addresses, while BspFpgaRead, BspFpgaWrite and the board's Stored take
// offsets from this base.
constexpr uint32_t kBase = CFpgaReg::kBase;
constexpr uint32_t kMotorDirections = 0x34;

// Runs as the interrupt handler. It changes the same register through the same layer, so its own
// read passes through the test's read hook too.
void SetMotorBit8() { g_FpgaReg.SetBits(kBase + kMotorDirections, 1u << 8); }

TEST(FpgaReg, BitChangesAreAtomicAgainstAnInterrupt) {
  fwtest::TaskBench bench;
  board::Board& b = bench.board();
  // The interrupt arrives while the register is being read.
  int reads = 0;
  b.fpga().OnRead(kMotorDirections, [&]() -> uint16_t {
    // Only the first read after a reset of the counter raises the event. The handler reads this
    // register as well and would otherwise raise it again. Returning the stored value keeps the
    // register's normal behaviour.
    if (reads++ == 0) b.aintc().Raise(drvtest::kTestEvent);
    return b.fpga().Stored(kMotorDirections);
  });
  uint16_t unprotected = 0, protected_bits = 0;
  ASSERT_TRUE(bench.Run([&] {
    drvtest::InstallTestHandler(SetMotorBit8);
    BspFpgaWrite(kMotorDirections, 0);  // start-up leaves the ribbon motors braked
    // Zeroing the counter arms the hook for the next read, so it has to follow the setup and come
    // just before the access under test.
    reads = 0;
    // A plain read-modify-write loses the handler's bit: the handler runs
    // between the read and the write.
    uint16_t value = 0;
    BspFpgaRead(kMotorDirections, &value);
    BspFpgaWrite(kMotorDirections, value | 1u);
    BspFpgaRead(kMotorDirections, &unprotected);

    BspFpgaWrite(kMotorDirections, 0);
    reads = 0;
    EXPECT_EQ(g_FpgaReg.SetBits(kBase + kMotorDirections, 1u), 0);
    BspFpgaRead(kMotorDirections, &protected_bits);

    BspFpgaWrite(kMotorDirections, 0x0303);
    reads = 0;
    // Bit 8 is already set in 0x0303, so the handler's change leaves it as it is and clearing bit
    // 0 gives 0x0302.
    EXPECT_EQ(g_FpgaReg.ClearBits(kBase + kMotorDirections, 1u), 0);
  }));
  // The task read 0, the handler then stored 0x0100, and the task wrote 0 | 1 over it. SetBits
  // holds the interrupt off until its write is done, so the handler adds its bit to 0x0001 and the
  // result is 0x0101.
  EXPECT_EQ(unprotected, 0x0001);
  EXPECT_EQ(protected_bits, 0x0101);
  EXPECT_EQ(b.fpga().Stored(kMotorDirections), 0x0302);
}

TEST(FpgaReg, AddressesOutsideTheWindowAreRefused) {
  fwtest::TaskBench bench;
  board::Board& b = bench.board();
  ASSERT_TRUE(bench.Run([] {
    uint16_t value = 7;
    // The window runs from 0x64000000 to 0x6400FFFF: these are the halfword just below it and the
    // first one past it, and 0x6400FFFE is the last one accepted.
    EXPECT_EQ(g_FpgaReg.Write(0x63FFFFFE, 1), -2);
    EXPECT_EQ(g_FpgaReg.Write(0x64010000, 1), -2);
    EXPECT_EQ(g_FpgaReg.Read(0x64010000, &value), -2);
    // A refused read leaves the caller's variable alone.
    EXPECT_EQ(value, 7);
    EXPECT_EQ(g_FpgaReg.SetBits(0x64010000, 1), -2);
    EXPECT_EQ(g_FpgaReg.Write(0x6400FFFE, 1), 0);
  }));
  EXPECT_EQ(b.fpga().Stored(0x10000), 0);
  EXPECT_EQ(b.fpga().Stored(0xFFFE), 1);
}

struct PwmChannel {
  uint32_t channel, period, compare;
};

// Gives the period and compare register offsets for each channel. Without kModel5310, channels 4,
// 5 and 6 have compare registers of their own but use channel 2's period register at 0x48.
std::vector<PwmChannel> PwmChannels() {
  if (kModel5310) return {{0, 0x40, 0x42}, {1, 0x44, 0x46}, {2, 0x48, 0x4A}, {3, 0x4C, 0x4E}, {4, 0x50, 0x52}};
  return {{0, 0x40, 0x42}, {1, 0x44, 0x46}, {2, 0x48, 0x4A}, {3, 0x4C, 0x4E},
          {4, 0x48, 0x50}, {5, 0x48, 0x52}, {6, 0x48, 0x54}};
}

TEST(FpgaReg, PwmChannelsOfTheModel) {
  fwtest::TaskBench bench;
  board::Board& b = bench.board();
  ASSERT_TRUE(bench.Run([&] {
    for (const PwmChannel& c : PwmChannels()) {
      // Each channel gets a different period, so a write to the wrong register shows up. The duty
      // is a percentage of that period, rounded down: channel 3 at 50 gives 2003 / 2 = 1001.
      EXPECT_EQ(g_FpgaReg.SetPwmPeriod(c.channel, 2000 + c.channel), 0);
      EXPECT_EQ(b.fpga().Stored(c.period), 2000 + c.channel);
      EXPECT_EQ(g_FpgaReg.SetPwmDuty(c.channel, 50), 0);
      EXPECT_EQ(b.fpga().Stored(c.compare), (2000 + c.channel) / 2) << c.channel;
      EXPECT_EQ(g_FpgaReg.SetPwmDuty(c.channel, 100), 0);
      EXPECT_EQ(b.fpga().Stored(c.compare), 2000 + c.channel);
      EXPECT_EQ(g_FpgaReg.SetPwmDuty(c.channel, 0), 0);
      EXPECT_EQ(b.fpga().Stored(c.compare), 0);
    }
    // The first number past the model's channels.
    const uint32_t missing = kModel5310 ? 5 : 7;
    EXPECT_EQ(g_FpgaReg.SetPwmPeriod(missing, 1), -2);
    EXPECT_EQ(g_FpgaReg.SetPwmDuty(missing, 1), -2);
  }));
  if (!kModel5310) {
    ASSERT_TRUE(bench.Run([&] {
      g_FpgaReg.SetPwmPeriod(2, 1000);
      g_FpgaReg.SetPwmPeriod(5, 400);  // the period shared by 2, 4, 5 and 6
      g_FpgaReg.SetPwmDuty(2, 50);
      // Channel 5's write replaced the 1000 set through channel 2, so 50 percent is 200 and not
      // 500. The duty has to be worked out from the period now in force.
      EXPECT_EQ(b.fpga().Stored(0x4A), 200);
    }));
  }
}

TEST(FpgaReg, EncoderChannelsOfTheModel) {
  fwtest::TaskBench bench;
  board::Board& b = bench.board();
  std::vector<uint16_t> clears;
  b.fpga().OnWrite(0x1A, [&](uint16_t v) { clears.push_back(v); });
  ASSERT_TRUE(bench.Run([&] {
    clears.clear();               // the encoder counters' own clears at construction
    b.dc_motors().Turn(1, 1234);  // the ribbon supply motor's shaft: channel 0's counter
    // The position in this list, not the channel number, selects the enable bit: channel 4 is bit
    // 1, and channels 5 and 6 are bits 2 and 3.
    const std::vector<uint32_t> channels = kModel5310 ? std::vector<uint32_t>{0, 4} : std::vector<uint32_t>{0, 4, 5, 6};
    for (uint32_t i = 0; i < channels.size(); ++i) {
      EXPECT_EQ(g_FpgaReg.SetEncoderEnable(channels[i], 1), 0);
      EXPECT_EQ(b.fpga().Stored(0x00) >> i & 1, 1) << channels[i];
      uint32_t on = 0;
      EXPECT_EQ(g_FpgaReg.GetEncoderEnable(channels[i], &on), 0);
      EXPECT_EQ(on, 1u);
    }
    uint32_t count = 0;
    EXPECT_EQ(g_FpgaReg.ReadEncoder(0, &count), 0);
    EXPECT_EQ(count, 1234u);
    EXPECT_EQ(g_FpgaReg.ControlEncoder(4), 0);

    std::vector<uint32_t> missing = {1, 2, 3, 7};
    // Channels 5 and 6 exist only on the other model.
    if (kModel5310) missing.insert(missing.end(), {5, 6});
    for (uint32_t channel : missing) {
      EXPECT_EQ(g_FpgaReg.ControlEncoder(channel), -2) << channel;
      EXPECT_EQ(g_FpgaReg.ReadEncoder(channel, &count), -2) << channel;
      EXPECT_EQ(g_FpgaReg.SetEncoderEnable(channel, 1), -2) << channel;
    }
  }));
  // Only ControlEncoder(4) writes the clear register: low, then bit 1 for the second counter, then
  // low again. Reads, enables and refused channels write nothing here.
  EXPECT_EQ(clears, (std::vector<uint16_t>{0, 2, 0}));
}

TEST(FpgaReg, ShadowsStartFromTheRegistersAndKeepOtherBits) {
  fwtest::TaskBench bench;
  board::Board& b = bench.board();
  std::vector<uint16_t> strobes;
  b.fpga().OnWrite(0x62, [&](uint16_t v) { strobes.push_back(v); });
  ASSERT_TRUE(bench.Run([&] {
    BspFpgaWrite(0x00, 0x0010);  // a bit the layer does not own
    BspFpgaWrite(0x62, 0x0020);
    // Init has to come after the two writes, because it takes the starting shadows from the
    // registers. That is how bits 0x0010 and 0x0020 survive the later changes.
    EXPECT_EQ(g_FpgaReg.Init(), 0);
    for (uint32_t channel = 1; channel <= 3; ++channel) {  // the colour LEDs' timing from the settings
      int32_t cycle = 0, on_time = 0;
      SettingByNumber(kSettingCycleR + channel - 1)->Get(&cycle);
      SettingByNumber(kSettingOnTimeR + channel - 1)->Get(&on_time);
      // Channel 1's cycle is at 0x28 and its on-time at 0x38, with the next channels two bytes
      // further on. The cast is there because a register holds only 16 bits of the setting.
      EXPECT_EQ(b.fpga().Stored(0x26 + 2 * channel), static_cast<uint16_t>(cycle)) << channel;
      EXPECT_EQ(b.fpga().Stored(0x36 + 2 * channel), static_cast<uint16_t>(on_time)) << channel;
    }
    g_FpgaReg.SetEncoderEnable(0, 1);
    EXPECT_EQ(b.fpga().Stored(0x00), 0x0011);
    // Drops the writes made up to here, so that the list holds the strobes alone.
    strobes.clear();
    EXPECT_EQ(g_FpgaReg.StrobeStepper(1, 1), 0);  // channel 1 stop: bit 3
    EXPECT_EQ(g_FpgaReg.StrobeStepper(0, 0), 0);  // channel 0 start: bit 0
    EXPECT_EQ(g_FpgaReg.StrobeStepper(2, 0), 0);  // no such channel: 0 three times

    // Output numbers run from 1 to 8 and map to bits 0 to 7, so outputs 8 and 1 give 0x80 | 0x01.
    // Numbers 0 and 9 are refused with -1, not the -2 of a bad channel.
    EXPECT_EQ(g_FpgaReg.SetOutputBit(8, 1), 0);
    EXPECT_EQ(g_FpgaReg.SetOutputBit(1, 3), 0);  // level & 1
    EXPECT_EQ(b.fpga().Stored(0x36), 0x0081);
    EXPECT_EQ(g_FpgaReg.SetOutputBit(9, 1), -1);
    EXPECT_EQ(g_FpgaReg.SetOutputBit(0, 1), -1);

    EXPECT_EQ(g_FpgaReg.EnableColorLed(3), 0);
    EXPECT_EQ(g_FpgaReg.EnableColorLed(1), 0);
    EXPECT_EQ(g_FpgaReg.DisableColorLed(3), 0);
    EXPECT_EQ(g_FpgaReg.EnableColorLed(4), 0);  // writes the shadow as it is
    EXPECT_EQ(b.fpga().Stored(0x24), 0x0001);
    EXPECT_EQ(g_FpgaReg.SetColorLedTiming(2, 300, 40), 0);
    EXPECT_EQ(b.fpga().Stored(0x2A), 300);
    EXPECT_EQ(b.fpga().Stored(0x3A), 40);
    EXPECT_EQ(g_FpgaReg.SetColorLedCycle(4, 5), 0);
  }));
  // A strobe writes its bit high, low and high again, and leaves it high in the shadow. Channel
  // 1's stop gives 0x28, 0x20, 0x28; channel 0's start then adds bit 0 to 0x28.
  EXPECT_EQ(strobes, (std::vector<uint16_t>{0x28, 0x20, 0x28, 0x29, 0x28, 0x29, 0, 0, 0}));
}

TEST(FpgaReg, SteppersHeadVoltageAndAdSelect) {
  fwtest::TaskBench bench;
  board::Board& b = bench.board();
  std::vector<uint32_t> written;
  // The offsets are recorded rather than the values, so that the order of the two halves can be
  // checked.
  for (uint32_t offset : {0x5Cu, 0x5Eu})
    b.fpga().OnWrite(offset, [&written, offset](uint16_t) { written.push_back(offset); });
  ASSERT_TRUE(bench.Run([&] {
    // A period is wider than a register and is split: the low half 0x2345 goes to 0x64 and the
    // high half 0x0001 to 0x66.
    EXPECT_EQ(g_FpgaReg.SetStepperPeriod(0, 0x00012345), 0);
    EXPECT_EQ(b.fpga().Stored(0x64), 0x2345);
    EXPECT_EQ(b.fpga().Stored(0x66), 0x0001);
    EXPECT_EQ(g_FpgaReg.SetStepperPeriod(1, 0x00067890), 0);
    // A channel that does not exist still returns 0, but it must not touch channel 1's registers.
    EXPECT_EQ(g_FpgaReg.SetStepperPeriod(2, 1), 0);

    // 1000 is the highest offset accepted. 1001 is refused and the register keeps its old value.
    EXPECT_EQ(g_FpgaReg.WriteThvOffset(1000), 0);
    EXPECT_EQ(b.fpga().Stored(0x18), 1000);
    EXPECT_EQ(g_FpgaReg.WriteThvOffset(1001), -1);
    EXPECT_EQ(b.fpga().Stored(0x18), 1000);
    EXPECT_EQ(g_FpgaReg.WriteThvLevel(0x1AB), 0);
    EXPECT_EQ(g_FpgaReg.ReadThvLevel(), 0x1ABu);

    EXPECT_EQ(g_FpgaReg.SelectAdChannel(0x17), 0);
    // Bit 4 of 0x17 is cut off, which leaves 7.
    EXPECT_EQ(b.fpga().Stored(0x12), 7);
  }));
  if (kModel5310) {
    EXPECT_TRUE(written.empty());  // one stepper channel only
  } else {
    // The low half is written before the high half.
    EXPECT_EQ(written, (std::vector<uint32_t>{0x5C, 0x5E}));
    EXPECT_EQ(b.fpga().Stored(0x5C), 0x7890);
    EXPECT_EQ(b.fpga().Stored(0x5E), 0x0006);
  }
}

TEST(FpgaReg, OptionStrapIsReadDebounced) {
  struct Case {
    bool bouncing;
    uint16_t level;
    uint32_t head_type;
  };
  // The strap is bit 1, so level 2 reads as head type 1. With a bouncing input the type stays 0,
  // although both calls still return 0.
  const Case cases[] = {{false, 2, 1}, {false, 0, 0}, {true, 2, 0}};
  for (const Case& c : cases) {
    fwtest::TaskBench bench;
    board::Board& b = bench.board();
    b.fpga().SetInputs(0x04, 0x0002, c.level);
    int reads = 0;
    // The hook alternates 0 and 2, so consecutive samples differ.
    if (c.bouncing) b.fpga().OnRead(0x04, [&reads] { return static_cast<uint16_t>(reads++ % 2 ? 2 : 0); });
    ASSERT_TRUE(bench.Run([&c] {
      EXPECT_EQ(g_FpgaReg.ReadOptionStrap(), 0);
      // 9 is not a possible result, so it shows that the call stored a value.
      uint32_t head_type = 9;
      EXPECT_EQ(g_FpgaReg.GetOptionStrap(&head_type), 0);
      EXPECT_EQ(head_type, c.head_type);
    }));
  }
}

}  // namespace
