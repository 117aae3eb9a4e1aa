// The SPI controllers, eHRPWM modules, EDMA3 controller, DC motors with
// their encoders, stepper pulse generators and the paper path, driven
// through the register-access layer from the test thread.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/board/board.h"
#include "platform/cpu/bus.h"
#include "tests/support/spi_test_slave.h"

namespace {

using vcpu::kMicro;
using vcpu::kMilli;

// Each test runs once per model, with the model number as its parameter. Virtual time advances
// through register accesses and waits, so a test sets registers, lets time pass, then compares
// registers with the state the board's own objects report.
class MotionDevices : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    vcpu::TheCpu().PowerOn();
    board::BoardOptions options;
    options.model = GetParam();
    board_ = std::make_unique<board::Board>(options);
  }
  // Lets virtual time pass by polling a harmless register.
  void Spend(vcpu::Nanos d) {
    // Only register reads move the clock here, so the wait ends with the first read that reaches
    // the deadline and can run over by up to one read. That is why counts taken after a wait often
    // carry a tolerance or leave a margin.
    const vcpu::Nanos end = vcpu::TheCpu().Now() + d;
    while (vcpu::TheCpu().Now() < end) board::RegRead32(0x01C20014);
  }
  void Fpga(uint32_t offset, uint16_t value) { board::RegWrite16(board::Fpga::kBase + offset, value); }
  bool Is5310() const { return GetParam() == 5310; }

  std::unique_ptr<board::Board> board_;
};

// ---- SPI ----

constexpr uint32_t kSpi1 = 0x01F0E000;

// The port is enabled last, once the master mode and word format are in place. The divider is
// prescale + 1: on a 150 MHz clock, 149 gives 1 us a bit and so 8 us for an 8-bit word.
void EnableSpi(uint32_t base, uint32_t prescale) {
  board::RegWrite32(base + 0x00, 1);                  // out of reset
  board::RegWrite32(base + 0x04, 3);                  // master
  board::RegWrite32(base + 0x50, 8 | prescale << 8);  // 8-bit words
  board::RegWrite32(base + 0x04, 3 | 1u << 24);       // enabled
}

// Sends one word and returns the byte that came back with it. Bit 28 keeps the chip select held
// after the word. The port must be enabled first: a disabled one shifts nothing, and the loop
// below would then wait forever.
uint8_t SpiWord(uint32_t base, uint8_t byte, bool hold) {
  board::RegWrite32(base + 0x3C, byte | (hold ? 1u << 28 : 0));
  uint32_t buf;
  // The flag and the received byte come from the same read. Reading takes the byte out of the
  // buffer, so a second read for the data would find it empty.
  while ((buf = board::RegRead32(base + 0x40)) & (1u << 31)) {
  }
  return static_cast<uint8_t>(buf);
}

TEST_P(MotionDevices, SpiFrameSpansWordsWhileChipSelectIsHeld) {
  fwtest::SpiTestSlave slave;
  board_->spi(1).Attach(&slave);
  EnableSpi(kSpi1, 4);
  slave.Reply({0x11, 0x22, 0x33});
  EXPECT_EQ(SpiWord(kSpi1, 0x9F, true), 0x11);
  EXPECT_TRUE(slave.selected());
  EXPECT_EQ(SpiWord(kSpi1, 0x01, true), 0x22);
  EXPECT_EQ(SpiWord(kSpi1, 0x02, false), 0x33);  // the last word releases the chip select
  EXPECT_FALSE(slave.selected());
  // The chip select was released, so this word opens a second frame although nothing was reset in
  // between.
  SpiWord(kSpi1, 0x05, false);
  ASSERT_EQ(slave.frames().size(), 2u);
  EXPECT_EQ(slave.frames()[0], (std::vector<uint8_t>{0x9F, 0x01, 0x02}));
  EXPECT_EQ(slave.frames()[1], (std::vector<uint8_t>{0x05}));
}

TEST_P(MotionDevices, SpiWordTakesEightBitClocksAndEmptiesOnRead) {
  fwtest::SpiTestSlave slave;
  board_->spi(0).Attach(&slave);
  constexpr uint32_t kSpi0 = 0x01C41000;
  EnableSpi(kSpi0, 149);  // 1 MHz bit clock
  EXPECT_EQ(board_->spi(0).WordTime(), 8 * kMicro);
  EXPECT_TRUE(board::RegRead32(kSpi0 + 0x40) & (1u << 31));
  const vcpu::Nanos start = vcpu::TheCpu().Now();
  SpiWord(kSpi0, 0xA5, false);
  // A lower bound, since the register accesses in SpiWord may add time of their own.
  EXPECT_GE(vcpu::TheCpu().Now() - start, 8 * kMicro);
  EXPECT_TRUE(board::RegRead32(kSpi0 + 0x40) & (1u << 31));  // read once: empty again
}

