/*
 * Turns the host's slitter commands into blade moves and takes a sheet through the slitter segment
 * by segment, with a cross cut after each feed. ApplySlitterCommand compares a page's commands
 * with the previous ones and notes the narrowest first slit. SeqSlitPage walks the cut positions
 * and hands the lengths to SeqSlitSegment, which feeds through SeqFeedWithSlitterSensors, cuts,
 * and carries the piece out. Blade state lives in g_cSlitterL and g_cSlitterR. g_ucSlittingDone
 * carries over to the job's end: SeqFinishSlitting moves nothing unless a fed segment has set it.
 */
#include "firmware/model5360/slitting_print.h"

#include <cstring>

#include "firmware/core/cond_monitor.h"
#include "firmware/core/error_status.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/print_log.h"
#include "firmware/core/print_page_record.h"
#include "firmware/core/print_size_table.h"
#include "firmware/core/printer_services.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/driver/feed_position.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/cutter.h"
#include "firmware/mechanism/feed_seq.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/page_queue.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/model5360/print_options.h"
#include "firmware/model5360/slit_waste.h"
#include "firmware/model5360/slitter.h"
#include "firmware/sequence/finishing.h"
#include "firmware/sequence/paper_feed.h"
#include "firmware/sequence/print_sequences.h"
#include "platform/kernel/crt.h"

namespace {

constexpr uint32_t kStatusSlittingBladesOut = 0x70;

constexpr uint32_t kProfileLead = 9;
constexpr uint32_t kProfileSlitBladesOut = 11;
constexpr uint32_t kProfileSlitPanorama = 21;
// The slitter stepper's countdown is loaded with this value, so the steps taken are this value
// minus the countdown. A limit above 65536 steps would never be reached.
constexpr uint32_t kWindowStart = 0x10000;
constexpr uint32_t kSlitterInWindowLines = 332;
constexpr uint32_t kSlitterOutWindowLines = 989;
constexpr uint32_t kSlitterExitSettleMs = 500;
constexpr uint32_t kBladeSettleMs = 20;

constexpr uint32_t kErrorNoPaperAtSlitterIn = 0x5B00;
constexpr uint32_t kErrorSlitterInUncovered = 0x5B01;
constexpr uint32_t kErrorSlitterOutUncovered = 0x5B20;
constexpr uint32_t kErrorPaperLeftAtSlitterIn = 0x5B40;
constexpr uint32_t kErrorPaperAtSlitterExit = 0x5B60;
constexpr uint32_t kErrorPanoramaAtSlitterExit = 0x5B80;
constexpr uint32_t kErrorLeftSlitter = 0x5F80;
constexpr uint32_t kErrorRightSlitter = 0x5FA0;
constexpr uint32_t kErrorBothSlitters = 0x5FC0;

bool SeesPaper(CAdSensor& sensor) {
  // A failed read counts as no paper, just like a level other than 1.
  uint32_t level = 0;
  return sensor.GetLevel(&level) == 0 && level == 1;
}

void AddCounter(uint32_t number, uint32_t value) { CounterByNumber(number)->Add(value); }

// The waste of one cut: the command's bytes when the header asks for them.
void SetWasteCut(const SlitterCommandFromHost& command, const SPrintPageRecord& page) {
  // Only the high byte decides: 0x0100 takes the command's two bytes, while 0x00FF still gives the
  // fixed cut of 1 and 0.
  if ((PageHeader(page).usSlitWasteCut >> 8) != 0) {
    g_cSlitWaste.SetCut(command.ucByte1, command.ucByte2);
  } else {
    g_cSlitWaste.SetCut(1, 0);
  }
}

uint32_t PaperWidthOf(const SPrintPageRecord& page) {
  // A page without a size record gives width 0.
  return page.m_pSize != nullptr ? page.m_pSize->aulWords[kSizeWordWidth] : 0;
}

SPackedSlitterCommand HeaderCommand(const SPrintPageRecord& page, uint32_t image) {
  SPackedSlitterCommand packed = {};
  // The image has to be a valid index into aucSlitterCommands; the callers here pass 0 to 2.
  std::memcpy(packed.aucBytes, PageHeader(page).aucSlitterCommands[image], sizeof packed.aucBytes);
  return packed;
}

// 0 the sensor is clear past the window, 1 it still sees paper there, 2
// the window has not run out.
uint32_t CheckSensorInStepWindow(CAdSensor& sensor, uint32_t limit) {
  uint32_t countdown = 0;
  g_StpSlitter.GetCountdown(&countdown);
  // The limit is in steps. With the countdown at 65036, 500 steps are done: a limit of 600 gives
  // 2, a limit of 500 lets the sensor decide.
  if (kWindowStart - countdown < limit) return 2;
  return SeesPaper(sensor) ? 1 : 0;
}

void CountSegment(uint32_t length) {
  CSlitter* blades[] = {&g_cSlitterL, &g_cSlitterR};
  const uint32_t slit_counters[] = {kCounterLeftSlit, kCounterRightSlit};
  const uint32_t move_counters[] = {kCounterLeftMove, kCounterRightMove};
  for (uint32_t i = 0; i < 2; ++i) {
    // Slit length counts only for a blade standing at its slit. Travel counts for both blades
    // whatever their state, and is cleared at once so that the next segment does not add it again.
    if (blades[i]->GetState() == kSlitterAtSlit) AddCounter(slit_counters[i], length);
    AddCounter(move_counters[i], blades[i]->GetTravel());
    blades[i]->ClearTravel();
  }
  g_cSlitWaste.SetCutLength(static_cast<uint16_t>(length));
  g_cSlitWaste.AddCut();
}

// The blades home with their guards off, in 5-inch mode from their slit
// position; 0 or -1.
int32_t SeqBladesHomeUnguarded(bool mark_at_slit, uint32_t mask) {
  SetSlitterGuards(0);
  if (mark_at_slit) {
    g_cSlitterL.SetState(kSlitterAtSlit);
    g_cSlitterR.SetState(kSlitterAtSlit);
  }
  const int32_t result = SeqMoveSlitters(0, 0, 0, 0, mask);
  // The guards come back on before the result is looked at, so a failed move does not leave them
  // off. The blade states are read after the move, so its errors are raised here and the caller
  // needs only 0 or -1.
  SetSlitterGuards(1);
  RaiseSlitterErrors();
  return result == 0 ? 0 : -1;
}

}  // namespace

