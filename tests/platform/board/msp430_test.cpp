// The co-processor model: its SPI command protocol with the A/D channels,
// its reset and busy lines, and its bootstrap loader on UART0, driven from
// the test thread through the device interfaces and the register bus.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/platform/board/board_test_support.h"

namespace {

using board::Msp430;
using Bytes = std::vector<uint8_t>;
using vcpu::kMicro;
using vcpu::kMilli;

constexpr uint32_t kUart0 = 0x01C42000;
constexpr uint32_t kDir23 = 0x01E26038;
constexpr uint32_t kSetData23 = 0x01E26040;
constexpr uint32_t kClrData23 = 0x01E26044;
constexpr uint32_t kTestLine = 1u << 6;
constexpr uint32_t kResetLine = 1u << 12;

// Adds the first count bytes modulo 256. Passing size() - 1 leaves out a trailing checksum so that
// it can be compared with the result.
uint8_t Sum(const Bytes& bytes, size_t count) {
  uint8_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return sum;
}

// Puts the total length after the command byte and the checksum at the end. The + 2 counts those
// two added bytes: {0x11} becomes 0x11, 0x03, 0x14. The body must hold at least the command,
// because the insertion point is begin() + 1.
Bytes Packet(Bytes body) {
  body.insert(body.begin() + 1, static_cast<uint8_t>(body.size() + 2));
  body.push_back(Sum(body, body.size()));
  return body;
}

class Msp430Test : public ::testing::Test {
 protected:
  void SetUp() override {
    vcpu::TheCpu().PowerOn();
    board_ = std::make_unique<board::Board>(board::BoardOptions());
    msp().SetNoise(0);
  }
  // One exchange as the SPI driver makes it: the packet, a wait for the busy
  // line, then the reply, all in one frame.
  Bytes Exchange(const Bytes& packet, size_t reply_length) {
    msp().Select(true);
    for (uint8_t b : packet) msp().Exchange(b);
    // Waits at most 100 steps of 20 microseconds, 2 ms of model time. If the line is still busy
    // the reply is clocked out anyway, so a stuck chip cannot hang the test.
    for (int i = 0; i < 100 && msp().BusyLine(); ++i) boardtest::Spend(20 * kMicro);
    Bytes reply;
    for (size_t i = 0; i < reply_length; ++i) reply.push_back(msp().Exchange(0));
    msp().Select(false);
    return reply;
  }
  // Three header bytes, two bytes per sample and a checksum make up the reply: eight samples take
  // 20 bytes.
  Bytes ReadAd(uint8_t channel, uint8_t count) {
    return Exchange(Packet({0x10, channel, count, 0x00, 0x03}), 2u * count + 4);
  }
  // Samples follow the three header bytes, high byte first. The bound keeps the checksum out: in
  // 20 bytes the last pair starts at 17 and index 19 is left alone.
  static std::vector<uint16_t> Samples(const Bytes& reply) {
    std::vector<uint16_t> samples;
    for (size_t i = 3; i + 1 < reply.size(); i += 2)
      samples.push_back(static_cast<uint16_t>(reply[i] << 8 | reply[i + 1]));
    return samples;
  }
  void Lines(uint32_t set, uint32_t clear) {
    if (set) board::RegWrite32(kSetData23, set);
    if (clear) board::RegWrite32(kClrData23, clear);
    boardtest::Spend(kMilli);
  }
  Msp430& msp() { return board_->coprocessor(); }

