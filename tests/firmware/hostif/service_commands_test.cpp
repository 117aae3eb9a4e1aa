// The host's device tests (0xC001) and the service sub-commands of the
// Universal Command (0xC0FF) over the virtual cable, on one booted printer
// that is ready to print. What the firmware does is read off the board:
// motors that run, LEDs that light, EEPROM and flash bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/base/model.h"
#include "firmware/core/auto_diag_res.h"
#include "firmware/core/status_items.h"
#include "protocol/usb_protocol.h"
#include "tests/support/cabled_printer.h"
#include "tests/support/host_exchange.h"
#include "tests/support/poll_until.h"
#include "tests/support/remote_panel.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fwtest::Le32;
using hosttest::PollUntil;
using std::chrono::seconds;

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using Reply = fwtest::HostReply;

class ServiceCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cabled_ = new fwtest::CabledPrinter(fwtest::PaperSetOptions());
    ASSERT_TRUE(cabled_->Start());
    Resume();
    ASSERT_TRUE(AwaitStatus(kPrinterStatusReady));
  }
  static void TearDownTestSuite() {
    Pause();
    delete cabled_;
  }
  void SetUp() override {
    if (run_ == nullptr) GTEST_SKIP() << "no printer";
  }

  static Reply Exchange(uint16_t code, const Bytes& payload) {
    return fwtest::ExchangeRequest(cabled_->host(), code, payload);
  }
  // A sub-command and its arguments: the reply's count byte and bytes.
  static Bytes Universal(const Bytes& command) {
    const Reply r = Exchange(kCmdUniversal, Cat({uint8_t(command.size())}, command));
    EXPECT_TRUE(r.received);
    EXPECT_EQ(r.head.ucClass, kReplyClassDone);
    return r.payload;
  }
  static Reply Diagnose(uint8_t sub, uint8_t a1, uint8_t a2) { return Exchange(kCmdSelfDiagnosis, {sub, a1, a2}); }
  static uint8_t StatusCode() { return Exchange(kCmdGetStatus, {}).head.ucStatusCode; }
  static bool AwaitStatus(uint8_t code, int limit_s = 120) {
    return PollUntil([code] { return StatusCode() == code; }, seconds(limit_s));
  }
  static std::string PanelLine() {
    const Bytes r = Universal({131});
    return r.size() == 18 ? std::string(r.begin() + 2, r.end()) : std::string();
  }
  // The board is looked at, and changed, only while the firmware stands.
  static void Pause() {
    delete run_;
    run_ = nullptr;
  }
  static void Resume() { run_ = new fwtest::BackgroundRun(cabled_->printer(), fwtest::kHostTestSpeed); }
  template <class F>
  static auto Paused(F f) {
    Pause();
    struct Resumer {
      ~Resumer() { Resume(); }
    } resume;
    return f(cabled_->printer().board());
  }

  static Bytes EepromBytes(uint32_t address, uint32_t count) {
    return Paused([address, count](board::Board& b) {
      Bytes bytes;
      for (uint32_t a = address; a < address + count; ++a) bytes.push_back(b.eeproms().eeprom().Byte(a));
      return bytes;
    });
  }

  static inline fwtest::CabledPrinter* cabled_ = nullptr;
  static inline fwtest::BackgroundRun* run_ = nullptr;
};

// ---- device tests ----