FW_RAM SlitterCommandFromHost g_sLastSlitCommands[3];
// Set to 1 when at least one of the three commands differs from the page before, else 0.
FW_RAM uint8_t g_ucSlitCommandChanged;
FW_RAM uint8_t g_ucSlittingDone;

SlitterCommandFromHost UnpackSlitterCommand(const SPackedSlitterCommand& packed) {
  const uint8_t* b = packed.aucBytes;
  SlitterCommandFromHost command = {};
  // The positions are stored low byte first: 0x34, 0x12 gives 0x1234.
  command.usPositionA = static_cast<uint16_t>(b[0] | b[1] << 8);
  command.usPositionB = static_cast<uint16_t>(b[2] | b[3] << 8);
  // A byte of 0x12 gives hint 2 and flag 1; bits 2, 3 and 5 to 7 are dropped.
  command.usBladeHint = b[4] & 3;
  command.usFlag = b[4] >> 4 & 1;
  command.ucByte1 = b[5];
  command.ucByte2 = b[6];
  return command;
}

SPackedSlitterCommand PackComboSlitter(const SComboSlitter& slitter) {
  // Low byte first, to match UnpackSlitterCommand. ucByteC is copied whole, so it must already
  // hold the hint in bits 0-1 and the flag in bit 4.
  return SPackedSlitterCommand{{static_cast<uint8_t>(slitter.usWord10), static_cast<uint8_t>(slitter.usWord10 >> 8),
                                static_cast<uint8_t>(slitter.usWord12), static_cast<uint8_t>(slitter.usWord12 >> 8),
                                slitter.ucByteC, slitter.ucByteD, slitter.ucByteE, 0}};
}