// A word's end is where a poll of the buffer sees it, at once: on both
// ports shifting at the same time, each at its own word time.
TEST_P(MotionDevices, SpiWordsOnBothPortsEndAtTheirWordTimes) {
  fwtest::SpiTestSlave slave0, slave1;
  board_->spi(0).Attach(&slave0);
  board_->spi(1).Attach(&slave1);
  constexpr uint32_t kSpi0 = 0x01C41000;
  EnableSpi(kSpi0, 149);
  EnableSpi(kSpi1, 4);
  slave0.Reply({0x5A});
  slave1.Reply({0xC3});
  vcpu::Cpu& cpu = vcpu::TheCpu();
  // Each end time is taken right after its own write, because the write to the second port may
  // itself move the clock.
  board::RegWrite32(kSpi0 + 0x3C, 0x01);
  const vcpu::Nanos end0 = cpu.Now() + board_->spi(0).WordTime();
  board::RegWrite32(kSpi1 + 0x3C, 0x02);
  const vcpu::Nanos end1 = cpu.Now() + board_->spi(1).WordTime();
  // The fast port comes first: its divider is 5 against 150, so its word ends while the slow port
  // is still shifting. Waiting for the slow one first would carry the clock past end1, and the
  // exact time check would fail.
  for (const auto& [base, end, in] : {std::tuple{kSpi1, end1, 0xC3u}, std::tuple{kSpi0, end0, 0x5Au}}) {
    uint32_t buf;
    while ((buf = board::RegRead32(base + 0x40)) & (1u << 31)) {
    }
    EXPECT_EQ(cpu.Now(), end);
    EXPECT_EQ(buf & 0xFF, in);
  }
  EXPECT_EQ(slave0.frames().size(), 1u);
  EXPECT_EQ(slave1.frames().size(), 1u);
}

// A poll of the buffer as one call, and a frame's words as one call, take
// the steps of their loop (time, steps, happenings, words): on a slow port
// and a fast one, with and without the waits for room in the transmit
// buffer, alone and with a timer's events landing inside the words.
TEST_P(MotionDevices, SpiBufferPollAndFrameTakeTheStepsOfTheirLoop) {
  vcpu::Cpu& cpu = vcpu::TheCpu();
  fwtest::SpiTestSlave slave;
  // What one way of sending the frame cost and returned. The three counters are differences from
  // readings taken just before the first word, so the ways can be compared although they run one
  // after the other.
  struct Outcome {
    vcpu::Nanos time;
    uint64_t steps;
    uint64_t happenings;
    std::vector<uint32_t> words;
  };
  enum class Way { kLoop, kPollCall, kFrameCall };
  constexpr uint8_t kWords = 5;
  for (const auto& [base, prescale] : {std::pair{0x01C41000u, 149u}, std::pair{kSpi1, 4u}}) {
    board_->spi(base == kSpi1 ? 1 : 0).Attach(&slave);
    EnableSpi(base, prescale);
    // The data register, the buffer register, the receive-empty bit and the transmit-full bit, in
    // that order.
    const board::SerialPort port{base + 0x3C, base + 0x40, 1u << 31, 1u << 29};
    for (const bool timer_events : {false, true}) {
      for (const bool wait_room : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "port at " << std::hex << base << (timer_events ? ", timer events" : "")
                                          << (wait_room ? ", waits for room" : ""));
        Outcome outcomes[3];
        for (const Way way : {Way::kLoop, Way::kPollCall, Way::kFrameCall}) {
          // Stopping the timer and setting it up again gives each way the same timer phase at its
          // start. Events left running from the previous way would land at other points inside the
          // words.
          board::RegWrite32(0x01C20024, 0);  // timer 1:2 stopped
          if (timer_events) {
            board::RegWrite32(0x01C20010, 0);
            // Counting from 0 to 23 is 24 ticks, which makes one microsecond at 24 MHz.
            board::RegWrite32(0x01C20018, 23);  // every microsecond
            board::RegWrite32(0x01C20044, 1);
            board::RegWrite32(0x01C20020, 2u << 6);
            board::RegWrite32(0x01C20024, 3 | (1u << 2));
          }
          slave.Reply({0x12, 0x34, 0x56, 0x78, 0x9A});
          const vcpu::Nanos origin = cpu.Now();
          const uint64_t steps = cpu.Steps();
          const uint64_t happenings = cpu.Happenings();
          Outcome& outcome = outcomes[static_cast<int>(way)];
          uint32_t words[kWords];
          // Bit 28 is set on words 0 to 3 and left off word 4, so the chip select drops at the end
          // and the next way starts on a new frame.
          for (uint8_t i = 0; i < kWords; ++i) words[i] = i | (i + 1 < kWords ? 1u << 28 : 0);
          if (way == Way::kFrameCall) {
            // Sized beforehand, because the call writes through a plain pointer to kWords
            // elements.
            outcome.words.resize(kWords);
            board::RegShiftWords(port, words, outcome.words.data(), kWords, wait_room);
          }
          // The loop serves the two word-by-word ways and is skipped whole for the frame call.
          // They differ only in how they wait for the received word.
          for (uint8_t i = 0; way != Way::kFrameCall && i < kWords; ++i) {
            if (wait_room) board::RegPoll32(port.buffer, port.tx_full, 0);
            board::RegWrite32(port.data, words[i]);
            uint32_t buf;
            if (way == Way::kPollCall) {
              buf = board::RegPoll32(port.buffer, port.rx_empty, 0);
            } else {
              while ((buf = board::RegRead32(port.buffer)) & port.rx_empty) {
              }
            }
            // With wait_room set there is a wait for room both before and after every word.
            // RegShiftWords has to match both, or its time and steps would differ from the loop's.
            if (wait_room) board::RegPoll32(port.buffer, port.tx_full, 0);
            outcome.words.push_back(buf);
          }
          outcome.time = cpu.Now() - origin;
          outcome.steps = cpu.Steps() - steps;
          outcome.happenings = cpu.Happenings() - happenings;
        }
        for (const int way : {1, 2}) {
          SCOPED_TRACE(way == 1 ? "poll call" : "frame call");
          EXPECT_EQ(outcomes[way].time, outcomes[0].time);
          EXPECT_EQ(outcomes[way].steps, outcomes[0].steps);
          EXPECT_EQ(outcomes[way].happenings, outcomes[0].happenings);
          EXPECT_EQ(outcomes[way].words, outcomes[0].words);
        }
        // Equal outcomes could still be equally wrong, so the last reply byte is checked against
        // the one queued.
        EXPECT_EQ(outcomes[0].words.back() & 0xFF, 0x9Au);
      }
    }
  }
}

