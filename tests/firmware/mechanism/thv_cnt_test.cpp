// The head voltage control against the supply model: levels and ramps, the
// calibration and the print energy, the offset and automatic tuning, the
// tuning check with its factory order, the start-up and the test screen.
#include "firmware/mechanism/thv_cnt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "firmware/core/error_status.h"
#include "firmware/core/lcd.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/table_data.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/spi_flash.h"
#include "firmware/driver/time_base.h"
#include "platform/board/head_table_items.h"
#include "tests/firmware/mechanism/head_bench.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"
#include "tests/support/key_presses.h"

namespace {

using board::HeadSupply;
using fwtest::ErrorSet;
using fwtest::SetSetting;
using vcpu::kMilli;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kToshiba = ThvCnt::kHeadCodeToshiba;

// A stored calibration for the Toshiba head.
void StoreTuning(int32_t d1, int32_t d2) {
  SetSetting(kSettingHighEnergy, 20600);
  SetSetting(kSettingLowEnergy, 9700);
  // The duty settings hold a quarter of the register level: 160 and 210 stand for levels 640 and
  // 840. The high energy belongs to the lower level, because the supply's output falls as the
  // level rises.
  SetSetting(kSettingHighDuty, d1);
  SetSetting(kSettingLowDuty, d2);
  // The flag names the head the points were tuned for. It has to equal the code given to
  // SetHeadCode, or LevelForEnergy and IsTuned refuse the points.
  SetSetting(kSettingTuningFlag, kToshiba);
  g_cThvCnt.SetHeadCode(kToshiba);
}

// Withdraws the tuning order that the bench's flash image carries. While the marker is there,
// IsTuned runs a whole tuning instead of judging the stored settings, so tests of that check call
// this first.
void ClearFactoryOrder() {
  const uint8_t cleared[2] = {0, 0};
  SpiFlashWrite(board::flash_image::kHeadTuningMarkerAddress, cleared, 2);
}

// GoogleTest builds a new fixture for each test, so each one gets its own bench and board. Code
// that touches the firmware goes through Run; console text and flash contents can also be read
// after it has returned.
class Thv : public ::testing::Test {
 protected:
  board::Board& board() { return bench_.board(); }
  HeadSupply& supply() { return board().head_supply(); }
  // Starts the drivers before the body, inside the bench's task. The ASSERT leaves only this
  // helper when the run fails, so the calling test still goes on to its later checks. Tests that
  // tune pass a longer limit than the 60 s default.
  void Run(std::function<void()> body, vcpu::Nanos limit = 60 * vcpu::kSecond) {
    ASSERT_TRUE(bench_.Run(
        [&] {
          headtest::StartDrivers();
          body();
        },
        limit));
  }
  std::string Console() { return fwtest::ConsoleText(board()); }

