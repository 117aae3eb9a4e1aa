// The RFID reader driver against the simulated reader IC and its tag.
#include "firmware/driver/rftag_driver.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "firmware/driver/driver_handle.h"
#include "firmware/driver/hrtimer.h"
#include "platform/cpu/bus.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/support/fw_bench.h"

namespace {

using board::RfTag;
using Bytes = std::vector<uint8_t>;

// The reader's clock and enable lines as the board's set-up leaves them:
// outputs, low.
void PrepareReaderLines() {
  // Run calls this helper ahead of kRftagInit, so the timer and the two output lines are set up
  // before the driver first talks to the reader.
  HrTimerInit();
  board::RegWrite32(0x01E260B0, board::RegRead32(0x01E260B0) & ~(1u << 14));
  board::RegWrite32(0x01E26088, board::RegRead32(0x01E26088) & ~(1u << 3));
}

// Arguments an operation does not use are passed as zero. The array lives only for the call;
// buffers are handed over as addresses through Word.
int32_t Control(uint32_t code, BspWord a0 = 0, BspWord a1 = 0, BspWord a2 = 0) {
  BspWord args[3] = {a0, a1, a2};
  return rftag_driver_ioctl(kDriverHandle, code, args);
}

using drvtest::Word;

// Gives each test its own bench with a tag in the reader's field. The tests reach the reader
// through the driver with Control and check the result on the simulated side with reader().
class RftagDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    tag_ = RfTag::WithSerial(0x0A0B0C0D);
    // Each block gets a value that names it, so a read from the wrong block shows: block 6 holds
    // 0x1006, block 20 holds 0x1014.
    for (uint32_t block = 0; block < RfTag::kBlocks; ++block) tag_.SetWord(block, 0x1000 + block);
    reader().InsertTag(tag_);
  }
  // Runs the body in the application task with the reader initialised.
  void Run(std::function<void()> body) {
    // The ASSERT ends only Run, so a test goes on after a failed bench run; the failure is still
    // recorded.
    ASSERT_TRUE(bench_.Run([&] {
      PrepareReaderLines();
      Control(kRftagInit);
      body();
    }));
  }
  board::RfidReader& reader() { return bench_.board().rfid(); }
  size_t Requests() { return reader().Requests().size(); }

  fwtest::TaskBench bench_;
  RfTag tag_;
};

TEST_F(RftagDriver, InitialisationWritesTheReaderRegisters) {
  Run([&] {
    EXPECT_EQ(reader().Register(0x00), 0x20);
    EXPECT_EQ(reader().Register(0x01), 0x02);
    EXPECT_EQ(reader().Register(0x07), 0x2F);
    EXPECT_EQ(reader().Register(0x08), 0x1F);
    // The ISO control value is taken from this variable at initialisation, so a change takes
    // effect with the next kRftagInit: register 0x01 goes from 2 to 6.
    g_ucRftagIsoControl = 6;
    Control(kRftagInit);
    EXPECT_EQ(RftagReadReg(0x01), 6u);
    Control(kRftagPowerDown);
    EXPECT_FALSE(reader().Enabled());
  });
}

TEST_F(RftagDriver, FindsTheTagAndReadsEveryBlock) {
  Run([&] {
    std::array<uint8_t, 8> uid{};
    ASSERT_EQ(Control(kRftagInventory, Word(uid.data()), 1), 0);
    EXPECT_EQ(uid, tag_.uid);
    EXPECT_EQ(reader().Requests().back(), (Bytes{0x26, 0x01, 0x00}));
    for (uint32_t block = 0; block < RfTag::kBlocks; ++block) {
      uint8_t data[4] = {};
      ASSERT_EQ(Control(kRftagReadBlock, block, Word(data), 1), 0) << block;
      EXPECT_EQ(Bytes(data, data + 4), Bytes(tag_.blocks[block].begin(), tag_.blocks[block].end()));
    }
    // The last request asks for block 55, the end of the loop, so the tag has 56 blocks.
    EXPECT_EQ(reader().Requests().back(), (Bytes{0x02, 0x20, 55}));
    EXPECT_EQ(RftagReadReg(0x0F) & 0x47, 0x47u);  // oscillator stable, main signal strength 7
  });
}

