// The bootstrap-loader link against the simulated co-processor's loader.
#include "firmware/driver/bsl_link.h"

#include <gtest/gtest.h>

#include <vector>

#include "firmware/driver/hrtimer.h"
#include "firmware/driver/time_base.h"
#include "platform/cpu/bus.h"
#include "tests/support/fw_bench.h"

namespace {

using board::Msp430;
using Bytes = std::vector<uint8_t>;

// Direction, set and clear registers of one GPIO bank pair. EnterLoader clears direction bits to
// make lines outputs, then raises and lowers them through the other two, where a written 1 affects
// just its own line.
constexpr uint32_t kDir23 = 0x01E26038;
constexpr uint32_t kSet23 = 0x01E26040;
constexpr uint32_t kClr23 = 0x01E26044;
constexpr uint32_t kTest = 1u << 6;
constexpr uint32_t kReset = 1u << 12;

// The loader's entry sequence on the co-processor's test and reset lines.
void EnterLoader() {
  // Read-modify-write, because the register also holds the directions of other lines. Both lines
  // must be outputs before the set and clear writes below can drive them.
  board::RegWrite32(kDir23, board::RegRead32(kDir23) & ~(kTest | kReset));
  // Each step changes one line, so the edges come in a fixed order: test falls, rises and falls
  // again while reset is high, then reset drops and test rises. The sequence ends with test high
  // and reset low.
  const struct {
    uint32_t set, clear;
  } steps[] = {{kTest, 0}, {kReset, 0}, {0, kTest}, {kTest, 0}, {0, kTest}, {0, kReset}, {kTest, 0}};
  for (const auto& step : steps) {
    if (step.set) board::RegWrite32(kSet23, step.set);
    if (step.clear) board::RegWrite32(kClr23, step.clear);
    WaitMs(1);
  }
}

// The first and last writes go to the same register and differ just in bit 7 (0x9B against 0x1B).
// That bit is therefore set only while the two writes between them are made, and the order of the
// four must stay.
void ConfigureLoaderUart() {
  board::RegWrite32(0x01C4200C, 0x9B);
  board::RegWrite32(0x01C42020, 0xD1);
  board::RegWrite32(0x01C42024, 0x03);
  board::RegWrite32(0x01C4200C, 0x1B);
}

class BslLink : public ::testing::Test {
 protected:
  // Runs the body as firmware once the co-processor is in its loader and the port is configured. A
  // failing ASSERT inside a body returns from that lambda alone, so the bench run still ends
  // normally.
  void Run(std::function<void()> body) {
    ASSERT_TRUE(bench_.Run([&] {
      HrTimerInit();
      EnterLoader();
      ConfigureLoaderUart();
      body();
    }));
  }
  Msp430& msp() { return bench_.board().coprocessor(); }
  // The password is whatever the simulated chip holds in its vector area, read afresh on each
  // call. It matches by construction, and a caller may spoil its own copy.
  Bytes Password() { return msp().Memory(Msp430::kVectorsStart, kBslPasswordSize); }

