/*
 * Runs the four colour passes of a sheet as nested step sequences. SeqPrintPlanes skips a used
 * panel if needed, then sends each plane through SeqPrintPlaneOf, which sets up the job
 * controller, derives the parameters, prints, and returns the paper after every plane but the
 * overcoat. While lines go out, the sequences poll the job controller's phase, the ribbon drive
 * and the paper sensor, with the feed countdown as their common ruler. The pre-printed line
 * setting and the ribbon count decide whether a sheet starts a fresh panel set or uses the rest of
 * one.
 */
#include "firmware/print/plane_print.h"

#include <algorithm>

#include "firmware/base/model.h"
#include "firmware/core/counter.h"
#include "firmware/core/error_status.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/print_log.h"
#include "firmware/core/print_size_table.h"
#include "firmware/core/printer_services.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/driver/feed_position.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/encoder_counter.h"
#include "firmware/mechanism/feed_seq.h"
#include "firmware/mechanism/head_fpga.h"
#include "firmware/mechanism/hproll.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/rftag_mng.h"
#include "firmware/mechanism/ribbon_drive.h"
#include "firmware/mechanism/ribbon_seq.h"
#include "firmware/mechanism/roll_model.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/mechanism/thv_cnt.h"
#include "firmware/print/host_print_job.h"
#include "firmware/print/image_proc_param.h"
#include "firmware/print/line_print.h"
#include "firmware/print/print_action.h"
#include "firmware/print/print_data_mng.h"
#include "firmware/print/print_job_ctrl.h"
#include "firmware/sequence/finishing.h"
#include "firmware/sequence/paper_feed.h"
#include "firmware/sequence/print_sequences.h"
#include "firmware/sequence/ribbon_booking.h"

