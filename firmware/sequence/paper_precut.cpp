/*
 * Cuts a fixed length off fresh paper and straightens paper between pages. The precut clears the
 * path, prepares the ribbon, trims and then uses the load tail of FeedAndRegisterRibbon.
 * Re-alignment is split into a decision, made from the slit position, the settings and the
 * ribbon's remaining prints, and a step machine that does the feeding. A caller can chain the
 * reload and ribbon tension after it.
 */
#include "firmware/sequence/paper_precut.h"

#include "firmware/base/model.h"
#include "firmware/core/error_status.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/print_log.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/feed_seq.h"
#include "firmware/mechanism/hproll.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/rftag_mng.h"
#include "firmware/mechanism/ribbon_seq.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequence/finishing.h"
#include "firmware/sequence/paper_feed.h"
#include "firmware/sequence/paper_load.h"
#include "firmware/sequence/print_sequences.h"
#include "firmware/sequence/ribbon_setup.h"
#include "firmware/sequence/sequence_actions.h"
#include "firmware/sequence/standby_rewind.h"

namespace {

// A first slit up to here is narrow.
constexpr uint16_t kNarrowSlitDots = 1226;
constexpr int32_t kFirstPrintsOff = 65535;

constexpr uint32_t kTensionMs = 1000;
constexpr uint32_t kErrorTension = 0x6107;
constexpr uint32_t kErrorFinalBackFeed = 0x5104;
// Print-log control part: the reload time in ms (u16, low byte first).
constexpr uint32_t kLogReloadTime = 21;

constexpr uint32_t kSensorToCutterLines = kFeedLineCutter - kFeedLinePrintSensor;

uint32_t Setting(uint32_t number) { return static_cast<uint32_t>(SettingValue(number)); }

}  // namespace

int32_t SeqPaperPrecut(uint32_t mask) {
  return RunSteps(100, kSeqStepCleanup, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        SetPaperFlag(kPaperFlagSetting);
        m.SetResult(SeqFeedAndCut(0, mask));
        m.Next(200);
        break;
      case 200:
        m.SetResult(RetensionAfterStandby(mask));
        m.Next(250);
        break;
      case 250:
        m.SetResult(SeqRibbonWindToPanelStart(mask));
        m.Next(300);
        break;
      case 300:
        // One piece without prior positioning. As 110.1 mm lies above the 47 mm minimum, the
        // length is used as it is.
        m.SetResult(SeqFeedLengthAndCut(kPrecutMm, 1, 0, mask));
        m.Next(400);
        break;
      case 400: {
        // Starts at -1 so that the flag turns ready only after a paper feed that really succeeded.
        int32_t fed = -1;
        m.SetResult(FeedAndRegisterRibbon(&fed, mask));
        if (fed == 0) SetPaperFlag(kPaperFlagReady);
        m.Next(kSeqStepEnd);
        break;
      }
      case kSeqStepCleanup:
        SeqPaperCleanup(m, mask);
        StopAllActuators();
        break;
      default: m.UnknownStep(); break;
    }
  });
}

int32_t SeqRealignAndReload(uint32_t mask) {
  const int32_t result = SeqRealignPaper(0, mask);
  // With a panel pending the function returns 0 here, without the reload and the tension.
  if (result != 0 || g_ucNextPanelPending != 0) return result;
  return SeqReloadAndTension(mask);
}

int32_t SeqReloadAndTension(uint32_t mask) {
  // Taken before the feed, so the logged time covers feed, registration and tension. A failure
  // returns before the log is written.
  const uint32_t start = g_cMsTimeBase.GetTickMs();
  int32_t fed = 0;
  if (FeedAndRegisterRibbon(&fed, mask) != 0) return -1;
  if (SeqRibbonTension(kTensionMs, kErrorTension, mask) != 0) return -1;
  const uint32_t elapsed = g_cMsTimeBase.ElapsedMs(start, g_cMsTimeBase.GetTickMs());
  uint8_t* log = g_cLogMng.m_sStage.sControl.aucBytes + kLogReloadTime;
  // Only the low 16 bits are kept: 12000 ms is stored as 0xE0, 0x2E, and 70000 ms would read back
  // as 4464.
  log[0] = static_cast<uint8_t>(elapsed);
  log[1] = static_cast<uint8_t>(elapsed >> 8);
  return 0;
}

int32_t RunPeriodicRealign(uint32_t* ran, uint32_t final_feed, uint32_t cycle, uint32_t mask) {
  *ran = 0;
  // The zero test must come before the modulo. With a cycle of 5 the counts 0, 5 and 10 re-align.
  // When it runs, ran is set beforehand and stays 1 even if the re-alignment fails.
  if (!IsRealignEnabled() || cycle == 0 || g_usJobPrintCount % cycle != 0) return 0;
  *ran = 1;
  return SeqRealignPaper(final_feed, mask);
}

// Without a clean-up step the head/pinch is left at position 2 on success, not homed.
int32_t SeqRealignPaper(uint32_t final_feed, uint32_t mask) {
  return RunSteps(100, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        m.SetResult(SeqSkewCorrectionFeed(Setting(kSettingSkewAngle), mask));
        m.Next(200);
        break;
      case 200:
        m.SetResult(SeqMoveHProll(2, mask));
        m.Next(kHasSlitter ? 210 : 220);
        break;
      case 210:
        if constexpr (kHasSlitter) m.SetResult(SeqSkewCorrectFeed(mask));
        m.Next(220);
        break;
      case 220: m.Next(final_feed == 1 ? 300 : kSeqStepEnd); break;
      case 300: {
        uint32_t runout = 0;
        uint32_t to_sensor = 0;
        // The limit is 423 lines plus 197.3 mm, about 2753 lines in all. The run-on is 0, so the
        // feed ends where the sensor clears.
        m.SetResult(SeqFeedRamp(&g_AdPrintPosi, kFeedBackward, 0, 0, kSensorToCutterLines + MmToLines(197.3),
                                kErrorFinalBackFeed, 0, &runout, &to_sensor, mask));
        m.Next(kSeqStepEnd);
        break;
      }
      default: m.UnknownStep(); break;
    }
  });
}

bool IsRealignEnabled() {
  if constexpr (kHasSlitter) {
    // Positions 1 to 1226 are decided by the narrow setting alone. Position 0 or 1227 goes on to
    // the other setting and then to the ribbon check.
    if (g_usMinLeftSlitPos >= 1 && g_usMinLeftSlitPos <= kNarrowSlitDots) return Setting(kSettingRealignNarrow) == 1;
    if (Setting(kSettingRealignYoung) != 1) return false;
  }
  return IsWithinFirstPrints();
}

bool IsWithinFirstPrints() {
  const int32_t first = SettingValue(kSettingFirstPrints);
  if (first == kFirstPrintsOff) return false;
  uint32_t capacity = 0;
  g_cRftagMng.getCapacity(&capacity);
  // With a capacity of 400 and 20 first prints, 380 remaining passes and 379 does not. Signed
  // arithmetic matters when the setting exceeds the capacity: 10 - 20 gives -10, which still
  // passes, instead of wrapping to a huge limit.
  return static_cast<int32_t>(g_cRftagMng.getRemaining()) >= static_cast<int32_t>(capacity) - first;
}
