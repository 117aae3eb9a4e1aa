// The aging runs and ribbon motor tests on the simulated mechanics: the
// rest after every 900 cycles, the ways out with Clear, the failing move
// named, and the motor time against the encoder's rate.
#include "firmware/panel/aging.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "firmware/core/feed_ramps.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/table_data.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/panel/lcd.h"
#include "tests/support/key_presses.h"
#include "tests/support/mecha_bench.h"
#include "tests/support/store_bench.h"

namespace {

using board::Mechanics;
using fwtest::kRawClear;
using fwtest::kRawEnter;
using vcpu::kMilli;
using vcpu::kSecond;

constexpr int kSupplyMotor = 1;
constexpr uint32_t kSettingHeadPinchTest = 218;
constexpr uint32_t kSettingHeadPinchTarget = 219;

std::string PanelLine() {
  char line[16];
  g_cLcd.ReadLine(line);
  return std::string(line, 16);
}

// Line 1 sampled every 100 ms while a screen runs: when each text first
// showed.
class LineLog {
 public:
  LineLog() { Sample(); }
  ~LineLog() { vcpu::TheCpu().Cancel(event_); }
  static constexpr vcpu::Nanos kNever = ~vcpu::Nanos{0};
  // The virtual time a line beginning with `prefix` first showed from
  // `after` on.
  vcpu::Nanos First(const std::string& prefix, vcpu::Nanos after = 0) const {
    for (const auto& [at, line] : lines_) {
      if (at >= after && line.compare(0, prefix.size(), prefix) == 0) return at;
    }
    return kNever;
  }
  bool Showed(const std::string& prefix) const { return First(prefix) != kNever; }

 private:
  void Sample() {
    const std::string line = PanelLine();
    if (lines_.empty() || lines_.back().second != line) lines_.emplace_back(vcpu::TheCpu().Now(), line);
    event_ = vcpu::TheCpu().ScheduleIn(
        100 * kMilli, [this] { Sample(); }, true);
  }

  std::vector<std::pair<vcpu::Nanos, std::string>> lines_;
  vcpu::EventId event_;
};

class Aging : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bench_ = new fwtest::StoreBench(fwtest::PaperSetOptions());
    ASSERT_TRUE(bench_->Run([] {
      mechtest::PrepareMechanics();
      ASSERT_EQ(LoadTable(), 0);
      BuildFeedRampTables();
      ASSERT_EQ(SeqMoveHProll(0, 0), 0);  // found at Home by its sensors
    }));
  }
  static void TearDownTestSuite() {
    delete bench_;
    bench_ = nullptr;
  }

  static void Run(const std::function<void()>& job) { ASSERT_TRUE(bench_->Run(job, 900 * kSecond)); }
  static board::Board& board() { return bench_->board(); }
  static Mechanics& mech() { return board().mechanics(); }

  static fwtest::StoreBench* bench_;
};

fwtest::StoreBench* Aging::bench_ = nullptr;

// After cycle 900 the run rests five minutes before it goes on.
TEST_F(Aging, HeadPinchRunRestsFiveMinutesAfterEvery900Cycles) {
  Run([] {
    SettingByNumber(kSettingHeadPinchTest)->Set(899);
    SettingByNumber(kSettingHeadPinchTarget)->Set(901);
  });
  LineLog log;
  // Clear leaves each editor as it is; Enter starts the run.
  fwtest::PressKeys({kRawClear, kRawClear, kRawEnter}, 300 * kMilli);
  // The last key ends the "Ok:" screen.
  vcpu::TheCpu().ScheduleIn(400 * kSecond, [] { g_cKeyMng.SetRawKey(kRawEnter); });
  Run([] { EXPECT_EQ(AgingHeadPinch(3), 0); });
  const vcpu::Nanos rest = log.First("Wt:000900/000901");
  ASSERT_NE(rest, LineLog::kNever);
  const vcpu::Nanos go = log.First("Go:000900/000901", rest);
  ASSERT_NE(go, LineLog::kNever);
  EXPECT_NEAR(mechtest::Ms(go - rest), 300000.0, 200.0);
  EXPECT_TRUE(log.Showed("Ok:000901/000901"));
  EXPECT_EQ(SettingValue(kSettingHeadPinchTest), 901);
}

