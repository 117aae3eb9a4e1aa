/*
 * Brings the printer to rest and gives the print actions a common course. RunActionFrame sets the
 * status code, runs the frame's sequence, then stops the actuators; only a successful frame with
 * bStopAllOnlyOnFailure set skips that stop. A failure also homes the mechanism, so the frame's
 * own clean-up starts after the homing attempt.
 */
#include "firmware/sequence/sequence_actions.h"

#include "firmware/core/event_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/fan.h"
#include "firmware/driver/feed_position.h"
#include "firmware/driver/io_port.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/cutter.h"
#include "firmware/mechanism/head_fpga.h"
#include "firmware/mechanism/hproll.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/preheat.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequence/finishing.h"
#include "firmware/sequence/line_printer_stop.h"
#include "firmware/sequence/print_sequences.h"
#include "platform/kernel/crt.h"

namespace {

constexpr uint32_t kHeadStrobeSettleMs = 20;

}  // namespace

// Every call is made whatever the earlier ones returned.
int32_t StopAllActuators() {
  // Register 36 bit 0 is cleared first, and 20 ms pass before the output behind it goes off; keep
  // this order.
  g_cHeadFpga.SetReg36Bit0(0);
  WaitMs(kHeadStrobeSettleMs);
  g_OutGp0_5.Off();

  CFpgaChopMotor* const motors[] = {
      &g_ChopRibbonTakeUp,
      &g_ChopRibbonSupply,
      &g_ChopCutter,
      &g_ChopHProll,
  };
  for (CFpgaChopMotor* motor : motors) motor->Stop();
  FinishingParts().pfnStop();

  g_StpFeed.StopAndHold();
  g_StpFeed.SetHold(0);
  g_FeedPosition.StopHold();

  CFanCrutch* const fans[] = {&g_HeadFan1, &g_HeadFan2, &g_IntakeFan, &g_StepperFan};
  for (CFanCrutch* fan : fans) fan->Off();

  g_cPreheat.Stop();
  g_cTempRiseWatch.Stop();
  g_cHProll.Stop();
  g_cCutter.Stop();
  StopLinePrinter();
  return 0;
}

int32_t StopAllAndHome() {
  StopAllActuators();
  // The mask holds the host pump alone, so SeqCheckAbort under it tests neither locks nor paper
  // end. A failed roll move skips the finishing unit's homing.
  const int32_t result = SeqMoveHProll(0, kSeqAbortHostPump);
  if (result == 0) return FinishingParts().pfnSeqHome(kSeqAbortHostPump);
  return result;
}

int32_t RunActionFrame(const SActionFrame& frame) {
  SetStatusItem(kStatusItemPrinterStatus, frame.ulStatusCode, 1);
  if (frame.pcPanelLine != nullptr) g_cLcd.WriteText(frame.pcPanelLine, 0, 16);
  const int32_t result = frame.pfnSequence(frame.ulAbortMask);
  if (!frame.bStopAllOnlyOnFailure || result != 0) StopAllActuators();
  if (result != 0) {
    // The homing result is dropped: the caller gets the sequence's own failure, and the clean-up
    // runs even when homing failed.
    StopAllAndHome();
    if (frame.pfnCleanup != nullptr) frame.pfnCleanup();
  }
  CEventMng::ClearAction(frame.ulAction);
  return result;
}
