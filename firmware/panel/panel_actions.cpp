/*
 * Carries out the panel and service jobs that are requested through action bits. The action bodies
 * clear their bit once the work is done, and those serving host requests also empty the shared
 * record or queue that described the work. Longer jobs are step machines: RunSteps calls the
 * lambda with the current step, and the lambda names the next one or sets a failing result. The
 * abort mask given to a sequence is handed on to its nested waits and moves.
 */
#include "firmware/panel/panel_actions.h"

#include "firmware/app/cond_monitor.h"
#include "firmware/app/event_mng.h"
#include "firmware/app/tasks.h"
#include "firmware/core/eep_param.h"
#include "firmware/core/error_status.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/state_led.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/color_led.h"
#include "firmware/driver/color_sensor.h"
#include "firmware/driver/led.h"
#include "firmware/driver/time_base.h"
#include "firmware/hostif/mailbox.h"
#include "firmware/hostif/reply_builders.h"
#include "firmware/hostif/request_executor.h"
#include "firmware/hostif/update_jobs.h"
#include "firmware/mechanism/cutter.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/thv_cnt.h"
#include "firmware/panel/top_menu.h"
#include "firmware/sequence/paper_feed.h"
#if !MODEL_5310
#include "firmware/model5360/slit_pinch.h"
#include "firmware/model5360/slitter.h"
#include "firmware/model5360/slitter_sequences.h"
#endif
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequence/sequence_actions.h"
#include "platform/kernel/crt.h"
#include "protocol/usb_protocol.h"

namespace {

constexpr uint8_t kResetWhatMarked = 19;
// The count must be even for the LED to end as it began, since each pass inverts it once. Ten
// waits of 500 ms make about 5 s.
constexpr uint32_t kLedToggles = 10;
constexpr uint32_t kLedToggleMs = 500;

// Ten toggles of the Power LED 500 ms apart: five blinks, ending as it began.
int32_t BlinkPowerLed(uint32_t mask) {
  uint32_t left = kLedToggles;
  return RunSteps(100, kSeqStepCleanup, mask, [&](CSeqMachine& m) {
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
      // The count drops after the wait, so 10 becomes 9 and loops, and the tenth pass reaches 0
      // and exits.
      case 300: m.Next(--left > 0 ? 100 : kSeqStepExit); break;
      case kSeqStepCleanup:
      case kSeqStepExit: m.Next(kSeqStepEnd); break;
      default: m.UnknownStep(); break;
    }
  });
}

void SystemResetNow() {
  // The actuators stop first, so nothing is driven during the second in which the message is
  // shown.
  StopAllActuators();
  g_cLcd.WriteText("System reset... ", 0, 16);
  WaitMs(1000);
  HardReset();
}

}  // namespace

// The keys the menu waits for also watch the front cover; the Clear that
// closed the menu must not reach the main loop as a new request.
int32_t ActionServiceMenu() {
  SetStatusItem(kStatusItemPrinterStatus, kPrinterStatusService, 1);
  g_cKeyMng.SetCheckMask(kSeqAbortFrontLock);
  RunTopMenu();
  g_cKeyMng.SetCheckMask(0);
  CEventMng::ClearAction(kActionServiceMenu);
  g_cCondMonitor.SuppressKeysBriefly();
  return 0;
}
void StartStatusPrint() {}

FW_RAM uint32_t g_ulCutterInitDone;

int32_t ActionThvAutoTuning() {
  SetStatusItem(kStatusItemPrinterStatus, kPrinterStatusDiagnosis, 1);
  g_cStateLed.SetPanelLeds(kPanelLedBlink, kPanelLedOff);
  g_cLcd.WriteLine("ThvAutoTuning...");
  g_cThvCnt.AutoTune();
  CEventMng::ClearAction(kActionThvAutoTuning);
  return g_cCondMonitor.RequestStateEvaluation();
}

namespace {

constexpr uint32_t kErrorColorCheckCoverOpen = 0x8002;
constexpr uint32_t kErrorColorLampsNotSeen = 0x8003;
// A lit lamp seen through the sensor reads this or less.
constexpr uint32_t kColorLampSeen = 577;
constexpr uint32_t kColorPollMs = 100;
constexpr uint32_t kColorCheckLimitMs = 3000;

void ColorLampsOff() {
  g_ColorLedR.Off();
  g_ColorLedG.Off();
  g_ColorLedB.Off();
}

// The three lamps on with the cover closed: the sensors must see them
// within 3 s.
int32_t SeqColorSensorCheck(uint32_t mask) {
  // Both times live outside the lambda because it is entered afresh for each step and must find
  // them again.
  uint32_t start = 0, last_poll = 0;
  // No step turns the lamps off once they are lit, so this is left to the ColorLampsOff passed
  // here.
  return RunSteps(100, kSeqStepEnd, mask, ColorLampsOff, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        if (g_cCondMonitor.ReadLockSwitches() != kLocksBothClosed) {
          m.SetResult(-1);
          g_cErrorStatus.Raise(kErrorColorCheckCoverOpen, 0, 0);
        }
        m.Next(200);
        break;
      case 200:
        ColorLampsOff();
        g_ColorLedR.On();
        g_ColorLedG.On();
        g_ColorLedB.On();
        start = last_poll = g_cMsTimeBase.GetTickMs();
        m.Next(300);
        break;
      case 300: {
        const uint32_t now = g_cMsTimeBase.GetTickMs();
        // Leaving without Next keeps the machine in step 300, so the sensors are read about every
        // 100 ms. The 3 s limit is tested only on such a reading.
        if (g_cMsTimeBase.ElapsedMs(last_poll, now) < kColorPollMs) break;
        last_poll = now;
        uint32_t level = 0, red = 0, green = 0, blue = 0;
        g_ColorSensorR.Read(&level, &red);
        g_ColorSensorG.Read(&level, &green);
        g_ColorSensorB.Read(&level, &blue);
        if (red <= kColorLampSeen || green <= kColorLampSeen || blue <= kColorLampSeen) {
          m.Next(kSeqStepEnd);
        } else if (g_cMsTimeBase.ElapsedMs(start, now) >= kColorCheckLimitMs) {
          m.SetResult(-1);
          g_cErrorStatus.Raise(kErrorColorLampsNotSeen, 0, 0);
        }
        break;
      }
      default: m.UnknownStep(); break;
    }
  });
}

}  // namespace