TEST_P(MotionDevices, SpiIgnoresWordsWhileDisabledOrInReset) {
  fwtest::SpiTestSlave slave;
  board_->spi(1).Attach(&slave);
  // The port has not been enabled yet, so this word must not reach the slave or turn up later as a
  // frame.
  board::RegWrite32(kSpi1 + 0x3C, 0x55);
  Spend(10 * kMicro);
  EnableSpi(kSpi1, 4);
  // Held, so that a frame is still open for the reset to end.
  SpiWord(kSpi1, 0x66, true);
  board::RegWrite32(kSpi1 + 0x00, 0);  // reset ends the frame
  EXPECT_FALSE(slave.selected());
  board::RegWrite32(kSpi1 + 0x3C, 0x77);
  Spend(10 * kMicro);
  ASSERT_EQ(slave.frames().size(), 1u);
  EXPECT_EQ(slave.frames()[0], (std::vector<uint8_t>{0x66}));
}

// ---- eHRPWM ----

TEST_P(MotionDevices, EhrpwmEventInterruptAtCompareLatchesUntilCleared) {
  // The compare value is reached 500 ticks into each 1000-tick period, first after about 26.7 us
  // and then every 53.3 us. The counter mode is written last, so counting starts with the period,
  // compare and event settings in place.
  constexpr uint32_t kPwm1 = 0x01F02000;
  board::RegWrite16(kPwm1 + 0x0A, 999);          // TBPRD
  board::RegWrite16(kPwm1 + 0x12, 500);          // CMPA
  board::RegWrite16(kPwm1 + 0x32, 4 | 1u << 3);  // ETSEL: CMPA up, enabled
  board::RegWrite16(kPwm1 + 0x34, 1);            // ETPS: every event
  board::RegWrite16(kPwm1 + 0x00, 3u << 10);     // count up, /8: 1000 x 53.3 ns
  auto& pwm = board_->ehrpwm(1);
  // About four compare matches fall into this wait, but only the first one counts: the flag it
  // sets holds back the others until it is cleared.
  Spend(200 * kMicro);
  EXPECT_EQ(pwm.EventInterrupts(), 1u);  // latched: no second one
  EXPECT_TRUE(board_->aintc().Pending(board::Board::kEventEhrpwm1));
  EXPECT_EQ(board::RegRead16(kPwm1 + 0x36) & 1, 1);
  board::RegWrite16(kPwm1 + 0x38, 1);  // ETCLR
  Spend(200 * kMicro);
  // One period is 1000 x 8 / 150 MHz = 53.3 us.
  EXPECT_EQ(pwm.EventInterrupts(), 2u);
  // Each round clears the flag and waits slightly longer than one 53.3 us period, so at least one
  // match follows. A second match within a round would be held back by the flag, so five rounds
  // add exactly five to the two so far.
  for (int i = 0; i < 5; ++i) {
    board::RegWrite16(kPwm1 + 0x38, 1);
    Spend(54 * kMicro);
  }
  EXPECT_EQ(pwm.EventInterrupts(), 7u);
  // Frozen before the flag is cleared. In the other order a match could slip in between and add an
  // interrupt.
  board::RegWrite16(kPwm1 + 0x00, 3);  // frozen
  board::RegWrite16(kPwm1 + 0x38, 1);
  Spend(500 * kMicro);
  EXPECT_EQ(pwm.EventInterrupts(), 7u);
  EXPECT_FALSE(board_->ehrpwm(0).EventInterrupts());
}

// ---- EDMA3 ----

constexpr uint32_t kParam = 0x01C04000;

// Writes a parameter set as eight 32-bit words, 32 bytes per set, so set 3 starts at 0x01C04060.
// The words are options, source, array count over array size, destination, destination index over
// source index, reload count over link, the two frame indexes, and the frame count.
void WriteParam(uint32_t set, const board::Edma::ParamSet& p) {
  uint32_t words[8];
  std::memcpy(words, &p, sizeof words);
  for (uint32_t i = 0; i < 8; ++i) board::RegWrite32(kParam + 32 * set + 4 * i, words[i]);
}