TEST_F(ServiceCommands, RefusedDevicesAndOperations) {
  struct Case {
    Bytes request;
    uint8_t replyClass;
  };
  const Case cases[] = {
      {{7, 15, 0}, kReplyClassRefused},
      {{7, 9, 0}, kModel5310 ? kReplyClassRefused : kReplyClassDone},  // "LeftSlitEnc"
      {{7, 0, 0}, kReplyClassRefused},
      {{6, 12, 0}, kReplyClassRefused},
      {{6, 11, 0}, kModel5310 ? kReplyClassRefused : kReplyClassDone},  // "Reserve2" on the 5360
      {{3, 3, 1}, kReplyClassRefused},
      {{3, 1, 9}, kReplyClassDone},  // no such operation: nothing done
      {{4, 3, 1}, kReplyClassRefused},
      {{4, 1, 4}, kReplyClassRefused},
      {{8, 5, 1}, kReplyClassRefused},
      {{8, 1, 3}, kReplyClassRefused},
      {{9, 3, 1}, kReplyClassRefused},
      {{10, 0x14, 50}, kReplyClassRefused},
      {{10, 0x32, 50}, kReplyClassRefused},
      {{2, 0, 0}, kReplyClassRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.request));
    const Reply r = Diagnose(c.request[0], c.request[1], c.request[2]);
    ASSERT_TRUE(r.received);
    EXPECT_EQ(r.head.ucClass, c.replyClass);
    if (c.replyClass == kReplyClassDone) {
      EXPECT_EQ(r.payload, Cat(c.request, {r.payload.at(3)}));
    }
  }
  if (kModel5310) {
    // No slitter stepper and no slit-waste clearing.
    EXPECT_EQ(Diagnose(3, 2, 1).head.ucClass, kReplyClassRefused);
    EXPECT_EQ(Diagnose(16, 0, 0).head.ucClass, kReplyClassRefused);
  }
  EXPECT_EQ(StatusCode(), kPrinterStatusReady);
  // The head-voltage tuning follows the reply, and the printer is ready again after it.
  const Reply tune = Diagnose(255, 0, 0);
  EXPECT_EQ(tune.head.ucClass, kReplyClassDone);
  EXPECT_TRUE(AwaitStatus(kPrinterStatusDiagnosis, 30));
  EXPECT_TRUE(AwaitStatus(kPrinterStatusReady));
}

// The head thermistor's 8-bit reading follows the head's temperature; the
// room's thermistor stays where it was.
TEST_F(ServiceCommands, HeadThermistorReading) {
  auto readings = [](double head_celsius) {
    Paused([head_celsius](board::Board& b) {
      b.head_thermal().SetHeadCelsius(head_celsius);
      return 0;
    });
    const Reply head = Diagnose(6, 4, 0);
    const Reply room = Diagnose(6, 3, 0);
    EXPECT_EQ(head.head.ucClass, kReplyClassDone);
    EXPECT_EQ(Bytes(head.payload.begin(), head.payload.begin() + 3), (Bytes{6, 4, 0}));
    return std::make_pair(int(head.payload.at(3)), int(room.payload.at(3)));
  };
  const auto cool = readings(25);
  const auto hot = readings(70);
  EXPECT_GT(std::abs(hot.first - cool.first), 20);
  EXPECT_NEAR(hot.second, cool.second, 2);
  readings(25);
}

TEST_F(ServiceCommands, SlitterStepperRunsWithTheFeedHeld) {
  if (kModel5310) GTEST_SKIP() << "no slitter";
  constexpr uint32_t kFeedControl = 0x60;
  constexpr uint16_t kHoldBit = 0x80;
  const int64_t feedBefore = Paused([](board::Board& b) { return b.steppers().Position(board::Steppers::kFeed); });
  ASSERT_EQ(Diagnose(3, 2, 1).head.ucClass, kReplyClassDone);
  Paused([feedBefore](board::Board& b) {
    const board::Steppers& s = b.steppers();
    EXPECT_TRUE(s.Running(board::Steppers::kSlitter));
    EXPECT_EQ(s.HalfPeriod(board::Steppers::kSlitter), 42857u);  // 700 pulses per second
    EXPECT_TRUE(s.Powered());
    EXPECT_FALSE(s.Running(board::Steppers::kFeed));
    EXPECT_EQ(s.Position(board::Steppers::kFeed), feedBefore);
    EXPECT_NE(b.fpga().Stored(kFeedControl) & kHoldBit, 0);
    return 0;
  });
  ASSERT_EQ(Diagnose(3, 2, 5).head.ucClass, kReplyClassDone);
  Paused([](board::Board& b) {
    EXPECT_FALSE(b.steppers().Running(board::Steppers::kSlitter));
    EXPECT_FALSE(b.steppers().Powered());
    EXPECT_EQ(b.fpga().Stored(kFeedControl) & kHoldBit, 0);
    return 0;
  });
  // Accelerating: up the ramp from 700 to about 5000 pulses per second.
  ASSERT_EQ(Diagnose(3, 2, 4).head.ucClass, kReplyClassDone);
  ASSERT_TRUE(PollUntil(
      [] { return Paused([](board::Board& b) { return b.steppers().HalfPeriod(board::Steppers::kSlitter); }) == 5999; },
      seconds(20)));
  ASSERT_EQ(Diagnose(3, 2, 5).head.ucClass, kReplyClassDone);
  EXPECT_FALSE(Paused([](board::Board& b) { return b.steppers().Running(board::Steppers::kSlitter); }));
}

