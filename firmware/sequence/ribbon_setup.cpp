/*
 * Carries out the ribbon set-up with polled step machines on top of the ribbon drive, the supply
 * encoder and the colour sensor. The take-up check needs nothing from the others. The panel search
 * belongs before the roll calibration: it sets the colour thresholds and leaves the roll model's
 * panel index on the overcoat, and the calibration then begins with a search for the yellow mark.
 * The calibration turns the counts between marks into a new estimate of the roll. Encoder, drive,
 * roll model and diagnosis record are shared globals, so two of these sequences must not drive the
 * ribbon at the same time.
 */
#include "firmware/sequence/ribbon_setup.h"

#include "firmware/base/model.h"
#include "firmware/core/auto_diag_res.h"
#include "firmware/core/error_status.h"
#include "firmware/core/printer_services.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/color_sensor.h"
#include "firmware/driver/fan.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/encoder_counter.h"
#include "firmware/mechanism/ribbon_drive.h"
#include "firmware/mechanism/ribbon_seq.h"
#include "firmware/mechanism/roll_model.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequence/ribbon_booking.h"
#include "firmware/sequence/sequence_actions.h"
#include "platform/kernel/crt.h"

// CalibrateRoll writes both: the first from the run over the marks, the second from the rewind
// after it. Each is an amount per second times 100, so 150 stands for 1.5.
FW_RAM uint16_t g_ausRibbonSpeedFigures[2];