namespace {

// Values that differ by plane; CalcPlaneParams copies all but ulNext, which SeqReturnPaper reads
// directly.
struct SPlaneConstants {
  uint32_t ulNext;
  uint32_t ulStartStatus;
  uint32_t ulReturnStatus;
  uint32_t ulFeedProfile;
  uint32_t ulPrintDriveMode;
  uint32_t ulWindDriveMode;
};
// Indexed by plane number. The next links form a ring 0, 1, 2, 3, 0, and the two status codes step
// by two for each plane.
constexpr SPlaneConstants kPlanes[4] = {
    {1, 0x63, 0x64, 1, 17, 50},
    {2, 0x65, 0x66, 2, 18, 51},
    {3, 0x67, 0x68, 3, 19, 52},
    {0, 0x69, 0x6A, 4, 20, 49},
};
// Stands in for plane numbers of 4 and up, so lookups stay inside the table. Its next plane, 99,
// fails the `next < 4` test in SeqReturnPaper, which then logs under plane 0.
constexpr SPlaneConstants kBadPlane = {99, 0x63, 0x64, 1, 17, 49};
constexpr uint32_t kOvercoat = 3;
constexpr uint32_t kCyan = 2;

// Rear lengths below this are topped up to it in CalcPlaneParams.
constexpr uint32_t kRearGapLines = 280;
constexpr uint32_t kGapTrimLines = 12;
// Value loaded into the feed countdown just before the print move. The mark distance and the
// sensor window are both measured from it, so the load and its readers must share this constant.
constexpr uint32_t kWindowStart = 0x10000;
constexpr uint32_t kSensorWindowMargin = 118;
// Must equal the constant of the same name in print_action.cpp: the sensor window here and the
// plane start offset there subtract the same base.
constexpr int32_t kOffsetBase = 874;
constexpr int32_t kWaitOffset = 755;  // plane starts this far out wait for the slitters
constexpr uint32_t kSlackMode = 1;
// A ribbon drive mode; kProfileFeed has the same number but selects a feed speed profile.
constexpr uint32_t kGuideMode = 5;
constexpr uint32_t kProfileFeed = 5;
constexpr uint32_t kProfileReturn = 7;
constexpr uint32_t kProfileReturnPanorama = 20;
constexpr uint32_t kPlaneSettleMs = 200;

// Controller states of the three phases.
constexpr uint32_t kPhaseStart = 257;
constexpr uint32_t kPhaseMain = 513;
constexpr uint32_t kPhaseEnd = 769;

constexpr uint32_t kErrorPaperLostInPlane = 0x5800;
constexpr uint32_t kErrorPaperLeftAtSensor = 0x5820;
constexpr uint32_t kErrorNoPaperAfterReturn = 0x5840;
constexpr uint32_t kErrorRibbonCountEnd = 0x8121;  // "Ribbon End": the tag's count ran out

// Colour fields of the print log.
enum EColorField : uint32_t {
  kFieldTableItem = 0,
  kFieldHeadVoltage = 1,
  kFieldMeasuredVoltage = 2,
  kFieldEnvStart = 3,
  kFieldEnvEnd = 4,
  kFieldHeadStart = 5,
  kFieldHeadEnd = 6,
  kFieldOvershootMark = 9,
  kFieldOvershoot = 10,
  kFieldTension = 11,
  kFieldRemaining = 12,
  kFieldWindMs = 13,
  kFieldHeadDownMs = 14,
  kFieldHeadLiftMs = 15,
  kFieldReturnMs = 16,
  kFieldStartPhaseMs = 17,
  kFieldMainPhaseMs = 18,
  kFieldEndPhaseMs = 19,
  kFieldPlaneEndMs = 20,
};

void ColorField(uint32_t plane, uint32_t field, uint32_t value) { g_cLogMng.SetColorField(plane, field, value); }

const SPlaneConstants& PlaneConstants(uint32_t plane) { return plane < 4 ? kPlanes[plane] : kBadPlane; }

// Reads the working size record, not the page's own; without a record each word is 0, so lengths
// built from it shrink instead of faulting.
uint32_t SizeWord(uint32_t word) { return g_pWorkingSizeRecord != nullptr ? g_pWorkingSizeRecord->aulWords[word] : 0; }

uint32_t JobState() {
  uint32_t state = 0;
  g_cPrintJobCtrl.GetState(&state);
  // Only the low 12 bits carry the phase compared with kPhaseStart, kPhaseMain and kPhaseEnd:
  // 0x1201 gives 0x201, which is 513, the main phase.
  return state % 4096;
}

bool FeedStopped() {
  uint32_t state = 0;
  g_StpFeed.GetState(&state);
  return state == 0;
}

uint32_t RibbonCount() {
  uint32_t count = 0;
  g_RibEncSrc.Read(&count);
  return count;
}

// A failed read counts as no paper.
bool SensorSeesPaper(CAdSensor& sensor) {
  uint32_t level = 0;
  return sensor.GetLevel(&level) == 0 && level == 1;
}

// The energy correction of a plane: its setting and minor setting.
void GetEnergyCorrection(uint32_t plane, uint32_t print_mode, uint32_t* major, uint32_t* minor) {
  // The three colours share one pair of settings; the overcoat has its own pair for matte (print
  // modes 2 and 3) and another for every other mode.
  uint32_t major_setting = kSettingYmc, minor_setting = kSettingYmcMinor;
  if (plane == kOvercoat) {
    const bool matte = print_mode == 2 || print_mode == 3;
    major_setting = matte ? kSettingMatte : kSettingLami;
    minor_setting = matte ? kSettingMatteMinor : kSettingLamiMinor;
  }
  *major = static_cast<uint32_t>(SettingValue(major_setting));
  *minor = static_cast<uint32_t>(SettingValue(minor_setting));
}

// The head up for the next move, the feed held meanwhile; the ribbon slack.
int32_t LiftHead(int32_t position, uint32_t* ms) {
  // The encoder is stopped around the slack rewind and started again after it, because
  // SeqWindToNextPanel next compares its count with the wind target.
  g_RibEncSrc.Stop();
  g_cRibbonDrive.Start(kSlackMode, kRibbonRewind);
  int32_t result = g_cHProll.StartMove(position);
  uint32_t done = 0;
  // This loop blocks until the head move ends or fails. It is not a step sequence and takes no
  // abort mask, so an abort request is not looked at here.
  while (result == 0 && done == 0) {
    KeepFeedHold();
    result = g_cHProll.PollMove(&done);
  }
  g_cRibbonDrive.Stop(1, 0);
  g_RibEncSrc.Start();
  // Read after a failed move too, so the caller always has a time to log.
  g_cHProll.GetLastMoveTime(ms);
  return result;
}

// Ribbon counts of the overshoot past the mark, in lines; 0 without a
// mark found in the print move.
int32_t CalcRibbonOvershoot(uint32_t plane, uint32_t* overshoot) {
  *overshoot = 0;
  // The overshoot is 0 here, yet the result is still success, so a caller must test the drive
  // state as well before acting on it.
  if (g_cRibbonDrive.GetState() != kRibbonTravelling) return 0;
  uint32_t countdown = 0;
  g_StpFeed.GetCountdown(&countdown);
  const uint32_t at_mark = g_cRibbonDrive.GetMarkFeedCountdown();
  // The countdown falls as the paper moves, so the value stored at the mark cannot be below the
  // present one; if it is, the two do not belong to the same move.
  if (at_mark < countdown) return -1;
  uint32_t lines = 0;
  // With 40000 at the mark and 38500 now, the feed has run 1500 steps past the mark, and those are
  // converted to lines.
  if (StepsToLinesByCase(&lines, at_mark - countdown, 1) != 0) return -2;
  ColorField(plane, kFieldOvershoot, lines);
  *overshoot = lines;
  uint32_t mark_lines = 0;
  // The distance from the start of the move to the mark: 65536 - 40000 = 25536 steps. It is only
  // logged, so a failed conversion becomes 0 and the overshoot stays valid.
  if (StepsToLinesByCase(&mark_lines, kWindowStart - at_mark, 1) != 0) mark_lines = 0;
  ColorField(plane, kFieldOvershootMark, mark_lines);
  return 0;
}

// The winding runs without host requests.
int32_t SeqWindToNextPanel(const SPlanePrintParams& params, uint32_t mask) {
  // Taken again in step 200, so the logged time covers the winding itself and not the tension
  // calculation.
  uint32_t start_us = 0;
  const auto at_end = [&] { ColorField(params.ulPlane, kFieldWindMs, MsSinceUs(start_us)); };
  // The host pump bit is removed from the mask for this sequence only; the caller's mask is
  // unchanged.
  return RunSteps(100, kSeqStepEnd, mask & ~kSeqAbortHostPump, at_end, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100: {
        // Unsigned difference, used for the log alone; the drive itself decides when the target is
        // reached.
        const uint32_t remaining = g_cRibbonDrive.GetTarget() - RibbonCount();
        ColorField(params.ulPlane, kFieldRemaining, remaining);
        uint32_t tension = 0;
        g_cRibbonDrive.CalcRollUpDuty(params.ulWindDriveMode, &tension);
        ColorField(params.ulPlane, kFieldTension, tension);
        m.Next(200);
        break;
      }
      case 200:
        start_us = g_cUsTimeBase.GetTickUs();
        m.SetResult(g_cRibbonDrive.Start(params.ulWindDriveMode, kRibbonWindOn));
        m.Next(300);
        break;
      case 300: {
        uint32_t done = 0;
        // The feed may come to a stand while the ribbon still winds, so the hold is checked on
        // each pass.
        KeepFeedHold();
        // Accepts every step bit, unlike the polls in SeqRunPlaneLines, which pass 1 or 3.
        m.SetResult(g_cRibbonDrive.Poll(0xFFFFFFFF, &done));
        m.Next(done != 0 ? kSeqStepEnd : 300);
        break;
      }
      default: m.UnknownStep(); break;
    }
  });
}