TEST_F(ServiceCommands, LedsAndFans) {
  using Out = board::OutputMonitor;
  struct Case {
    Bytes request;
    Out::Output output;
    uint32_t value;
  };
  const Case cases[] = {
      {{10, 0x12, 120}, Out::kGreenLed, 100}, {{10, 0x11, 30}, Out::kRedLed, 30}, {{10, 0x22, 0}, Out::kGreenLed, 0},
      {{10, 0x21, 0}, Out::kRedLed, 0},       {{9, 2, 1}, Out::kErrorLed, 1},     {{9, 2, 2}, Out::kErrorLed, 0},
      {{8, 3, 1}, Out::kIntakeFan, 1},        {{8, 3, 2}, Out::kIntakeFan, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.request));
    ASSERT_EQ(Diagnose(c.request[0], c.request[1], c.request[2]).head.ucClass, kReplyClassDone);
    const Out::Output output = c.output;
    EXPECT_EQ(Paused([output](board::Board& b) { return b.outputs().Value(output); }), c.value);
  }
}

// 240: every motor stops, the colours go dark, and the mechanism
// initialisation runs.
TEST_F(ServiceCommands, StopAllStopsEverythingAndInitialises) {
  ASSERT_EQ(Diagnose(10, 0x13, 100).head.ucClass, kReplyClassDone);
  ASSERT_EQ(Diagnose(4, 1, 1).head.ucClass, kReplyClassDone);
  const size_t camChanges = Paused([](board::Board& b) {
    EXPECT_EQ(b.dc_motors().drive(board::Ribbon::kTakeUpMotor), board::DcMotors::Drive::kForward);
    EXPECT_EQ(b.dc_motors().DutyPercent(board::Ribbon::kTakeUpMotor), 50u);
    EXPECT_EQ(b.outputs().Value(board::OutputMonitor::kBlueLed), 100u);
    return b.dc_motors().History(board::Mechanics::kCamMotor).size();
  });
  const Reply r = Diagnose(240, 0, 0);
  ASSERT_EQ(r.head.ucClass, kReplyClassDone);
  EXPECT_EQ(r.payload, (Bytes{240, 0, 0, 0}));
  // The initialisation takes the cam home: its motor runs, then rests.
  ASSERT_TRUE(PollUntil(
      [camChanges] {
        return Paused([camChanges](board::Board& b) {
          const auto& history = b.dc_motors().History(board::Mechanics::kCamMotor);
          const bool driven = std::any_of(history.begin() + camChanges, history.end(), [](const auto& change) {
            return change.drive == board::DcMotors::Drive::kForward || change.drive == board::DcMotors::Drive::kReverse;
          });
          return driven && b.dc_motors().drive(board::Mechanics::kCamMotor) == board::DcMotors::Drive::kOff;
        });
      },
      seconds(30)));
  Paused([](board::Board& b) {
    EXPECT_LT(b.mechanics().Position(board::Mechanics::Part::kCam), board::Mechanics::kCamPinchCloses);
    EXPECT_NE(b.dc_motors().drive(board::Ribbon::kTakeUpMotor), board::DcMotors::Drive::kForward);
    EXPECT_EQ(b.outputs().Value(board::OutputMonitor::kBlueLed), 0u);
    return 0;
  });
  EXPECT_TRUE(AwaitStatus(kPrinterStatusReady));
}

