/*
 * Asks the operator for a key on the panel, and backs the paper out with a step machine. The
 * sequence clears the feed position, moves the HProll to its home position, tensions the ribbon
 * and then feeds backward in two ramps, first against the print-position sensor and then against
 * the paper-end sensor. The prompt is separate: the sequence does not call it.
 */
#include "firmware/sequence/paper_rollback.h"

#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/feed_position.h"
#include "firmware/mechanism/feed_conv.h"
#include "firmware/mechanism/feed_seq.h"
#include "firmware/mechanism/hproll.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/ribbon_seq.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/panel/key_mng.h"
#include "firmware/panel/lcd.h"

namespace {

constexpr uint32_t kKeyWaitMs = 50;
constexpr uint32_t kPauseMs = 50;

constexpr uint32_t kTensionMs = 1000;
constexpr uint32_t kErrorTension = 0x610E;
constexpr uint32_t kErrorPrintPosiNotCleared = 0x5103;
constexpr uint32_t kErrorPaperEndNotCleared = 0x5140;
constexpr uint32_t kPrintPosiSearchAngle = 108000;
constexpr uint32_t kPaperEndSearchLines = 1296 * 3;
constexpr uint32_t kPastPaperEndAngle = 36000;

// Limits given as angles become feed lines by way of roller steps; kPaperEndSearchLines is already
// in lines (3888) and must not go through here.
uint32_t AngleToLines(uint32_t angle) { return StepsToLines(LengthToRollerSteps(angle)); }

}  // namespace

uint32_t RollbackPrompt(const char* text) {
  g_cLcd.WriteLine(text);
  // A key pressed before the question was asked answers nothing.
  uint32_t key = 0;
  g_cKeyMng.SetRawKey(0);
  do {
    // Tested at the top, so a key read below is answered one pass later, after the pause; other
    // keys keep the loop waiting.
    if (key == kKeyEnter || key == kKeyClear) return key;
    g_cKeyMng.WaitKey(kKeyWaitMs, &key);
    if (SeqWaitMs(kPauseMs, kSeqAbortDefault) != 0) return key;
  } while (g_ulMenuLevel != kMenuLevelClosed);
  // The closed level is used up here, so that the next prompt does not end after its first pass.
  g_ulMenuLevel = kMenuLevelNormal;
  return key;
}

int32_t SeqPaperRollback(uint32_t mask) {
  g_FeedPosition.Reset();
  return RunSteps(100, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        g_cLcd.WriteText("Paper Rollback  ", 0, 16);
        m.Next(200);
        break;
      case 200:
        m.SetResult(SeqMoveHProll(kHProllHome, mask));
        m.Next(300);
        break;
      case 300:
        m.SetResult(SeqRibbonTension(kTensionMs, kErrorTension, mask));
        m.Next(400);
        break;
      case 400: {
        uint32_t runout = 0;
        uint32_t to_sensor = 0;
        m.SetResult(SeqFeedRamp(&g_AdPrintPosi, kFeedBackward, 0, 0, AngleToLines(kPrintPosiSearchAngle),
                                kErrorPrintPosiNotCleared, 0, &runout, &to_sensor, mask));
        m.Next(500);
        break;
      }
      case 500: {
        uint32_t runout = 0;
        uint32_t to_sensor = 0;
        m.SetResult(SeqFeedRamp(&g_AdPaperEnd, kFeedBackward, 0, 0, kPaperEndSearchLines, kErrorPaperEndNotCleared,
                                AngleToLines(kPastPaperEndAngle), &runout, &to_sensor, mask));
        m.Next(kSeqStepEnd);
        break;
      }
      default: m.UnknownStep(); break;
    }
  });
}
