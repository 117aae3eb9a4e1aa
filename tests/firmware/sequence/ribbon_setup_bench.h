// The ribbon bench with what the ribbon set-up adds: the tag reader and the
// ribbon history started, the application's tag manager, the roll models as
// built and the ribbon printed with its normal dyes for every test.
#pragma once

#include "firmware/core/error_status.h"
#include "firmware/driver/board_driver.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/rftag_mng.h"
#include "firmware/mechanism/ribbon_drive.h"
#include "firmware/mechanism/ribbon_history.h"
#include "firmware/mechanism/roll_model.h"
#include "tests/firmware/mechanism/ribbon_bench.h"
#include "tests/support/fw_bench.h"

namespace ribbontest {

class RibbonSetupBench : public RibbonBench {
 protected:
  // On a formatted board: the head/pinch mechanism needs the table data's
  // profiles.
  static void SetUpTestSuite() {
    bench_ = new fwtest::StoreBench(fwtest::BenchOptions());
    Prepare();
  }
  // What a start-up does before the set-up runs (again after a restart).
  static void Prepare() {
    Run([] {
      mechtest::PrepareMechanics();
      LoadTable();
      ASSERT_EQ(SeqMoveHProll(0, 0), 0);  // found at home, as the mechanism initialisation leaves it
      BspRftagInit();
      ASSERT_EQ(g_cRibbonHistory.Initialize(), 0);
      g_pRftagMng = &g_cRftagMng;
    });
  }
  // A calibration leaves its roll estimate: each test starts from the
  // models as built.
  void SetUp() override {
    Run([] { ConstructRollModels(); });
    ribbon().SetPanelDyes(Ribbon::kNormalDyes);
    reader().SetSignalStrength(7, 5);
    reader().FailNextDataReads(0);
    RibbonBench::SetUp();
    Run([] {
      g_cErrorStatus.ClearGroup(0x32E0);
      g_cRibbonDrive.SetSearchLimitLong();
      g_cRftagMng.clear();
    });
  }
  static board::RfidReader& reader() { return board().rfid(); }
};

}  // namespace ribbontest