// The self-diagnosis result goes to the host as the record stands.
TEST_F(ServiceCommands, DiagnosisResultIsTheRecord) {
  const Bytes record = Paused([](board::Board&) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&g_sAutoDiagResBuf);
    return Bytes(bytes, bytes + sizeof g_sAutoDiagResBuf);
  });
  const Reply r = Exchange(kCmdDiagnosisResult, {});
  EXPECT_EQ(r.head.ucClass, kReplyClassDone);
  EXPECT_EQ(r.payload, record);
}

// ---- service sub-commands ----

TEST_F(ServiceCommands, RepliesOfPlainSubCommands) {
  struct Case {
    Bytes request;
    Bytes reply;
  };
  const Case cases[] = {
      {{16}, {2, 16, 0}},
      {{18}, {2, 18, 0}},
      {{15}, {2, 15, 255}},
      {{244}, {2, 244, 255}},
      {{100}, {2, 100, 255}},
      {{65, 21}, {5, 65, 2, 21, 0, 0}},
      {{68, 0}, {3, 68, 2, 0}},
      {{129, 0xFF, 0x07}, {4, 129, 1, 0xFF, 0x07}},
      {{129, 3, 0}, {4, 129, 0, 3, 0}},
      {{223, 101}, {3, 223, 1, 101}},
      {{223, 5}, {3, 223, 0, 5}},
      {{221, 0, 0x40, 0x06, 50, 1, 1, 0},
       kModel5310 ? Bytes{2, 221, 255} : Bytes{10, 221, 2, 0, 0x40, 0x06, 50, 1, 1, 0, 1}},
      {{220}, kModel5310 ? Bytes{2, 220, 255} : Bytes{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.request));
    const Bytes reply = Universal(c.request);
    if (c.reply.empty()) {
      ASSERT_EQ(reply.size(), 164u);
      EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 3), (Bytes{163, 220, 0}));
    } else {
      EXPECT_EQ(reply, c.reply);
    }
  }
  Bytes timing = Universal({70, 6});
  ASSERT_EQ(timing.size(), 68u);
  EXPECT_EQ(timing, Cat({67, 70, 2, 6}, Bytes(64, 0)));
  timing = Universal({70, 1});
  ASSERT_EQ(timing.size(), 68u);
  EXPECT_EQ(Bytes(timing.begin(), timing.begin() + 4), (Bytes{67, 70, 0, 1}));
}

TEST_F(ServiceCommands, ServiceCountersLiveInEeprom) {
  constexpr uint32_t kCounterSlots = 128;
  auto slots = [] { return EepromBytes(kCounterSlots, 40); };
  auto stored = [](const Bytes& bytes, uint32_t k) { return uint32_t(bytes[2 * k - 2] | bytes[2 * k - 1] << 8); };
  // Counter 3 from "Total" by 60, at least 1.
  Bytes reply = Universal({65, 3});
  ASSERT_EQ(reply.size(), 6u);
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4), (Bytes{5, 65, 0, 3}));
  const uint32_t value = reply[4] | reply[5] << 8;
  EXPECT_GE(value, 1u);
  EXPECT_EQ(stored(slots(), 3), value);
  reply = Universal({64});
  EXPECT_EQ(reply, Cat({42, 64, 0}, slots()));
  EXPECT_EQ(Universal({68, 3}), (Bytes{3, 68, 0, 3}));
  EXPECT_EQ(stored(slots(), 3), 0u);
}