namespace {

// Drive modes.
constexpr uint32_t kModeTension = 1;
constexpr uint32_t kModeCalibration = 3;
constexpr uint32_t kModeSlack = 4;
constexpr uint32_t kModeWindToYellow = 37;
constexpr uint32_t kModeSearchYellow = 65;
constexpr uint32_t kModeSearchMagenta = 66;
constexpr uint32_t kModeSearchCyan = 67;
constexpr uint32_t kModeRollBack = 81;
constexpr uint32_t kModeBackToCyan = 83;
constexpr uint32_t kModeBackToOvercoat = 84;

// The take-up check: a sixth of a supply turn paid out, five degrees wound.
constexpr uint32_t kEncoderCountsPerTurn = 914;
constexpr uint32_t kTakeUpTries = 6;
constexpr uint32_t kTakeUpSlack = kEncoderCountsPerTurn / 6;
constexpr uint32_t kTakeUpWind = kEncoderCountsPerTurn * 5 / 360;
// In integer arithmetic a try pays out 914 / 6 = 152 counts and winds 914 * 5 / 360 = 12. Six
// tries make 912 + 72 = 984, and 984 * 125 / 100 = 1230 counts are rewound. The multiplications
// must stay before the divisions: 5 / 360 on its own would be 0.
constexpr uint32_t kTakeUpBack = (kTakeUpTries * kTakeUpSlack + kTakeUpTries * kTakeUpWind) * 125 / 100;
constexpr uint32_t kFirstTryMs = 30000;
constexpr uint32_t kLaterTryMs = 3000;
constexpr uint32_t kSlackPauseMs = 500;
constexpr uint32_t kRetries = 3;

// Colour readings.
constexpr uint32_t kStepUpMs = 2000;
constexpr uint32_t kStepUpCounts = 2;
constexpr uint32_t kColourStep = 10;
constexpr uint16_t kNoReading = 0x7FFF;
constexpr uint32_t kReadingsAgreeing = 2;
constexpr uint32_t kDiffersAllowed = 4;  // the first reading always differs
constexpr uint32_t kChangeReadings = 2;
constexpr uint32_t kChangeLimitMs = 20000;
// The integer division gives 57 + 4 = 61. This is below kEdge, so a shift of 62 to 100 counts as a
// different colour but not as a panel transition.
constexpr uint32_t kColourTolerance = 57 + 19 / 4;
constexpr uint32_t kEdge = 101;
constexpr uint32_t kTransitions = 3;
// One sample before the first transition and one after each, slots 0 to 3. The panel search sets
// its slot back to 0 when it restarts, which keeps the index inside the array.
constexpr uint32_t kSamples = kTransitions + 1;

// Panel search and roll calibration.
constexpr uint32_t kSettleMs = 300;
constexpr uint32_t kFanSearchMs = 1000;
constexpr uint32_t kFanPauseMs = 500;
constexpr double kBackBeforePanelMm = 64.0;
constexpr uint32_t kShortestPitch = 457;
constexpr uint32_t kWindStopMs = 100;

// Errors.
constexpr uint32_t kErrorTakeUpStall = 0x6104;
constexpr uint32_t kErrorTakeUpLate = 0x610D;
constexpr uint32_t kErrorNoRibbon = 0x8144;
constexpr uint32_t kErrorCalibStall = 0x6109;
constexpr uint32_t kErrorChangeStall = 0x610A;
constexpr uint32_t kErrorUnstable = 0x6008;
constexpr uint32_t kErrorNoChange = 0x6009;
constexpr uint32_t kErrorShortPitch = 0x32E0;

uint32_t EncoderCount() {
  uint32_t count = 0;
  g_RibEncSrc.Read(&count);
  return count;
}

uint32_t Now() { return g_cMsTimeBase.GetTickMs(); }
uint32_t Since(uint32_t tick) { return g_cMsTimeBase.ElapsedMs(tick, Now()); }

// A difference equal to the tolerance still agrees: with 61, the readings 400 and 461 match, 400
// and 462 do not.
uint32_t Differs(uint16_t a, uint16_t b, uint32_t tolerance) {
  const int32_t d = static_cast<int32_t>(a) - static_cast<int32_t>(b);
  return static_cast<uint32_t>(d < 0 ? -d : d) > tolerance ? 1 : 0;
}

// The first test guards the unsigned subtraction, which would turn a fall into a huge rise. From
// 300 a channel must reach 401 to count. Callers detect a fall by swapping the arguments.
bool Rises(uint16_t from, uint16_t to) { return to >= from && uint32_t{to} - from >= kEdge; }

// The mark searches of the set-up; with a cold printer the search pauses
// while the stepper-motor fan runs (model 5360).
int32_t MarkSearch(uint32_t mode, uint32_t mask) {
  if constexpr (kModel.bColdRibbonFan) {
    if (IsEnvThermBelowLimit() != 0) {
      // The fan runs only for the length of the search; it is switched off before the result is
      // handed on, so a failed search does not leave it running.
      g_StepperFan.On();
      const int32_t result = SeqRibbonMarkSearchEx(mode, mask, 0, 1, 0, kFanSearchMs, kFanPauseMs);
      g_StepperFan.Off();
      return result;
    }
  }
  return SeqRibbonMarkSearch(mode, mask, 0, 1, 0);
}

// The roll calibration's rewind; a cold model 5360 rewinds a third more
// with the supply pulsed and the stepper-motor fan on, else a quarter more.
// The counts measured span the set's yellow and magenta: three quarters of
// them back, the sensor is on the yellow again, where `on_its_yellow` is
// noted.
int32_t RewindAfterCalibration(uint32_t counts, uint32_t* target, const SRibbonSet& on_its_yellow, uint32_t mask) {
  // For 600 counts the note falls due after 600 - 150 = 450 counts of rewind, while the whole
  // rewind is 750 counts, or 800 when cold, so a complete rewind passes it in both cases. Both
  // branches store the target before driving, because CalibrateRoll needs it for the second speed
  // figure.
  const SRibbonWaypoint back_on_yellow = NoteWhenPassed(counts - counts / 4, &on_its_yellow);
  const SRibbonWaypoints waypoints = {&back_on_yellow, 1};
  if constexpr (kModel.bColdRibbonFan) {
    if (IsEnvThermBelowLimit() != 0) {
      *target = counts + counts / 3;
      g_StepperFan.On();
      const int32_t result = SeqRibbonRewindLength(kModeRollBack, kRibbonRewind, *target, mask, 1, kRetries, waypoints);
      g_StepperFan.Off();
      return result;
    }
  }
  *target = counts + counts / 4;
  return SeqRibbonDriveLength(kModeRollBack, kRibbonRewind, *target, mask, 1, kRetries, waypoints);
}

// A figure x 100 per second of `ms`, rounded; 0 when a divisor is 0.
uint16_t PerSecondFigure(double amount, uint32_t ms) {
  // Only whole seconds count: 2500 ms is 2 s, so an amount of 3.0 gives 3.0 / 2 * 100 + 0.5 =
  // 150.5, stored as 150. Anything below 1000 ms returns 0 before the division. The negated
  // comparison also catches a NaN, and the cap at 65535 keeps the cast within 16 bits.
  const uint32_t seconds = ms / 1000;
  if (seconds == 0 || !(amount > 0.0)) return 0;
  const double figure = amount / seconds * 100.0 + 0.5;
  return figure >= 65535.0 ? 0xFFFF : static_cast<uint16_t>(figure);
}

// The re-estimate of the roll from the counts of one mark-to-mark pitch,
// scaled to a whole panel set; the two speed figures for the timing log.
void CalibrateRoll(uint32_t counts, uint32_t t1, uint32_t target, uint32_t t2) {
  CRollModel* model = g_pCurRollModel;
  // The counts cover panels 0 and 1, from the yellow mark to the cyan one, while the roll model is
  // given the counts of all four panels. With four equal lengths, 600 counts become about 1200.
  const double pitch_lines = static_cast<double>(model->m_aulPanelLengths[0]) + model->m_aulPanelLengths[1];
  const double set_lines = pitch_lines + model->m_aulPanelLengths[2] + model->m_aulPanelLengths[3];
  const uint32_t scaled = static_cast<uint32_t>(counts / pitch_lines * set_lines);
  model->SetCountsPerPrint(scaled);
  model->Calibrate(scaled);
  // The remaining count is read back only after Calibrate, so that the stored value and the
  // percentage rest on the new estimate. The roll sizes are fetched after that for the same
  // reason.
  model->SetRemaining(model->GetRemainingCount());
  model->CalcRemainingPercent();
  uint32_t take_up = 0;
  uint32_t supply = 0;
  model->GetRollSize(1, &take_up);
  model->GetRollSize(0, &supply);
  const double turns = static_cast<double>(counts) / kEncoderCountsPerTurn;
  // The encoder gives turns of the supply; the ratio of the roll sizes converts them to the
  // take-up side. A take-up size of 0 would be a division by zero and yields the figure 0 instead.
  g_ausRibbonSpeedFigures[0] = take_up == 0 ? 0 : PerSecondFigure(turns * supply / take_up * 75.0, t1);
  g_ausRibbonSpeedFigures[1] = PerSecondFigure(target / 144.0, t2);
}

void SetThresholds(const RibbonColourSample (&p)[4]) {
  // The array is indexed by transition code (0 yellow, 1 magenta, 2 cyan, 3 overcoat) and must be
  // filled for all four. Each threshold lies midway between the panels to be told apart. For red,
  // magenta 600 and overcoat 700 average 650, and with cyan at 200 the threshold is 425.
  const uint32_t red = ((static_cast<uint32_t>(p[1].usRed) + p[3].usRed) / 2 + p[2].usRed) / 2;
  const uint32_t green = (static_cast<uint32_t>(p[0].usGreen) + p[1].usGreen) / 2;
  const uint32_t blue = (static_cast<uint32_t>(p[3].usBlue) + p[0].usBlue) / 2;
  g_ColorSensorR.SetThreshold(red);
  g_ColorSensorG.SetThreshold(green);
  g_ColorSensorB.SetThreshold(blue);
  SAutoDiagRes& record = g_sAutoDiagResBuf;
  // The record is filled with bytes, so a quarter of the value is stored: 425 becomes 106. This
  // holds values up to 1023, as 1023 / 4 = 255.
  record.m_sColorSenRed[kAutoDiagColourThreshold] = static_cast<uint8_t>(red / 4);
  record.m_sColorSenGreen[kAutoDiagColourThreshold] = static_cast<uint8_t>(green / 4);
  record.m_sColorSenBlue[kAutoDiagColourThreshold] = static_cast<uint8_t>(blue / 4);
}

void StorePanelReadings(const RibbonColourSample (&p)[4]) {
  SAutoDiagRes& record = g_sAutoDiagResBuf;
  for (uint32_t kind = 0; kind < 4; ++kind) {
    record.m_sColorSenRed[kAutoDiagColourFirstPanel + kind] = static_cast<uint8_t>(p[kind].usRed / 4);
    record.m_sColorSenGreen[kAutoDiagColourFirstPanel + kind] = static_cast<uint8_t>(p[kind].usGreen / 4);
    record.m_sColorSenBlue[kAutoDiagColourFirstPanel + kind] = static_cast<uint8_t>(p[kind].usBlue / 4);
  }
}

// A wind in mode 37 polled to its end, the host channel no longer served;
// the drive stopped after it.
int32_t WindToPanelStart(CSeqMachine& m, uint32_t first_step, uint32_t next_step) {
  // Steps are counted from the caller's base, so the same code serves from 2000 in the roll
  // calibration and from 100 in the plain wind. The difference is unsigned: a step below the base
  // becomes a large number and lands in the default, whose -1 the caller turns into an unknown
  // step.
  switch (m.Step() - first_step) {
    case 0:
      m.SetResult(g_cRibbonDrive.StartWind(kModeWindToYellow));
      // The bit is removed from the machine's own mask and not put back here, so later steps of
      // the same machine that use m.Mask() leave the host channel unserved as well.
      m.SetMask(m.Mask() & ~kSeqAbortHostPump);
      m.Next(first_step + 100);
      return 0;
    case 100: {
      uint32_t done = 0;
      m.SetResult(g_cRibbonDrive.Poll(0xFFFFFFFF, &done));
      m.Next(done != 0 ? first_step + 200 : first_step + 100);
      return 0;
    }
    case 200:
      SeqStopRibbonDrive();
      m.Next(next_step);
      return 0;
    default: return -1;
  }
}

}  // namespace