// Polls the completion flags until one in the mask is up or the limit of virtual time has passed.
// The flag stays up afterwards, so a caller that uses it again must clear it first, or the next
// wait returns at once.
bool WaitPending(uint32_t bit, vcpu::Nanos limit) {
  const vcpu::Nanos end = vcpu::TheCpu().Now() + limit;
  while (vcpu::TheCpu().Now() < end) {
    if (board::RegRead32(0x01C01068) & bit) return true;
  }
  return false;
}

TEST_P(MotionDevices, EdmaCopiesAFrameAndSetsItsCompletionFlag) {
  uint8_t* sdram = board_->sdram();
  // The pattern repeats only after 256 bytes, so a copy shifted by a few bytes would not compare
  // equal. Offset 0x1000 in this memory is bus address 0xC0001000.
  for (int i = 0; i < 300; ++i) sdram[0x1000 + i] = static_cast<uint8_t>(i * 7);
  // 300 arrays of one byte, with source and destination both advancing by 1, moved as one frame by
  // a single trigger. The option bits ask for completion flag 0, and link 0xFFFF means that no
  // further set follows.
  WriteParam(0, {0x00100004, 0xC0001000, 300u << 16 | 1, 0xC0002000, 0x00010001, 0xFFFF, 0, 1});
  board::RegWrite32(0x01C01010, 1);  // ESR
  // The copy takes virtual time, so the channel is still at work right after the trigger.
  EXPECT_TRUE(board_->edma().Busy(0));
  ASSERT_TRUE(WaitPending(1, 100 * kMicro));
  EXPECT_EQ(std::memcmp(sdram + 0x1000, sdram + 0x2000, 300), 0);
  EXPECT_EQ(board_->edma().Param(0).link_bcntrld, 0xFFFFu);  // the null set followed
  EXPECT_EQ(board_->edma().Param(0).ccnt, 0u);
  board::RegWrite32(0x01C01070, 1);  // ICR
  EXPECT_EQ(board::RegRead32(0x01C01068), 0u);
}

TEST_P(MotionDevices, EdmaChainsFramesToItselfUntilTheLast) {
  // The line printer's shape: frames of 128 16-bit words, source advancing,
  // destination fixed, each frame triggering the next.
  uint16_t* src = reinterpret_cast<uint16_t*>(board_->sdram() + 0x10000);
  for (int i = 0; i < 3 * 128; ++i) src[i] = static_cast<uint16_t>(i);
  // Completion code 1 is this channel itself. Frames before the last chain to it and so trigger
  // the next one, and only the last raises the flag. The source moves 2 bytes per word and 0x100 =
  // 128 x 2 bytes per frame, so one trigger moves all 3 x 128 words.
  WriteParam(1, {0x00901004, 0xC0010000, 0x00800002, 0xC0020000, 0x00000002, 0xFFFF, 0x00000100, 3});
  board::RegWrite32(0x01C01010, 2);
  ASSERT_TRUE(WaitPending(2, 100 * kMicro));
  const uint16_t* dst = reinterpret_cast<const uint16_t*>(board_->sdram() + 0x20000);
  // With a fixed destination each word overwrites the one before, so only the last one, 383, is
  // left to see.
  EXPECT_EQ(*dst, 3 * 128 - 1);  // the last word of the last frame
  EXPECT_EQ(board_->edma().Faults(), 0u);
}

TEST_P(MotionDevices, EdmaStallAndUnmappedAddressesKeepTheFlagDown) {
  WriteParam(2, {0x00102004, 0xC0000000, 4u << 16 | 2, 0xC0003000, 0x00020000, 0xFFFF, 0, 1});
  board_->edma().Stall(true);
  board::RegWrite32(0x01C01010, 4);
  EXPECT_FALSE(WaitPending(4, 100 * kMicro));
  board_->edma().Stall(false);
  // No new trigger is written: the one given during the stall is kept and carried out once the
  // stall ends.
  EXPECT_TRUE(WaitPending(4, 1 * kMicro));
  // Without this the flag of the finished transfer would still be up, and the check that the
  // faulty one raises none would fail.
  board::RegWrite32(0x01C01070, 4);
  // The set is written again in full because a finished transfer leaves the null set in its place.
  // Nothing is mapped at the new source address.
  WriteParam(2, {0x00102004, 0x50000000, 4u << 16 | 2, 0xC0003000, 0x00020000, 0xFFFF, 0, 1});
  board::RegWrite32(0x01C01010, 4);
  EXPECT_FALSE(WaitPending(4, 100 * kMicro));
  // The frame has four arrays to move but counts as a single fault.
  EXPECT_EQ(board_->edma().Faults(), 1u);
}

// A register that keeps every write it takes.
class RecordingPort : public board::Device {
 public:
  uint32_t Read(uint32_t, unsigned) override { return 0; }
  void Write(uint32_t offset, uint32_t value, unsigned width) override { writes.push_back({offset, value, width}); }
  // Width is in bytes: 2 for a 16-bit access. Comparing all three fields lets the test check not
  // just the values but where, how wide and in which order they arrived.
  struct Access {
    uint32_t offset, value;
    unsigned width;
    bool operator==(const Access& o) const { return offset == o.offset && value == o.value && width == o.width; }
  };
  std::vector<Access> writes;
};