int32_t ActionColorSensorCalib() {
  const int32_t result = SeqColorSensorCheck(kSeqAbortDefault);
  CEventMng::ClearAction(kActionColorSensorCalib);
  return result;
}

namespace {

// Every part to its rest position; the cutter's side is found once per
// power-on.
int32_t SeqMechaInitialize(uint32_t mask) {
  return RunSteps(100, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        StopAllActuators();
        m.Next(200);
        break;
      case 200:
        m.SetResult(SeqMoveHProll(0, mask));
        m.Next(300);
        break;
      case 300:
        // The end drive runs only after the homing cut returned 0, and the flag is set only when
        // both did. A failed attempt is therefore made again at the next initialization.
        if (g_ulCutterInitDone == 0 && SeqCutterCut(kCutterModeHome, 1, mask) == 0 && SeqCutterEndDrive(mask) == 0) {
          g_ulCutterInitDone = 1;
        }
#if MODEL_5310
        m.Next(kSeqStepEnd);
#else
        m.Next(400);
        break;
      case 400:
        m.SetResult(SeqMoveSlitPinch(kSlitPinchUp, mask));
        m.Next(500);
        break;
      case 500:
        if (g_cSlitterL.GetState() != kSlitterHome || g_cSlitterR.GetState() != kSlitterHome) {
          uint32_t paper = 0;
          // Paper at the slitter entrance stops the slitters from being moved: the paper flag is
          // stored and the sequence fails. The check is passed over when the flag already says the
          // paper was rolled back.
          if (SettingValue(kSettingRollbackFlag) != kPaperFlagRolledBack && g_AdSlitterIn.GetLevel(&paper) == 0 &&
              paper == 1) {
            SetPaperFlag(kPaperFlagSetting);
            m.SetResult(-1);
          } else {
            m.SetResult(SeqSlittersToHome(mask));
          }
        }
        m.Next(kSeqStepEnd);
#endif
        break;
      default: m.UnknownStep(); break;
    }
  });
}

}  // namespace

// Only with the front cover locked.
int32_t ActionMechaInitialize() {
  int32_t result = 0;
  uint32_t locks = kLocksNotSettled;
  // Samples again until the switches settle. If the cover then proves open, no part is moved and
  // the result stays 0.
  while ((locks = g_cCondMonitor.SampleLockSwitches()) == kLocksNotSettled) {
  }
  if (locks == kLocksBothClosed) {
    result = SeqMechaInitialize(kSeqAbortDefault);
    if (result != 0) StopAllAndHome();
  }
  CEventMng::ClearAction(kActionMechaInitialize);
  return result;
}

// A restart the host asked for is answered before the board goes down.
int32_t ActionSystemReset() {
  if (g_sPendingReset.ulPending != 0) {
    SResetRequest* reply = GetResetRequestRecord();
    reply->ucResult = 0;
    reply->ucWhat = static_cast<uint8_t>(g_sPendingReset.ulWhat);
    reply->ucArgument = static_cast<uint8_t>(g_sPendingReset.ulArgument);
    QueueReplyCode(kReplyReset);
    // The queued reply has to go out here, before SystemResetNow takes the board down.
    PollHostChannel();
    if (g_sPendingReset.ulWhat == kResetWhatMarked) EepParamAt(kEepSlotResetMarker)->Write(&kResetMarkerValue);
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
    // Flash entries go to ToneDataUpdate and RAM entries to ToneDataWrite, with the same curve
    // code and bank offset. An entry with another target writes nothing and yields -1.
    result = target == kUpdateTargetToneFlash ? ToneDataUpdate(code, offset)
             : target == kUpdateTargetToneRam ? ToneDataWrite(code, offset)
                                              : -1;
  }
  // Emptied before the action bit is cleared, so entries already handled are not run again by the
  // next request.
  q.ulCount = 0;
  CEventMng::ClearAction(kActionToneDataUpdate);
  return result;
}

int32_t ActionToneCurveReset() {
  SToneResetQueue& q = g_sToneResetQueue;
  for (uint32_t i = 0; i < q.ulCount; ++i) {
    // Entries of another kind are passed over, but they leave the queue with the rest when the
    // count is set to 0.
    if (q.asEntry[i].ulWhat == 4) ToneCurveReset(q.asEntry[i].ulCurveCode);
  }
  q.ulCount = 0;
  return CEventMng::ClearAction(kActionToneCurveReset);
}