// Entries are 24-bit values (kind << 16 | value) in the list slots after
// the count's slot.
TEST_F(ServiceCommands, ServiceLogAppendsUntilFull) {
  constexpr uint32_t kCountSlot = 256;
  EXPECT_EQ(Universal({69}), (Bytes{2, 69, 0}));
  EXPECT_EQ(EepromBytes(kCountSlot, 1), Bytes{0});

  Bytes reply = Universal({67, 0x21, 4});
  ASSERT_EQ(reply.size(), kModel5310 ? 7u : 9u);
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 7), (Bytes{reply[0], 67, 0, 1, 0, 0x21, 4}));
  EXPECT_EQ(reply[0], kModel5310 ? 6 : 8);
  const Bytes first = EepromBytes(kCountSlot, 4);
  EXPECT_EQ(first[0], 1);
  EXPECT_EQ(first[3], 0x21);
  if (!kModel5310) {
    EXPECT_EQ(Bytes(first.begin() + 1, first.begin() + 3), Bytes(reply.begin() + 7, reply.end()));
  }
  uint8_t count = 1;
  if (!kModel5310) {
    // A divisor given replaces the table's and comes back as given.
    reply = Universal({67, 0x22, 0, 1, 0, 0, 0});
    ASSERT_EQ(reply.size(), 13u);
    EXPECT_EQ(reply, (Bytes{12, 67, 0, 2, 0, 0x22, 0, reply[7], reply[8], 1, 0, 0, 0}));
    count = 2;
  }
  for (uint8_t selector : {uint8_t(10), uint8_t(kModel5310 ? 5 : 10)}) {
    EXPECT_EQ(Universal({67, 0x23, selector}), kModel5310 ? (Bytes{6, 67, 2, count, 0, 0x23, selector})
                                                          : (Bytes{8, 67, 2, count, 0, 0x23, selector, 0, 0}));
  }
  for (; count < 80; ++count) ASSERT_EQ(Universal({67, 1, 0}).at(2), 0) << int(count);
  reply = Universal({67, 1, 0});
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 5), (Bytes{reply[0], 67, 3, 80, 0}));

  reply = Universal({66});
  ASSERT_EQ(reply.size(), 245u);
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 6), (Bytes{244, 66, 0, 80, 0, 0x21}));
  // The reply has the kind first, the slot the 24-bit value low byte first.
  const Bytes stored = EepromBytes(kCountSlot, 1 + 240);
  EXPECT_EQ(stored[0], 80);
  for (uint32_t i = 0; i < 80; ++i) {
    const uint8_t* entry = &reply[5 + 3 * i];
    EXPECT_EQ(Bytes(stored.begin() + 1 + 3 * i, stored.begin() + 4 + 3 * i), (Bytes{entry[1], entry[2], entry[0]}))
        << i;
  }
  EXPECT_EQ(Universal({69}), (Bytes{2, 69, 0}));
  EXPECT_EQ(EepromBytes(kCountSlot, 4), Bytes(4, 0));
}

TEST_F(ServiceCommands, MemoryReadsStayInsideMemory) {
  const Bytes pattern = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B};
  constexpr uint32_t kAt = 0xC0800000;
  Paused([&pattern](board::Board& b) {
    std::copy(pattern.begin(), pattern.end(), b.sdram() + (kAt - board::Board::kSdramBase));
    return 0;
  });
  struct Case {
    const char* what;
    uint32_t address;
    uint8_t width;
    uint8_t length;
    Bytes data;  // empty: refused
  };
  const Case cases[] = {
      {"bytes as given", kAt + 1, 0, 5, {0x11, 0x12, 0x13, 0x14, 0x15}},
      {"halfwords from an even address", kAt + 3, 1, 5, {0x12, 0x13, 0x14, 0x15, 0}},
      {"words from a multiple of 4", kAt + 6, 2, 9, {0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0}},
      {"a register window", 0x64000000, 0, 4, {}},
      {"past the count byte", kAt, 0, 248, {}},
      {"across the end of SDRAM", 0xC7FFFFF0, 0, 32, {}},
      {"across the end of the shared RAM", 0x8001FFF8, 2, 16, {}},
      {"below SDRAM", 0xBFFFFFFC, 0, 8, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes request = Cat(Cat({224}, Le32(c.address)), {c.width, c.length});
    const Bytes reply = Universal(request);
    const uint8_t result = c.data.empty() ? 2 : 0;
    Bytes expected = Cat({uint8_t(8 + c.data.size()), 224, result}, Le32(c.address));
    expected = Cat(Cat(expected, {c.width, c.length}), c.data);
    EXPECT_EQ(reply, expected);
  }
  const Bytes shared = Universal({224, 0x00, 0x00, 0x00, 0x80, 0, 4});
  ASSERT_EQ(shared.size(), 13u);
  EXPECT_EQ(Bytes(shared.begin() + 9, shared.end()),
            Paused([](board::Board& b) { return Bytes(b.shared_ram(), b.shared_ram() + 4); }));
}