void ApplySlitterCommand(const SPrintPageRecord& page) {
  // Commands that the page does not fill stay zero, so a single-image page that follows a combined
  // one also counts as a change if the old second or third command was not zero.
  SlitterCommandFromHost commands[3] = {};
  if (PageHeader(page).ucImages > 1) {
    for (uint32_t i = 0; i < 3; ++i) {
      commands[i] = UnpackSlitterCommand(IsComboQueueCurrent() ? PackComboSlitter(page.m_sCombo.asSlitter[i])
                                                               : HeaderCommand(page, i));
    }
  } else {
    commands[0] = page.m_sSlitter;
  }
  const int32_t width = static_cast<int32_t>(PaperWidthOf(page));
  uint16_t first[3] = {};
  for (uint32_t i = 0; i < 3; ++i) first[i] = static_cast<uint16_t>(GetFirstSlitPosition(width, commands[i]));
  g_usMinLeftSlitPos = MinSlitWidth(first[0], first[1], first[2]);
  g_ucSlitCommandChanged = 0;
  for (uint32_t i = 0; i < 3; ++i) {
    // Compare before storing, or the new command would be checked against itself.
    if (commands[i] != g_sLastSlitCommands[i]) g_ucSlitCommandChanged = 1;
    g_sLastSlitCommands[i] = commands[i];
  }
}

void PrepareSlitWasteCut(SlitterCommandFromHost* command, const SPrintPageRecord& page) {
  if (PageHeader(page).ucImages < 2) {
    *command = page.m_sSlitter;
  } else {
    *command = UnpackSlitterCommand(IsComboQueueCurrent() ? PackComboSlitter(page.m_sCombo.asSlitter[0])
                                                          : HeaderCommand(page, 0));
  }
  // Only the first image's command is set here; SeqSlitPage sets the waste cut again when it
  // reaches the later images.
  SetWasteCut(*command, page);
}

// Loops over steps 300 to 500, one segment per round. The commands are for the first, second and
// third image, and the blades are expected to be set for command_a on entry, since only later
// changes start them here.
int32_t SeqSlitPage(uint32_t images, const SPackedSlitterCommand& command_a, const SPackedSlitterCommand& command_b,
                    const SPackedSlitterCommand& command_c, uint32_t paper_width, uint32_t mask,
                    const SPrintPageRecord& page) {
  const uint32_t start_ms = g_cMsTimeBase.GetTickMs();
  uint32_t i = 0, count = 0, length = 0;
  const auto at_end = [&] {
    LogControlU16(kLogSlittingMs, g_cMsTimeBase.ElapsedMs(start_ms, g_cMsTimeBase.GetTickMs()));
    g_StpFeed.SetHold(0);
  };
  const int32_t result = RunSteps(100, kSeqStepEnd, mask, at_end, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        SetPrintStatus(SlittersAtHome() ? kStatusSlitting : kStatusSlittingBladesOut);
        m.Next(200);
        break;
      case 200:
        i = 0;
        count = CutCount();
        m.Next(300);
        break;
      case 300:
        i += 1;
        // A position for which CutSegmentLength finds no segment ends the page early.
        m.Next(CutSegmentLength(i, count, &length) ? 350 : kSeqStepEnd);
        break;
      case 350:
        // The next image's slits: the blades move only when they change.
        if (images >= 2 && i % 2 == 1 && i >= 3) {
          // Segment 3 goes from command_a to command_b and segment 5 from command_b to command_c;
          // the even segments keep the blades where they are.
          const SPackedSlitterCommand& old_command = i == 3 ? command_a : command_b;
          const SPackedSlitterCommand& new_command = i == 3 ? command_b : command_c;
          const SlitterCommandFromHost command = UnpackSlitterCommand(new_command);
          SetWasteCut(command, page);
          // Only the first five bytes, the positions with hint and flag, place the blades. A
          // difference in byte 1 or byte 2 changes just the waste cut, which is set above.
          if (std::memcmp(old_command.aucBytes, new_command.aucBytes, 5) != 0) {
            int32_t result = SeqResetSlitters(mask);
            if (result == 0) result = SeqWaitMs(kBladeSettleMs, mask);
            // This only starts the blades; SeqSlitSegment waits for them in its step 160, so the
            // paper's lead can be fed meanwhile.
            if (result == 0) StartSlittersForCommand(static_cast<int32_t>(paper_width), command);
            m.SetResult(result);
          }
        }
        m.Next(400);
        break;
      case 400: {
        const int32_t result = SeqSlitSegment(page, length, mask | kSeqAbortSlitter);
        if (result == 0) {
          // The left blade alone decides whether the job's end has to park the blades.
          if (g_cSlitterL.GetState() != kSlitterHome) g_ucSlittingDone = 1;
          // Segments under 6 mm are left out of the slit and waste counts, but NoteKnockLength
          // still gets their length.
          if (length >= MmToLines(6.0)) CountSegment(length);
          NoteKnockLength(length);
        }
        m.SetResult(result);
        m.Next(500);
        break;
      }
      // The number of cut positions is one more than the segments between them: a count of 4 runs
      // segments 1, 2 and 3.
      case 500: m.Next(i + 1 >= count ? kSeqStepEnd : 300); break;
      default: m.UnknownStep(); break;
    }
  });
  // The waste cut is reset after a failure too, so it does not reach the next page.
  g_cSlitWaste.ResetCut();
  return result;
}