// A frame moves word by word in array order, whatever its shape: into a
// fixed device register, into registers row by row, onto the bytes it is
// reading (a forward copy repeats them), backwards.
TEST_P(MotionDevices, EdmaFramesMoveWordByWordInArrayOrder) {
  constexpr uint32_t kPortAddress = 0x70000000;
  RecordingPort port;
  // Mapped before the first transfer, since a frame sent to an unmapped address would end as a
  // fault without a flag.
  board::MapDevice(kPortAddress, 0x100, &port, "recording port");
  uint8_t* sdram = board_->sdram();
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* shape;
    board::Edma::ParamSet set;
    std::vector<uint8_t> sdram_after;  // at 0xC0005000
    std::vector<RecordingPort::Access> port_writes;
  };
  // The first case packs bytes 1, 2 into 0x0201, low byte first. The second sends rows of 3 bytes
  // to rows 4 apart, so offset 3 is never written. The third copies 2 bytes ahead, so it reads
  // back its own output. In the last, the source index 0xFFFE is -2: pairs are read from 0x5006,
  // 0x5004 and 0x5002 and land as 7, 8, 5, 6, 3, 4.
  const Case cases[] = {
      {"to a fixed register",
       {0x00103004, 0xC0005000, 4u << 16 | 2, kPortAddress + 8, 0x00000002, 0xFFFF, 0, 1},
       {1, 2, 3, 4, 5, 6, 7, 8},
       {{8, 0x0201, 2}, {8, 0x0403, 2}, {8, 0x0605, 2}, {8, 0x0807, 2}}},
      {"bytes to registers row by row",
       {0x00103004, 0xC0005000, 2u << 16 | 3, kPortAddress, 0x00040003, 0xFFFF, 0, 1},
       {1, 2, 3, 4, 5, 6, 7, 8},
       {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {4, 4, 1}, {5, 5, 1}, {6, 6, 1}}},
      {"onto its own source",
       {0x00103004, 0xC0005000, 6u << 16 | 1, 0xC0005002, 0x00010001, 0xFFFF, 0, 1},
       {1, 2, 1, 2, 1, 2, 1, 2},
       {}},
      {"backwards",
       {0x00103004, 0xC0005006, 3u << 16 | 2, 0xC0005008, 0x0002FFFE, 0xFFFF, 0, 1},
       {1, 2, 3, 4, 5, 6, 7, 8, 7, 8, 5, 6, 3, 4},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    // Cleared beyond the eight source bytes, since the backwards case writes up to byte 14 and
    // must not meet leftovers of an earlier case.
    std::memset(sdram + 0x5000, 0, 16);
    std::memcpy(sdram + 0x5000, bytes, sizeof bytes);
    port.writes.clear();
    WriteParam(3, c.set);
    board::RegWrite32(0x01C01010, 8);  // ESR
    ASSERT_TRUE(WaitPending(8, 100 * kMicro));
    // Cleared in every round, or the next case's wait would return before its own frame has moved.
    board::RegWrite32(0x01C01070, 8);  // ICR
    EXPECT_EQ(std::vector<uint8_t>(sdram + 0x5000, sdram + 0x5000 + c.sdram_after.size()), c.sdram_after);
    EXPECT_EQ(port.writes, c.port_writes);
  }
  EXPECT_EQ(board_->edma().Faults(), 0u);
}

// ---- DC motors ----

TEST_P(MotionDevices, DcMotorDriveFollowsItsBitPairAndDutyIsClamped) {
  using Drive = board::DcMotors::Drive;
  auto& motors = board_->dc_motors();
  ASSERT_EQ(motors.count(), Is5310() ? 4 : 7);
  struct Case {
    uint16_t bits;
    Drive drive;
  };
  // Motor n has the two bits from 2n upwards, so motor 3 uses bits 6 and 7.
  const Case cases[] = {
      {0x0 << 6, Drive::kOff}, {0x2 << 6, Drive::kForward}, {0x1 << 6, Drive::kReverse}, {0x3 << 6, Drive::kBrake}};
  for (const Case& c : cases) {
    // Motor 1's pair stays zero, so the checks on motors 0 and 1 show that changing motor 3's pair
    // leaves its neighbours alone.
    Fpga(0x34, c.bits | 0x3);  // motor 0 braked throughout
    EXPECT_EQ(motors.drive(3), c.drive);
    EXPECT_EQ(motors.drive(0), Drive::kBrake);
    EXPECT_EQ(motors.drive(1), Drive::kOff);
  }
  // Period first, compare second: 1000 / 2000 is 50 percent. The later 2600 would be 130 percent
  // and is reported as 100, while the compare register keeps the value written.
  Fpga(0x4C, 2000);
  Fpga(0x4E, 1000);
  EXPECT_EQ(motors.DutyPercent(3), 50u);
  Fpga(0x4E, 2600);
  EXPECT_EQ(motors.DutyPercent(3), 100u);
  EXPECT_EQ(motors.PwmCompare(3), 2600);
}

