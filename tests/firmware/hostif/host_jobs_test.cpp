// The host request jobs and the actions they request, run on a bench that
// has every object built: the tone-curve downloads and resets, the page
// bank a download takes, the LED blink and the system reset the host asked
// for.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "firmware/core/event_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/status_items.h"
#include "firmware/core/tone_curve.h"
#include "firmware/hostif/mailbox.h"
#include "firmware/hostif/reply_builders.h"
#include "firmware/hostif/request_executor.h"
#include "firmware/hostif/update_jobs.h"
#include "firmware/panel/panel_actions.h"
#include "firmware/print/page_buffer_mng.h"
#include "protocol/usb_protocol.h"
#include "tests/support/fw_state.h"
#include "tests/support/store_bench.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fwtest::ActionPending;
constexpr uint8_t kCurveCode = 0x21;  // type 1, number 1

// A request as the host channel hands it to its handler: length, code,
// payload.
struct SRequest {
  uint16_t usLength;
  uint16_t usCode;
  uint8_t aucPayload[64];
};

void Dispatch(uint16_t code, const Bytes& payload) {
  SRequest r = {static_cast<uint16_t>(payload.size()), code, {}};
  if (!payload.empty()) std::memcpy(r.aucPayload, payload.data(), payload.size());
  FindRequestHandler(code)(&r.usLength);
}

Bytes ToneStates() {
  Bytes states;
  for (uint32_t item = 22; item < 28; ++item) states.push_back(static_cast<uint8_t>(GetStatusItem(item)));
  return states;
}

Bytes Curve(uint8_t seed) {
  Bytes curve(kToneCurveBytes);
  for (size_t i = 0; i < curve.size(); ++i) curve[i] = static_cast<uint8_t>(i * seed + 3);
  return curve;
}

Bytes ReadCurve(uint32_t source, uint8_t code) {
  uint32_t index = 0;
  ToneCurveIndexFromCode(code, &index);
  std::vector<uint16_t> words(kToneCurveWords);
  ReadToneCurve(source, index, words.data());
  Bytes bytes(kToneCurveBytes);
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

class HostJobs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bench_ = new fwtest::StoreBench(fwtest::ErasedBoardOptions()); }
  static void TearDownTestSuite() {
    delete bench_;
    bench_ = nullptr;
  }
  // Each job starts with an empty host channel, both banks free and no
  // action pending.
  static bool Run(const std::function<void()>& job) {
    return bench_->Run([&] {
      InitHostMailboxes();
      InitHostChannel();
      LoadToneCurves();
      g_cPageBufferMng.Release(0);
      g_cPageBufferMng.Release(1);
      CEventMng::ClearAllActions();
      job();
    });
  }
  // The Update Command of a tone curve and its data as the USB task lands
  // it in the bank; then the download job.
  static void ReceiveCurve(uint8_t target, const Bytes& curve) {
    Dispatch(0x800C, {target, kCurveCode, 0, 0, 0, 0, 0x00, 0x06, 0, 0});
    RunHostRequest();
    ASSERT_EQ(GetUpdateRecord()->ucResult, 0);
    uint8_t* bank = bench_->board().sdram() + (kPageAreaAddress - 0xC0000000) + GetBulkReceiveBankOffset();
    std::memcpy(bank, curve.data(), curve.size());
    SetHostRequestBit(kRequestBitDownloadReceived);
    RunHostRequest();
  }
  static fwtest::StoreBench* bench_;
};

fwtest::StoreBench* HostJobs::bench_ = nullptr;

TEST_F(HostJobs, ToneCurveToRamOnlyAndBackToFactory) {
  const Bytes curve = Curve(7);
  ASSERT_TRUE(Run([&] {
    const Bytes factory = ReadCurve(kToneCurveSourceRam, kCurveCode);
    const Bytes statesBefore = ToneStates();
    ReceiveCurve(kUpdateTargetToneRam, curve);
    EXPECT_EQ(GetStatusItem(16), kBankReserved);  // held until the action used it
    EXPECT_TRUE(ActionPending(kActionToneDataUpdate));
    ActionToneDataUpdate();
    EXPECT_EQ(ReadCurve(kToneCurveSourceRam, kCurveCode), curve);
    EXPECT_EQ(ReadCurve(kToneCurveSourceFlash, kCurveCode), factory);
    EXPECT_NE(ToneStates(), statesBefore);
    EXPECT_EQ(GetStatusItem(16), kBankFree);
    EXPECT_EQ(g_sToneDownloadQueue.ulCount, 0u);

    Dispatch(0x8006, {4, kCurveCode});
    BuildHostReply(kReplyReset);  // its builder asks for the reset job
    RunHostRequest();
    EXPECT_TRUE(ActionPending(kActionToneCurveReset));
    ActionToneCurveReset();
    EXPECT_EQ(ReadCurve(kToneCurveSourceRam, kCurveCode), factory);
    EXPECT_EQ(ToneStates(), statesBefore);
    char line[17] = {};
    g_cLcd.ReadLine(line);
    EXPECT_STREQ(line, "ToneCurve reset ");
  }));
}

