// The host's device tests that run as printer actions, over the virtual
// cable on one booted printer: the self-diagnosis started with 0xC001, an
// operator at the panel doing what line 1 asks, its record read with 0xC002
// (all zero after power-up, refused while the run goes on); and the
// head-voltage tuning.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "firmware/core/auto_diag_res.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/parameter_table.h"
#include "platform/board/operator_script.h"
#include "protocol/usb_protocol.h"
#include "tests/support/cabled_printer.h"
#include "tests/support/fw_state.h"
#include "tests/support/host_exchange.h"
#include "tests/support/poll_until.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fwtest::PanelLine;
using hosttest::PollUntil;
using std::chrono::seconds;

// Fast enough for a run of minutes, slow enough for the host to see it go.
constexpr double kDiagnosisSpeed = 50;

using Reply = fwtest::HostReply;

class DiagnosisOverCable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cabled_ = new fwtest::CabledPrinter(fwtest::PaperSetOptions());
    ASSERT_TRUE(cabled_->Start());
    // The operator reads line 1 as the host would and presses keys as the
    // host's key input does.
    operator_ = new board::OperatorScript(
        cabled_->printer().board(), [] { return PanelLine(); }, [](uint32_t raw) { g_cKeyMng.SetRawKey(raw); });
    run_ = new fwtest::BackgroundRun(cabled_->printer(), kDiagnosisSpeed);
    // The start-up's paper check done.
    ASSERT_TRUE(AwaitStatus(kPrinterStatusReady, 120));
  }
  static void TearDownTestSuite() {
    delete run_;
    delete operator_;
    delete cabled_;
  }
  void SetUp() override {
    if (run_ == nullptr) GTEST_SKIP() << "no printer";
  }

  static Reply Exchange(uint16_t code, const Bytes& payload) {
    return fwtest::ExchangeRequest(cabled_->host(), code, payload);
  }
  static uint8_t StatusCode() { return Exchange(kCmdGetStatus, {}).head.ucStatusCode; }
  static bool AwaitStatus(uint8_t code, int limit_s) {
    return PollUntil([code] { return StatusCode() == code; }, seconds(limit_s));
  }
  // The board and the firmware's memory are looked at only while the
  // firmware stands.
  template <class F>
  static auto Paused(F f) {
    delete run_;
    run_ = nullptr;
    struct Resumer {
      ~Resumer() { run_ = new fwtest::BackgroundRun(cabled_->printer(), kDiagnosisSpeed); }
    } resume;
    return f(cabled_->printer().board());
  }

  static inline fwtest::CabledPrinter* cabled_ = nullptr;
  static inline board::OperatorScript* operator_ = nullptr;
  static inline fwtest::BackgroundRun* run_ = nullptr;
};

// First: no run since the power came on. The record is all zero but for
// the colour-sensor bytes (50-85) that the start-up's ribbon set-up wrote
// before the printer let the host read it.
TEST_F(DiagnosisOverCable, RecordIsZeroAfterPowerUp) {
  const Reply r = Exchange(kCmdDiagnosisResult, {});
  ASSERT_TRUE(r.received);
  EXPECT_EQ(r.head.ucClass, kReplyClassDone);
  ASSERT_EQ(r.payload.size(), sizeof(SAutoDiagRes));
  const size_t colour = offsetof(SAutoDiagRes, m_sColorSenRed);
  const size_t slitters = offsetof(SAutoDiagRes, m_sTimingLogSlitterL);
  EXPECT_NE(r.payload[colour], 0) << "the ribbon set-up's red threshold";
  for (size_t i = 0; i < r.payload.size(); ++i) {
    if (i < colour || i >= slitters) {
      EXPECT_EQ(r.payload[i], 0) << i;
    }
  }
}

// The host starts the run and polls: the printer reports the diagnosis and
// refuses the record until the run is over; then the record shows a pass.
TEST_F(DiagnosisOverCable, HostStartsTheRunAndReadsTheRecordAfterIt) {
  const Reply start = Exchange(kCmdSelfDiagnosis, {1, 0, 0});
  ASSERT_TRUE(start.received);
  EXPECT_EQ(start.head.ucClass, kReplyClassDone);
  ASSERT_TRUE(AwaitStatus(kPrinterStatusDiagnosis, 30));
  const Reply during = Exchange(kCmdDiagnosisResult, {});
  ASSERT_TRUE(during.received);
  EXPECT_EQ(during.head.ucKind, kReplyKindRefused);
  EXPECT_EQ(during.head.ucClass, kPrinterStatusDiagnosis);
  EXPECT_TRUE(during.payload.empty());

  ASSERT_TRUE(AwaitStatus(kPrinterStatusReady, 300)) << int(StatusCode());
  const Reply after = Exchange(kCmdDiagnosisResult, {});
  ASSERT_TRUE(after.received);
  EXPECT_EQ(after.head.ucClass, kReplyClassDone);
  ASSERT_EQ(after.payload.size(), sizeof(SAutoDiagRes));
  EXPECT_EQ(after.payload[0], 1) << "passed";
  EXPECT_EQ(after.payload[1], 0);
  const Bytes record = Paused([](board::Board&) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&g_sAutoDiagResBuf);
    return Bytes(bytes, bytes + sizeof g_sAutoDiagResBuf);
  });
  EXPECT_EQ(after.payload, record);
}

// The tuning runs after the reply, reports the diagnosis status and its
// text with the power lamp blinking, drives the head supply and stores the
// tuning for the head; the printer is ready again after it.
TEST_F(DiagnosisOverCable, HeadVoltageTuningStoresTheTuning) {
  const vcpu::Nanos start = Paused([](board::Board&) {
    SettingByNumber(kSettingTuningFlag)->Set(0);
    return cabled_->printer().Now();
  });
  const Reply tune = Exchange(kCmdSelfDiagnosis, {255, 0, 0});
  ASSERT_TRUE(tune.received);
  EXPECT_EQ(tune.head.ucClass, kReplyClassDone);
  ASSERT_TRUE(AwaitStatus(kPrinterStatusDiagnosis, 30));
  const Reply line = Exchange(kCmdUniversal, {1, 131});
  ASSERT_EQ(line.payload.size(), 18u);
  EXPECT_EQ(std::string(line.payload.begin() + 2, line.payload.end()), "ThvAutoTuning...");
  ASSERT_TRUE(AwaitStatus(kPrinterStatusReady, 120));
  Paused([start](board::Board& b) {
    EXPECT_NE(SettingValue(kSettingTuningFlag), 0) << "tuned for the head";
    EXPECT_GT(b.outputs().History(board::OutputMonitor::kHeadVoltage).size(), 0u);
    // The power lamp blinked while the tuning ran.
    size_t toggles = 0;
    for (const auto& change : b.outputs().History(board::OutputMonitor::kPowerLed)) toggles += change.time > start;
    EXPECT_GE(toggles, 2u);
    return 0;
  });
}

}  // namespace