TEST_P(MotionDevices, SharedPwmPeriodOfTheModel5360) {
  auto& motors = board_->dc_motors();
  Fpga(0x48, 1000);
  Fpga(0x4A, 250);
  EXPECT_EQ(motors.DutyPercent(2), 25u);
  if (Is5310()) {
    EXPECT_EQ(motors.count(), 4);
  } else {
    // Only a compare value is written for channel 6: 750 against the period of 1000 set above
    // gives 75 percent. Channel 4 reports that same period.
    Fpga(0x54, 750);  // channel 6 on channel 2's period
    EXPECT_EQ(motors.DutyPercent(6), 75u);
    EXPECT_EQ(motors.PwmPeriod(4), 1000);
  }
}

TEST_P(MotionDevices, EncoderCountsTravelUpwardsInBothDirections) {
  auto& motors = board_->dc_motors();
  // The speed is in counts per second at full duty: 1000 over 100 ms makes the 100 counts expected
  // below.
  motors.SetSpeed(1, 1000.0);
  Fpga(0x44, 100);
  Fpga(0x46, 100);       // supply motor at full duty
  Fpga(0x34, 0x2 << 2);  // forward
  Spend(100 * kMilli);
  EXPECT_NEAR(board::RegRead16(board::Fpga::kBase + 0x1C), 100, 1);
  Fpga(0x34, 0x1 << 2);  // reverse
  Spend(100 * kMilli);
  EXPECT_NEAR(board::RegRead16(board::Fpga::kBase + 0x1C), 200, 1);
  // The shaft is back where it began, while the counter has added both stretches to 200.
  EXPECT_NEAR(motors.Position(1), 0.0, 1.0);
  Fpga(0x00, 1);  // channel 0's counter stopped
  Spend(100 * kMilli);
  EXPECT_NEAR(board::RegRead16(board::Fpga::kBase + 0x1C), 200, 1);
  Fpga(0x00, 0);
  // The motor is still driven in reverse, so the zero shows that the bit holds the counter down
  // for as long as it is set.
  Fpga(0x1A, 1);  // cleared while the bit is set
  Spend(50 * kMilli);
  EXPECT_EQ(board::RegRead16(board::Fpga::kBase + 0x1C), 0);
  // The clear bit is released before the motor is blocked, so the next zero is owed to the
  // standing shaft and not to the held counter.
  Fpga(0x1A, 0);
  motors.Block(1, true);
  Spend(50 * kMilli);
  EXPECT_EQ(board::RegRead16(board::Fpga::kBase + 0x1C), 0);
  motors.Turn(1, 12.0);  // by hand
  EXPECT_EQ(board::RegRead16(board::Fpga::kBase + 0x1C), 12);
  // The brake goes on before the block comes off. The drive bits still say reverse, so the other
  // order would let the shaft move and count past 12.
  Fpga(0x34, 0x3 << 2);  // braked: no motion even unblocked
  motors.Block(1, false);
  Spend(50 * kMilli);
  EXPECT_EQ(board::RegRead16(board::Fpga::kBase + 0x1C), 12);
}

TEST_P(MotionDevices, EncoderChannelsOfTheModel) {
  auto& motors = board_->dc_motors();
  // Motors and encoder channels are numbered apart: motor 3 reports on channel 4 and motor 5 on
  // channel 6. Asking for channel 3 therefore gives 0 even though motor 3 has turned.
  motors.Turn(3, 5.0);  // head/pinch cam: channel 4
  EXPECT_EQ(board::RegRead16(board::Fpga::kBase + 0x1E), 5);
  if (!Is5310()) {
    motors.Turn(5, -7.0);  // right slitter: channel 6
    EXPECT_EQ(board::RegRead16(board::Fpga::kBase + 0x22), 7);
    EXPECT_EQ(motors.EncoderCount(6), 7);
  }
  EXPECT_EQ(motors.EncoderCount(3), 0);  // no such channel
}

