// The FPGA's passive-serial configuration: a bitstream loads, and each
// stage that does not finish gives its own result.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "firmware/driver/board_driver.h"
#include "firmware/driver/soc_services.h"
#include "platform/cpu/bus.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/support/fw_bench.h"

namespace {

using board::FpgaConfig;
using vcpu::kMilli;

// Eight bytes that end in a partly set byte. The model compares what it receives with this copy,
// so a source block must carry the same bytes.
const std::vector<uint8_t> kImage = {0x6A, 0x01, 0xFF, 0x00, 0x95, 0x3C, 0xC3, 0x80};

// A code-1 block with the image after its four words.
std::vector<BspWord> InlineBlock(const std::vector<uint8_t>& image) {
  // The byte count is rounded up to whole words, so a one-byte image still gets one word behind
  // the four header words, and the bytes after the image stay zero.
  std::vector<BspWord> block(4 + (image.size() + sizeof(BspWord) - 1) / sizeof(BspWord));
  // The length is in bytes, not words. Words 1 to 3 keep the vector's zeros, unlike the SDRAM
  // block below, which puts an address in word 1 and 1 in word 2.
  block[0] = image.size();
  std::memcpy(&block[4], image.data(), image.size());
  return block;
}

TEST(FpgaConfig, LoadsABitstreamFromTheBlockOrFromSdram) {
  fwtest::TaskBench bench;
  board::Board& b = bench.board();
  b.fpga_config().SetBitstream(kImage);
  ASSERT_TRUE(bench.Run([&] {
    std::vector<BspWord> block = InlineBlock(kImage);
    EXPECT_EQ(BspConfigFpga(block.data()), 0);
    EXPECT_EQ(g_lFpgaConfigResult, 0);
    EXPECT_EQ(b.fpga_config().state(), FpgaConfig::State::kConfigured);
    EXPECT_TRUE(b.gpio().Level(9));  // configuration finished

    // The image must be in SDRAM before the call, because this block carries only its length and
    // address.
    std::memcpy(board::BusPtr<uint8_t>(0xC0700000), kImage.data(), kImage.size());
    BspWord from_sdram[4] = {kImage.size(), 0xC0700000, 1, 0};
    EXPECT_EQ(BspConfigFpga(from_sdram), 0);
  }));
  // The state is already kConfigured after the first load, so only the count and the console show
  // that the second one ran.
  EXPECT_EQ(b.fpga_config().Loads(), 2u);
  const std::string text = fwtest::ConsoleText(b);
  EXPECT_EQ(drvtest::CountInConsole(b, "fpga config start\n"), 2u) << text;
  EXPECT_EQ(drvtest::CountInConsole(b, "fpga ok\n"), 2u) << text;
}

TEST(FpgaConfig, EachStageThatHangsGivesItsResult) {
  struct Case {
    FpgaConfig::Fault fault;
    int32_t result;
    const char* message;
  };
  const Case cases[] = {
      {FpgaConfig::Fault::kStatusStuckLow, -1, "error1\n"},
      {FpgaConfig::Fault::kConfDoneStuckLow, -2, "error2\n"},
      {FpgaConfig::Fault::kInitDoneStuckLow, -3, "error3\n"},
  };
  for (const Case& c : cases) {
    // A fresh board for each fault keeps the console counts at one and carries no state over from
    // the case before.
    fwtest::TaskBench bench;
    board::Board& b = bench.board();
    b.fpga_config().SetBitstream(kImage);
    b.fpga_config().InjectFault(c.fault);
    ASSERT_TRUE(bench.Run([&] {
      std::vector<BspWord> block = InlineBlock(kImage);
      // The time is virtual, so waiting out the limit does not take five real seconds.
      const vcpu::Nanos start = vcpu::TheCpu().Now();
      EXPECT_EQ(BspConfigFpga(block.data()), c.result);
      EXPECT_EQ(g_lFpgaConfigResult, c.result);
      // One limit of 5000 ms for the whole configuration.
      EXPECT_GE(vcpu::TheCpu().Now() - start, 5000 * kMilli);
      // Whichever stage hangs, the call has to give up within 20 ms of the limit.
      EXPECT_LT(vcpu::TheCpu().Now() - start, 5020 * kMilli);
    }));
    EXPECT_NE(b.fpga_config().state(), FpgaConfig::State::kConfigured);
    EXPECT_EQ(drvtest::CountInConsole(b, c.message), 1u) << c.result;
    EXPECT_EQ(drvtest::CountInConsole(b, "fpga error\n"), 1u) << c.result;
    EXPECT_FALSE(b.gpio().Level(9));
  }
}

TEST(FpgaConfig, WrongImageIsRefusedAtConfigurationDone) {
  fwtest::TaskBench bench;
  board::Board& b = bench.board();
  b.fpga_config().SetBitstream(kImage);
  ASSERT_TRUE(bench.Run([] {
    std::vector<uint8_t> wrong = kImage;
    // One flipped bit turns 0x3C into 0x2C. The length is unchanged, so only the content can cause
    // the refusal.
    wrong[5] ^= 0x10;
    std::vector<BspWord> block = InlineBlock(wrong);
    EXPECT_EQ(BspConfigFpga(block.data()), -2);
    // A source outside memory configures nothing.
    BspWord outside[4] = {8, 0x90000000, 1, 0};
    EXPECT_EQ(BspConfigFpga(outside), -1);
  }));
  EXPECT_EQ(b.fpga_config().state(), FpgaConfig::State::kFailed);
  // Neither the wrong image nor the bad address counts as a load.
  EXPECT_EQ(b.fpga_config().Loads(), 0u);
}

TEST(FpgaConfig, OneByteImageTakesEightDataClocksAndOneMore) {
  fwtest::TaskBench bench;
  board::Board& b = bench.board();
  b.fpga_config().SetBitstream({0xB4});
  int clocks = 0;
  std::vector<int> data_bits;
  // The hook sees both edges. Only the rising one is counted, and the data pin is sampled at that
  // moment.
  b.gpio().OnLevelChange(FpgaConfig::kClockPin, [&](bool level) {
    if (!level) return;
    ++clocks;
    data_bits.push_back(b.gpio().Level(FpgaConfig::kDataPin));
  });
  ASSERT_TRUE(bench.Run([] {
    std::vector<BspWord> block = InlineBlock({0xB4});
    EXPECT_EQ(BspConfigFpga(block.data()), 0);
  }));
  EXPECT_EQ(clocks, 9);
  // 0xB4 is 1011 0100 in binary, so sending bit 0 first gives 0, 0, 1, 0, 1, 1, 0, 1.
  const std::vector<int> lsb_first = {0, 0, 1, 0, 1, 1, 0, 1};
  // The level at the ninth clock is left out of the comparison: that clock carries no data, and
  // BitsReceived stays at 8.
  EXPECT_EQ(std::vector<int>(data_bits.begin(), data_bits.begin() + 8), lsb_first);
  EXPECT_EQ(b.fpga_config().BitsReceived(), 8u);
}

TEST(FpgaConfig, RegisterWindowWorksWithoutConfiguration) {
  fwtest::TaskBench bench;
  board::Board& b = bench.board();
  ASSERT_TRUE(bench.Run([] {
    EXPECT_EQ(BspFpgaWrite(0x40, 0x1234), 0);
    uint16_t value = 0;
    EXPECT_EQ(BspFpgaRead(0x40, &value), 0);
    EXPECT_EQ(value, 0x1234);
  }));
  // The register accesses neither need a configuration nor start one.
  EXPECT_EQ(b.fpga_config().state(), FpgaConfig::State::kUnconfigured);
}

}  // namespace