uint32_t PaperWidth() { return SizeWord(kSizeWordWidth); }

// One plane's pass: the page's plane set up, its parameters, the print and
// what follows it. `printed`, when given, is set once the plane is printed
// and the ribbon wound on, before the paper returns.
int32_t SeqPrintPlaneOf(SPrintPageRecord* page, uint32_t plane, uint32_t mask, bool* printed = nullptr) {
  SPlanePrintParams params = {};
  uint32_t ribbon_used = 0;
  return RunSteps(100, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        m.SetResult(SeqPrepareFinishingForPlane(*page, plane, PaperWidth(), mask));
        m.Next(150);
        break;
      case 150:
        // Comes before CalcPlaneParams, which asks the controller for line counts without naming a
        // plane and so depends on the plane set up here.
        m.SetResult(g_cPrintJobCtrl.SetupPlane(plane));
        m.Next(200);
        break;
      case 200:
        m.SetResult(CalcPlaneParams(&params, plane, *page));
        m.Next(300);
        break;
      case 300:
        m.SetResult(SeqPrintPlane(*page, params, &ribbon_used, mask));
        if (printed != nullptr) *printed = m.Result() == 0;
        m.Next(400);
        break;
      case 400:
        if (plane == kOvercoat) {
          // The overcoat is the last plane, so no paper return follows. Its ribbon use and the
          // second length word go to the drive for later winding.
          g_cRibbonDrive.SetWindParams(ribbon_used, SizeWord(kSizeWordLength2));
        } else {
          // The tag update made during the return gets kind 2 after cyan and kind 1 after yellow
          // and magenta.
          m.SetResult(SeqReturnPaper(params, plane == kCyan ? 2 : 1, mask));
        }
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

}  // namespace

// `past_yellow` is read without a null check, so it must point to a flag, and one set to false,
// because a failure before the yellow has printed may leave it unwritten.
int32_t SeqPrintPlanes(SPrintPageRecord* page, bool* past_yellow, uint32_t mask) {
  if (kHasSlitter) mask |= kSeqAbortSlitter;
  return RunSteps(10, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 10:
        m.SetResult(SeqSkipUsedPanel(*page, mask));
        m.Next(100);
        break;
      case 100: {
        // The sheet takes its set: its yellow moves the ribbon on, and past
        // it the set ahead is the next one.
        const uint32_t after = CountAfterSheetSet();
        // The count is taken and noted before the yellow pass, since that pass calls
        // UpdateRibbonTag while the paper returns.
        NoteRibbonSet({ERibbonSet::kInUse, after});
        HeadFansOn();
        m.SetResult(SeqPrintPlaneY(page, past_yellow, mask));
        // Tests the flag and not the result: if the paper return fails after the yellow has
        // printed, the ribbon is still past that panel and the set ahead must be noted.
        if (*past_yellow) NoteRibbonSet({ERibbonSet::kAhead, CountAfterNextSet(after)});
        m.Next(200);
        break;
      }
      case 200:
        m.SetResult(SeqPrintPlaneM(page, mask));
        m.Next(300);
        break;
      case 300:
        m.SetResult(SeqPrintPlaneC(page, mask));
        g_cRibbonDrive.ResetColorRead();
        m.Next(400);
        break;
      case 400:
        // The cool-down wait sits between cyan and overcoat only; it depends on the print mode.
        m.SetResult(WaitHeadCoolBeforeOvercoat(page->m_usPrintMode, mask));
        m.Next(500);
        break;
      case 500:
        m.SetResult(SeqPrintOvercoat(page, mask));
        m.Next(600);
        break;
      case 600:
        // Each panorama panel uses up a print of its own, so it is consumed here. The panel number
        // must rise after the overcoat, not before: CalcPlaneStartOffset and CalcPlaneParams read
        // it throughout the four passes.
        if (IsPanoramaSheet(*page)) {
          if (g_pCurRollModel != nullptr) {
            g_pCurRollModel->ConsumePrint();
            g_pCurRollModel->CalcRemainingPercent();
          }
          page->m_ucPanel += 1;
        }
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

int32_t SeqPrintPlaneY(SPrintPageRecord* page, bool* printed, uint32_t mask) {
  return SeqPrintPlaneOf(page, 0, mask, printed);
}
int32_t SeqPrintPlaneM(SPrintPageRecord* page, uint32_t mask) { return SeqPrintPlaneOf(page, 1, mask); }
int32_t SeqPrintPlaneC(SPrintPageRecord* page, uint32_t mask) { return SeqPrintPlaneOf(page, 2, mask); }
int32_t SeqPrintOvercoat(SPrintPageRecord* page, uint32_t mask) { return SeqPrintPlaneOf(page, kOvercoat, mask); }

int32_t CalcPlaneParams(SPlanePrintParams* params, uint32_t plane, const SPrintPageRecord& page) {
  const SPlaneConstants& constants = PlaneConstants(plane);
  params->ulPlane = plane;
  params->ulStartStatus = constants.ulStartStatus;
  params->ulReturnStatus = constants.ulReturnStatus;
  params->ulFeedProfile = constants.ulFeedProfile;
  params->ulPrintDriveMode = constants.ulPrintDriveMode;
  params->ulWindDriveMode = constants.ulWindDriveMode;
  if (plane >= 4) return -1;
  if (g_AdFHeadTherm.Read8(&params->ulHeadTherm) != 0 || g_AdEnvTherm.Read8(&params->ulEnvTherm) != 0) return -1;
  // One table item per plane, filled for the whole job in one call.
  uint32_t sets[4] = {};
  SelectJobTableItems(sets, page);
  params->ulTableItem = sets[plane];
  ColorField(plane, kFieldTableItem, params->ulTableItem);
  uint32_t major = 0, minor = 0;
  GetEnergyCorrection(plane, page.m_usPrintMode, &major, &minor);
  if (g_cThvCnt.CalcPrintEnergy(&params->ulHeadVoltage, params->ulTableItem, params->ulEnvTherm, params->ulHeadTherm,
                                major, minor) != 0) {
    return -1;
  }
  uint32_t rear = 0, plane_pulses = 0, lead_out = 0;
  g_cPrintJobCtrl.GetPlaneLength(plane, &rear);
  g_cPrintJobCtrl.GetLineCount(&plane_pulses);
  g_cPrintJobCtrl.GetLineCount2(&lead_out);
  int32_t gap = 0;
  // Later panels of a panorama continue on the same paper and get no gap. Otherwise a rear of 200
  // lines gives 80 - 12 = 68 lines' worth of steps, and a rear of 300 gives -12, which shortens
  // the move.
  if (!(IsPanoramaSheet(page) && page.m_ucPanel != 0)) {
    gap = static_cast<int32_t>(rear < kRearGapLines ? LinesToSteps(kRearGapLines - rear) : 0) -
          static_cast<int32_t>(LinesToSteps(kGapTrimLines));
  }
  // The gap lengthens the pull during printing and the return by the same amount, so it cancels
  // out over the round trip.
  params->lPrintDistance = -(static_cast<int32_t>(plane_pulses) + gap);
  params->lReturnDistance = static_cast<int32_t>(lead_out) + gap;
  return 0;
}

int32_t SeqPrintPlane(const SPrintPageRecord& page, const SPlanePrintParams& params, uint32_t* ribbon_used,
                      uint32_t mask) {
  const uint32_t plane = params.ulPlane;
  // Lets the mechanism settle for 200 ms when the plane ends, with the host pump bit left out of
  // the wait's mask.
  const auto at_end = [&] { SeqWaitMs(kPlaneSettleMs, mask & ~kSeqAbortHostPump); };
  return RunSteps(100, kSeqStepEnd, mask, at_end, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        ColorField(plane, kFieldHeadVoltage, params.ulHeadVoltage);
        ColorField(plane, kFieldEnvStart, params.ulEnvTherm);
        ColorField(plane, kFieldHeadStart, params.ulHeadTherm);
        m.SetResult(SeqStartPlane(params, mask));
        m.Next(200);
        break;
      case 200:
        m.SetResult(SeqRunPlaneLines(page, params, ribbon_used, mask));
        m.Next(300);
        break;
      case 300: {
        // Start at 0, so a failed reading is logged as 0; unlike the readings in CalcPlaneParams,
        // these do not fail the plane.
        uint32_t environment = 0, head = 0;
        g_AdEnvTherm.Read8(&environment);
        g_AdFHeadTherm.Read8(&head);
        ColorField(plane, kFieldEnvEnd, environment);
        ColorField(plane, kFieldHeadEnd, head);
        m.Next(400);
        break;
      }
      case 400:
        // A plain sheet's plane ends with the paper pulled clear of the sensor.
        if (!IsPanoramaSheet(page) && SensorSeesPaper(g_AdPrintPosi)) {
          g_cErrorStatus.Raise(kErrorPaperLeftAtSensor, 0, 0);
          m.SetResult(-1);
        }
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

// Brings up everything a plane needs and returns with the feed still moving; SeqRunPlaneLines must
// follow at once to poll it. The head table is built before the head goes down, and the ribbon
// winds before the paper is pulled.
int32_t SeqStartPlane(const SPlanePrintParams& params, uint32_t mask) {
  return RunSteps(100, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        SetPrintStatus(params.ulStartStatus);
        m.Next(200);
        break;
      case 200:
        m.SetResult(g_cHeadFpga.BuildLut(params.ulTableItem, params.ulHeadTherm, params.ulEnvTherm));
        m.Next(300);
        break;
      case 300: {
        const uint32_t start = g_cMsTimeBase.GetTickMs();
        // The voltage is narrowed to 16 bits for this call, so the calculated energy value has to
        // fit in them.
        m.SetResult(SeqMoveHProllWithThv(kHProllPos4, static_cast<uint16_t>(params.ulHeadVoltage), mask));
        ColorField(params.ulPlane, kFieldHeadDownMs, g_cMsTimeBase.ElapsedMs(start, g_cMsTimeBase.GetTickMs()));
        m.Next(400);
        break;
      }
      case 400:
        m.SetResult(g_cRibbonDrive.StartWind(params.ulPrintDriveMode));
        m.Next(500);
        break;
      case 500:
        // Loaded before MoveBy so that the countdown covers the whole move; loading it later would
        // shift the mark and the sensor window.
        g_StpFeed.SetCountdown(kWindowStart);
        g_FeedPosition.SetParam(CFeedPosition::kParamFreeRun, 0);
        g_FeedPosition.SetParam(CFeedPosition::kParamCountMode, 1);
        g_FeedPosition.SetParam(CFeedPosition::kParamSpeedProfile, params.ulFeedProfile);
        m.SetResult(g_FeedPosition.MoveBy(params.lPrintDistance));
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

// Follows the controller through its start, main and end phases by polling, then hands over to
// SeqEndPlane. A phase counts as over once the state differs from it, whatever the new state is,
// so a controller that skips or leaves a phase early cannot hang the loop.
int32_t SeqRunPlaneLines(const SPrintPageRecord& page, const SPlanePrintParams& params, uint32_t* ribbon_used,
                         uint32_t mask) {
  const uint32_t plane = params.ulPlane;
  const uint32_t window = CalcSensorWindowSteps(plane, kSensorWindowMargin);
  uint32_t phase_us = 0;
  uint32_t end_us = 0;
  uint32_t ribbon_before = 0;
  // Step 100 repeats while the start phase lasts; this keeps its timer from restarting on every
  // pass.
  bool first_pass = true;
  bool finishing_started = false;
  *ribbon_used = 0;
  // Polls the ribbon drive while the controller stays in a phase; false on
  // a failed poll.
  auto poll = [](uint32_t step_mask) {
    uint32_t done = 0;
    return g_cRibbonDrive.Poll(step_mask, &done) == 0;
  };
  return RunSteps(100, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        if (first_pass) {
          first_pass = false;
          phase_us = g_cUsTimeBase.GetTickUs();
        }
        if (!poll(1)) m.SetResult(-1);
        if (JobState() != kPhaseStart) {
          ColorField(plane, kFieldStartPhaseMs, MsSinceUs(phase_us));
          phase_us = g_cUsTimeBase.GetTickUs();
          // The ribbon use is counted from the end of the start phase, so ribbon drawn before the
          // main phase is not included.
          ribbon_before = RibbonCount();
          uint32_t millivolts = 0;
          g_cThvCnt.GetVoltage(&millivolts);
          ColorField(plane, kFieldMeasuredVoltage, millivolts);
          m.Next(200);
        }
        break;
      case 200: {
        if (!poll(3)) m.SetResult(-1);
        // Paper must be seen for `window` steps after the countdown's start; beyond that the tail
        // may leave the sensor.
        if (SeqCheckSensorInWindow(&g_AdPrintPosi, 1, kWindowStart, window, kErrorPaperLostInPlane) != 0) {
          m.SetResult(-1);
        }
        // Called on every pass of the main phase; `finishing_started` carries over between the
        // calls.
        StartFinishingDuringPlane(page, plane, PaperWidth(), &finishing_started);
        if (JobState() != kPhaseMain) {
          *ribbon_used = RibbonCount() - ribbon_before;
          ColorField(plane, kFieldMainPhaseMs, MsSinceUs(phase_us));
          m.Next(300);
        }
        break;
      }
      case 300: {
        uint32_t overshoot = 0;
        // The state is tested again because a drive that found no mark also gives 0. A failed
        // calculation only leaves the target as it was and does not fail the plane.
        if (CalcRibbonOvershoot(plane, &overshoot) == 0 && g_cRibbonDrive.GetState() == kRibbonTravelling) {
          g_cRibbonDrive.AdvanceBy(overshoot);
        }
        phase_us = g_cUsTimeBase.GetTickUs();
        // Kept apart from phase_us: the end phase is logged by itself in step 400, while this
        // start also covers the head lift and the winding in SeqEndPlane.
        end_us = phase_us;
        m.Next(400);
        break;
      }
      case 400:
        if (!poll(3)) m.SetResult(-1);
        // A print move shorter than the plane ends with the feed.
        if (JobState() != kPhaseEnd || FeedStopped()) {
          g_pCurLinePrint->Stop();
          ColorField(plane, kFieldEndPhaseMs, MsSinceUs(phase_us));
          g_cRibbonDrive.Stop(1, 0);
          m.Next(500);
        }
        break;
      case 500:
        m.SetResult(SeqEndPlane(page, params, mask));
        ColorField(plane, kFieldPlaneEndMs, MsSinceUs(end_us));
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

// Lifts the head, winds the ribbon, lets the finishing parts come home where needed, and ends once
// the feed stands. The head must be up before the ribbon winds to its next panel.
int32_t SeqEndPlane(const SPrintPageRecord& page, const SPlanePrintParams& params, uint32_t mask) {
  const uint32_t plane = params.ulPlane;
  // Uses the start offset of plane 0 whichever plane is ending. With an offset of 900 each plane
  // waits; with 400 only cyan and overcoat do. The flag matters just on models with a slitter, as
  // others skip step 250.
  const bool wait = CalcPlaneStartOffset(0) >= kWaitOffset || plane == kCyan || plane == kOvercoat;
  return RunSteps(100, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100: {
        uint32_t ms = 0;
        // After the last pass of a plain sheet the head goes to position 2; between planes, and
        // throughout a panorama, it goes to 3.
        const int32_t position = plane == kOvercoat && !IsPanoramaSheet(page) ? 2 : 3;
        m.SetResult(LiftHead(position, &ms));
        ColorField(plane, kFieldHeadLiftMs, ms);
        m.Next(200);
        break;
      }
      case 200:
        m.SetResult(SeqWindToNextPanel(params, mask));
        m.Next(kHasSlitter ? 250 : 300);
        break;
      case 250:
        if (!wait) {
          m.Next(300);
          break;
        }
        {
          const int32_t moves = CheckFinishingMoves();
          if (moves < 0) m.SetResult(-1);
          // Repeats until no finishing move is left; a negative count is an error, not a number of
          // moves.
          m.Next(moves == 0 ? 260 : 250);
        }
        break;
      case 260:
        m.SetResult(SeqHomeFinishingAfterPlane(plane, mask));
        m.Next(300);
        break;
      case 300:
        KeepFeedHold();
        // The print move may outlast the winding, and the next move must not start before it has
        // stopped.
        m.Next(FeedStopped() ? kSeqStepEnd : 300);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

// Feeds the paper forward to the next plane's start, guides the ribbon on the way and updates the
// tag once. It overshoots by `back` steps and takes them back at the end, so that the sensor
// checks see paper even when the start lies close to the sensor.
int32_t SeqReturnPaper(const SPlanePrintParams& params, uint32_t tag_kind, uint32_t mask) {
  const uint32_t plane = params.ulPlane;
  const uint32_t next = PlaneConstants(plane).ulNext;
  const uint32_t start_us = g_cUsTimeBase.GetTickUs();
  uint32_t back = 0;
  uint32_t guide = 0;  // 1 while guiding, 2 after
  bool tag_updated = false;
  const auto at_end = [&] {
    g_cRibbonDrive.Stop(1, 0);
    FinishingParts().pfnDriveSecondFeed(false);
    // The time is logged under the plane about to print, so the return after yellow appears in the
    // magenta record.
    ColorField(next < 4 ? next : 0, kFieldReturnMs, MsSinceUs(start_us));
  };
  return RunSteps(100, kSeqStepEnd, mask, at_end, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        SetPrintStatus(params.ulReturnStatus);
        m.Next(200);
        break;
      case 200: {
        // With a slitter the overshoot comes from the next plane's start offset, otherwise from
        // the plane just printed.
        back = CalcPlaneBackSteps(kHasSlitter ? next : plane);
        const uint32_t profile = IsPanoramaContinuing() ? kProfileReturnPanorama : kProfileReturn;
        g_FeedPosition.SetParam(CFeedPosition::kParamFreeRun, 0);
        FinishingParts().pfnDriveSecondFeed(true);
        g_FeedPosition.SetParam(CFeedPosition::kParamCountMode, 0);
        g_FeedPosition.SetParam(CFeedPosition::kParamSpeedProfile, profile);
        m.SetResult(g_FeedPosition.MoveBy(params.lReturnDistance + static_cast<int32_t>(back)));
        m.Next(300);
        break;
      }
      case 300: {
        uint32_t position = 0;
        g_FeedPosition.GetPosition(&position);
        if (guide == 0 && position >= kFeedLineGuideStart) {
          guide = 1;
          g_cRibbonDrive.Start(kGuideMode, kRibbonRewind);
        }
        // Not an else: if one slow pass finds the position beyond both marks, the guide is started
        // and stopped in the same pass and the tag update still follows.
        if (guide == 1 && position >= kFeedLinePrintSensor) {
          guide = 2;
          g_cRibbonDrive.Stop(1, 0);
        }
        if (guide == 2 && !tag_updated) {
          tag_updated = true;
          UpdateRibbonTag(tag_kind);
        }
        m.Next(400);
        break;
      }
      case 400:
        if (FeedStopped()) {
          // Covers a feed that stops before the second mark with the guide still running.
          g_cRibbonDrive.Stop(1, 0);
          FinishingParts().pfnDriveSecondFeed(false);
          m.Next(kHasSlitter ? 500 : 600);
        } else {
          m.Next(300);
        }
        break;
      case 500:
        m.SetResult(CheckPrintPositionSensor(kErrorNoPaperAfterReturn));
        m.Next(510);
        break;
      case 510:
        m.SetResult(CheckFinishingSensorsOnReturn());
        m.Next(600);
        break;
      case 600:
        // Undoes the overshoot from step 200; skipped when there was none.
        if (back > 0) m.SetResult(SeqFeedSteps(-static_cast<int32_t>(back), 0, kProfileFeed, mask));
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

// Adds the front, length and margin words in lines and removes the base and the given margin. With
// 40, 1900 and 20, and a margin of 118, that is 1960 - 874 - 118 = 968 lines. Small sizes can go
// below zero; they are cut to 0 before the unsigned conversion, which would otherwise yield a huge
// window.
uint32_t CalcSensorWindowSteps(uint32_t plane, uint32_t margin) {
  const bool overcoat = plane == kOvercoat;
  const int32_t front = static_cast<int32_t>(SizeWord(kSizeWordFrontDummy + (plane < 4 ? plane : 0)));
  const int32_t length = static_cast<int32_t>(SizeWord(overcoat ? kSizeWordLength2 : kSizeWordLength));
  const int32_t margin_word = static_cast<int32_t>(SizeWord(kSizeWordMargin + (overcoat ? 2 : 1)));
  const int32_t lines = front + length + margin_word - kOffsetBase - static_cast<int32_t>(margin);
  return LinesToSteps(static_cast<uint32_t>(std::max(0, lines)));
}

int32_t SeqSkipUsedPanel(const SPrintPageRecord& page, uint32_t mask) {
  if (page.m_pSize == nullptr || PanelHasRoom(*page.m_pSize) == 1) return 0;
  // The sheet's own print is counted: the half-used set's rest, that print.
  const uint32_t after = g_cRftagMng.getRemaining();
  return RunSteps(200, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 200:
        // Given up, the panel is booked before the ribbon leaves it: a stop
        // on the way leaves nothing unbooked.
        NoteRibbonSet({ERibbonSet::kInUse, after});
        // Cleared before step 300, where GetPrePrintMode reads it: with no used lines the mode can
        // only be 0 or 1, so the wind is chosen for a fresh panel.
        SettingByNumber(kSettingPrePrintedLines)->Set(0);
        BookSkippedPanel();
        m.SetResult(SeqRibbonWindToPanel(mask));
        if (m.Result() == 0) NoteRibbonSet({ERibbonSet::kAhead, CountAfterNextSet(after)});
        m.Next(300);
        break;
      case 300:
        m.SetResult(SeqRibbonWind(GetPrePrintMode(), mask));
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

// With 5 prints left, a fresh set leaves 4 and a half-used one leaves 5, its first print having
// been counted already. The count stays at 0 instead of wrapping.
uint32_t CountAfterSheetSet() {
  const uint32_t count = g_cRftagMng.getRemaining();
  if (SettingValue(kSettingPrePrintedLines) != 0) return count;
  return count > 0 ? count - 1 : 0;
}

// Must run before the page is taken, as ActionPrint does, so that a held page stays in the queue.
// The ready state is checked before the head page record is read.
bool HoldPageForNewRibbon() {
  if (g_pCurPrintDataMng->GetHeadPageState() != kHeadPageReady) return false;
  const SPrintPageRecord& page = HeadPageRecord();
  if (page.m_pSize == nullptr || PanelHasRoom(*page.m_pSize) == 1 || RibbonHoldsPanels(1)) return false;
  SettingByNumber(kSettingPrePrintedLines)->Set(0);
  BookSkippedPanel();
  // Also when the count was at 0 already: the page end that kept the panel
  // cleared the end raised as the count got there.
  g_cErrorStatus.Raise(kErrorRibbonCountEnd, 0, 0);
  return true;
}

// An unused panel always has room. Otherwise 12 lines are kept between the prints: a length of
// 1200 after 1200 used lines needs 2412, so a bank of 2400 is refused. GetPrePrintMode makes the
// same comparison with kSharedPanelGap, and the two must agree.
uint32_t PanelHasRoom(const SPrintSizeRecord& size) {
  const uint32_t used = static_cast<uint32_t>(SettingValue(kSettingPrePrintedLines));
  if (used != 0 && size.aulWords[kSizeWordLength] + used + 12 > size.aulWords[kSizeWordMaxBankLength]) return 0;
  return 1;
}

// Does nothing while the feed moves or is already held, so polling loops may call it on every
// pass.
void KeepFeedHold() {
  uint32_t hold = 0;
  g_StpFeed.GetHold(&hold);
  if (FeedStopped() && hold == 0) g_StpFeed.SetHold(1);
}