// A printer program keeps no histories: its memory stays flat over a
// ribbon's life. The world moves alike with or without them.
TEST_P(MotionDevices, WithoutKeptHistoriesTheBoardNotesNothingAndMovesAlike) {
  using Output = board::OutputMonitor::Output;
  // The state that must come out the same in both runs. The doubles are compared exactly, since
  // both runs take the same steps in virtual time.
  struct World {
    double shaft;
    uint32_t fan;
    double edge;
    uint32_t cuts;
    size_t pieces_in_path;
  };
  const auto run = [&](bool keep) {
    // The old board goes before the CPU is powered on again. Assigning a new one over it would
    // build the second board while the first still exists.
    board_.reset();
    vcpu::TheCpu().PowerOn();
    board::BoardOptions options;
    options.model = GetParam();
    options.keep_histories = keep;
    board_ = std::make_unique<board::Board>(options);
    // The supply motor forward at half duty, then braked; a fan on and off.
    Fpga(0x44, 100);
    Fpga(0x46, 50);
    Fpga(0x34, 0x2 << 2);
    Spend(20 * kMilli);
    Fpga(0x34, 0x3 << 2);
    Fpga(board::OutputMonitor::kFanOutputs, 1);
    Fpga(board::OutputMonitor::kFanOutputs, 0);
    // A piece cut off the paper and fed out of the printer.
    board::PaperPath& paper = board_->paper_path();
    board_->InsertPaper();
    paper.Cut(board::Mechanics::kCutLine);
    // Feed counts in quarters of a step, so 1500 lines are turned into pulses and then into
    // quarters. That is far enough for the cut piece to leave the path.
    paper.Feed(static_cast<int32_t>(1500 * board::PaperPath::kQuartersPerStep * paper.PulsesPerLine()));
    // Two lines on the console port.
    board::RegWrite32(0x01D0C00C, 0x83);
    // The line control value 0x83 has the divisor latch bit set while the divisor is written, low
    // byte then high. The 3 after it clears that bit and leaves 8 data bits for the characters.
    board::RegWrite32(0x01D0C020, 81);
    board::RegWrite32(0x01D0C024, 0);
    board::RegWrite32(0x01D0C00C, 3);
    for (char c : std::string("one\ntwo\n")) {
      board::RegWrite32(0x01D0C000, static_cast<uint8_t>(c));
      // Gives each character time to leave before the next is written.
      Spend(100 * kMicro);
    }
    return World{board_->dc_motors().Position(1), board_->outputs().Value(Output::kHeadFan1), paper.LeadingEdge(),
                 paper.Cuts(), paper.Pieces().size()};
  };
  // The fixture keeps the board of the latest run, so this run's histories must be checked before
  // the next call replaces it.
  const World kept = run(true);
  EXPECT_EQ(board_->dc_motors().History(1).size(), 4u);  // off at reset, duty, forward, brake
  EXPECT_EQ(board_->outputs().History(Output::kHeadFan1).size(), 3u);
  EXPECT_EQ(board_->paper_path().PiecesLeft().size(), 1u);
  EXPECT_EQ(board_->Console(), "one\ntwo\n");
  const World unkept = run(false);
  EXPECT_TRUE(board_->dc_motors().History(1).empty());
  EXPECT_TRUE(board_->outputs().History(Output::kHeadFan1).empty());
  EXPECT_TRUE(board_->paper_path().PiecesLeft().empty());
  EXPECT_EQ(board_->Console(), "two\n") << "the last line, for the echo";
  // Positions still count every byte, so a search from a later point finds
  // what came after it.
  EXPECT_EQ(board_->ConsoleSize(), 8u);
  // "one\n" takes positions 0 to 3, so "two" is still found at 4 although the first line is no
  // longer kept. A search from 5 starts past it.
  EXPECT_EQ(board_->ConsoleFind("two", 4), 4u);
  EXPECT_EQ(board_->ConsoleFind("two", 5), std::string::npos);

  // Makes sure the motor turned at all; two shafts that never moved would also compare equal.
  EXPECT_GT(kept.shaft, 0.0);
  EXPECT_EQ(unkept.shaft, kept.shaft);
  EXPECT_EQ(unkept.fan, kept.fan);
  EXPECT_EQ(unkept.edge, kept.edge);
  EXPECT_EQ(unkept.cuts, 1u);
  EXPECT_EQ(kept.cuts, 1u);
  EXPECT_EQ(unkept.pieces_in_path, 0u);
  EXPECT_EQ(kept.pieces_in_path, 0u);
}

// ---- steppers and paper path ----

struct FallingEdges {
  std::vector<vcpu::Nanos> times;
};

TEST_P(MotionDevices, StepperPulsesFollowTheHalfPeriodWrittenAfterEachPulse) {
  FallingEdges edges;
  // The pulse line falls once per step, so the time of each fall is the time of that step.
  board_->gpio().OnLevelChange(3, [&](bool level) {
    if (!level) edges.times.push_back(vcpu::TheCpu().Now());
  });
  int line_ticks = 0;
  board_->gpio().OnLevelChange(4, [&](bool level) { line_ticks += !level; });
  auto& steppers = board_->steppers();
  // 30000 ticks make a 500 us half period, 60 ticks to the microsecond, and a pulse is two halves.
  Fpga(0x64, 30000);  // 1000 pulses per second
  Fpga(0x66, 0);
  Fpga(0x62, 1);  // start strobe
  Fpga(0x62, 0);
  Fpga(0x62, 1);
  EXPECT_TRUE(steppers.Running(0));
  // The falls come 1 ms and 2 ms after the start; the extra 10 us puts the next write just behind
  // the second.
  Spend(2 * kMilli + 10 * kMicro);
  ASSERT_EQ(edges.times.size(), 2u);
  // The new half period of 250 us also applies to the half already running, so the third fall
  // comes exactly 500 us after the second although the write came later than that edge.
  Fpga(0x64, 15000);  // after the second pulse: 2000 pulses per second
  Fpga(0x66, 0);
  Spend(kMilli);
  ASSERT_EQ(edges.times.size(), 4u);
  EXPECT_EQ(edges.times[1] - edges.times[0], kMilli);
  EXPECT_EQ(edges.times[2] - edges.times[1], 500 * kMicro);
  EXPECT_EQ(edges.times[3] - edges.times[2], 500 * kMicro);
  EXPECT_EQ(line_ticks, 4);
  EXPECT_EQ(steppers.PulsesSinceStart(0), 4u);
  Fpga(0x62, 3);  // stop strobe
  Fpga(0x62, 1);
  Fpga(0x62, 3);
  EXPECT_FALSE(steppers.Running(0));
  const size_t pulses = edges.times.size();
  Spend(5 * kMilli);
  EXPECT_EQ(edges.times.size(), pulses);
  EXPECT_EQ(steppers.Pulses(0), pulses);
}