int32_t SeqSlitSegment(const SPrintPageRecord& page, uint32_t length, uint32_t mask) {
  const uint32_t short_segment = MmToLines(6.0);
  // Taken once before the steps, so the path and the speed profile rest on the same answer even if
  // a blade changes state meanwhile.
  const bool home = SlittersAtHome();
  const bool in_range = IsInSlitLineRange(length);
  bool second_started = false;
  const auto at_end = [&] {
    g_StpFeed.SetHold(0);
    StopSecondFeedStepper();
  };
  return RunSteps(100, kSeqStepEnd, mask, at_end, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        m.SetResult(SeqMoveHProll(2, mask));
        // With both blades home there is nothing to wait for, so the lead feed, the pinch move and
        // the blade check are skipped.
        m.Next(home ? 200 : 110);
        break;
      case 110:
        // Blades out: the paper's lead fed into them first.
        if (length > MmToLines(40.0)) {
          StartSecondFeedStepper();
          int32_t result =
              SeqFeedLines(static_cast<int32_t>(MmToLines(45.0)), 0, kProfileLead, mask | kSeqAbortPaperEnd);
          StopSecondFeedStepper();
          // After 45 mm of feed the paper must cover the entry sensor; if it does not, stop before
          // the longer feed.
          if (result == 0 && !SeesPaper(g_AdSlitterIn)) {
            g_cErrorStatus.Raise(kErrorNoPaperAtSlitterIn, 0, 0);
            result = -1;
          }
          m.SetResult(result);
        }
        m.Next(150);
        break;
      case 150:
        if (length > short_segment) m.SetResult(SeqMoveSlitPinch(2, mask));
        m.Next(160);
        break;
      case 160: {
        const int32_t slitters = CheckSlitters();
        if (slitters < 0) m.SetResult(-1);
        // Stays in this step while the blades are still moving, so the main feed does not start
        // before both are done.
        m.Next(slitters == 0 ? 200 : 160);
        break;
      }
      case 200: {
        const uint32_t extra = PrepareExtraFeed(in_range ? 1 : 0);
        const uint32_t profile = !home                   ? kProfileSlitBladesOut
                                 : IsPanoramaSheet(page) ? kProfileSlitPanorama
                                                         : kProfileLead;
        second_started = length > short_segment;
        if (second_started) StartSecondFeedStepper();
        // The target is a position counted from the cutter line, not a distance, so the lead fed
        // in step 110 is part of it.
        m.SetResult(SeqFeedWithSlitterSensors(kFeedLineCutter, length + extra, 0, profile, mask | kSeqAbortPaperEnd));
        if (second_started) StopSecondFeedStepper();
        m.Next(300);
        break;
      }
      case 300:
        // The extra lines fed in step 200 have to be taken back before the cut, or the piece would
        // come out too long.
        if (RetractExtraFeed() != 0) m.SetResult(-1);
        m.Next(350);
        break;
      case 350:
        if (length > short_segment) m.SetResult(SeqMoveSlitPinch(2, mask));
        m.Next(400);
        break;
      case 400: {
        const int32_t result = SeqCutAtCutLine(mask);
        m.SetResult(result);
        // A piece of 6 mm or less is not carried out: no pinch, second stepper or sensor window is
        // used for it.
        if (result != 0 || length <= short_segment) {
          m.Next(500);
          break;
        }
        // The cut piece carried out through the slitter.
        if (in_range) SetSecondStepperFastRamp();
        ArmPauseControl(in_range ? 1 : 0, GetSecondStepperRampCount(), kWindowStart, 0, length);
        StartPauseControl();
        ArmRaiseRollers(in_range ? 1 : 0, kWindowStart, 0);
        // The countdown is loaded before the second stepper starts, so the pause control, the
        // roller lift and both sensor windows count from the same point.
        g_StpSlitter.SetCountdown(kWindowStart);
        StartSecondFeedStepper();
        m.Next(410);
        break;
      }
      case 410:
      case 420: {
        PollPauseControl();
        PollRaiseRollers();
        const bool entry = m.Step() == 410;
        // Both limits run from the same start, since the countdown is not reloaded between entry
        // and exit. The line counts and the margin of 10 or 15 mm are turned into steps.
        const uint32_t limit = entry ? LinesToSteps(kSlitterInWindowLines + MmToLines(10.0))
                                     : LinesToSteps(kSlitterOutWindowLines + MmToLines(15.0));
        const uint32_t state = CheckSensorInStepWindow(entry ? g_AdSlitterIn : g_AdSlitterOut, limit);
        if (state == 0) {
          m.Next(entry ? 420 : 500);
        } else if (state == 1 && entry) {
          g_cErrorStatus.Raise(kErrorPaperLeftAtSlitterIn, 0, 0);
          m.SetResult(-1);
        } else if (state == 1) {
          // Paper still at the exit is not an error here: CheckPaperAtSlitterExit(0) only records
          // it. In 5-inch mode that call returns at once, so with the left blade out just the wait
          // is left.
          if (!IsFiveInchMode() || g_cSlitterL.GetState() != kSlitterHome) {
            if (g_ucPanoramaPage == 0) m.SetResult(SeqWaitMs(kSlitterExitSettleMs, mask));
            CheckPaperAtSlitterExit(0);
          }
          m.Next(500);
        }
        break;
      }
      case 500:
        StopPauseControl();
        // A 3 from FinishRaiseRollers fails the segment; otherwise the pinch goes up again, ready
        // for the next one.
        if (FinishRaiseRollers() == 3) {
          m.SetResult(-1);
        } else {
          m.SetResult(SeqMoveSlitPinch(1, mask));
        }
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

int32_t SeqFeedWithSlitterSensors(uint32_t base, uint32_t offset, uint32_t count_mode, uint32_t profile,
                                  uint32_t mask) {
  uint32_t position = 0;
  g_FeedPosition.GetPosition(&position);
  // Already at the target: no feed is started and the sensors are not checked.
  if (position == base + offset) return 0;
  bool entry_seen = false;
  return RunSteps(100, kSeqStepExit, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        g_FeedPosition.SetParam(CFeedPosition::kParamFreeRun, 0);
        g_FeedPosition.SetParam(CFeedPosition::kParamCountMode, count_mode);
        g_FeedPosition.SetParam(CFeedPosition::kParamSpeedProfile, profile);
        m.SetResult(g_FeedPosition.MoveTo(base, offset));
        m.Next(110);
        break;
      case 110: {
        g_FeedPosition.GetPosition(&position);
        // The entry sensor is checked once, 10 mm past its line. The exit sensor is checked on
        // each later pass until the feed stops, so a feed too short to reach these lines ends
        // unchecked.
        if (!entry_seen && position >= kFeedLineSlitterIn + MmToLines(10.0)) {
          if (!SeesPaper(g_AdSlitterIn)) {
            g_cErrorStatus.Raise(kErrorSlitterInUncovered, 0, 0);
            m.SetResult(-1);
          }
          entry_seen = true;
        } else if (entry_seen && position >= kFeedLineSlitterOut + MmToLines(10.0) && !SeesPaper(g_AdSlitterOut)) {
          g_cErrorStatus.Raise(kErrorSlitterOutUncovered, 0, 0);
          m.SetResult(-1);
        }
        uint32_t state = 0;
        g_StpFeed.GetState(&state);
        if (state == 0) m.Finish();
        break;
      }
      case kSeqStepExit:
        g_StpFeed.DecelAndHold();
        m.Finish();
        break;
      default: m.UnknownStep(); break;
    }
  });
}

