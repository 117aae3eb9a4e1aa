// The RFID reader model and its tag, driven from the test thread over the
// GPIO lines of its parallel bus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/board/board_test_support.h"

namespace {

using board::RfidReader;
using board::RfTag;
using Bytes = std::vector<uint8_t>;
using vcpu::kMicro;
using vcpu::kMilli;

constexpr uint32_t kGpio = 0x01E26010;  // bank-pair register blocks from here, 0x28 apart

class RfidReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { PowerOn(true); }
  void PowerOn(bool keep_histories) {
    // The old board is destroyed before the CPU is powered on again and a new one is built. Enable
    // must be high before the field register is written, since a disabled reader forgets its
    // registers.
    board_.reset();
    vcpu::TheCpu().PowerOn();
    board::BoardOptions options;
    options.keep_histories = keep_histories;
    board_ = std::make_unique<board::Board>(options);
    Direction(RfidReader::kClockPin, true);
    Direction(RfidReader::kEnablePin, true);
    Outputs(true);
    Pin(RfidReader::kEnablePin, true);
    WriteRegister(0x00, 0x20);  // field on
  }

  // ---- the bus, one register write per pin change ----
  static uint32_t Block(int pin) { return kGpio + 0x28 * (pin / 32); }
  // Pin 40 falls in the second block, at 0x01E26010 + 0x28 = 0x01E26038, as bit 8.
  static uint32_t Bit(int pin) { return 1u << (pin % 32); }
  // A 0 bit means output. The register is read first so that the other 31 pins of the block keep
  // their direction.
  void Direction(int pin, bool output) {
    const uint32_t dir = board::RegRead32(Block(pin));
    board::RegWrite32(Block(pin), output ? dir & ~Bit(pin) : dir | Bit(pin));
  }
  // Offset 0x08 sets and 0x0C clears the bits written as 1 and leaves the rest alone, so no read
  // is needed.
  void Pin(int pin, bool level) { board::RegWrite32(Block(pin) + (level ? 0x08 : 0x0C), Bit(pin)); }
  void Outputs(bool output) {
    for (int pin : RfidReader::kDataPins) Direction(pin, output);
  }
  void Put(uint8_t value) {
    for (int bit = 0; bit < 8; ++bit) Pin(RfidReader::kDataPins[bit], value >> bit & 1);
  }
  uint8_t Get() {
    uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit)
      value |= static_cast<uint8_t>(board_->gpio().Level(RfidReader::kDataPins[bit]) << bit);
    return value;
  }
  void Clock(bool level) { Pin(RfidReader::kClockPin, level); }
  // Data rising from 0x00 to 0xFF while the clock is high marks a start. The clock is left low,
  // and ClockIn changes the data in that state, so a byte is not mistaken for a start or stop.
  void Start() {
    Clock(false);
    Put(0x00);
    Clock(true);
    Put(0xFF);
    Clock(false);
    Put(0x00);
  }
  void ClockIn(uint8_t value) {
    Put(value);
    Clock(true);
    Clock(false);
  }
  void WriteRegister(uint8_t reg, uint8_t value) {
    Start();
    ClockIn(reg);
    ClockIn(value);
    // The stop mirrors the start: data falls from 0xFF to 0x00 while the clock is high.
    Put(0x00);
    Put(0xFF);
    Clock(true);
    Put(0x00);
    Clock(false);
  }
  uint8_t ReadRegister(uint8_t reg) {
    Start();
    // The low five bits are the address and 0x40 asks for a read: 0x0C goes out as 0x4C. The data
    // lines are then released before the clock rises, so that the reader can drive them, and taken
    // back after it falls.
    ClockIn((reg & 31) | 0x40);
    Outputs(false);
    Clock(true);
    const uint8_t value = Get();
    Clock(false);
    Outputs(true);
    Put(0xFF);
    Clock(true);
    Put(0x00);
    Clock(false);
    return value;
  }
  // Ends a FIFO transfer with a data pulse while the clock stays low, unlike the stop in
  // WriteRegister.
  void ContinuousStop() {
    Put(0x00);
    Clock(false);
    Put(0xFF);
    Put(0x00);
    Clock(false);
  }
  // A request through the FIFO with the reader's transmit command.
  void Request(const Bytes& request) {
    Start();
    // The last byte holds the request length in its upper four bits: 3 bytes give 0x30. From 16
    // bytes on the cast would cut the length, so requests must stay at 15 or fewer.
    for (uint8_t b : Bytes{0x8F, 0x91, 0x3D, 0x00, static_cast<uint8_t>(request.size() << 4)}) ClockIn(b);
    for (uint8_t b : request) ClockIn(b);
    ContinuousStop();
  }
  Bytes ReadFifo(size_t count) {
    Start();
    ClockIn(0x7F);
    Outputs(false);
    Bytes bytes;
    for (size_t i = 0; i < count; ++i) {
      Clock(true);
      bytes.push_back(Get());
      Clock(false);
    }
    Outputs(true);
    ContinuousStop();
    return bytes;
  }
  // Sends a request, waits for the exchange to end, returns the interrupt
  // status and the answer in the FIFO.
  Bytes Exchange(const Bytes& request, uint8_t* irq) {
    Request(request);
    boardtest::Spend(20 * kMilli);
    *irq = ReadRegister(0x0C);
    // Reading the status clears it, so it is read once and handed out through irq even when the
    // result is empty.
    if (!(*irq & RfidReader::kIrqRxEnd)) return {};
    // The low four bits hold the FIFO count less one: a 10-byte answer reads as 9.
    return ReadFifo((ReadRegister(0x1C) & 0x0F) + 1u);
  }
  RfidReader& reader() { return board_->rfid(); }

  std::unique_ptr<board::Board> board_;
};

