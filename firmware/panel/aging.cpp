/*
 * Runs the panel's mechanism tests: endurance runs of the head pinch and of feed and cut, a
 * feed-only simulation of a print, and timed runs of the ribbon motors. The endurance runs share
 * RunEndurance, which takes a start-up and a cycle function and keeps the cycle count in a
 * setting. The ribbon tests share RibbonMotorTest, which differs only in the motor and its group
 * of settings. Progress and failures go to the display, and both shared frames stop the motors at
 * their end.
 */
#include "firmware/panel/aging.h"

#include <cstdio>
#include <cstring>

#include "firmware/app/app_helpers.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/parameter_table.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/feed_position.h"
#include "firmware/driver/ramp_table.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "firmware/hostif/print_size_table.h"
#include "firmware/mechanism/cutter.h"
#include "firmware/mechanism/encoder_counter.h"
#include "firmware/mechanism/feed_seq.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/ribbon_seq.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequence/paper_feed.h"
#include "firmware/sequence/sequence_actions.h"

namespace {

constexpr uint32_t kCutLine = 67255;
constexpr uint32_t kFeedProfileAging = 8;
constexpr uint32_t kCyclesBetweenRests = 900;
// Five minutes of rest after each 900 cycles.
constexpr uint32_t kRestMs = 300000;
constexpr uint32_t kKeyPollMs = 100;

// Line 1 from a text of up to 16 characters, padded with blanks.
void ShowLine(const char* text) {
  // Sixteen characters and the terminator. Longer text is cut, and the padding wipes what a longer
  // message left behind.
  char line[17];
  std::snprintf(line, sizeof line, "%-16.16s", text);
  g_cLcd.WriteLine(line);
}

// Clear within the time: 1.
bool ClearWithin(uint32_t ms) {
  uint32_t key = 0;
  // Another key also ends the wait; it is used up and gives false.
  return g_cKeyMng.WaitKey(ms, &key) == 1 && key == kKeyClear;
}

// A cycle's failure: everything stopped and home, the failed move named
// until a key comes.
int32_t FailCycle(const char* text) {
  // The mechanism is stopped before the wait for a key, so nothing runs while the message is up.
  // The fixed -1 lets a cycle return this call directly.
  StopAllActuators();
  StopAllAndHome();
  ShowLine(text);
  WaitAnyKey();
  return -1;
}

// ---- the endurance frame ----

struct SEndurance {
  // The number of the setting that holds the cycles done; it is written after each cycle.
  uint32_t ulTestSetting;
  uint32_t ulTargetSetting;
  int32_t (*pfnStartUp)(uint32_t mask);  // 0, or -1 with its failure shown
  int32_t (*pfnCycle)(uint32_t mask);
};

int32_t HeadPinchStartUp(uint32_t mask) {
  if (SeqMoveHProll(0, mask) == 0) return 0;
  ShowLine("Initial Error");
  return -1;
}

int32_t FeedCutStartUp(uint32_t mask) {
  // The cutter goes home before paper is moved under it. The loading moves then run in order up to
  // the first failure, and they share one message.
  if (SeqCutterCut(kCutterModeHome, 1, mask) != 0) {
    ShowLine("Initial Error");
    return -1;
  }
  uint32_t backed = 0, fed = 0;
  if (SeqFeedAndCut(1, mask) != 0 || SeqPaperTestFeed(&backed, &fed, mask) != 0 ||
      SeqFeedToLine(kCutLine, 0, 0, kFeedProfileAging, mask | kSeqAbortPaperEnd) != 0) {
    ShowLine("Loading Error");
    return -1;
  }
  return 0;
}

void ShowCounter(int32_t done, int32_t target) {
  char text[16];
  // Six digits each way make 13 characters, which fill columns 3 to 15 behind the three-character
  // mark, as in 000012/000900.
  std::snprintf(text, sizeof text, "%06d/%06d", static_cast<int>(done), static_cast<int>(target));
  g_cLcd.WriteText(text, 3, 13);
}

void ShowMark(const char* mark) { g_cLcd.WriteText(mark, 0, 3); }

// Asks for the count and the target, waits for Enter, then repeats the cycle until the count
// reaches the target. The count comes from the setting, so a run that was broken off goes on from
// there unless it is reset in the first edit.
int32_t RunEndurance(const SEndurance& run, uint32_t mask) {
  CSettingValue* test = SettingByNumber(run.ulTestSetting);
  CSettingValue* target = SettingByNumber(run.ulTargetSetting);
  int32_t n = 0, t = 0;
  uint32_t rest_start = 0;
  int32_t ended = 0;  // a start-up that failed or a cancel ends without the error step
  const auto at_end = [&](CSeqMachine& m) {
    StopAllActuators();
    StopAllAndHome();
    WaitAnyKey();
    if (ended != 0) m.SetResult(ended);
  };
  return RunSteps(1000, kSeqStepExit, mask, at_end, [&](CSeqMachine& m) {
    bool poll_keys = true;
    switch (m.Step()) {
      case 1000:
        test->EditResettable();
        test->Get(&n);
        target->Get(&t);
        if (n > t) {
          // A target below the count moves up to the next hundred: 1234 gives 1300, and 1200 gives
          // 1300 as well. The operator can still change it in the edit that follows.
          t = n / 100 * 100 + 100;
          target->Set(t);
        }
        target->EditDecimalInline();
        target->Get(&t);
        m.Next(1100);
        break;
      case 1100:
        ShowLine("Press Enter Key");
        m.Next(1110);
        break;
      case 1110: {
        poll_keys = false;
        uint32_t key = 0;
        // No key within 100 ms: stay in this step and wait again.
        if (g_cKeyMng.WaitKey(kKeyPollMs, &key) == 0) break;
        if (key == kKeyEnter) m.Next(1200);
        if (key == kKeyClear) {
          ShowLine("Test Cancel");
          ended = -1;
          m.Next(kSeqStepEnd);
        }
        break;
      }
      case 1200:
        if (run.pfnStartUp(m.Mask()) != 0) {
          ended = -1;
          m.Next(kSeqStepEnd);
          break;
        }
        ShowLine("Go:");
        ShowCounter(n, t);
        m.Next(2000);
        break;
      // Checked before a cycle, so a count already at the target ends as passed without a move.
      case 2000: m.Next(n >= t ? 8000 : 3000); break;
      case 3000:
        poll_keys = false;
        if (run.pfnCycle(m.Mask()) != 0) {
          m.SetResult(-1);
          // The cycle's own failure text may have replaced the counter, so it is drawn again.
          ShowCounter(n, t);
        }
        m.Next(4000);
        break;
      case 4000:
        poll_keys = false;
        test->Set(++n);
        ShowCounter(n, t);
        // True at 900, 1800 and so on, counted over the stored total and not from this run's
        // start.
        if (n % kCyclesBetweenRests == 0) {
          ShowMark("Wt:");
          rest_start = g_cMsTimeBase.GetTickMs();
          m.Next(5000);
        } else {
          m.Next(2000);
        }
        break;
      case 5000:
        // The unsigned difference stays right when the tick counter wraps.
        if (g_cMsTimeBase.GetTickMs() - rest_start > kRestMs) {
          ShowMark("Go:");
          m.Next(2000);
        }
        break;
      case 8000:
        ShowMark("Ok:");
        m.Next(kSeqStepEnd);
        break;
      case kSeqStepExit:
        ShowMark("Ng:");
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
    // Clear ends the run as failed. Step 1110 reads the keys itself and the cycles poll for Clear
    // between their moves, so those steps switch this off.
    if (poll_keys && ClearWithin(kKeyPollMs)) m.SetResult(-1);
  });
}

}  // namespace

// Through the positions and back home; the failing move is named.
int32_t HeadPinchCycle(uint32_t mask) {
  // Each entry is the position to go to and the text for its failure. The list starts from home,
  // where HeadPinchStartUp leaves the head, and ends there, so cycles can follow one another.
  static constexpr struct {
    uint8_t position;
    const char* failure;
  } kMoves[] = {
      {3, "Err1:Home->Pos3"}, {4, "Err2:Pos3->Pos4"}, {3, "Err3:Pos4->Pos3"}, {4, "Err4:Pos3->Pos4"},
      {3, "Err5:Pos4->Pos3"}, {4, "Err6:Pos3->Pos4"}, {3, "Err7:Pos4->Pos3"}, {4, "Err8:Pos3->Pos4"},
      {2, "Err7:Pos4->Pos2"}, {3, "Err7:Pos2->Pos3"}, {0, "Err8:Pos3->Home"},
  };
  for (const auto& move : kMoves) {
    if (SeqMoveHProll(move.position, mask) != 0) return FailCycle(move.failure);
    // Up to 200 ms between moves for Clear. No text is shown here; the stop and the return home
    // are left to the end of RunEndurance.
    if (ClearWithin(200)) return -1;
  }
  return 0;
}

// Two feeds of "CutLen[Line]:" past the cut line, each cut off.
int32_t FeedCutCycle(uint32_t mask) {
  const uint32_t length = static_cast<uint32_t>(SettingValue(kSettingCutLength));
  static constexpr const char* kFailures[] = {"Err1:4mm Feed", "Err2:Cut", "Err3:4mm Feed", "Err4:Cut"};
  int32_t result = SeqRibbonTension(1000, 0x6106, mask);
  // Also the text shown when the ribbon tension before the first feed fails.
  const char* failure = "Err1:4mm Feed";
  for (uint32_t step = 0; result == 0 && step < 4; ++step) {
    failure = kFailures[step];
    if (step % 2 == 0) {
      result = SeqFeedToLine(kCutLine, length, 0, kFeedProfileAging, mask | kSeqAbortPaperEnd);
    } else {
      result = SeqCutterCut(kCutterModeCut, 1, mask);
      // The paper's edge is now at the cut line, so the position is set back there. With a length
      // of 100 both feeds run from 67255 to 67355; without this the second would already be at its
      // target.
      if (result == 0) g_FeedPosition.SetPosition(kCutLine);
    }
    if (result == 0 && ClearWithin(kKeyPollMs)) return -1;
  }
  g_StpFeed.StopAndHold();
  return result == 0 ? 0 : FailCycle(failure);
}

int32_t AgingHeadPinch(uint32_t mask) {
  return RunEndurance({kSettingHeadPinchTest, kSettingHeadPinchTarget, HeadPinchStartUp, HeadPinchCycle}, mask);
}

int32_t AgingFeedCut(uint32_t mask) {
  return RunEndurance({kSettingFeedCutTest, kSettingFeedCutTarget, FeedCutStartUp, FeedCutCycle}, mask);
}

// ---- the stepper printing simulation ----

int32_t LoadPrintRampTables() {
  CRampTable* const ramps[4][2] = {{&g_cRampFeed1Up, &g_cRampFeed1Down},
                                   {&g_cRampFeed2Up, &g_cRampFeed2Down},
                                   {&g_cRampFeed3Up, &g_cRampFeed3Down},
                                   {&g_cRampFeed4Up, &g_cRampFeed4Down}};
  for (uint32_t pair = 0; pair < 4; ++pair) {
    // The pair number is also the row of the table, so the rows must stay in this order.
    if (SeqLoadRampPair(pair, ramps[pair][0], ramps[pair][1], 0) != 0) return -1;
  }
  return 0;
}

namespace {

constexpr uint32_t kSimMask = kSeqAbortHostPump | kSeqAbortFrontLock;

void Hold(uint32_t ms, uint32_t mask) {
  g_StpFeed.SetHold(1);
  // The hold is released even when the wait is broken off, as its result is not used.
  SeqWaitMs(ms, mask);
  g_StpFeed.SetHold(0);
}

}  // namespace

// The feeds of one four-colour print without printing.
int32_t PrintSimCycle(uint32_t mask) {
  if (LoadPrintRampTables() != 0) return -1;
  const SPrintSizeRecord* record = BaseRecordOf(kWidthMode6Inch);
  const uint32_t* w = record->aulWords;
  // One pass length: three words of the 6-inch record plus 268 lines.
  const int32_t length = static_cast<int32_t>(w[1] + w[10] + w[53] + 268);
  Hold(3000, mask);
  for (uint32_t pass = 1; pass <= 4; ++pass) {
    SeqWaitMs(120, mask);
    // The pass number is also the speed profile, 1 to 4. Passes 1 to 3 feed the same length back
    // again; the fourth leaves the paper drawn in for the final feeds.
    if (SeqFeedLines(-length, 1, pass, mask) != 0) return -1;
    if (pass == 4) break;
    SeqWaitMs(130, mask);
    SeqWaitMs(80, mask);
    Hold(50, mask);
    if (SeqFeedLines(length, 0, 7, mask) != 0) return -1;
  }
  SeqWaitMs(200, mask);
  SeqWaitMs(80, mask);
  Hold(120, mask);
  if (SeqFeedLines(1577, 0, 8, mask) != 0) return -1;
  Hold(370, mask);
  if (SeqFeedLines(static_cast<int32_t>(w[10]), 0, 9, mask) != 0) return -1;
  Hold(370, mask);
  // The last feeds add up to 1577 + w[10] + length - 1297, so the paper ends w[10] + 280 lines
  // beyond where the cycle began.
  return SeqFeedLines(length - 1297, 0, 10, mask) != 0 ? -1 : 0;
}

int32_t AgingPrintSimulation() {
  constexpr uint32_t kCycles = 900;
  char text[17];
  for (uint32_t done = 0; done < kCycles; ++done) {
    // Shows the cycles completed, so the last text reads 899. No key is polled in this loop; it
    // ends early only when a cycle fails.
    std::snprintf(text, sizeof text, "PrintingSim %4u", static_cast<unsigned>(done));
    g_cLcd.WriteLine(text);
    if (PrintSimCycle(kSimMask) != 0) {
      StopAllActuators();
      StopAllAndHome();
      return -1;
    }
  }
  return 0;
}

// ---- the ribbon motor tests ----

namespace {

constexpr uint32_t kSlitTimeoutMs = 3000;

// Encoder slits counted since the counter was cleared.
uint32_t Slits() {
  uint32_t count = 0;
  g_RibEncSrc.Read(&count);
  return count;
}

void ShowSlits(uint32_t slits) {
  char text[8];
  // Four columns are free, so only the last four digits are shown: 12345 appears as 2345.
  std::snprintf(text, sizeof text, "%04u", static_cast<unsigned>(slits % 10000));
  g_cLcd.WriteText(text, 12, 4);
}

void StopRibbonMotors() {
  g_ChopRibbonTakeUp.Stop();
  g_ChopRibbonSupply.Stop();
}

// The motor run for "TargetSlit:" slits after "UnlookSlit:" slits, timed.
// Clear, or a motor that turns no slit for 3 s, cancels the test.
int32_t RibbonMotorTest(CFpgaChopMotor& motor, uint32_t first_setting, uint32_t mask) {
  // The three settings must have consecutive numbers: duty, slits to skip, target. The target is
  // read but not offered for editing.
  CSettingValue* duty = SettingByNumber(first_setting);
  CSettingValue* unlook = SettingByNumber(first_setting + 1);
  int32_t skip = 0, target = 0, percent = 0;
  uint32_t mark = 0, last_slits = 0, last_move = 0, start_ms = 0, time_ms = 0;
  const auto at_end = [] {
    g_cMsTimeBase.GetTickMs();  // the clock is read on every pass, the last one too
    g_RibEncSrc.Clear();
    StopRibbonMotors();
  };
  return RunSteps(1000, kSeqStepExit, mask, at_end, [&](CSeqMachine& m) {
    // Read once per pass, so the start, the end and the stall check of one pass use the same time.
    const uint32_t now = g_cMsTimeBase.GetTickMs();
    bool running = false;
    switch (m.Step()) {
      case 1000:
        duty->EditDecimal();
        unlook->EditDecimal();
        duty->Get(&percent);
        unlook->Get(&skip);
        SettingByNumber(first_setting + 2)->Get(&target);
        m.Next(1100);
        break;
      case 1100:
        ShowLine("Test Start");
        SeqWaitMs(1500, mask);
        m.Next(1200);
        break;
      case 1200:
        g_RibEncSrc.Clear();
        g_RibEncSrc.Start();
        motor.SetDuty(static_cast<uint32_t>(percent));
        motor.Forward();
        mark = last_slits = Slits();
        last_move = now;
        m.Next(1300);
        break;
      case 1300:
        running = true;
        // The first slits are left out of the timing. With 50 to skip and a target of 200, the
        // clock runs from about slit 50 to slit 250.
        if (Slits() - mark >= static_cast<uint32_t>(skip)) {
          ShowLine("Slit=");
          start_ms = now;
          mark = Slits();
          m.Next(1400);
        }
        break;
      case 1400: {
        running = true;
        const uint32_t slits = Slits() - mark;
        if (slits < static_cast<uint32_t>(target)) {
          ShowSlits(slits);
        } else {
          time_ms = g_cMsTimeBase.ElapsedMs(start_ms, now);
          motor.Brake();
          m.Next(1500);
        }
        break;
      }
      case 1500:
        ShowLine("Test End=");
        // Read again after the brake, so slits turned while the motor was stopping are included
        // and the figure can exceed the target.
        ShowSlits(Slits() - mark);
        SeqWaitMs(1500, mask);
        m.Next(1600);
        break;
      case 1600: {
        char text[17];
        std::snprintf(text, sizeof text, "Time  %06u[ms]", static_cast<unsigned>(time_ms));
        ShowLine(text);
        m.Next(kSeqStepCleanup);
        break;
      }
      case kSeqStepCleanup:
        // Keeps the measured time on the display until a key comes.
        WaitAnyKey();
        m.Next(kSeqStepEnd);
        break;
      case kSeqStepExit:
        StopRibbonMotors();
        ShowLine("Test Cancel");
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
    if (running) {
      const uint32_t slits = Slits();
      // A new slit restarts the 3 s limit. The watch runs only in steps 1300 and 1400, where the
      // motor is meant to turn.
      if (slits != last_slits) {
        last_slits = slits;
        last_move = now;
      } else if (g_cMsTimeBase.ElapsedMs(last_move, now) >= kSlitTimeoutMs) {
        m.SetResult(-1);
      }
      uint32_t key = 0;
      if (g_cKeyMng.GetKey(&key) == 1 && key == kKeyClear) m.SetResult(-1);
    }
  });
}

}  // namespace

int32_t RibbonMotorTestDst(uint32_t mask) {
  // Both ribbon tests count on g_RibEncSrc, whichever motor is driven.
  return RibbonMotorTest(g_ChopRibbonTakeUp, kSettingRibbonTestDutyDst, mask);
}
int32_t RibbonMotorTestSrc(uint32_t mask) {
  return RibbonMotorTest(g_ChopRibbonSupply, kSettingRibbonTestDutySrc, mask);
}
