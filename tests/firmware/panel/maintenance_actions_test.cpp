// The maintenance actions on the simulated board: the colour-sensor check
// against the lamps it must see, and the mechanism initialisation with the
// cutter found once per power-on and the paper at the slitter entrance.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "firmware/core/error_status.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/parameter_table.h"
#include "firmware/panel/panel_actions.h"
#include "firmware/sequence/paper_feed.h"
#include "firmware/sequence/sequence_actions.h"
#if !MODEL_5310
#include "firmware/model5360/slitter.h"
#endif
#include "tests/support/fw_state.h"
#include "tests/support/mecha_bench.h"
#include "tests/support/store_bench.h"

namespace {

using board::ColorSensor;
using board::Mechanics;
using fwtest::ErrorSet;
using Part = Mechanics::Part;

class MaintenanceActions : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bench_ = new fwtest::StoreBench(fwtest::PaperSetOptions());
    ASSERT_TRUE(bench_->Run([] { ASSERT_EQ(mechtest::PrepareSequences(), 0); }));
  }
  static void TearDownTestSuite() {
    delete bench_;
    bench_ = nullptr;
  }
  void SetUp() override {
    mech().CloseCover();
    board().color_sensor().SetUnder(ColorSensor::kClear);
    Run([] {
      g_cErrorStatus.ClearRibbonAndMediaErrors();
      g_cCondMonitor.WaitLocksSettled();
    });
  }

  static void Run(const std::function<void()>& job) { ASSERT_TRUE(bench_->Run(job)); }
  static board::Board& board() { return bench_->board(); }
  static Mechanics& mech() { return board().mechanics(); }

  static fwtest::StoreBench* bench_;
};

fwtest::StoreBench* MaintenanceActions::bench_ = nullptr;

// With the cover locked the lamps must show through within 3 s; the lamps
// are off again however the check ends.
TEST_F(MaintenanceActions, ColourCheckNeedsTheCoverLockedAndTheLampsSeen) {
  struct Case {
    const char* what;
    bool cover_closed;
    bool ribbon;  // else an opaque card under the sensor
    int32_t result;
    uint32_t error;
    double min_ms, max_ms;
  };
  const Case cases[] = {
      {"lamps seen through the ribbon", true, true, 0, 0, 0, 500},
      {"cover open", false, true, -1, 0x8002, 0, 500},
      {"lamps never seen", true, false, -1, 0x8003, 3000, 3200},
  };
  const board::RibbonLoad ribbon = board::BuildRibbon(board::RibbonOrder{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.ribbon) {
      board().InsertRibbon(ribbon);
    } else {
      board().TakeOutRibbon();
      board().color_sensor().SetUnder(ColorSensor::kBlack);
    }
    if (!c.cover_closed) mech().OpenCover();
    Run([&] {
      g_cCondMonitor.WaitLocksSettled();
      CEventMng::RequestAction(kActionColorSensorCalib);
      int32_t result = 0;
      const double ms = mechtest::Ms(fwtest::Duration([&] { result = ActionColorSensorCalib(); }));
      EXPECT_EQ(result, c.result);
      EXPECT_GE(ms, c.min_ms);
      EXPECT_LE(ms, c.max_ms);
      for (uint32_t code : {0x8002u, 0x8003u}) EXPECT_EQ(ErrorSet(code), code == c.error) << std::hex << code;
      uint32_t pending = 1;
      CEventMng::IsActionPending(kActionColorSensorCalib, &pending);
      EXPECT_EQ(pending, 0u);
    });
    EXPECT_EQ(board().color_sensor().LitLeds(), 0u);
    mech().CloseCover();
    board().InsertRibbon(ribbon);
    Run([] { g_cErrorStatus.ClearRibbonAndMediaErrors(); });
  }
}

// The cutter's side is found on the first initialisation after power-on
// only.
TEST_F(MaintenanceActions, MechanismInitialisationFindsTheCutterOncePerPowerOn) {
  Run([] { g_ulCutterInitDone = 0; });
  for (bool first : {true, false}) {
    SCOPED_TRACE(first);
    const size_t drives = board().dc_motors().History(Mechanics::kCutterMotor).size();
    Run([] { EXPECT_EQ(ActionMechaInitialize(), 0); });
    EXPECT_EQ(board().dc_motors().History(Mechanics::kCutterMotor).size() > drives, first);
    EXPECT_EQ(g_ulCutterInitDone, 1u);
    EXPECT_FALSE(mech().Level(Mechanics::Sensor::kCamLeft)) << "head/pinch at Home";
  }
}

#if !MODEL_5310
// A blade away from home with paper at the slitter entrance: unless the
// paper counts as rolled back, the blades must not move over it.
TEST_F(MaintenanceActions, MechanismInitialisationKeepsBladesOffPaperAtTheSlitterEntrance) {
  struct Case {
    const char* what;
    int32_t flag_before;
    int32_t result;
    int32_t flag_after;
    bool blades_home;
  };
  const Case cases[] = {
      {"paper set", kPaperFlagReady, -1, kPaperFlagSetting, false},
      {"paper rolled back", kPaperFlagRolledBack, 0, kPaperFlagRolledBack, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    board().paper_path().SetLeadingEdge(board::Board::kPaperInsertLine);
    mech().SetPosition(Part::kSlitterLeft, 1200);
    Run([&] {
      g_cSlitterL.SetState(kSlitterAtSlit);
      SettingByNumber(kSettingRollbackFlag)->Set(c.flag_before);
      EXPECT_EQ(ActionMechaInitialize(), c.result);
      EXPECT_EQ(SettingValue(kSettingRollbackFlag), c.flag_after);
    });
    EXPECT_EQ(mech().Level(Mechanics::Sensor::kSlitterLeftHome), c.blades_home);
    // Either way the parts end at rest: head/pinch home, slit pinch up.
    EXPECT_FALSE(mech().Level(Mechanics::Sensor::kCamLeft));
    EXPECT_TRUE(mech().Level(Mechanics::Sensor::kSlitPinchUp));
  }
  mech().SetPosition(Part::kSlitterLeft, 0);
  Run([] {
    g_cSlitterL.SetState(kSlitterHome);
    SettingByNumber(kSettingRollbackFlag)->Set(kPaperFlagReady);
  });
}
#endif

}  // namespace