  fwtest::TaskBench bench_;
};

TEST_F(BslLink, ReadsErasesAndWritesWithThePassword) {
  Run([&] {
    ASSERT_EQ(msp().mode(), Msp430::Mode::kBootLoader);
    uint8_t info[64] = {};
    EXPECT_EQ(BslReadBlock(info, 64, 0x1000), -2);  // still locked
    ASSERT_EQ(BslUnlock(Password().data()), 0);
    ASSERT_EQ(BslReadBlock(info, 64, 0x1000), 0);
    EXPECT_EQ(Bytes(info, info + 64), msp().Memory(0x1000, 64));

    uint8_t main[kBslMaxBlock] = {};
    ASSERT_EQ(BslReadBlock(main, kBslMaxBlock, 0xF800), 0);
    EXPECT_EQ(Bytes(main, main + kBslMaxBlock), msp().Memory(0xF800, kBslMaxBlock));

    // Time is taken from the simulated CPU, so the 500 ms the erase must last are simulated
    // milliseconds.
    const vcpu::Nanos start = vcpu::TheCpu().Now();
    ASSERT_EQ(BslErase(0xFA00), 0);
    EXPECT_GE(vcpu::TheCpu().Now() - start, 500 * vcpu::kMilli);
    const Bytes frame = msp().LastLoaderFrame();
    ASSERT_EQ(frame.size(), 10u);
    // The address 0xFA00 goes out low byte first, as 0x00 0xFA. The last two of the ten bytes are
    // left out of the comparison.
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 8), (Bytes{0x80, 0x16, 0x04, 0x04, 0x00, 0xFA, 0x02, 0xA5}));
    EXPECT_EQ(msp().Memory(0xFA00, 512), Bytes(512, 0xFF));

    Bytes data(kBslMaxBlock);
    // The factor 7 is odd, so i * 7 modulo 256 does not repeat within 256 bytes, and a lost or
    // shifted byte shows up in the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    ASSERT_EQ(BslWriteBlock(data.data(), kBslMaxBlock, 0xFA00), 0);
    EXPECT_EQ(msp().Memory(0xFA00, kBslMaxBlock), data);
    // A frame is ten bytes longer than its data, and its two equal length bytes count the data
    // plus four. The erase frame above fits the same rule with no data: ten bytes, length 4.
    EXPECT_EQ(msp().LastLoaderFrame().size(), kBslMaxBlock + 10);
    EXPECT_EQ(msp().LastLoaderFrame()[2], kBslMaxBlock + 4);
    EXPECT_EQ(msp().LastLoaderFrame()[3], kBslMaxBlock + 4);
    EXPECT_EQ(BslWriteBlock(data.data(), kBslMaxBlock + 1, 0xFA00), -2);

    // Past the chip's last address nothing is sent: the 16-bit address
    // would wrap round to the bottom of memory.
    const Bytes last = msp().LastLoaderFrame();
    // 0xFFF8 + 16 is 0x10008, eight bytes past the top of memory. The saved frame must still be
    // the last one afterwards, which proves that the refusal came before anything was sent.
    EXPECT_EQ(BslWriteBlock(data.data(), 16, 0xFFF8), -2);
    EXPECT_EQ(BslReadBlock(main, 16, 0xFFF8), -2);
    EXPECT_EQ(BslErase(0x10000), -2);
    EXPECT_EQ(msp().LastLoaderFrame(), last);
  });
}

TEST_F(BslLink, RefusalsAndFailures) {
  Run([&] {
    Bytes wrong = Password();
    // One wrong byte is enough for a refusal.
    wrong[31] ^= 0xFF;
    EXPECT_EQ(BslUnlock(wrong.data()), -2);
    // Now the chip turns down even the right password. The unlock that follows succeeds, so
    // earlier refusals leave no lasting lock.
    msp().RefusePassword(true);
    EXPECT_EQ(BslUnlock(Password().data()), -2);
    msp().RefusePassword(false);
    ASSERT_EQ(BslUnlock(Password().data()), 0);

    msp().FailWrites(true);
    const uint8_t data[2] = {0x12, 0x34};
    EXPECT_EQ(BslWriteBlock(data, 2, 0x1000), -2);
    msp().FailWrites(false);

    // A read answer spoiled on the line does not check.
    uint8_t block[16] = {};
    // Just the next answer is spoiled. The second read succeeds without a new unlock, so a bad
    // answer does not cost the session.
    msp().CorruptNextReadAnswer();
    EXPECT_EQ(BslReadBlock(block, 16, 0x1000), -2);
    EXPECT_EQ(BslReadBlock(block, 16, 0x1000), 0);
  });
}

TEST_F(BslLink, SilentCoprocessorFailsTheSynchronisation) {
  Run([&] {
    msp().SetSilent(true);
    vcpu::Nanos start = vcpu::TheCpu().Now();
    // The synchronisation itself reports -2 on silence after at least a second, while the commands
    // below report -1. Those commands gave -2 when the chip answered but refused.
    EXPECT_EQ(BslSync(), -2);
    EXPECT_GE(vcpu::TheCpu().Now() - start, 1000 * vcpu::kMilli);
    uint8_t block[4] = {};
    EXPECT_EQ(BslUnlock(Password().data()), -1);
    EXPECT_EQ(BslReadBlock(block, 4, 0x1000), -1);
    EXPECT_EQ(BslWriteBlock(block, 4, 0x1000), -1);
    // The clock is read again because the three commands before have spent time of their own. 1500
    // ms is the second lost in synchronising plus the pause, which is kept even though the erase
    // failed.
    start = vcpu::TheCpu().Now();
    EXPECT_EQ(BslErase(0x1000), -1);
    EXPECT_GE(vcpu::TheCpu().Now() - start, 1500 * vcpu::kMilli);  // and the 500 ms after an erase
  });
}

}  // namespace