// ---- take-up ----

int32_t SeqRibbonTakeUpTry(uint32_t first, uint32_t second, uint32_t limit_ms, uint32_t try_number, uint32_t mask) {
  uint32_t start = 0;
  return RunSteps(100, kSeqStepEnd, mask, SeqStopRibbonDrive, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        g_RibEncSrc.Clear();
        g_cRibbonDrive.SetTargetFromEncoder(first);
        m.SetResult(g_cRibbonDrive.Start(kModeSlack, kRibbonWindOn));
        m.Next(200);
        break;
      case 200: {
        uint32_t reached = 0;
        m.SetResult(g_cRibbonDrive.PollTarget(1, &reached, kErrorTakeUpStall));
        m.Next(reached != 0 ? 300 : 200);
        break;
      }
      case 300:
        SeqStopRibbonDrive();
        m.SetResult(SeqWaitMs(kSlackPauseMs, mask));
        m.Next(400);
        break;
      case 400:
        g_cRibbonDrive.SetTargetFromEncoder(second);
        m.SetResult(g_cRibbonDrive.Start(kModeTension, kRibbonWindOn));
        start = Now();
        m.Next(500);
        break;
      case 500: {
        uint32_t reached = 0;
        // Unlike the pay-out in step 200, no stall error is given and the return value is not
        // used: the supply can stand still while the slack is being taken up. The time limit alone
        // decides.
        g_cRibbonDrive.PollTarget(0, &reached, 0);
        if (reached != 0) {
          m.Next(kSeqStepEnd);
        } else if (Since(start) > limit_ms) {
          // Only try 0 concludes that there is no ribbon. A later try follows one in which the
          // ribbon did arrive, so there the error is that it came too late.
          g_cErrorStatus.Raise(try_number != 0 ? kErrorTakeUpLate : kErrorNoRibbon, 0, 0);
          m.SetResult(-1);
        }
        break;
      }
      default: m.UnknownStep(); break;
    }
  });
}