TEST_F(Aging, ClearCancelsBeforeTheStartAndFailsTheRunner) {
  struct Case {
    const char* what;
    std::vector<uint32_t> keys;  // 300 ms apart
    const char* line;
  };
  const Case cases[] = {
      {"Clear at Press Enter Key", {kRawClear, kRawClear, kRawClear}, "Test Cancel     "},
      {"Clear in the run", {kRawClear, kRawClear, kRawEnter, 0, 0, 0, 0, 0, kRawClear}, "Ng:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Run([] {
      SettingByNumber(kSettingHeadPinchTest)->Set(0);
      SettingByNumber(kSettingHeadPinchTarget)->Set(900);
    });
    LineLog log;
    vcpu::Nanos at = 0;
    for (uint32_t key : c.keys) {
      at += 300 * kMilli;
      if (key != 0) vcpu::TheCpu().ScheduleIn(at, [key] { g_cKeyMng.SetRawKey(key); });
    }
    vcpu::TheCpu().ScheduleIn(60 * kSecond, [] { g_cKeyMng.SetRawKey(kRawEnter); });
    Run([] { EXPECT_EQ(AgingHeadPinch(3), -1); });
    EXPECT_TRUE(log.Showed(c.line)) << c.line;
    EXPECT_FALSE(log.Showed("Ok:"));
  }
}

// The cam stopped as it leaves Pos4 the second time: the fifth move fails
// and is named.
TEST_F(Aging, AFailingMoveOfTheHeadPinchCycleIsNamed) {
  int departures = 0;
  bool at_pos4 = false;
  vcpu::EventId event;
  std::function<void()> watch = [&] {
    const bool now = mech().Position(Mechanics::Part::kCam) > Mechanics::kCamPos4;
    if (!now && at_pos4 && ++departures == 2) mech().Block(Mechanics::Part::kCam, true);
    at_pos4 = now;
    event = vcpu::TheCpu().ScheduleIn(
        2 * kMilli, [&] { watch(); }, true);
  };
  watch();
  LineLog log;
  vcpu::TheCpu().ScheduleIn(60 * kSecond, [] { g_cKeyMng.SetRawKey(kRawEnter); });
  Run([] { EXPECT_EQ(HeadPinchCycle(3), -1); });
  vcpu::TheCpu().Cancel(event);
  mech().Block(Mechanics::Part::kCam, false);
  EXPECT_EQ(departures, 2);
  EXPECT_TRUE(log.Showed("Err5:Pos4->Pos3 ") || PanelLine() == "Err5:Pos4->Pos3 ") << PanelLine();
}

// The time over "TargetSlit:" slits is what the encoder's rate gives; a
// motor that turns no slit is given up after 3 s.
TEST_F(Aging, RibbonMotorTestTimesTheTargetSlits) {
  board().TakeOutRibbon();  // the supply shaft turns freely
  board().dc_motors().SetSpeed(kSupplyMotor, 2000.0);
  struct Case {
    bool stalled;
    int32_t result;
    const char* line;
  };
  for (const Case& c : {Case{true, -1, "Test Cancel     "}, Case{false, 0, "Time  004500[ms]"}}) {
    SCOPED_TRACE(c.stalled);
    board().dc_motors().Block(kSupplyMotor, c.stalled);
    LineLog log;
    fwtest::PressKeys({kRawClear, kRawClear}, 300 * kMilli);  // duty 50 %, 100 slits ahead
    vcpu::TheCpu().ScheduleIn(30 * kSecond, [] { g_cKeyMng.SetRawKey(kRawEnter); });
    Run([&] { EXPECT_EQ(RibbonMotorTestSrc(1), c.result); });
    // 4500 slits at 1000 a second.
    EXPECT_TRUE(log.Showed(c.line) || PanelLine() == c.line) << c.line;
    EXPECT_EQ(board().dc_motors().drive(kSupplyMotor), board::DcMotors::Drive::kOff);
  }
}

}  // namespace
