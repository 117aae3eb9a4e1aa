// The DMA channels on the simulated EDMA3 controller: shapes, completion
// flags, stopping and the wait's time limit.
#include "firmware/driver/dma.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/cpu/bus.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/support/fw_bench.h"

namespace {

constexpr uint32_t kSdram = 0xC0000000;
// Pending register of the controller, where a finished transfer leaves its completion flag until
// the driver clears it.
constexpr uint32_t kIpr = 0x01C01068;

// A 16-bit port that records what is written to it and reads a counter.
class PortDevice : public board::Device {
 public:
  // Each read gives the next number from 0x100 up, so the words that land in memory show the order
  // and number of reads.
  uint32_t Read(uint32_t, unsigned) override { return next_++; }
  void Write(uint32_t, uint32_t value, unsigned width) override {
    // Keeps the low 16 bits of the value and the access width apart, so a test can tell a 16-bit
    // write from a wider one.
    writes.push_back(static_cast<uint16_t>(value));
    widths.push_back(width);
  }
  std::vector<uint16_t> writes;
  std::vector<unsigned> widths;

 private:
  uint16_t next_ = 0x100;
};

TEST(Dma, Channel0CopiesBytesAndCanRunAgain) {
  fwtest::TaskBench bench;
  uint8_t* sdram = bench.board().sdram();
  // Offset 0x100000 in the host's view of the SDRAM is address kSdram + 0x100000 for the DMA. The
  // odd factor 13 keeps neighbouring bytes different.
  for (int i = 0; i < 1000; ++i) sdram[0x100000 + i] = static_cast<uint8_t>(i * 13);
  ASSERT_TRUE(bench.Run([] {
    g_cDma0.Setup(kSdram + 0x100000, kSdram + 0x200000, 1000);
    g_cDma0.Start();
    EXPECT_EQ(g_cDma0.Wait(), 0);
    EXPECT_EQ(board::RegRead32(kIpr), 0u);  // the flag was taken
    // Without a new set-up the null set runs: the flag comes again.
    g_cDma0.Start();
    EXPECT_EQ(g_cDma0.Wait(), 0);
  }));
  EXPECT_EQ(std::memcmp(sdram + 0x100000, sdram + 0x200000, 1000), 0);
}

TEST(Dma, Channel1StreamsALineToTheHeadPortInFrames) {
  fwtest::TaskBench bench;
  PortDevice port;
  board::MapDevice(0x66000000, 0x1000, &port, "head data port");
  uint16_t* line = reinterpret_cast<uint16_t*>(bench.board().sdram() + 0x300000);
  for (int i = 0; i < 1920; ++i) line[i] = static_cast<uint16_t>(0x8000 + i);
  ASSERT_TRUE(bench.Run([] {
    // 3840 bytes are 1920 words of 16 bits, and a frame of 128 words is 256 bytes, so 3840 / 256 =
    // 15 frames.
    g_cDma1.Setup(kSdram + 0x300000, 0x66000000, 3840);
    g_cDma1.Start();
    EXPECT_EQ(g_cDma1.Wait(), 0);
  }));
  ASSERT_EQ(port.writes.size(), 1920u);  // 15 frames of 128 words
  // Every word differs (0x8000 to 0x877F), so this finds lost, repeated and reordered words.
  // ASSERT stops at the first mismatch.
  for (int i = 0; i < 1920; ++i) ASSERT_EQ(port.writes[i], 0x8000 + i) << i;
  EXPECT_EQ(port.widths[0], 2u);
}

TEST(Dma, Channel2ReadsAPortIntoMemory) {
  fwtest::TaskBench bench;
  PortDevice port;
  board::MapDevice(0x66000000, 0x1000, &port, "port");
  ASSERT_TRUE(bench.Run([] {
    // Eight bytes are four 16-bit reads, so the port supplies 0x100 to 0x103 and the last lands in
    // words[3].
    g_cDma2.Setup(0x66000000, kSdram + 0x400000, 8);
    g_cDma2.Start();
    EXPECT_EQ(g_cDma2.Wait(), 0);
  }));
  const uint16_t* words = reinterpret_cast<const uint16_t*>(bench.board().sdram() + 0x400000);
  EXPECT_EQ(words[0], 0x100);
  EXPECT_EQ(words[3], 0x103);
}

TEST(Dma, ShortLineHasNoFrames) {
  fwtest::TaskBench bench;
  // 255 bytes are one short of a 256-byte frame: 255 / 256 gives 0 frames, and the channel's frame
  // count stays 0.
  ASSERT_TRUE(bench.Run([] { g_cDma1.Setup(kSdram, 0x66000000, 255); }));
  EXPECT_EQ(bench.board().edma().Param(1).ccnt, 0u);
}

TEST(Dma, WaitWithoutTransferOrAfterStopReturnsAtOnce) {
  fwtest::TaskBench bench;
  // With the controller stalled no transfer completes, so a Wait that returns 0 here cannot owe it
  // to a completion flag.
  bench.board().edma().Stall(true);
  ASSERT_TRUE(bench.Run([] {
    const vcpu::Nanos start = vcpu::TheCpu().Now();
    EXPECT_EQ(g_cDma2.Wait(), 0);  // never started
    g_cDma0.Setup(kSdram, kSdram + 0x1000, 64);
    g_cDma0.Start();
    EXPECT_EQ(g_cDma0.Stop(), 0);
    EXPECT_EQ(g_cDma0.Wait(), 0);
    // One millisecond is far below the 100 ms time limit, so this also rules out a Wait that ran
    // into its limit.
    EXPECT_LT(vcpu::TheCpu().Now() - start, vcpu::kMilli);
  }));
}

TEST(Dma, TransferThatNeverEndsTimesOut) {
  fwtest::TaskBench bench;
  bench.board().edma().Stall(true);
  ASSERT_TRUE(bench.Run([] {
    g_cDma1.Setup(kSdram, kSdram + 0x1000, 3840);
    g_cDma1.Start();
    // Taken after Start, so that only the wait is measured: 100 ms, with 3 ms allowed for its
    // polling.
    const vcpu::Nanos start = vcpu::TheCpu().Now();
    EXPECT_EQ(g_cDma1.Wait(), -1);
    const vcpu::Nanos waited = vcpu::TheCpu().Now() - start;
    EXPECT_GE(waited, 100 * vcpu::kMilli);
    EXPECT_LE(waited, 103 * vcpu::kMilli);
    // The -1 is reported once. The Wait that timed out has ended the transfer, so a caller that
    // ignores its result gets 0 from the next one.
    EXPECT_EQ(g_cDma1.Wait(), 0);  // stopped: nothing runs any more
  }));
}

}  // namespace