// The flash bytes come back in the reply; the memory address is only
// echoed, nothing is written there.
TEST_F(ServiceCommands, FlashReadsComeBackInTheReply) {
  const Bytes flash = Paused([](board::Board& b) { return b.spi_flash().Contents(0x100000, 16); });
  const uint32_t target = 0xC0800000;
  const Bytes before = Paused([](board::Board& b) { return Bytes(b.sdram() + 0x800000, b.sdram() + 0x800010); });
  Bytes reply = Universal(Cat(Cat(Cat({225}, Le32(target)), Le32(0x100000)), {16, 0x77}));
  EXPECT_EQ(reply, Cat(Cat(Cat(Cat({28, 225, 0}, Le32(target)), Le32(0x100000)), {16, 0x77}), flash));
  EXPECT_EQ(Paused([](board::Board& b) { return Bytes(b.sdram() + 0x800000, b.sdram() + 0x800010); }), before);
  for (const auto& [address, length] : {std::make_pair(0x3FFFF8u, uint8_t(16)), std::make_pair(0u, uint8_t(244))}) {
    SCOPED_TRACE(address);
    reply = Universal(Cat(Cat(Cat({225}, Le32(target)), Le32(address)), {length, 0}));
    EXPECT_EQ(reply, Cat(Cat(Cat({12, 225, 2}, Le32(target)), Le32(address)), {length, 0}));
  }
}

TEST_F(ServiceCommands, EepromBytesOfEitherDevice) {
  const uint32_t size = Paused([](board::Board& b) { return b.eeproms().eeprom().size(); });
  const uint8_t serial0 = Paused([](board::Board& b) { return b.eeproms().main_pcb().Byte(20); });
  EXPECT_EQ(Universal({242, 1, 20, 0}), (Bytes{6, 242, 0, 1, 20, 0, serial0}));
  // The last byte, which no slot uses.
  const uint8_t at_lo = uint8_t(size - 1), at_hi = uint8_t((size - 1) >> 8);
  const uint8_t old = EepromBytes(size - 1, 1)[0];
  EXPECT_EQ(Universal({243, 0, at_lo, at_hi, 0x5A}), (Bytes{6, 243, 0, 0, at_lo, at_hi, 0x5A}));
  EXPECT_EQ(EepromBytes(size - 1, 1), Bytes{0x5A});
  EXPECT_EQ(Universal({243, 0, at_lo, at_hi, old}), (Bytes{6, 243, 0, 0, at_lo, at_hi, old}));
  const uint8_t lo = uint8_t(size), hi = uint8_t(size >> 8);
  EXPECT_EQ(Universal({242, 0, lo, hi}), (Bytes{6, 242, 2, 0, lo, hi, 0}));
  EXPECT_EQ(Universal({243, 1, lo, hi, 7}), (Bytes{6, 243, 2, 1, lo, hi, 0}));
}