TEST_F(RftagDriver, WritesAndLocksWithReadBack) {
  Run([&] {
    const uint8_t data[4] = {0x11, 0x22, 0x33, 0x44};
    ASSERT_EQ(Control(kRftagWriteBlock, 5, Word(data), 1), 0);
    // The first byte of the buffer becomes the lowest byte of the word: 0x11, 0x22, 0x33, 0x44
    // reads as 0x44332211.
    EXPECT_EQ(reader().Tag().Word(5), 0x44332211u);
    const auto& requests = reader().Requests();
    // A write is followed by two read requests, which puts the write itself third from the end.
    // The list is held by reference, so the later checks see newer requests too.
    EXPECT_EQ(requests[requests.size() - 3], (Bytes{0x42, 0x21, 5, 0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(requests.back(), (Bytes{0x02, 0x20, 5}));  // read twice, the second compared

    const uint8_t two[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(Control(kRftagWriteTwoBlocks, 12, Word(two), 0), 0);
    EXPECT_EQ(reader().Tag().Word(12), 0x04030201u);
    EXPECT_EQ(reader().Tag().Word(13), 0x08070605u);
    EXPECT_EQ(requests[requests.size() - 3], (Bytes{0x42, 0xA2, 0x07, 12, 1, 2, 3, 4, 5, 6, 7, 8}));

    ASSERT_EQ(Control(kRftagLockBlock, 6, 0), 0);
    // The status request names the first block, 4, and the number of blocks less one, 3. Block 6
    // is therefore entry 2 of the answer.
    EXPECT_EQ(requests.back(), (Bytes{0x02, 0x2C, 4, 3}));  // the status of blocks 4-7
    uint8_t status[4] = {};
    ASSERT_EQ(Control(kRftagBlockStatus, 4, Word(status), 0), 0);
    EXPECT_EQ(Bytes(status, status + 4), (Bytes{0, 0, 1, 0}));
    // A locked block refuses the write; the read-back shows it.
    EXPECT_EQ(Control(kRftagWriteBlock, 6, Word(data), 1), -1);
    EXPECT_EQ(reader().Tag().Word(6), 0x1006u);
  });
}

TEST_F(RftagDriver, RetriesInjectedFailuresAndGivesUpCleanly) {
  Run([&] {
    uint8_t data[4] = {};
    // The last argument counts retries, not attempts: 0 sends one request, and 2 allows three, so
    // two failures are still overcome. The first byte read, 0x03, is the low byte of 0x1003.
    reader().FailNextReads(1);
    size_t before = Requests();
    EXPECT_EQ(Control(kRftagReadBlock, 3, Word(data), 0), -1);  // retry count 0: one attempt
    EXPECT_EQ(Requests() - before, 1u);
    reader().FailNextReads(2);
    EXPECT_EQ(Control(kRftagReadBlock, 3, Word(data), 2), 0);
    EXPECT_EQ(data[0], 0x03);

    const uint8_t value[8] = {9, 9, 9, 9, 8, 8, 8, 8};
    reader().FailNextWrites(1);
    EXPECT_EQ(Control(kRftagWriteBlock, 8, Word(value), 1), 0);  // the second attempt
    // Two failures use up both attempts of a retry count of 1, and block 20 must keep its initial
    // word.
    reader().FailNextWrites(2);
    EXPECT_EQ(Control(kRftagWriteTwoBlocks, 20, Word(value), 1), -1);
    EXPECT_EQ(reader().Tag().Word(20), 0x1014u);
    // A failed operation leaves the reader initialised for the next call.
    EXPECT_EQ(reader().Register(0x00), 0x20);
  });
}

TEST_F(RftagDriver, NoTagOrNoAnswer) {
  Run([&] {
    reader().RemoveTag();
    std::array<uint8_t, 8> uid{};
    size_t before = Requests();
    EXPECT_EQ(Control(kRftagInventory, Word(uid.data()), 2), -1);
    // A retry count of 2 makes three requests. The caller's UID buffer stays as it was when none
    // is answered.
    EXPECT_EQ(Requests() - before, 3u);
    EXPECT_EQ(uid, (std::array<uint8_t, 8>{}));

    // An answer that never arrives: ten interrupt passes of 9 ms, the first
    // taking the end of the transmission, then ten FIFO-status reads.
    reader().InsertTag(tag_);
    // One lost answer for each of the two attempts. Of an attempt's ten passes the first ends
    // early, so nine full waits of 9 ms remain: at least 2 * 9 * 9 = 162 ms of simulated time.
    reader().LoseNextAnswers(2);
    uint8_t data[4] = {};
    const vcpu::Nanos start = vcpu::TheCpu().Now();
    EXPECT_EQ(Control(kRftagReadBlock, 0, Word(data), 1), -1);
    EXPECT_GE(vcpu::TheCpu().Now() - start, 2 * 9 * 9 * vcpu::kMilli);
  });
}

TEST_F(RftagDriver, HandleAndCodes) {
  Run([&] {
    uint32_t handle = 0;
    EXPECT_EQ(rftag_driver_open(&handle), 0);
    EXPECT_EQ(handle, kDriverHandle);
    BspWord args[3] = {};
    // A wrong handle gives -1 even with a valid code, while an unknown code on the right handle
    // gives -3.
    EXPECT_EQ(rftag_driver_ioctl(0, kRftagInit, args), -1);
    EXPECT_EQ(rftag_driver_ioctl(kDriverHandle, 22, args), -3);
    EXPECT_EQ(rftag_driver_ioctl(kDriverHandle, 24, args), -3);
  });
}

}  // namespace
