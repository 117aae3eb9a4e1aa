// The self-diagnosis on the whole firmware, an operator at the panel doing
// what line 1 asks: a full pass with its record and calibrated thresholds,
// the faults of the world that each stage must find, and the RF-ID test's
// counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "firmware/core/auto_diag_res.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/status_items.h"
#include "firmware/panel/panel_actions.h"
#include "platform/board/operator_script.h"
#include "protocol/usb_protocol.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"
#include "tests/support/mecha_bench.h"

namespace {

using board::Mechanics;
using board::OperatorScript;
using fwtest::ActionPending;
using fwtest::PanelLine;
using vcpu::kMilli;
using vcpu::kSecond;
using Part = Mechanics::Part;
using Sensor = Mechanics::Sensor;

constexpr uint32_t kEepSlotThresholdEnd = 72;

// One printer for the program, booted as it leaves the factory and idle.
class SelfDiagnosis : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    printer_ = fwtest::BootPrinter(fwtest::PaperSetOptions()).release();
    ASSERT_TRUE(printer_->RunUntil(fwtest::ApplicationReady, 120 * kSecond));
  }
  static void TearDownTestSuite() {
    delete printer_;
    printer_ = nullptr;
  }
  void SetUp() override { ResetWorld(); }
  void TearDown() override {
    ResetWorld();
    script_.reset();
  }

  // Every fault taken away again, a new operator.
  void ResetWorld() {
    mech().Block(Part::kCam, false);
    mech().SetDirt(Sensor::kPaperEnd, 0, 0);
    board().paper_path().Unblock();
    board().coprocessor().SetSilent(false);
    mech().CloseCover();
    board().coprocessor().SetNoise(1);
    SettingByNumber(kSettingRfidTestNum)->SetNoSave(20);
    script_.reset();
    script_ = std::make_unique<OperatorScript>(
        board(), [] { return PanelLine(); }, [](uint32_t raw) { g_cKeyMng.SetRawKey(raw); });
  }

  // Asks for the run as the host's command does and lets it go to its end;
  // the printer status when it began.
  uint32_t RunDiagnosis() {
    g_sAutoDiagResBuf.m_ucErrorCode = 0;
    CEventMng::RequestAction(kActionSelfDiagnosis);
    uint32_t status_at_start = 0;
    bool started = false;
    EXPECT_TRUE(printer_->RunUntil(
        [&] {
          if (!started && g_sAutoDiagResBuf.m_ucErrorCode != 0) {
            started = true;
            status_at_start = GetStatusItem(kStatusItemPrinterStatus);
          }
          if (!started || ActionPending(kActionSelfDiagnosis)) return false;
          flag_at_end_ = SettingValue(kSettingRollbackFlag);
          return true;
        },
        900 * kSecond));
    return status_at_start;
  }

  static board::Board& board() { return printer_->board(); }
  static Mechanics& mech() { return board().mechanics(); }

  OperatorScript& script() { return *script_; }
  bool Saw(const std::string& text) const {
    for (const std::string& seen : script_->Seen()) {
      if (seen == text) return true;
    }
    return false;
  }

  static board::Printer* printer_;
  std::unique_ptr<OperatorScript> script_;
  int32_t flag_at_end_ = -1;  // "Rollback Flag" as the run left it
};

board::Printer* SelfDiagnosis::printer_ = nullptr;

// Runs whose faults stay raised until power-off, on a printer of their own.
class SelfDiagnosisFaults : public SelfDiagnosis {};