  std::unique_ptr<board::Board> board_;
};

TEST_F(Msp430Test, ReadsEightSamplesOfTheMultiplexedInput) {
  msp().SetAnalog(Msp430::kPrintPosi, 516);
  msp().SetAnalog(Msp430::kReserve2, 77);
  Bytes reply = ReadAd(6, 8);
  ASSERT_EQ(reply.size(), 20u);
  EXPECT_EQ(reply[0], 0x10);
  EXPECT_EQ(reply[2], 0);  // accepted
  EXPECT_EQ(reply.back(), Sum(reply, reply.size() - 1));
  EXPECT_EQ(Samples(reply), std::vector<uint16_t>(8, 516));

  board::RegWrite16(0x64000012, 1);  // the multiplexer selects input 1
  EXPECT_EQ(Samples(ReadAd(6, 2)), std::vector<uint16_t>(2, 77));
  EXPECT_EQ(msp().CommandsServed(), 2u);
}

TEST_F(Msp430Test, BusyLineCoversTheConversion) {
  msp().Select(true);
  for (uint8_t b : Packet({0x10, 0, 8, 0x00, 0x03})) msp().Exchange(b);
  EXPECT_TRUE(msp().BusyLine());
  EXPECT_TRUE(board_->gpio().Level(Msp430::kBusyPin));
  boardtest::Spend(Msp430::kConversionTime + 10 * kMicro);
  EXPECT_FALSE(board_->gpio().Level(Msp430::kBusyPin));
  msp().Select(false);
}

TEST_F(Msp430Test, SamplesCarrySmallNoiseWithinTheRange) {
  msp().SetNoise(2);
  msp().SetAnalog(Msp430::kThv, 1023);
  // Noise of 2 allows readings down to 1021; the second loop shows that the upper side is held at
  // 1023, the top of the range, instead of reaching 1025.
  for (uint16_t s : Samples(ReadAd(0, 8))) EXPECT_GE(s, 1021);
  for (uint16_t s : Samples(ReadAd(0, 8))) EXPECT_LE(s, 1023);
  board_->color_sensor().SetUnder(board::ColorSensor::kBlack);
  for (uint16_t s : Samples(ReadAd(7, 8))) EXPECT_NEAR(s, board::ColorSensor::kHighReading, 2);
}

TEST_F(Msp430Test, RefusedPacketsAndSpoiledReplies) {
  Bytes bad_sum = Packet({0x10, 1, 8, 0x00, 0x03});
  bad_sum.back() ^= 1;
  EXPECT_EQ(Exchange(bad_sum, 20)[2], 1);
  EXPECT_NE(ReadAd(8, 8)[2], 0);  // no channel 8
  EXPECT_EQ(Exchange(Packet({0x11}), 5)[3], Msp430::kProgramVersion);
  EXPECT_EQ(Exchange(Packet({0x14, 0x12, 0x34, 0x56, 0x78}), 4)[2], 0);

  // The faults differ in which check fails: kSum keeps status 0 but breaks the checksum, while
  // kStatus reports an error under a correct checksum. A driver has to test both.
  msp().SpoilNextReplies(1, Msp430::ReplyFault::kSum);
  Bytes reply = ReadAd(1, 8);
  EXPECT_EQ(reply[2], 0);
  EXPECT_NE(reply.back(), Sum(reply, reply.size() - 1));
  msp().SpoilNextReplies(1, Msp430::ReplyFault::kStatus);
  reply = ReadAd(1, 8);
  EXPECT_NE(reply[2], 0);
  EXPECT_EQ(reply.back(), Sum(reply, reply.size() - 1));
  msp().SetSilent(true);
  // A silent chip still yields the 20 bytes clocked for, so the length of a reply does not show
  // that the chip answered.
  EXPECT_EQ(ReadAd(1, 8), Bytes(20, 0xFF));
}

TEST_F(Msp430Test, ResetLineRestartsTheProgramOrLeavesAnErasedChipBusy) {
  board::RegWrite32(kDir23, ~(kTestLine | kResetLine));
  // High asserts reset and low releases it; both lines were made outputs by their 0 bits in the
  // direction register.
  Lines(kResetLine, 0);
  EXPECT_EQ(msp().mode(), Msp430::Mode::kReset);
  EXPECT_TRUE(msp().BusyLine());
  Lines(0, kResetLine);
  boardtest::Spend(Msp430::kStartUpTime);
  EXPECT_EQ(msp().mode(), Msp430::Mode::kRunning);
  EXPECT_FALSE(msp().BusyLine());
  EXPECT_EQ(msp().ResetPulses(), 1u);

  msp().LoadMemory(0xFFFE, {0xFF, 0xFF});  // no reset vector: no program
  Lines(kResetLine, 0);
  Lines(0, kResetLine);
  boardtest::Spend(10 * kMilli);
  EXPECT_EQ(msp().mode(), Msp430::Mode::kNoProgram);
  EXPECT_TRUE(msp().BusyLine());
}

// ---- the bootstrap loader ----

class BootLoaderTest : public Msp430Test {
 protected:
  void SetUp() override {
    Msp430Test::SetUp();
    SetBaud(0x03D1, 0x1B);  // 9600 baud, 8 bits, even parity, one stop bit
    // The entry sequence on the test and reset lines.
    board::RegWrite32(kDir23, ~(kTestLine | kResetLine));
    Lines(kTestLine, 0);
    Lines(kResetLine, 0);
    // While reset is held the test line falls, rises and falls again; reset is then released with
    // test low, and test rises last. Entry depends on this pattern, so the calls cannot be merged
    // or reordered.
    Lines(0, kTestLine);
    Lines(kTestLine, 0);
    Lines(0, kTestLine);
    Lines(0, kResetLine);
    Lines(kTestLine, 0);
  }
  // Bit 7 of the format register opens the divisor registers, so it is set first and dropped by
  // the last write, which leaves the plain format in force. A divisor of 0x03D1 is split into 0xD1
  // and 0x03.
  void SetBaud(uint16_t divisor, uint32_t format) {
    board::RegWrite32(kUart0 + 0x0C, 0x80 | format);
    board::RegWrite32(kUart0 + 0x20, divisor & 0xFF);
    board::RegWrite32(kUart0 + 0x24, divisor >> 8);
    board::RegWrite32(kUart0 + 0x0C, format);
  }
  // Waits after each byte until the transmitter is empty, bit 6 of the status register. The loop
  // spends model time so that the byte can leave.
  void Send(const Bytes& bytes) {
    for (uint8_t b : bytes) {
      board::RegWrite32(kUart0, b);
      while (!(board::RegRead32(kUart0 + 0x14) & (1u << 6))) boardtest::Spend(50 * kMicro);
    }
  }
  // Bit 0 of the status register says that a byte is waiting. The limit covers the whole call, not
  // each byte, and a timeout shows as a short or empty result, which tests use to prove silence.
  Bytes Receive(size_t count, vcpu::Nanos limit = 100 * kMilli) {
    Bytes bytes;
    const vcpu::Nanos end = vcpu::TheCpu().Now() + limit;
    while (bytes.size() < count && vcpu::TheCpu().Now() < end) {
      if (board::RegRead32(kUart0 + 0x14) & 1) {
        bytes.push_back(static_cast<uint8_t>(board::RegRead32(kUart0)));
      } else {
        boardtest::Spend(100 * kMicro);
      }
    }
    return bytes;
  }
  // The size byte is sent twice and counts the address, length, argument and data, but not the
  // first four bytes or the checks: a 32-byte password gives 36. The address goes low byte first.
  static Bytes Frame(uint8_t command, uint16_t address, uint8_t length, uint8_t argument, const Bytes& data = {}) {
    const uint8_t size = static_cast<uint8_t>(4 + data.size());
    Bytes frame = data;
    frame.insert(frame.begin(), {0x80, command, size, size, static_cast<uint8_t>(address),
                                 static_cast<uint8_t>(address >> 8), length, argument});
    // One check covers the even positions and the other the odd ones, header included. Frame(0x14,
    // 0x1040, 4, 0) starts 80 14 04 04 40 10 04 00; the XORs are 0xC0 and 0x00, so 0x3F and 0xFF
    // are appended.
    uint8_t even = 0, odd = 0;
    for (size_t i = 0; i < frame.size(); ++i) (i % 2 ? odd : even) ^= frame[i];
    frame.push_back(static_cast<uint8_t>(~even));
    frame.push_back(static_cast<uint8_t>(~odd));
    return frame;
  }
  // Synchronises, then sends a frame; the loader's answer.
  Bytes Command(const Bytes& frame, size_t answer_length) {
    Send({0x80});
    EXPECT_EQ(Receive(1), Bytes{0x90});
    Send(frame);
    return Receive(answer_length);
  }
  // The password is the present content of the 32 vector bytes, read afresh on each call; once
  // they are erased it becomes 32 bytes of 0xFF.
  Bytes Password() { return msp().Memory(Msp430::kVectorsStart, 32); }
};

TEST_F(BootLoaderTest, EntersOnTheLineSequenceAndRefusesWorkBeforeThePassword) {
  EXPECT_EQ(msp().mode(), Msp430::Mode::kBootLoader);
  EXPECT_EQ(Command(Frame(0x14, 0x1000, 4, 0), 1), Bytes{0xA0});
  Bytes wrong = Password();
  wrong[0] ^= 1;
  EXPECT_EQ(Command(Frame(0x10, 0, 0, 0, wrong), 1), Bytes{0xA0});
  EXPECT_EQ(Command(Frame(0x10, 0, 0, 0, Password()), 1), Bytes{0x90});
}

TEST_F(BootLoaderTest, ReadsErasesAndWritesMemory) {
  ASSERT_EQ(Command(Frame(0x10, 0, 0, 0, Password()), 1), Bytes{0x90});
  Bytes answer = Command(Frame(0x14, 0x1040, 4, 0), 10);
  ASSERT_EQ(answer.size(), 10u);
  EXPECT_EQ((Bytes{answer[0], answer[2], answer[3]}), (Bytes{0x80, 4, 4}));
  EXPECT_EQ(Bytes(answer.begin() + 4, answer.begin() + 8), msp().Memory(0x1040, 4));
  uint8_t even = 0, odd = 0;
  for (size_t i = 0; i < 8; ++i) (i % 2 ? odd : even) ^= answer[i];
  EXPECT_EQ(answer[8], static_cast<uint8_t>(~even));
  EXPECT_EQ(answer[9], static_cast<uint8_t>(~odd));

  // The address need not be a segment start: 0x1050 lies in 0x1040 to 0x107F, which is erased
  // whole, while the neighbour at 0x1080 keeps its content.
  EXPECT_EQ(Command(Frame(0x16, 0x1050, 0x02, 0xA5), 1), Bytes{0x90});
  EXPECT_EQ(msp().Memory(0x1040, 64), Bytes(64, 0xFF));  // the whole 64-byte segment
  EXPECT_NE(msp().Memory(0x1080, 1), Bytes{0xFF});
  EXPECT_EQ(Command(Frame(0x16, 0x1050, 0x02, 0x00), 1), Bytes{0xA0});  // wrong key

  EXPECT_EQ(Command(Frame(0x12, 0x1040, 2, 0, {0xF0, 0x3C}), 1), Bytes{0x90});
  // A write over programmed bytes ANDs old and new: 0xF0 & 0x0F gives 0x00, and 0x3C & 0xFF stays
  // 0x3C.
  EXPECT_EQ(Command(Frame(0x12, 0x1040, 2, 0, {0x0F, 0xFF}), 1), Bytes{0x90});
  EXPECT_EQ(msp().Memory(0x1040, 2), (Bytes{0x00, 0x3C}));  // flash: only bits cleared

  EXPECT_EQ(Command(Frame(0x16, 0xF900, 0x02, 0xA5), 1), Bytes{0x90});
  EXPECT_EQ(msp().Memory(0xF800, 512), Bytes(512, 0xFF));
}

TEST_F(BootLoaderTest, FaultsAndGarbledFrames) {
  Bytes frame = Frame(0x10, 0, 0, 0, Password());
  frame.back() ^= 1;
  EXPECT_EQ(Command(frame, 1), Bytes{0xA0});
  msp().RefusePassword(true);
  EXPECT_EQ(Command(Frame(0x10, 0, 0, 0, Password()), 1), Bytes{0xA0});
  msp().RefusePassword(false);
  ASSERT_EQ(Command(Frame(0x10, 0, 0, 0, Password()), 1), Bytes{0x90});
  msp().FailWrites(true);
  const Bytes before = msp().Memory(0x1000, 2);
  EXPECT_EQ(Command(Frame(0x12, 0x1000, 2, 0, {0x00, 0x00}), 1), Bytes{0xA0});
  EXPECT_EQ(msp().Memory(0x1000, 2), before);
  msp().SetSilent(true);
  // Command expects an answer to the synchronising byte and would fail here, so the byte is sent
  // directly.
  Send({0x80});
  EXPECT_TRUE(Receive(1).empty());
}

// A cut loader write programs half its bytes and answers nothing; with the
// vectors still erased the chip has no program after the cut.
TEST_F(BootLoaderTest, PowerCutDuringAWriteLeavesItHalfDone) {
  int cuts = 0;
  msp().OnPowerCut([&] { ++cuts; });
  ASSERT_EQ(Command(Frame(0x10, 0, 0, 0, Password()), 1), Bytes{0x90});
  // Erases the segments at 0xF800, 0xFA00, 0xFC00 and 0xFE00; the 16-bit sum then wraps to 0 and
  // ends the loop. The password comes first because the last pass erases the vectors it is made
  // of.
  for (uint16_t segment = 0xF800; segment != 0; segment = static_cast<uint16_t>(segment + 0x200)) {
    ASSERT_EQ(Command(Frame(0x16, segment, 0x02, 0xA5), 1), Bytes{0x90});
  }
  // One write goes through whole and the next stops halfway: 5 and 6 are stored, and the other two
  // bytes stay 0xFF.
  msp().CutPowerAfterWrites(1);
  EXPECT_EQ(Command(Frame(0x12, 0xF800, 4, 0, {1, 2, 3, 4}), 1), Bytes{0x90});
  EXPECT_TRUE(Command(Frame(0x12, 0xF804, 4, 0, {5, 6, 7, 8}), 1).empty());
  EXPECT_EQ(cuts, 1);
  EXPECT_EQ(msp().Memory(0xF800, 8), (Bytes{1, 2, 3, 4, 5, 6, 0xFF, 0xFF}));
  msp().Reset();
  EXPECT_EQ(msp().mode(), Msp430::Mode::kNoProgram);
  EXPECT_EQ(msp().Memory(Msp430::kVectorsStart, 32), Bytes(32, 0xFF));
}

TEST_F(BootLoaderTest, AnotherBaudRateIsNotUnderstood) {
  SetBaud(81, 0x03);  // 115200 baud, no parity
  Send({0x80});
  EXPECT_TRUE(Receive(1).empty());
}

TEST_F(BootLoaderTest, AResetWithoutTheSequenceRunsTheProgram) {
  // SetUp left the test line high, so this also shows that its level alone does not select the
  // loader; the changes during reset are needed.
  Lines(kResetLine, 0);
  Lines(0, kResetLine);
  boardtest::Spend(Msp430::kStartUpTime);
  EXPECT_EQ(msp().mode(), Msp430::Mode::kRunning);
  Send({0x80});
  EXPECT_TRUE(Receive(1).empty());
}

TEST_F(Msp430Test, MemoryPersists) {
  const std::string dir = boardtest::FreshStateDir("msp430_state");
  // SetUp built the board without this directory, so the first cycle comes before the write and
  // the second one proves that the bytes were kept.
  boardtest::PowerCycle(board_, dir);
  msp().LoadMemory(0x10C0, {0x12, 0x34});
  boardtest::PowerCycle(board_, dir);
  EXPECT_EQ(msp().Memory(0x10C0, 2), (Bytes{0x12, 0x34}));
}

// At a row of its data sheet a thermistor reads 1023 * R / (R + 10 kOhm).
TEST_F(Msp430Test, ThermistorInputsFollowTheDivider) {
  struct Case {
    Msp430::AdInput input;
    double celsius;
    uint16_t reading;
  };
  // A reading of 512 means R is about equal to the 10 kOhm of the divider: 1023 / 2 = 511.5,
  // rounded up. Readings fall as the temperature rises, and they match exactly because SetUp
  // turned the noise off.
  for (const Case& c : {Case{Msp430::kFHeadTherm, 25.0, 512}, Case{Msp430::kFHeadTherm, 100.0, 91},
                        Case{Msp430::kEnvTherm, 0.0, 750}, Case{Msp430::kEnvTherm, 60.0, 237}}) {
    msp().SetTemperature(c.input, c.celsius);
    EXPECT_EQ(msp().Sample(c.input), c.reading) << c.celsius;
  }
}

TEST_F(Msp430Test, ColourSensorReadsHighWhenTheLitColourIsAbsorbed) {
  auto& sensor = board_->color_sensor();
  sensor.SetUnder(board::ColorSensor::kYellow);
  // An unlit sensor and an absorbed colour give the same high reading, so a high value alone does
  // not tell them apart.
  EXPECT_EQ(sensor.Reading(), board::ColorSensor::kHighReading);  // no LED lit
  board::RegWrite16(0x64000024, 1u << 2);                         // blue
  EXPECT_EQ(sensor.Reading(), board::ColorSensor::kHighReading);
  board::RegWrite16(0x64000024, 1u << 0);  // red passes yellow
  EXPECT_EQ(sensor.Reading(), board::ColorSensor::kLowReading);
  EXPECT_EQ(Samples(ReadAd(7, 1)), std::vector<uint16_t>{board::ColorSensor::kLowReading});
}

}  // namespace