int32_t SeqResetSlitters(uint32_t mask) { return SeqBladesHomeUnguarded(IsFiveInchMode() != 0, mask); }

void SetSlitterGuards(uint32_t on) {
  g_cSlitterL.SetGuard(on);
  g_cSlitterR.SetGuard(on);
}

void RaiseSlitterErrors() {
  const bool left = g_cSlitterL.GetState() == kSlitterError;
  const bool right = g_cSlitterR.GetState() == kSlitterError;
  // The double failure has its own code and must be tested first, or it would be reported as the
  // left blade alone.
  if (left && right) {
    g_cErrorStatus.Raise(kErrorBothSlitters, 0, 0);
  } else if (left) {
    g_cErrorStatus.Raise(kErrorLeftSlitter, 0, 0);
  } else if (right) {
    g_cErrorStatus.Raise(kErrorRightSlitter, 0, 0);
  }
}

bool SlittersAtHome() { return g_cSlitterL.GetState() == kSlitterHome && g_cSlitterR.GetState() == kSlitterHome; }

bool IsInSlitLineRange(uint32_t lines) {
  const int32_t value = static_cast<int32_t>(lines);
  // Both ends are included, and a from setting above the to setting matches no length.
  return value >= SettingValue(kSettingSlitFrom) && value <= SettingValue(kSettingSlitTo);
}