TEST_F(SelfDiagnosis, AFullPassFillsTheRecordAndCalibratesTheSensors) {
  EXPECT_EQ(RunDiagnosis(), kPrinterStatusDiagnosis);
  const SAutoDiagRes& r = g_sAutoDiagResBuf;
  EXPECT_EQ(r.m_ucResult, 1);
  EXPECT_EQ(r.m_ucErrorCode, 0);
  struct Group {
    const char* sensor;
    const uint8_t* bytes;
    uint32_t setting;
  };
  const Group groups[] = {
    {"PaperEnd", r.m_sAdSenPaperEnd, 7},
    {"PrintPosi", r.m_sAdSenPrintPosi, 6},
#if !MODEL_5310
    {"SlitterIn", r.m_sAdSenSlitterPaperIn, 8},
    {"SlitterOut", r.m_sAdSenSlitterPaperOut, 10},
#endif
  };
  for (const Group& g : groups) {
    SCOPED_TRACE(g.sensor);
    EXPECT_NEAR(g.bytes[1], Mechanics::kNoPaperReading / 4, 1);
    EXPECT_NEAR(g.bytes[2], Mechanics::kPaperReading / 4, 1);
    EXPECT_EQ(g.bytes[0], (g.bytes[1] + g.bytes[2]) / 2);
    EXPECT_EQ(SettingValue(g.setting), g.bytes[0]);
  }
  EXPECT_EQ(board().eeproms().eeprom().Byte(kEepSlotThresholdEnd), r.m_sAdSenPaperEnd[0]) << "stored";
  // The jig's levels after each of the 20 cycles.
  const uint8_t rfid[12] = {20, 0, 0, 0, 6, 4, 60, 40, 6, 4, 60, 40};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(r.m_sRfidTest[i], rfid[i]) << i;
  EXPECT_NE(r.m_sThermistor[0], 0);
  EXPECT_NE(r.m_sThermistor[1], 0);
#if MODEL_5310
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&r);
  for (int offset : {14, 15, 16, 17, 18, 19, 20, 21, 86, 87, 88, 89, 90, 91, 92, 93}) {
    EXPECT_EQ(bytes[offset], 0) << offset;
  }
#else
  for (uint16_t speed :
       {r.m_sTimingLogSlitterL[0], r.m_sTimingLogSlitterL[1], r.m_sTimingLogSlitterR[0], r.m_sTimingLogSlitterR[1]}) {
    EXPECT_GT(speed, 0);
  }
#endif
  for (uint32_t action : {kActionSelfDiagnosis, kActionRibbonInitial, kActionPaperReload, kActionPaperLoad}) {
    EXPECT_FALSE(ActionPending(action)) << action;
  }
  for (uint32_t code : {0x5000u, 0x51E0u, 0x6000u, 0x8F01u}) EXPECT_FALSE(fwtest::ErrorSet(code)) << std::hex << code;
  EXPECT_EQ(g_ucAutoDiagRunning, 0);
}