TEST_P(MotionDevices, StopInTheHighHalfReportsTheStepTaken) {
  auto& steppers = board_->steppers();
  int falls = 0;
  board_->gpio().OnLevelChange(3, [&](bool level) { falls += !level; });
  Fpga(0x64, 60000);  // 1 ms half period
  Fpga(0x66, 0);
  Fpga(0x62, 1);
  // A pulse starts with its low half: the line rises after 1 ms and would fall after 2 ms. The
  // step is counted at the rise, so Pulses is already 1 with no fall seen.
  Spend(1500 * kMicro);  // in the high half of the first pulse
  EXPECT_EQ(steppers.Pulses(0), 1u);
  EXPECT_EQ(falls, 0);
  // Stopping takes the line low at once, and that fall reports the step already counted.
  Fpga(0x62, 3);
  EXPECT_EQ(falls, 1);
}

TEST_P(MotionDevices, PaperFollowsPoweredFeedStepsByLevelAndDirection) {
  auto& paper = board_->paper_path();
  auto& steppers = board_->steppers();
  EXPECT_DOUBLE_EQ(paper.PulsesPerLine(), 2.563568);
  // The second number is in millionths of a pulse: 2 + 500000 / 1000000 = 2.5.
  paper.SetPulsesPerLine(2, 500000);  // 2.5 level-1 pulses a line
  struct Case {
    uint16_t control;  // level, direction
    double lines;      // after 10 pulses
  };
  // The low two bits are the level, and each level up halves the travel: ten pulses at level 1
  // give 10 / 2.5 = 4 lines, at level 0 eight. Bit 0x8 is the forward direction and without it the
  // paper runs back. Without 0x20, or with 0x10 set, the paper does not move though the pulses are
  // still counted.
  const Case cases[] = {
      {0x20 | 0x8 | 1, 4.0}, {0x20 | 0x8 | 0, 8.0}, {0x20 | 0x8 | 2, 2.0},        {0x20 | 0x8 | 3, 1.0},
      {0x20 | 1, -4.0},      {0x8 | 1, 0.0},        {0x20 | 0x10 | 0x8 | 1, 0.0},
  };
  for (const Case& c : cases) {
    paper.SetLeadingEdge(0.0);
    Fpga(0x60, c.control);
    Fpga(0x64, 3000);
    Fpga(0x66, 0);
    // The start bit has to go low first, as a new run begins on its rise.
    Fpga(0x62, 0);
    Fpga(0x62, 1);
    // The tenth pulse rises at 950 us and would fall at 1000 us. Stopping at about 980 us catches
    // it in its high half, where it already counts, and leaves no room for an eleventh.
    Spend(1000 * kMicro - 20 * kMicro);  // 10 pulses of 100 us
    Fpga(0x62, 2);
    EXPECT_EQ(steppers.PulsesSinceStart(0), 10u) << c.control;
    EXPECT_DOUBLE_EQ(paper.LeadingEdge(), c.lines) << c.control;
  }
  paper.SetLeadingEdge(0.0);
  paper.Jam(true);
  // The same control value moved the paper forward in the first case, so its standing still is
  // owed to the jam.
  Fpga(0x60, 0x20 | 0x8 | 1);
  Fpga(0x62, 0);
  Fpga(0x62, 1);
  Spend(500 * kMicro);
  EXPECT_DOUBLE_EQ(paper.LeadingEdge(), 0.0);
  EXPECT_GT(steppers.Position(0), 0);
}

TEST_P(MotionDevices, SlitterGeneratorOnlyOnTheModel5360) {
  auto& steppers = board_->steppers();
  if (Is5310()) {
    EXPECT_EQ(steppers.count(), 1);
    return;
  }
  int falls = 0;
  board_->gpio().OnLevelChange(7 * 16 + 11, [&](bool level) { falls += !level; });
  // 6000 ticks make a 100 us half period and so a 200 us pulse. The fifth fall is due right at the
  // end of the 1000 us wait, which never stops short.
  Fpga(0x5C, 6000);
  Fpga(0x5E, 0);
  // Bit 2 starts the second generator alone, so the first must still show no pulses at the end.
  Fpga(0x62, 4);
  Spend(1000 * kMicro);
  EXPECT_EQ(falls, 5);
  EXPECT_EQ(steppers.Pulses(1), 5u);
  EXPECT_EQ(steppers.Pulses(0), 0u);
}

// The model number becomes the suffix of each test's name, so a failure shows which model it came
// from.
INSTANTIATE_TEST_SUITE_P(Models, MotionDevices, ::testing::Values(5360, 5310),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

}  // namespace