TEST_F(RfidReaderTest, RegistersAndTheInterruptLine) {
  WriteRegister(0x01, 0x06);
  EXPECT_EQ(ReadRegister(0x01), 0x06);
  EXPECT_EQ(reader().Register(0x01), 0x06);
  EXPECT_EQ(ReadRegister(0x0F) & 0x40, 0x40);  // oscillator stable
  Request({0x26, 0x01, 0x00});                 // no tag
  EXPECT_FALSE(board_->gpio().Level(RfidReader::kIrqPin));
  boardtest::Spend(20 * kMilli);
  EXPECT_TRUE(board_->gpio().Level(RfidReader::kIrqPin));
  EXPECT_EQ(ReadRegister(0x0C), RfidReader::kIrqTxEnd | RfidReader::kIrqNoResponse);
  // Reading the status has both returned the reasons and lowered the line, so the second read
  // gives 0.
  EXPECT_FALSE(board_->gpio().Level(RfidReader::kIrqPin));
  EXPECT_EQ(ReadRegister(0x0C), 0);
}

TEST_F(RfidReaderTest, WithoutKeptHistoriesTheTagAnswersAlikeAndNoRequestIsNoted) {
  PowerOn(false);
  const RfTag tag = RfTag::WithSerial(0x12345678);
  reader().InsertTag(tag);
  uint8_t irq = 0;
  const Bytes answer = Exchange({0x26, 0x01, 0x00}, &irq);
  EXPECT_EQ(irq, RfidReader::kIrqTxEnd | RfidReader::kIrqRxEnd);
  ASSERT_EQ(answer.size(), 10u);
  EXPECT_EQ(Bytes(answer.begin() + 2, answer.end()), Bytes(tag.uid.begin(), tag.uid.end()));
  EXPECT_TRUE(reader().Requests().empty());
}

