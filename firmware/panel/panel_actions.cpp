#include "firmware/panel/panel_actions.h"

#include <cstring>

#include "firmware/core/eep_param.h"
#include "firmware/app/event_mng.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/status_items.h"
#include "firmware/app/tasks.h"
#include "firmware/core/time_base.h"
#include "firmware/driver/led.h"
#include "firmware/hostif/mailbox.h"
#include "firmware/hostif/reply_builders.h"
#include "firmware/hostif/request_executor.h"
#include "firmware/hostif/update_jobs.h"
#include "firmware/panel/auto_diag_res.h"
#include "firmware/panel/lcd.h"
#include "firmware/sequence/sequence_actions.h"
#include "firmware/sequence/step_machine.h"
#include "protocol/usb_protocol.h"

namespace {

constexpr uint8_t kResetWhatMarked = 19;
// Written at a host restart that asked for the mark; nothing reads it back.
constexpr uint8_t kRestartMarker = 1;
constexpr uint32_t kLedToggles = 10;
constexpr uint32_t kLedToggleMs = 500;

// Ten toggles of the Power LED 500 ms apart: five blinks, ending as it began.
int32_t BlinkPowerLed(uint32_t mask) {
  CSeqMachine m(100, kSeqStepCleanup, mask);
  uint32_t left = kLedToggles;
  while (m.Running()) {
    switch (m.Step()) {
      case 100: {
        uint32_t state = kLedOff;
        g_PowerLed.GetState(&state);
        if (state == kLedOn) {
          g_PowerLed.Off();
        } else {
          g_PowerLed.On();
        }
        m.Next(200);
        break;
      }
      case 200:
        m.SetResult(SeqWaitMs(kLedToggleMs, mask));
        m.Next(300);
        break;
      case 300:
        m.Next(--left > 0 ? 100 : kSeqStepExit);
        break;
      case kSeqStepCleanup:
      case kSeqStepExit:
        m.Next(kSeqStepEnd);
        break;
      case kSeqStepEnd:
        m.Finish();
        break;
      default:
        m.UnknownStep();
        break;
    }
    m.Transition();
  }
  return m.Result();
}

void SystemResetNow() {
  StopAllActuators();
  g_cLcd.WriteText("System reset... ", 0, 16);
  WaitMs(1000);
  HardReset();
}

}  // namespace

// The service functions below are not built yet.
int32_t ActionServiceMenu() { return RefuseAction(kActionServiceMenu); }
int32_t ActionDataLoad() { return RefuseAction(kActionDataLoad); }
int32_t ActionThvAutoTuning() { return RefuseAction(kActionThvAutoTuning); }
int32_t ActionSelfDiagnosis() { return RefuseAction(kActionSelfDiagnosis); }
int32_t StartStatusPrint() { return 0; }
int32_t ActionColorSensorCalib() { return RefuseAction(kActionColorSensorCalib); }
int32_t ActionMechaInitialize() { return RefuseAction(kActionMechaInitialize); }
// Without the data-load screens no data load is asked for.
void CheckBoardIdMatch() {}
void PollDataLoadRequest() {}
void ClearAutoDiagResBuf() { std::memset(&g_sAutoDiagResBuf, 0, sizeof g_sAutoDiagResBuf); }

// A restart the host asked for is answered before the board goes down.
int32_t ActionSystemReset() {
  if (g_sPendingReset.ulPending != 0) {
    SResetRequest* reply = GetResetRequestRecord();
    reply->ucResult = 0;
    reply->ucWhat = static_cast<uint8_t>(g_sPendingReset.ulWhat);
    reply->ucArgument = static_cast<uint8_t>(g_sPendingReset.ulArgument);
    QueueReplyCode(kReplyReset);
    PollHostChannel();
    if (g_sPendingReset.ulWhat == kResetWhatMarked) EepParamAt(kEepSlotResetMarker)->Write(&kRestartMarker);
    g_sPendingReset.ulPending = 0;
  }
  SystemResetNow();
  return CEventMng::ClearAction(kActionSystemReset);
}

int32_t ActionLedBlink() {
  SetStatusItem(kStatusItemPrinterStatus, kPrinterStatusService, 1);
  BlinkPowerLed(kSeqAbortHostPump);
  return CEventMng::ClearAction(kActionLedBlink);
}

int32_t ActionToneDataUpdate() {
  int32_t result = 0;
  SToneDownloadQueue& q = g_sToneDownloadQueue;
  for (uint32_t i = 0; i < q.ulCount; ++i) {
    const uint32_t target = q.asEntry[i].ulTarget;
    const uint32_t code = q.asEntry[i].ulCurveCode;
    const uint32_t offset = q.asEntry[i].ulBankOffset;
    result = target == kUpdateTargetToneFlash  ? ToneDataUpdate(code, offset)
             : target == kUpdateTargetToneRam ? ToneDataWrite(code, offset)
                                              : -1;
  }
  q.ulCount = 0;
  CEventMng::ClearAction(kActionToneDataUpdate);
  return result;
}

int32_t ActionToneCurveReset() {
  SToneResetQueue& q = g_sToneResetQueue;
  for (uint32_t i = 0; i < q.ulCount; ++i) {
    if (q.asEntry[i].ulWhat == 4) ToneCurveReset(q.asEntry[i].ulCurveCode);
  }
  q.ulCount = 0;
  return CEventMng::ClearAction(kActionToneCurveReset);
}