int32_t SeqRibbonTakeUpCheck(uint32_t mask) {
  uint32_t try_number = 0;
  return RunSteps(100, kSeqStepEnd, mask, SeqStopRibbonDrive, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        m.SetResult(SeqRibbonTakeUpTry(kTakeUpSlack, kTakeUpWind, try_number == 0 ? kFirstTryMs : kLaterTryMs,
                                       try_number, mask));
        // The increment comes after the try has used the number, so the tries run from 0 to 5, the
        // first with 30000 ms and the others with 3000 ms. After the sixth, 6 < 6 is false and the
        // ribbon is wound back.
        m.Next(++try_number < kTakeUpTries ? 100 : 200);
        break;
      case 200:
        m.SetResult(SeqRibbonDriveLength(kModeRollBack, kRibbonRewind, kTakeUpBack, mask, 1, kRetries));
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

// ---- colour readings ----

int32_t ColourDiffers(const RibbonColourSample& a, const RibbonColourSample& b, uint32_t tolerance) {
  return Differs(a.usRed, b.usRed, tolerance) | Differs(a.usGreen, b.usGreen, tolerance) |
         Differs(a.usBlue, b.usBlue, tolerance);
}

// The order of the tests decides when several channels move: a green rise wins over a change in
// red, and blue is examined only while red neither rises nor falls. Red going from 200 to 500 with
// green steady gives kTransitionM2 even if blue rises by 150. The outcome is in *code; the return
// value is 0 in every case.
int32_t ClassifyPanelTransition(int32_t* code, const RibbonColourSample& next, const RibbonColourSample& previous) {
  const bool red_rises = Rises(previous.usRed, next.usRed);
  if (Rises(previous.usGreen, next.usGreen)) {
    *code = kTransitionM1;
  } else if (Rises(next.usRed, previous.usRed)) {
    *code = kTransitionM5;
  } else if (!red_rises) {
    *code = Rises(previous.usBlue, next.usBlue) ? kTransitionM0 : kTransitionNone;
  } else {
    *code = kTransitionM2;
  }
  return 0;
}

// The drive is stopped by the end handler, so MeasureStableColour takes its reading after the wind
// has ended and not while the motor is being driven.
int32_t SeqRibbonCalibStep(uint32_t counts, uint32_t mask) {
  return RunSteps(100, kSeqStepEnd, mask, SeqStopRibbonDrive, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        g_cRibbonDrive.SetTargetFromEncoder(counts);
        m.SetResult(g_cRibbonDrive.Start(kModeCalibration, kRibbonWindOn));
        m.Next(200);
        break;
      case 200:
        m.SetResult(SeqRibbonWindStepUp(kStepUpMs, kStepUpCounts, mask));
        m.Next(300);
        break;
      case 300: {
        uint32_t reached = 0;
        m.SetResult(g_cRibbonDrive.PollTarget(1, &reached, kErrorCalibStall));
        m.Next(reached != 0 ? kSeqStepEnd : 300);
        break;
      }
      default: m.UnknownStep(); break;
    }
  });
}