uint16_t MinSlitWidth(uint16_t a, uint16_t b, uint16_t c) {
  uint16_t smallest = 0;
  for (uint16_t value : {a, b, c}) {
    // Zero means no slit and is skipped: 0, 800, 500 gives 500, and three zeros give 0.
    if (value != 0 && (smallest == 0 || value < smallest)) smallest = value;
  }
  return smallest;
}

int32_t SeqFinishSlitting(uint32_t mask) {
  if (g_ucSlittingDone == 0) return 0;
  // Cleared before the moves, so a second call after a failure returns 0 without trying again.
  g_ucSlittingDone = 0;
  if (IsFiveInchMode() && SeqBladesHomeUnguarded(true, mask) != 0) return -1;
  if (SeqMoveRightSlitterToMax(mask) != 0) return -1;
  // The sweep's travel is booked here because CountSegment runs only for fed segments.
  AddCounter(kCounterRightMove, g_cSlitterR.GetTravel());
  g_cSlitterR.ClearTravel();
  SetSlitterGuards(0);
  const int32_t result = SeqSlittersToHome(mask);
  SetSlitterGuards(1);
  RaiseSlitterErrors();
  return result == 0 ? 0 : -1;
}

void CheckPaperAtSlitterExit(uint32_t raise) {
  // In 5-inch mode the recorded condition is left as it was.
  if (IsFiveInchMode()) return;
  if (!SeesPaper(g_AdSlitterOut)) {
    g_cCondMonitor.ClearPaperAtSlitterExit();
    return;
  }
  g_cCondMonitor.SetPaperAtSlitterExit();
  if (raise == 1) {
    // The panorama code needs both a panorama page and its setting switched on; otherwise the
    // general exit error is raised.
    const bool panorama = g_ucPanoramaPage != 0 && SettingValue(kSettingPanoramaError) != 0;
    g_cErrorStatus.Raise(panorama ? kErrorPanoramaAtSlitterExit : kErrorPaperAtSlitterExit, 0, 0);
  }
}
