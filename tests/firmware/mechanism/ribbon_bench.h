// A bench for the ribbon's firmware on the simulated ribbon: one board per
// test suite, the drivers open and every object built; the mechanics
// prepared once, then a ribbon loaded as each test needs it.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "firmware/core/error_status.h"
#include "firmware/core/table_data.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/mechanism/encoder_counter.h"
#include "firmware/mechanism/ribbon_drive.h"
#include "firmware/mechanism/roll_model.h"
#include "platform/board/board.h"
#include "tests/support/mecha_bench.h"
#include "tests/support/store_bench.h"

namespace ribbontest {

using board::Ribbon;
using board::RibbonMedia;
using board::RibbonOrder;

class RibbonBench : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bench_ = new fwtest::StoreBench(fwtest::ErasedBoardOptions());
    ASSERT_TRUE(bench_->Run([] {
      mechtest::PrepareMechanics();
      LoadTable();
    }));
  }
  static void TearDownTestSuite() {
    delete bench_;
    bench_ = nullptr;
  }
  // Each test starts with a fresh ribbon (6x8, 500 prints left), no ribbon
  // fault, no error raised and the drive at rest.
  void SetUp() override {
    LoadRibbon(RibbonOrder{RibbonMedia::k6x8, 500});
    ribbon().SetMarksMissing(false);
    ribbon().Free(Ribbon::Spool::kTakeUp);
    ribbon().Free(Ribbon::Spool::kSupply);
    ribbon().SetTakeUpSlip(1.0);
    Run([] {
      g_cErrorStatus.ClearRibbonAndMediaErrors();
      g_cRibbonDrive.Stop(0, 1);
      g_cRibbonDrive.SetWindParams(0, 0);
      g_pCurRollModel = &g_cRollModel6x8;
      g_cRollModel6x8.SetRemaining(g_cRollModel6x8.SetsForPrints(500));
      g_cRollModel6x8.SelectForwardMarks();
      g_cRollModel6x8.SetPanelIndex(kPanelY);
      g_RibEncSrc.Start();
      g_RibEncSrc.Clear();
    });
  }

  static void Run(const std::function<void()>& job) { ASSERT_TRUE(bench_->Run(job)); }
  static board::Board& board() { return bench_->board(); }
  static Ribbon& ribbon() { return board().ribbon(); }
  static void LoadRibbon(const RibbonOrder& order) { board().InsertRibbon(board::BuildRibbon(order)); }

  static fwtest::StoreBench* bench_;
};

inline fwtest::StoreBench* RibbonBench::bench_ = nullptr;

inline uint32_t EncoderCount() {
  uint32_t count = 0;
  g_RibEncSrc.Read(&count);
  return count;
}

}  // namespace ribbontest