  fwtest::TaskBench bench_{fwtest::BenchOptions()};
};

// Levels 31 to 1023 are accepted, and both neighbours, 30 and 1024, are refused. A refused level
// must leave the register as it was, which is why the supply is still expected at 500.
TEST_F(Thv, LevelsOutsideTheRegisterRangeAreRefused) {
  Run([&] {
    EXPECT_EQ(g_cThvCnt.SetLevel(500), 0);
    EXPECT_EQ(g_cThvCnt.SetLevel(30), -1);
    EXPECT_EQ(g_cThvCnt.SetLevel(1024), -1);
    EXPECT_EQ(supply().Level(), 500u);
    EXPECT_EQ(g_cThvCnt.SetLevel(31), 0);
    EXPECT_EQ(supply().Level(), 31u);
    EXPECT_EQ(g_cThvCnt.SetLevel(1023), 0);
    EXPECT_EQ(supply().Level(), 1023u);
    EXPECT_EQ(g_cThvCnt.GetLevel(), 1023u);
  });
}

TEST_F(Thv, BlockingRampStepsOneLevelEvery1364Microseconds) {
  std::vector<std::pair<uint16_t, vcpu::Nanos>> writes;
  board().fpga().OnWrite(HeadSupply::kLevelRegister,
                         [&](uint16_t level) { writes.emplace_back(level, vcpu::TheCpu().Now()); });
  Run([&] {
    g_cThvCnt.SetLevel(775);
    // Drops the write made by SetLevel, so that the first recorded entry is the ramp's own first
    // step, 776.
    writes.clear();
    EXPECT_EQ(g_cThvCnt.RampTo(780), 0);
    // The ramp does not check its target beforehand: it walks down from 780, reaches 31 and fails
    // only when 30 is refused, so the level stays at 31.
    EXPECT_EQ(g_cThvCnt.RampTo(30), -1);
    EXPECT_EQ(g_cThvCnt.GetLevel(), 31u);
    EXPECT_TRUE(ErrorSet(0x4802));
    EXPECT_FALSE(ErrorSet(0x4801));
  });
  // The downward ramp was recorded as well, so there are far more than five writes; only the first
  // five, 776 to 780, belong to the ramp under test.
  ASSERT_GE(writes.size(), 5u);
  for (uint16_t i = 0; i < 5; ++i) {
    EXPECT_EQ(writes[i].first, 776 + i);
    if (i > 0) {
      EXPECT_GE(writes[i].second - writes[i - 1].second, 1364 * vcpu::kMicro);
    }
  }
}

TEST_F(Thv, NonBlockingRampStepsWhenDueAndFailsOnARefusedLevel) {
  Run([&] {
    StoreTuning(160, 210);
    uint32_t target = 0;
    // The target comes from the stored points: 840 - (12425 - 9700) * 200 / 10900 = 840 - 50 =
    // 790. The level starts at 775, so the step made by StartRamp gives 776.
    EXPECT_EQ(g_cThvCnt.StartRamp(12425, &target), 0);
    EXPECT_EQ(target, 790u);
    EXPECT_EQ(g_cThvCnt.GetLevel(), 776u);  // the first step at once
    EXPECT_EQ(g_cThvCnt.PollRamp(), 1);
    EXPECT_EQ(g_cThvCnt.GetLevel(), 776u);  // not due yet
    int32_t poll = 1;
    uint32_t polls = 0;
    while ((poll = g_cThvCnt.PollRamp()) == 1) ++polls;
    EXPECT_EQ(poll, 0);
    EXPECT_EQ(g_cThvCnt.GetLevel(), 790u);
    // Only 14 steps remain from 776 to 790. More polls than that show that a poll made before the
    // next step is due returns 1 and leaves the level alone.
    EXPECT_GT(polls, 14u);

    // A point of 28 lies below the register's range.
    SetSetting(kSettingHighDuty, 7);
    // From 32 the first step, to 31, is still valid, so StartRamp succeeds although its target of
    // 28 can't be reached. The failure appears in a later poll, at level 30.
    g_cThvCnt.SetLevel(32);
    EXPECT_EQ(g_cThvCnt.StartRamp(20600, &target), 0);
    EXPECT_EQ(target, 28u);
    while ((poll = g_cThvCnt.PollRamp()) == 1) {
    }
    EXPECT_EQ(poll, -1);
    EXPECT_EQ(g_cThvCnt.GetLevel(), 31u);
    EXPECT_TRUE(ErrorSet(0x4806));
    EXPECT_EQ(g_cThvCnt.PollRamp(), -1);

    // Now the level already stands at 31, so the very first step is refused and StartRamp itself
    // fails, with an error code of its own. PollRamp keeps returning -1 after either failure.
    EXPECT_EQ(g_cThvCnt.StartRamp(20600, &target), -1);
    EXPECT_TRUE(ErrorSet(0x4804));
    EXPECT_EQ(g_cThvCnt.PollRamp(), -1);
  });
}

TEST_F(Thv, LevelForEnergyRunsBetweenTheStoredPoints) {
  Run([&] {
    StoreTuning(160, 210);
    struct Case {
      uint32_t energy, level;
    };
    // Between the points the level falls by 200 over 10900 units of energy. Energies outside them
    // are held at the nearer point, so 5000 gives 840 and 30000 gives 640.
    for (const Case& c : {Case{9700, 840}, Case{20600, 640}, Case{12425, 790}, Case{5000, 840}, Case{30000, 640}}) {
      uint32_t level = 0;
      EXPECT_EQ(g_cThvCnt.LevelForEnergy(c.energy, &level), 0) << c.energy;
      EXPECT_EQ(level, c.level) << c.energy;
    }
    // Equal energies (an edited setting) or another head's tuning: 775.
    SetSetting(kSettingLowEnergy, 20600);
    uint32_t level = 0;
    // With equal energies there is no span to interpolate over. The call reports -1 but still
    // writes a usable level, so the output has to be checked along with the result.
    EXPECT_EQ(g_cThvCnt.LevelForEnergy(12425, &level), -1);
    EXPECT_EQ(level, 775u);
    SetSetting(kSettingLowEnergy, 9700);
    g_cThvCnt.SetHeadCode(ThvCnt::kHeadCodeKyocera);
    EXPECT_EQ(g_cThvCnt.LevelForEnergy(12425, &level), -1);
    EXPECT_EQ(level, 775u);
  });
}

TEST_F(Thv, TargetVoltageFollowsTheHeadResistanceWithinItsLimits) {
  Run([&] {
    struct Case {
      int32_t ohms;
      uint32_t energy, millivolts;
    };
    // The voltage grows with the square root of energy times resistance: going from 4365 to 5610
    // ohms at 20600 raises 29986 to 33995. By the same rule 9700 at 4365 ohms would give about
    // 20577, so the 21000 expected here is the lower limit.
    for (const Case& c : {Case{4365, 9700, 21000}, Case{5610, 20600, 33995}, Case{4365, 20600, 29986}}) {
      SetSetting(kSettingHeadResistance, c.ohms);
      EXPECT_EQ(g_cThvCnt.TargetVoltage(c.energy), c.millivolts) << c.ohms << " ohms, " << c.energy;
    }
  });
}

constexpr uint32_t kEnergySet = 3;
constexpr uint32_t kRoom = 100;  // the environment column

// The mirror address of an item's offset in the item list.
uint32_t ItemOffsetEntry(uint32_t item) {
  uint32_t first_word = 0;
  BspRead32(kTableMirror, &first_word);
  // The low half of the mirror's first word is the distance from the mirror to the item list,
  // whose entries are 4 bytes wide.
  return kTableMirror + (first_word & 0xFFFF) + 4 * item;
}

// Item offsets count from the start of their set, so taking item 7's offset from its address gives
// that start.
uint32_t SetStart(uint32_t set) {
  uint32_t address = 0, offset = 0;
  GetTableItemAddress(set, 7, &address);
  BspRead32(ItemOffsetEntry(7), &offset);
  return address - offset;
}

// Items 7-9 at the environment column and word 5, written into the mirror.
void PutEnergyTable(int16_t c2, int16_t c1, int16_t c0, uint32_t word5) {
  const int16_t values[3] = {c2, c1, c0};
  for (uint32_t k = 0; k < 3; ++k) {
    uint32_t address = 0;
    ASSERT_EQ(GetTableItemAddress(kEnergySet, 7 + k, &address), 0);
    // Columns are 16 bits wide, so column 100 begins 200 bytes into the item.
    ASSERT_EQ(BspWrite16(address + 2 * kRoom, static_cast<uint16_t>(values[k])), 0);
  }
  ASSERT_EQ(BspWrite32(SetStart(kEnergySet) + 4 * 5, word5), 0);
}

TEST_F(Thv, PrintEnergyFromTheTableCoefficients) {
  Run([&] {
    struct Case {
      const char* name;
      int16_t c2, c1, c0;
      uint32_t word5, a, b, head, energy;
    };
    // With head at 100, c1 counts once and c2 ten times: 3000 + 8000 = 11000 and 500 * 10 + 10000
    // = 15000. The correction is word 5 times the percentage by which a + b / 10 differs from 100:
    // 1000 at 110 adds 100, while 99 with b = 10 makes exactly 100 and adds nothing. Results are
    // held within 9700 to 20600.
    const Case cases[] = {
        {"linear, no correction", 0, 3000, 8000, 1000, 100, 0, 100, 11000},
        {"square term", 500, 0, 10000, 0, 100, 0, 100, 15000},
        {"a correction of 10 percent", 0, 0, 10000, 1000, 110, 0, 100, 10100},
        {"a negative correction wraps and comes back", 0, 0, 12000, 1000, 90, 0, 100, 11901},
        {"b counts a tenth of a", 0, 0, 12000, 1000, 99, 10, 100, 12000},
        {"below the range", 0, 0, 5000, 0, 100, 0, 100, 9700},
        {"above the range", 0, 100, 20500, 0, 100, 0, 200, 20600},
    };
    for (const Case& c : cases) {
      PutEnergyTable(c.c2, c.c1, c.c0, c.word5);
      uint32_t energy = 0;
      EXPECT_EQ(g_cThvCnt.CalcPrintEnergy(&energy, kEnergySet, kRoom, c.head, c.a, c.b), 0) << c.name;
      EXPECT_EQ(energy, c.energy) << c.name;
    }
    // Item 9 moved to 100 bytes before the mirror's end: column 100 lies
    // beyond it.
    uint32_t energy = 7;
    ASSERT_EQ(BspWrite32(ItemOffsetEntry(9), kTableMirror + kTableImageLimit - 100 - SetStart(kEnergySet)), 0);
    EXPECT_EQ(g_cThvCnt.CalcPrintEnergy(&energy, kEnergySet, kRoom, 100, 100, 0), -1);
    // Column 49 takes bytes 98 and 99, the last two of the 100 that are left, so it can still be
    // read.
    EXPECT_EQ(g_cThvCnt.CalcPrintEnergy(&energy, kEnergySet, 49, 100, 100, 0), 0);
    // A table of eight items has no item 8 or 9.
    energy = 7;
    // This word holds the number of items. The energy was set back to 7 because the call before
    // succeeded and overwrote it; here the refusal must leave it untouched.
    ASSERT_EQ(BspWrite32(kTableMirror + 144, 8), 0);
    EXPECT_EQ(g_cThvCnt.CalcPrintEnergy(&energy, kEnergySet, kRoom, 100, 100, 0), -2);
    EXPECT_EQ(energy, 7u);
  });
}

TEST_F(Thv, OffsetTuningRunsOncePerPowerOn) {
  Run([&] {
    EXPECT_EQ(g_cThvCnt.OffsetTune(), 0);
    EXPECT_FALSE(supply().Enabled());
    // Remembers where the console text ends, so that only the output of the second call is
    // searched. That call must report the flag and must not start another search.
    const size_t lines = Console().size();
    EXPECT_EQ(g_cThvCnt.OffsetTune(), 0);
    const std::string second = Console().substr(lines);
    EXPECT_NE(second.find("<ThvCnt>OffsetTune(): Flag is 1"), std::string::npos) << second;
    EXPECT_EQ(second.find("Start"), std::string::npos) << second;
  });
  const std::string text = Console();
  EXPECT_NE(text.find("<ThvCnt>OffsetTune(): Flag is 0\n<ThvCnt>OffsetTune():Start\n"), std::string::npos) << text;
  // The search crosses 465 near 589; the offset channel then reads about
  // 237 (764 mV).
  const size_t at = text.find("<ThvCnt>OffsetTune():: OffsetFPGA = ");
  ASSERT_NE(at, std::string::npos) << text;
  // 36 is the length of the text searched for, so the number starts right behind it. The ASSERT
  // above keeps a missing line from being parsed.
  const int offset = std::stoi(text.substr(at + 36));
  EXPECT_GE(offset, 580);
  EXPECT_LE(offset, 600);
  EXPECT_NE(text.find("<ThvCnt>SetOffset():: OffsetA/D = "), std::string::npos);
  EXPECT_NE(text.find("<ThvCnt>SetOffset():: OffsetVoltage = 7"), std::string::npos) << text;
  EXPECT_NE(text.find("<ThvCnt>OffsetTune():End\n"), std::string::npos);
}

TEST_F(Thv, VoltageMeasurementFollowsTheSupply) {
  Run([&] {
    // OffsetTune leaves the supply switched off, so PowerOn has to come after it and before any
    // voltage is measured.
    g_cThvCnt.OffsetTune();
    g_cThvCnt.PowerOn();
    for (uint32_t level : {400u, 775u, 950u}) {
      g_cThvCnt.RampTo(level);
      uint32_t millivolts = 0;
      EXPECT_EQ(g_cThvCnt.GetVoltage(&millivolts), 0);
      // The simulated supply gives 42000 mV less 21 mV per level, for example 25725 mV at 775. The
      // tolerance of 80 mV is just under four levels.
      EXPECT_NEAR(millivolts, 42000.0 - 21.0 * level, 80.0) << level;
    }
    board().coprocessor().SetSilent(true);
    uint32_t millivolts = 7;
    // When the coprocessor doesn't answer, the call fails and also overwrites the old 7 with 0, so
    // a caller can't take a stale reading for a new one.
    EXPECT_NE(g_cThvCnt.GetVoltage(&millivolts), 0);
    EXPECT_EQ(millivolts, 0u);
  });
}

TEST_F(Thv, AutomaticTuningStoresBothPointsForTheHead) {
  Run(
      [&] {
        // This resistance fixes the two voltages to be found: 29986 mV for the high energy and
        // 21000 mV for the low one.
        SetSetting(kSettingHeadResistance, 4365);
        g_cThvCnt.SetHeadCode(kToshiba);
        // An error is raised beforehand to show that a successful tuning clears it.
        g_cErrorStatus.Raise(0x4820, 0, 0);
        EXPECT_EQ(g_cThvCnt.AutoTune(), 0);
        EXPECT_TRUE(supply().Enabled());
        EXPECT_FALSE(ErrorSet(0x4820));
        EXPECT_EQ(SettingValue(kSettingHighEnergy), 20600);
        EXPECT_EQ(SettingValue(kSettingLowEnergy), 9700);
        EXPECT_EQ(SettingValue(kSettingTuningFlag), static_cast<int32_t>(kToshiba));
        EXPECT_EQ(SettingValue(kSettingResistUpper), 5100);
        EXPECT_EQ(SettingValue(kSettingResistLower), 5100);
        // The stored levels give their targets within a few steps: the
        // points keep a quarter of the level, and the measurement's averages
        // truncate.
        struct Point {
          uint32_t setting, millivolts;
        };
        for (const Point& p : {Point{kSettingHighDuty, 29986}, Point{kSettingLowDuty, 21000}}) {
          // Turns the stored quarter back into a level. On the simulated supply 29986 mV lies near
          // level 572 and 21000 mV at 1000, so values near 143 and 250 are expected. The tolerance
          // below is ten levels of 21 mV.
          const uint32_t level = 4 * static_cast<uint32_t>(SettingValue(p.setting));
          g_cThvCnt.RampTo(level);
          EXPECT_NEAR(supply().OutputMillivolts(), p.millivolts, 10 * 21.0) << "level " << level;
        }
        EXPECT_EQ(g_cThvCnt.IsTuned(), 1);
      },
      120 * vcpu::kSecond);
  EXPECT_NE(Console().find(" msec\n"), std::string::npos);
}

// The factory's order to tune shares its sector with the component timing
// log: carrying it out clears the marker alone.
TEST_F(Thv, FactoryOrderTunesAndClearsOnlyItsMarker) {
  const Bytes timing_log = {0x12, 0x34, 0x56, 0x78};
  // Puts known bytes into the log before the run; they would be lost if the sector were erased for
  // the marker and not restored.
  board().spi_flash().Load(0x3E0000, timing_log);
  Run(
      [&] {
        g_cThvCnt.SetHeadCode(kToshiba);
        // The first call finds the order in the flash image, tunes and clears the marker. The
        // second finds no order and must accept the stored result without tuning again.
        EXPECT_EQ(g_cThvCnt.IsTuned(), 1);
        EXPECT_EQ(SettingValue(kSettingTuningFlag), static_cast<int32_t>(kToshiba));
        EXPECT_EQ(g_cThvCnt.IsTuned(), 1);
      },
      120 * vcpu::kSecond);
  EXPECT_EQ(board().spi_flash().Contents(board::flash_image::kHeadTuningMarkerAddress, 2), (Bytes{0, 0}));
  EXPECT_EQ(board().spi_flash().Contents(0x3E0000, 4), timing_log);
  // The first and the last match are the same position only if no second such line was printed.
  EXPECT_EQ(Console().find(" msec\n"), Console().rfind(" msec\n")) << "tuned once";
}

TEST_F(Thv, TuningFailsOnASupplyThatDoesNotFollow) {
  struct Case {
    const char* name;
    HeadSupply::Fault fault;
  };
  for (const Case& c :
       {Case{"dead", HeadSupply::Fault::kDead}, Case{"ignores the level", HeadSupply::Fault::kIgnoresLevel}}) {
    // Each fault gets a bench of its own, so nothing stored in the first case can affect the
    // second. The fault is set before the drivers start.
    fwtest::TaskBench bench(fwtest::BenchOptions());
    bench.board().head_supply().SetFault(c.fault);
    ASSERT_TRUE(bench.Run(
        [&] {
          headtest::StartDrivers();
          g_cThvCnt.SetHeadCode(kToshiba);
          EXPECT_EQ(g_cThvCnt.AutoTune(), -1) << c.name;
          // A failed tuning must not leave the head's code in the flag, since that code is what
          // marks the stored points as valid.
          EXPECT_NE(SettingValue(kSettingTuningFlag), static_cast<int32_t>(kToshiba)) << c.name;
        },
        120 * vcpu::kSecond));
  }
}

TEST_F(Thv, TuningCheckRefusesInvalidPointsAndAnotherHeadsTuning) {
  Run([&] {
    ClearFactoryOrder();
    // 7 stands for level 28, below the lowest level of 31. IsTuned then also sets the flag to 0,
    // so the points stay refused until they are stored again.
    StoreTuning(7, 210);
    EXPECT_EQ(g_cThvCnt.IsTuned(), 0);
    EXPECT_TRUE(ErrorSet(0x4821));
    EXPECT_EQ(SettingValue(kSettingTuningFlag), 0);

    // Stores everything anew, because the refusal above cleared the flag. These points are
    // accepted first, so the refusal that follows can only come from the changed head code.
    StoreTuning(143, 250);
    EXPECT_EQ(g_cThvCnt.IsTuned(), 1);
    g_cThvCnt.SetHeadCode(ThvCnt::kHeadCodeKyocera);
    EXPECT_EQ(g_cThvCnt.IsTuned(), 0);
    EXPECT_TRUE(ErrorSet(0x4822));
    EXPECT_EQ(SettingValue(kSettingTuningFlag), 0);
  });
}

TEST_F(Thv, TestScreenSetsTheLevelByHand) {
  std::vector<std::string> lines;
  Run([&] {
    ClearFactoryOrder();
    g_cThvCnt.SetHeadCode(kToshiba);
    // TestScreen returns only once it is left, so the key that ends it is queued before the call.
    fwtest::PressKeys({fwtest::kRawClear});
    g_cThvCnt.TestScreen();
    char line[17] = {};
    g_cLcd.ReadLine(line);
    lines.push_back(line);

    StoreTuning(143, 250);
    g_cThvCnt.OffsetTune();
    g_cThvCnt.PowerOn();
    // +10, +1, -1, +1, set: 786; then back to 775 and out.
    fwtest::PressKeys({fwtest::kRawMenu, fwtest::kRawPlus, fwtest::kRawMinus, fwtest::kRawPlus, fwtest::kRawEnter},
                      600 * kMilli);
    // Reads the display while TestScreen is still running: the five keys come 600 ms apart, so at
    // 3500 ms the last one has been handled. The clear key set at the end then lets the screen
    // return.
    vcpu::TheCpu().ScheduleIn(3500 * kMilli, [&] {
      char shown[17] = {};
      g_cLcd.ReadLine(shown);
      lines.push_back(shown);
      lines.push_back(std::to_string(supply().Level()));
      g_cKeyMng.SetRawKey(fwtest::kRawClear);
    });
    g_cThvCnt.TestScreen();
    EXPECT_EQ(g_cThvCnt.GetLevel(), 775u);
  });
  // The callback adds two of the three lines, so the count also proves that it ran before the
  // lines are indexed.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "THV is not tuned");
  EXPECT_EQ(lines[1].substr(0, 10), " 786( 786)") << lines[1];
  EXPECT_EQ(lines[1].back(), 'V');
  // The five characters after the two level fields hold the voltage in millivolts, here about
  // 42000 - 16506 = 25494.
  EXPECT_NEAR(std::stoi(lines[1].substr(10, 5)), 42000 - 21 * 786, 100) << lines[1];
  EXPECT_EQ(lines[2], "786");
}

}  // namespace