TEST_F(HostJobs, ToneCurveToFlashSwitchesCopies) {
  const Bytes curve = Curve(11);
  ASSERT_TRUE(Run([&] {
    int32_t copyBefore = -1, copyAfter = -1;
    SettingByNumber(kSettingToneCurveNo)->Get(&copyBefore);
    ReceiveCurve(kUpdateTargetToneFlash, curve);
    ActionToneDataUpdate();
    SettingByNumber(kSettingToneCurveNo)->Get(&copyAfter);
    EXPECT_NE(copyAfter, copyBefore);
    EXPECT_EQ(ReadCurve(kToneCurveSourceFlash, kCurveCode), curve);
    EXPECT_EQ(ReadCurve(kToneCurveSourceRam, kCurveCode), curve);
    EXPECT_EQ(GetStatusItem(16), kBankFree);
    char line[17] = {};
    g_cLcd.ReadLine(line);
    EXPECT_STREQ(line, "TONE DATA UPDATE");
    // Back to the factory curve for the tests after this one.
    ToneCurveReset(kCurveCode);
  }));
}

// Two resets wait at most; each keeps its own curve code.
TEST_F(HostJobs, ToneResetsQueueTwo) {
  ASSERT_TRUE(Run([] {
    for (uint8_t code : {0x21, 0x22, 0x23}) Dispatch(0x8006, {4, code});
    EXPECT_EQ(GetResetRequestRecord()->ucResult, kPrinterStatusUpdate);
    ASSERT_EQ(g_sToneResetQueue.ulCount, 2u);
    EXPECT_EQ(g_sToneResetQueue.asEntry[0].ulCurveCode, 0x21u);
    EXPECT_EQ(g_sToneResetQueue.asEntry[1].ulCurveCode, 0x22u);
    ActionToneCurveReset();
    EXPECT_EQ(g_sToneResetQueue.ulCount, 0u);
    Dispatch(0x8006, {4, 0x23});
    EXPECT_EQ(GetResetRequestRecord()->ucResult, 0);
    g_sToneResetQueue.ulCount = 0;
  }));
}

// A firmware or table image lands in bank 0; a page there refuses it.
TEST_F(HostJobs, ImagesNeedBankZero) {
  ASSERT_TRUE(Run([] {
    int32_t bank = -1, offset = -1;
    g_cPageBufferMng.Reserve(kBankOwnerPage, 1, &bank, &offset);
    for (uint8_t target : {1, 2}) {
      Dispatch(0x800C, {target, 0, 0, 0, 0, 0, 0x00, 0x10, 0, 0});
      RunHostRequest();
      EXPECT_EQ(GetUpdateRecord()->ucResult, kReplyClassNoBuffer);
    }
    // A curve takes the other bank.
    Dispatch(0x800C, {4, kCurveCode, 0, 0, 0, 0, 0x00, 0x06, 0, 0});
    RunHostRequest();
    EXPECT_EQ(GetUpdateRecord()->ucResult, 0);
    EXPECT_EQ(GetBulkReceiveBankOffset(), kPageBankBytes);
    g_cPageBufferMng.Reserve(kBankOwnerPage, 1, &bank, &offset);
    Dispatch(0x800C, {3, kCurveCode, 0, 0, 0, 0, 0x00, 0x06, 0, 0});
    RunHostRequest();
    EXPECT_EQ(GetUpdateRecord()->ucResult, kReplyClassNoBuffer);
  }));
}

TEST_F(HostJobs, PrintCommandWhileAResetIsPending) {
  ASSERT_TRUE(Run([] {
    CEventMng::RequestAction(kActionSystemReset);
    Bytes job(28, 0);
    Dispatch(0x8001, job);
    RunHostRequest();
    EXPECT_EQ(GetPrintJobRecord()->ucResult, kReplyClassNoBuffer);
    CEventMng::ClearAction(kActionSystemReset);
    RunHostRequest();
    Dispatch(0x8001, job);
    RunHostRequest();
    EXPECT_EQ(GetPrintJobRecord()->ucResult, kReplyClassRefused);  // no size record
    EXPECT_EQ(GetStatusItem(16), kBankFree);
  }));
}

std::atomic<int> g_powerLedChanges{0};

// Ten toggles 500 ms apart: the lamp ends as it began.
TEST_F(HostJobs, LedBlink) {
  constexpr int kPowerLedPin = 6 * 16 + 6;
  bench_->board().gpio().OnLevelChange(kPowerLedPin, [](bool) { ++g_powerLedChanges; });
  const bool before = bench_->board().gpio().Level(kPowerLedPin);
  const vcpu::Nanos start = bench_->printer().Now();
  ASSERT_TRUE(Run([] {
    Dispatch(0x8005, {});
    RunHostRequest();
    EXPECT_TRUE(ActionPending(kActionLedBlink));
    ActionLedBlink();
    EXPECT_EQ(GetStatusItem(kStatusItemPrinterStatus), kPrinterStatusService);
    EXPECT_FALSE(ActionPending(kActionLedBlink));
  }));
  EXPECT_EQ(g_powerLedChanges.load(), 10);
  EXPECT_EQ(bench_->board().gpio().Level(kPowerLedPin), before);
  EXPECT_GE(bench_->printer().Now() - start, 5 * vcpu::kSecond);
}

// "what" 19: the restart marker is written before the board restarts.
TEST_F(HostJobs, SystemResetOfTheHost) {
  const int boots = bench_->printer().Boots();
  EXPECT_FALSE(Run([] {
    Dispatch(0x8006, {19, 0});
    EXPECT_TRUE(ActionPending(kActionSystemReset));
    EXPECT_EQ(g_sPendingReset.ulPending, 1u);
    ActionSystemReset();
  }));
  ASSERT_TRUE(bench_->WaitForStart(boots));
  EXPECT_EQ(bench_->board().eeproms().eeprom().Byte(kEepSlotResetMarker), 1);
}

}  // namespace