// The hour meter lives in these bytes and may tick during the command: each
// byte of the backup is the EEPROM's from before or after it.
TEST_F(ServiceCommands, ParameterBackupGoesToFlash) {
  const Bytes before = EepromBytes(0, 64);
  EXPECT_EQ(Universal({160}), (Bytes{2, 160, 0}));
  const Bytes after = EepromBytes(0, 64);
  const Bytes backup = Paused([](board::Board& b) { return b.spi_flash().Contents(0x3F0000, 64); });
  ASSERT_EQ(backup.size(), 64u);
  for (size_t i = 0; i < backup.size(); ++i) {
    EXPECT_TRUE(backup[i] == before[i] || backup[i] == after[i]) << i;
  }
}

// Busy or printing: the gated sub-commands refuse, the restart too.
TEST_F(ServiceCommands, GatedWhilePrinting) {
  Paused([](board::Board&) { return SetStatusItem(kStatusItemPrinterStatus, kPrinterStatusPrintStart, 0); });
  EXPECT_EQ(Universal({64}), Cat({42, 64, 1}, Bytes(40, 0)));
  EXPECT_EQ(Universal({68, 1}), (Bytes{3, 68, 1, 1}));
  EXPECT_EQ(Universal({226}), (Bytes{2, 226, 1}));
  EXPECT_EQ(Universal({176}), (Bytes{1, 0}));
  EXPECT_EQ(Universal({16}), (Bytes{2, 16, 0}));
  Paused([](board::Board&) { return SetStatusItem(kStatusItemPrinterStatus, kPrinterStatusReady, 0); });
  EXPECT_EQ(Universal({226}), (Bytes{2, 226, 0}));
}

// The panel as the host works it: Clear asks to roll the paper back; the
// host reads the question and closes its panel session instead.
// Disabled until found: on a busy machine the Clear key at times never
// brings the prompt up, or the status reads ready while the prompt shows.
// Clear at Ready asks whether to roll the paper back, in the panel
// dialogue's status, until the host closes the dialogue. The host works the
// panel in the printer's time: on the wall clock a busy machine let the
// printer run on between the host seeing the question and asking the status.
TEST_F(ServiceCommands, PanelOverTheUniversalCommand) {
  Pause();
  struct Resumer {
    ~Resumer() { Resume(); }
  } resume;
  fwtest::RemotePanel panel(cabled_->printer(), cabled_->host());
  EXPECT_TRUE(panel.AwaitLine("Ready"));
  EXPECT_EQ(panel.Universal({132, 0, 0x20}), (Bytes{1, 132}));
  ASSERT_TRUE(panel.AwaitLine("Rollback OK ?   "));
  EXPECT_EQ(panel.StatusCode(), kPrinterStatusService);
  EXPECT_EQ(panel.Universal({219, 255}), (Bytes{3, 219, 0, 255}));
  ASSERT_TRUE(panel.AwaitStatus(kPrinterStatusReady));
  EXPECT_EQ(panel.Universal({219, 223}), (Bytes{3, 219, 0, 223}));
}

// Last: the printer restarts after the reply, with the marker in slot 34.
TEST_F(ServiceCommands, RestartRequestRestartsThePrinter) {
  ASSERT_EQ(Universal({243, 0, 34, 0, 0}), (Bytes{6, 243, 0, 0, 34, 0, 0}));
  const int boots = cabled_->printer().Boots();
  // A host slower than the restart finds the printer gone before it reads
  // the reply; one that reads in time gets the class-0 echo.
  const Reply restart = Exchange(kCmdUniversal, {1, 176});
  if (restart.received) {
    EXPECT_EQ(restart.head.ucClass, kReplyClassDone);
    EXPECT_EQ(restart.payload, (Bytes{1, 176}));
  }
  ASSERT_TRUE(PollUntil([boots] { return cabled_->printer().Boots() > boots; }, seconds(60)));
  Paused([](board::Board& b) {
    EXPECT_EQ(b.eeproms().eeprom().Byte(34), 1);
    EXPECT_NE(b.Console().find("System Reset..."), std::string::npos);
    return 0;
  });
}

}  // namespace