// Each fault of the world fails the run in the stage that meets it; the
// run ends with the parts at rest and the paper to be set again.
TEST_F(SelfDiagnosisFaults, EachFaultFailsTheRunWithItsStageCode) {
  struct Case {
    const char* what;
    std::function<void(SelfDiagnosisFaults&)> inject;
    uint8_t code;
    // 1, unless the run failed before the paper was taken out (the paper
    // then stays set) or after it was loaded again.
    int32_t flag = 1;
  };
  const Case cases[] = {
    {"Clear at Remove Paper",
     [](SelfDiagnosisFaults& t) { t.script().Set("Remove Paper", OperatorScript::Reaction::kClear); }, 0x01, 0},
    {"Clear at the RF-ID stage's Open Cover",
     [](SelfDiagnosisFaults& t) { t.script().Set("Open Cover", OperatorScript::Reaction::kClear); }, 0x41},
#if !MODEL_5310
    {"paper stopped before SlitterOut",
     [](SelfDiagnosisFaults& t) { t.board().paper_path().BlockAt(Mechanics::kSlitterOutLine - 100); }, 0x51},
#endif
    {"dirty PaperEnd window",
     [](SelfDiagnosisFaults& t) {
       t.board().coprocessor().SetNoise(0);
       t.mech().SetDirt(Sensor::kPaperEnd, 360, 528);
     },
     0x63, 0},
    {"cover opened in the RF-ID test",
     [](SelfDiagnosisFaults& t) {
       SettingByNumber(kSettingRfidTestNum)->SetNoSave(255);
       t.script().On(
           "Check Front LED", [&t] { t.mech().OpenCover(); }, 3 * kSecond);
     },
     0x42},
    // The cam's error stays raised: the mechanism stage fails from now on.
    {"blocked cam", [](SelfDiagnosisFaults& t) { t.mech().Block(Part::kCam, true); }, 0x50},
    // Last: the A/D failure it raises stays.
    {"silent co-processor",
     [](SelfDiagnosisFaults& t) {
       t.script().On(
           "Sensor Low Check", [&t] { t.board().coprocessor().SetSilent(true); }, 0);
     },
     0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.inject(*this);
    RunDiagnosis();
    const SAutoDiagRes& r = g_sAutoDiagResBuf;
    EXPECT_EQ(r.m_ucResult, 0);
    EXPECT_EQ(r.m_ucErrorCode, c.code);
    EXPECT_TRUE(Saw("Diag Error"));
    EXPECT_EQ(flag_at_end_, c.flag);
    EXPECT_FALSE(mech().Level(Sensor::kCamLeft)) << "head/pinch at Home";
#if !MODEL_5310
    EXPECT_TRUE(mech().Level(Sensor::kSlitPinchUp));
#endif
    if (c.code == 0x42) {
      EXPECT_GT(r.m_sRfidTest[0], 0) << "the counts so far";
      EXPECT_LT(r.m_sRfidTest[0], 255);
    }
    ResetWorld();
  }
}

// The threshold needs the covered reading more than 42 above the empty one.
TEST_F(SelfDiagnosis, CalibrationNeedsAReadingMoreThan42AboveTheEmptyOne) {
  struct Case {
    uint16_t covered;  // raw; 8-bit: 132 and 133 over an empty 90
    int span;
    uint8_t result;
  };
  for (const Case& c : {Case{528, 42, 0}, Case{532, 43, 1}}) {
    SCOPED_TRACE(c.span);
    board().coprocessor().SetNoise(0);
    mech().SetDirt(Sensor::kPaperEnd, 360, c.covered);
    const int32_t before = SettingValue(7);
    RunDiagnosis();
    const uint8_t* group = g_sAutoDiagResBuf.m_sAdSenPaperEnd;
    EXPECT_EQ(group[2] - group[1], c.span);
    EXPECT_EQ(g_sAutoDiagResBuf.m_ucResult, c.result);
    if (c.result == 1) {
      EXPECT_EQ(group[0], (group[1] + group[2]) / 2);
      EXPECT_EQ(SettingValue(7), group[0]);
    } else {
      EXPECT_EQ(group[0], 0);
      EXPECT_EQ(SettingValue(7), before);
    }
    ResetWorld();
  }
}

// The RF-ID test's counts and levels: none without cycles, and failed
// writes only counted.
TEST_F(SelfDiagnosis, RfidTestCountsCyclesAndFailures) {
  struct Case {
    int32_t cycles;
    uint32_t failing_writes;
    uint8_t bytes[12];
    int checked;  // the levels after refused writes are the reader's affair
  };
  const Case cases[] = {
      {0, 0, {0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0}, 12},
      {255, 100000, {255, 0, 255, 0, 6, 4, 60, 40}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cycles);
    SettingByNumber(kSettingRfidTestNum)->SetNoSave(c.cycles);
    script_->On("Set RF-ID Jig", [c] {
      board().rfid().PlaceJig(board::RfidJig{});
      board().rfid().FailNextWrites(c.failing_writes);
      mech().CloseCover();
    });
    RunDiagnosis();
    EXPECT_EQ(g_sAutoDiagResBuf.m_ucResult, 1);
    for (int i = 0; i < c.checked; ++i) EXPECT_EQ(g_sAutoDiagResBuf.m_sRfidTest[i], c.bytes[i]) << i;
    board().rfid().FailNextWrites(0);
    ResetWorld();
  }
}

}  // namespace