TEST_F(RfidReaderTest, TagAnswersInventoryReadsWritesAndLocks) {
  RfTag tag = RfTag::WithSerial(0x12345678);
  tag.SetWord(2, 0x05070085);
  reader().InsertTag(tag);
  uint8_t irq = 0;
  Bytes answer = Exchange({0x26, 0x01, 0x00}, &irq);
  EXPECT_EQ(irq, RfidReader::kIrqTxEnd | RfidReader::kIrqRxEnd);
  ASSERT_EQ(answer.size(), 10u);
  EXPECT_EQ(Bytes(answer.begin() + 2, answer.end()), Bytes(tag.uid.begin(), tag.uid.end()));
  EXPECT_EQ(reader().Requests().back(), (Bytes{0x26, 0x01, 0x00}));

  // Words travel low byte first after a status byte of 0: 0x05070085 arrives as 85 00 07 05.
  EXPECT_EQ(Exchange({0x02, 0x20, 2}, &irq), (Bytes{0x00, 0x85, 0x00, 0x07, 0x05}));
  EXPECT_EQ(Exchange({0x42, 0x21, 5, 1, 2, 3, 4}, &irq), Bytes{0x00});
  EXPECT_EQ(reader().Tag().Word(5), 0x04030201u);
  EXPECT_EQ(Exchange({0x42, 0xA2, 0x07, 6, 1, 1, 1, 1, 2, 2, 2, 2}, &irq), Bytes{0x00});
  EXPECT_EQ(reader().Tag().Word(7), 0x02020202u);
  EXPECT_TRUE(Exchange({0x42, 0xA2, 0x04, 6, 0, 0, 0, 0, 0, 0, 0, 0}, &irq).empty());  // another maker's command
  EXPECT_EQ(irq, RfidReader::kIrqTxEnd | RfidReader::kIrqNoResponse);

  EXPECT_EQ(Exchange({0x40, 0x22, 6}, &irq), Bytes{0x00});
  // The count byte is one less than the number of blocks: 3 asks for blocks 4 to 7, and the 1 in
  // third place is block 6, just locked.
  EXPECT_EQ(Exchange({0x02, 0x2C, 4, 3}, &irq), (Bytes{0x00, 0, 0, 1, 0}));
  EXPECT_EQ(Exchange({0x42, 0x21, 6, 9, 9, 9, 9}, &irq), (Bytes{0x01, 0x12}));  // locked
  EXPECT_EQ(Exchange({0x02, 0x20, 56}, &irq), (Bytes{0x01, 0x10}));             // no block 56
}

TEST_F(RfidReaderTest, InjectedFailuresAndTagSwaps) {
  reader().InsertTag(RfTag::WithSerial(1));
  uint8_t irq = 0;
  reader().FailNextReads(1);
  Exchange({0x02, 0x20, 0}, &irq);
  EXPECT_TRUE(irq & RfidReader::kIrqCrcError);
  reader().FailNextWrites(1);
  EXPECT_EQ(Exchange({0x42, 0x21, 3, 1, 1, 1, 1}, &irq), (Bytes{0x01, 0x13}));
  EXPECT_EQ(reader().Tag().Word(3), 0u);
  reader().LoseNextAnswers(1);
  EXPECT_TRUE(Exchange({0x02, 0x20, 0}, &irq).empty());
  // A lost answer leaves kIrqTxEnd alone, without the kIrqNoResponse that an absent tag gives, so
  // code waiting for one of the two endings needs its own timeout.
  EXPECT_EQ(irq, RfidReader::kIrqTxEnd);

  reader().InsertTag(RfTag::WithSerial(2));
  // Two bytes come before the identifier, so index 2 is its first byte, which holds the low byte
  // of the serial.
  EXPECT_EQ(Exchange({0x26, 0x01, 0x00}, &irq)[2], 2);
  reader().RemoveTag();
  EXPECT_TRUE(Exchange({0x26, 0x01, 0x00}, &irq).empty());
  WriteRegister(0x00, 0x00);  // field off: even a tag does not answer
  reader().InsertTag(RfTag::WithSerial(3));
  EXPECT_TRUE(Exchange({0x26, 0x01, 0x00}, &irq).empty());
}

TEST_F(RfidReaderTest, PowerDownForgetsTheReaderButNotTheTag) {
  reader().InsertTag(RfTag::WithSerial(4));
  WriteRegister(0x01, 0x06);
  Pin(RfidReader::kEnablePin, false);
  EXPECT_FALSE(reader().Enabled());
  Pin(RfidReader::kEnablePin, true);
  // Register 0x01 is back at its power-up value 0x02 instead of the 0x06 written above.
  EXPECT_EQ(ReadRegister(0x01), 0x02);
  EXPECT_TRUE(reader().HasTag());
}

TEST_F(RfidReaderTest, TagPersists) {
  const std::string dir = boardtest::FreshStateDir("rftag_state");
  // The first cycle starts from an empty directory, hence no tag. The data word and the lock flag
  // are set on different blocks, so the second cycle has to bring back both kinds of content.
  boardtest::PowerCycle(board_, dir);
  EXPECT_FALSE(reader().HasTag());
  RfTag tag = RfTag::WithSerial(0xCAFE);
  tag.SetWord(3, 750);
  tag.security[9] = 1;
  reader().InsertTag(tag);
  boardtest::PowerCycle(board_, dir);
  ASSERT_TRUE(reader().HasTag());
  EXPECT_EQ(reader().Tag().uid, tag.uid);
  EXPECT_EQ(reader().Tag().Word(3), 750u);
  EXPECT_EQ(reader().Tag().security[9], 1);
}

}  // namespace