int32_t SeqReadColourSample(RibbonColourSample* sample, uint32_t mask) {
  return RunSteps(100, kSeqStepEnd, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        // The reader is reset before the read and again after it. SearchColourChange polls the
        // same reader without a reset of its own, so a complete read leaves it in the reset state.
        g_cColorCodeReader.Reset();
        m.Next(200);
        break;
      case 200: {
        uint32_t done = 0;
        m.SetResult(g_cColorCodeReader.ReadNextWords(&sample->usRed, &sample->usGreen, &sample->usBlue, &done));
        m.Next(done != 0 ? 300 : 200);
        break;
      }
      case 300:
        g_cColorCodeReader.Reset();
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

// Red readings of 400, 500, 505 and 503 with tolerance 61 run as follows: 400 and 500 each differ
// from the one before, 505 and 503 agree, and the result is (505 + 503) / 2 = 504. Even a steady
// colour takes three readings, since the first can only serve for comparison, and the ribbon moves
// 10 counts before each.
int32_t MeasureStableColour(RibbonColourSample* sample, uint32_t tolerance, uint32_t mask) {
  RibbonColourSample previous = {kNoReading, kNoReading, kNoReading};
  RibbonColourSample reading = {};
  uint32_t sum[3] = {};
  uint32_t good = 0;
  uint32_t unstable = 0;
  int32_t differs = 0;
  const auto at_end = [&](CSeqMachine& m) {
    // A failure has already raised its error in step 530, so only a success is recorded here. One
    // differing reading is the normal start and is not reported; in the case of two, the argument
    // is 1.
    if (m.Result() == 0 && unstable > 1) g_cErrorStatus.Raise(kErrorUnstable, unstable - 1, 1);
  };
  return RunSteps(100, kSeqStepEnd, mask, at_end, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        m.SetResult(SeqRibbonCalibStep(kColourStep, mask));
        m.Next(200);
        break;
      case 200:
        m.SetResult(SeqReadColourSample(&reading, mask));
        m.Next(300);
        break;
      case 300:
        // The comparison must precede step 400, which overwrites the previous reading; the other
        // way round each reading would be compared with itself and agree.
        differs = ColourDiffers(previous, reading, tolerance);
        m.Next(400);
        break;
      case 400:
        previous = reading;
        m.Next(500);
        break;
      case 500: m.Next(differs != 0 ? 510 : 600); break;
      case 510:
        // A differing reading throws away the agreement gathered so far, but the number of
        // unstable readings keeps growing, so alternating colours end in the error and not in an
        // endless wind.
        good = 0;
        sum[0] = sum[1] = sum[2] = 0;
        ++unstable;
        m.Next(520);
        break;
      case 520: m.Next(unstable < kDiffersAllowed ? 700 : 530); break;
      case 530:
        g_cErrorStatus.Raise(kErrorUnstable, unstable - 1, 0);
        m.SetResult(-1);
        break;
      case 600:
        sum[0] += reading.usRed;
        sum[1] += reading.usGreen;
        sum[2] += reading.usBlue;
        ++good;
        m.Next(700);
        break;
      case 700: m.Next(good == kReadingsAgreeing ? 710 : 100); break;
      // The sums pass through the 16-bit fields of the sample before step 720 halves them, so two
      // readings together must not exceed 65535.
      case 710:
        *sample = {static_cast<uint16_t>(sum[0]), static_cast<uint16_t>(sum[1]), static_cast<uint16_t>(sum[2])};
        m.Next(720);
        break;
      case 720:
        *sample = {static_cast<uint16_t>(sample->usRed / 2), static_cast<uint16_t>(sample->usGreen / 2),
                   static_cast<uint16_t>(sample->usBlue / 2)};
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

int32_t SearchColourChange(const RibbonColourSample& reference, uint32_t tolerance, uint32_t mask) {
  uint32_t start_count = 0;
  uint32_t start_tick = 0;
  uint32_t changes = 0;
  return RunSteps(100, kSeqStepEnd, mask, SeqStopRibbonDrive, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        start_count = EncoderCount();
        m.SetResult(g_cRibbonDrive.Start(kModeCalibration, kRibbonWindOn));
        m.Next(200);
        break;
      case 200:
        m.SetResult(SeqRibbonWindStepUp(kStepUpMs, kStepUpCounts, mask));
        // The clock starts after the run-up, whereas the start count was taken before it. The
        // run-up therefore uses up part of the distance limit but none of the 20000 ms.
        start_tick = Now();
        m.Next(300);
        break;
      case 300: {
        uint32_t reached = 0;
        m.SetResult(g_cRibbonDrive.PollTarget(1, &reached, kErrorChangeStall));
        if (m.Result() != 0) break;
        RibbonColourSample reading = {};
        uint32_t done = 0;
        g_cColorCodeReader.ReadNextWords(&reading.usRed, &reading.usGreen, &reading.usBlue, &done);
        // Differing readings are counted in total; a matching one in between does not reset the
        // count. The order of the conditions matters, as the counter may advance only for a
        // finished reading that differs.
        if (done != 0 && ColourDiffers(reading, reference, tolerance) != 0 && ++changes == kChangeReadings) {
          SeqStopRibbonDrive();
          m.Next(kSeqStepEnd);
        } else if (EncoderCount() - start_count > g_cRibbonDrive.GetSearchLimit() ||
                   Since(start_tick) > kChangeLimitMs) {
          g_cErrorStatus.Raise(kErrorNoChange, 0, 0);
          m.SetResult(-1);
        }
        break;
      }
      default: m.UnknownStep(); break;
    }
  });
}

// ---- panel search ----

int32_t SeqRibbonPanelSearch(uint32_t mask) {
  // Each transition code's expected predecessor, the reading it stands for
  // and the error of a transition out of order, by code m0, m1, m2, m5.
  struct SOrder {
    int32_t lPredecessor;
    uint32_t ulError;
  };
  // The panels follow each other as yellow, magenta, cyan, overcoat and yellow again, so code 0
  // has predecessor 3. The table is indexed by the code, so its rows must keep the order of the
  // kTransition constants, and kTransitionNone (-1) must be sorted out before the lookup.
  static constexpr SOrder kOrder[4] = {
      {kTransitionM5, 0x6005}, {kTransitionM0, 0x6004}, {kTransitionM1, 0x6003}, {kTransitionM2, 0x6002}};
  RibbonColourSample samples[kSamples] = {};
  RibbonColourSample panels[4] = {};
  RibbonColourSample previous = {};
  uint32_t slot = 0;
  uint32_t transitions = 0;
  int32_t previous_code = kTransitionNone;
  int32_t code = kTransitionNone;
  return RunSteps(100, kSeqStepExit, mask, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        g_RibEncSrc.Clear();
        g_RibEncSrc.Start();
        m.Next(1000);
        break;
      case 1000:
        // Besides the start, this is where an unclear transition leads back to. All panel readings
        // are dropped, because the four used for the thresholds must come from one unbroken run of
        // transitions.
        slot = 0;
        for (RibbonColourSample& panel : panels) panel = {};
        m.Next(1010);
        break;
      case 1010: m.Next(1020); break;
      case 1020:
        m.SetResult(MeasureStableColour(&samples[slot], kColourTolerance, mask));
        m.Next(1100);
        break;
      case 1100:
        previous = samples[slot];
        previous_code = kTransitionNone;
        m.Next(2000);
        break;
      case 2000:
        transitions = 0;
        m.Next(2010);
        break;
      case 2010:
        if (transitions < kTransitions) {
          ++transitions;
          m.Next(2100);
        } else {
          m.Next(4000);
        }
        break;
      case 2100:
        m.SetResult(SearchColourChange(previous, kColourTolerance, mask));
        m.Next(2200);
        break;
      case 2200: m.Next(2300); break;
      case 2300:
        ++slot;
        m.SetResult(MeasureStableColour(&samples[slot], kColourTolerance, mask));
        m.Next(2500);
        break;
      case 2500: {
        ClassifyPanelTransition(&code, samples[slot], previous);
        // The search stops at a shift above 61, but a panel change needs 101. If all channels rise
        // by 80, for instance, no code fits, and the search begins again from the colour now under
        // the sensor.
        if (code == kTransitionNone) {
          m.Next(1000);
          break;
        }
        const SOrder& order = kOrder[code];
        panels[code] = samples[slot];
        // The first transition has no known predecessor, so the expected one is assumed and the
        // sample before the change is filed under it. Starting on magenta, the codes are 2, 3 and
        // 0: the first fills panels 2 and 1, the others 3 and 0, so all four are known. The order
        // check can fail only from the second transition on.
        if (previous_code == kTransitionNone) {
          previous_code = order.lPredecessor;
          panels[order.lPredecessor] = previous;
        }
        if (previous_code != order.lPredecessor) {
          g_cErrorStatus.Raise(order.ulError, 0, 0);
          m.SetResult(-1);
        }
        m.Next(2600);
        break;
      }
      case 2600:
        previous = samples[slot];
        previous_code = code;
        m.Next(3000);
        break;
      case 3000: m.Next(2010); break;
      case 4000:
        g_pCurRollModel->SetPanelIndex(static_cast<uint32_t>(code));
        m.Next(4100);
        break;
      case 4100:
        SetThresholds(panels);
        m.Next(4200);
        break;
      case 4200:
        StorePanelReadings(panels);
        m.Next(5000);
        break;
      case 5000:
        m.SetResult(SeqWaitMs(kSettleMs, mask));
        m.Next(5020);
        break;
      // A run that ended on the overcoat goes back to the cyan before it; one that ended on
      // another panel goes back to the overcoat. Both ways then rewind a further 64 mm.
      case 5020: m.Next(code == kTransitionM5 ? 5100 : 6000); break;
      case 5100:
        m.SetResult(MarkSearch(kModeBackToCyan, mask));
        m.Next(7000);
        break;
      case 6000:
        m.SetResult(MarkSearch(kModeBackToOvercoat, mask));
        m.Next(7000);
        break;
      case 7000: {
        uint32_t counts = 0;
        m.SetResult(g_cRibbonDrive.LengthToEncoderCounts(MmToLines(kBackBeforePanelMm), &counts));
        if (m.Result() == 0) {
          m.SetResult(SeqRibbonDriveLength(kModeBackToOvercoat, kRibbonRewind, counts, mask, 1, kRetries));
        }
        m.Next(7010);
        break;
      }
      case 7010:
        // Whichever way was taken, the roll model is told overcoat, so that the yellow panel
        // counts as the next one.
        g_pCurRollModel->SetPanelIndex(kTransitionM5);
        m.Next(kSeqStepEnd);
        break;
      case kSeqStepExit:
        SeqStopRibbonDrive();
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

// ---- roll calibration ----

int32_t SeqRibbonRollCalibration(uint32_t count_after, uint32_t mask) {
  const SRibbonSet in_use = {ERibbonSet::kInUse, count_after};
  const SRibbonSet ahead = {ERibbonSet::kAhead, count_after};
  uint32_t start_tick = 0;
  uint32_t start_count = 0;
  uint32_t counts = 0;
  uint32_t t1 = 0;
  uint32_t target = 0;
  uint32_t t2 = 0;
  return RunSteps(100, kSeqStepEnd, mask, SeqStopRibbonDrive, [&](CSeqMachine& m) {
    const uint32_t step = m.Step();
    // These steps belong to the shared wind and must return here, since the switch below would
    // report them as unknown.
    if (step >= 2000 && step < 2300) {
      if (WindToPanelStart(m, 2000, kSeqStepEnd) != 0) m.UnknownStep();
      return;
    }
    switch (step) {
      case 100:
        m.SetResult(SeqWaitMs(kSettleMs, mask));
        m.Next(110);
        break;
      case 110:
        m.SetResult(SeqRibbonMarkSearch(kModeSearchYellow, mask, 0, 1, 0));
        m.Next(400);
        break;
      case 400:
        // The yellow mark has just been found, so the set is in use from here. Encoder and clock
        // are started afresh before the magenta search, so that counts and t1 describe the same
        // run.
        NoteRibbonSet(in_use);
        g_RibEncSrc.Clear();
        start_tick = Now();
        m.Next(500);
        break;
      case 500:
        m.SetResult(g_cRibbonDrive.StartMarkSearch(kModeSearchMagenta));
        m.Next(510);
        break;
      case 510:
        start_count = EncoderCount();
        m.Next(530);
        break;
      case 530:
      case 920: {
        // Both searches share this poll, and the step tells which one is running. Finding magenta
        // leads straight to the cyan search without a stop; finding cyan leads to the stop.
        uint32_t found = 0;
        m.SetResult(g_cRibbonDrive.PollMarkSearch(1, &found));
        m.Next(found == 0 ? step : step == 530 ? 900 : 950);
        break;
      }
      case 900:
        m.SetResult(g_cRibbonDrive.StartMarkSearch(kModeSearchCyan));
        m.Next(920);
        break;
      case 950:
        SeqStopRibbonDrive();
        m.Next(960);
        break;
      case 960:
        counts = EncoderCount() - start_count;
        t1 = Since(start_tick) & 0xFFFF;
        m.Next(970);
        break;
      // A pitch of exactly 457, half of the 914 counts of a supply turn, is accepted. A shorter
      // one fails before the rewind and before CalibrateRoll, so it never reaches the roll
      // estimate.
      case 970: m.Next(counts < kShortestPitch ? 975 : 990); break;
      case 975:
        g_cErrorStatus.Raise(kErrorShortPitch, 0, 0);
        m.SetResult(-1);
        break;
      case 990:
        m.SetResult(SeqWaitMs(kSettleMs, mask));
        m.Next(1000);
        break;
      case 1000: {
        const uint32_t rewind_start = Now();
        m.SetResult(RewindAfterCalibration(counts, &target, ahead, mask));
        t2 = Since(rewind_start) & 0xFFFF;
        m.Next(1500);
        break;
      }
      case 1500:
        // The rewind was longer than the measured run, so the ribbon stands in front of the yellow
        // mark again: for 600 counts by 150, or by 200 when cold. That is the overcoat of the set
        // before.
        g_pCurRollModel->SetPanelIndex(kTransitionM5);
        m.Next(1700);
        break;
      case 1700:
        CalibrateRoll(counts, t1, target, t2);
        m.Next(1710);
        break;
      case 1710:
        RefreshStatusCounters();
        m.Next(1800);
        break;
      case 1800:
        m.SetResult(SeqWaitMs(kSettleMs, mask));
        m.Next(2000);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

int32_t SeqRibbonWindToPanelStart(uint32_t mask) {
  return RunSteps(100, kSeqStepEnd, mask, SeqStopRibbonDrive, [](CSeqMachine& m) {
    const uint32_t step = m.Step();
    if (step >= 100 && step < 400) {
      if (WindToPanelStart(m, 100, 400) != 0) m.UnknownStep();
    } else if (step == 400) {
      // This wait uses the machine's mask, not the parameter, and so keeps the host channel
      // unserved after the wind.
      m.SetResult(SeqWaitMs(kWindStopMs, m.Mask()));
      m.Next(kSeqStepEnd);
    } else {
      m.UnknownStep();
    }
  });
}
