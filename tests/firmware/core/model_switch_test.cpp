// What the model switch changes, area by area: in each build every row of an
// area takes that build's form. The rows checked elsewhere are named here
// rather than repeated:
//
// slitter unit         action 0x1F: core/event_mng_test (ActionTableOrder,
//                      SerialsAndAllowedSets); abort bit 8 (no host pump
//                      while the blades move): sequence/slitter_sequences_test;
//                      the finishing cut and extra feed: model5310/finish_cut_test;
//                      no slitter, slit-pinch or second-stepper code in a 5310
//                      program: tests/model_symbols; the print options: below
// paper path sensors   the sensors: driver/ad_sensor_test, core/parameter_table_test;
//                      jams 0x7000, 0x7020, 0x7040 while paper is set and the
//                      two-sensor state: app/cond_monitor_test
// slit waste, trim     0x8400/0x8401: core/error_status_test; items 48 to 53:
// tray                 core/status_items_test; the trim-tray state:
//                      core/event_mng_test
// host interface       the status reply's length: hostif/host_bench_cable_test,
//                      hostif/host_channel_test; the 0x7x states refusing every
//                      command: hostif/host_bench_cable_test; sub-commands 220
//                      and 221: hostif/service_commands_test; panorama: below
// ribbon types         mechanism/rftag_mng_test (EachBuildTakesItsRibbonCodes,
//                      SevenThousandPrintMediaOnlyInTheirMode), app/media_setup_test
//                      (7000-print media without an end estimate)
// identity             serial letters: sequence/component_timing_test,
//                      sequence/ribbon_initial_test; USB identity:
//                      hostif/usb_identity_test, hostif/host_bench_cable_test
// board input, output  the cover group 0x8300/0x8301: core/error_status_test,
//                      sequence/step_machine_test, print/print_job_test; no
//                      slitter inputs and outputs: driver/fpga_reg_test,
//                      driver/dc_motor_test, sequence/step_machine_test; the
//                      GPIO bank 6/7 interrupt: driver/board_init_test,
//                      driver/soc_services_test
// records              the layouts without the slitter fields are asserted where
//                      they are declared
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "firmware/base/model.h"
#include "firmware/core/parameter_table.h"
#include "tests/support/fw_bench.h"

namespace {

struct SettingsRow {
  const char* what;
  std::vector<uint32_t> numbers;
};

// Each setting of the rows is there in the 5360 build only.
void ExpectSettingsOnlyWithASlitter(const std::vector<SettingsRow>& rows) {
  for (const SettingsRow& row : rows) {
    for (uint32_t number : row.numbers) {
      EXPECT_EQ(SettingByNumber(number) != nullptr, !kModel5310) << row.what << ": " << number;
    }
  }
}

class ModelSwitch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bench_ = new fwtest::TaskBench; }
  static void TearDownTestSuite() {
    delete bench_;
    bench_ = nullptr;
  }
  static void Run(const std::function<void()>& body) { ASSERT_TRUE(bench_->Run(body)); }
  static inline fwtest::TaskBench* bench_ = nullptr;
};

TEST_F(ModelSwitch, SlitterUnitPrintOptions) {
  Run([] {
    ExpectSettingsOnlyWithASlitter({
        {"knock: two sets of on, length, cycle", {150, 151, 152, 153, 154, 155}},
        {"extra feed: on, length", {162, 163}},
        {"pause: on, distances and waits", {164, 165, 166, 167, 168, 169, 170}},
        {"raised rollers: on, distance", {171, 172}},
    });
  });
}

TEST_F(ModelSwitch, HostInterfacePanorama) {
  // "PanoErrFlag:" makes a panorama sheet at the slitter's exit an error of
  // its own.
  Run([] { ExpectSettingsOnlyWithASlitter({{"panorama error switch", {248}}}); });
}

}  // namespace
