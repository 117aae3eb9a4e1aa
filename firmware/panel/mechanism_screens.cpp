// The mechanisms' service screens: the classes keep their TestScreen
// operations, defined here with the rest of the panel.
#include <cstdio>
#include <cstring>

#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/fan.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/cutter.h"
#include "firmware/mechanism/encoder_counter.h"
#include "firmware/mechanism/hproll.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/thv_cnt.h"
#include "firmware/panel/number_text.h"

// ---- cutter ----

namespace {

constexpr uint32_t kCutterStepperSettleMs = 50;

}  // namespace

int32_t CCutter::TestScreen(uint32_t mode) {
  uint32_t stepper = kStpStopped;
  g_StpFeed.GetState(&stepper);
  // Decided once on entry: the feed stepper gets extra handling only for a real cut while it was
  // holding. The preset of kStpStopped means that a state left unwritten counts as not holding.
  const bool power_for_cut = mode == kCutterModeCut && stepper == kStpHolding;
  for (;;) {
    const char* side = m_ulSide == kCutterLeft ? ":LEFT" : m_ulSide == kCutterRight ? ":RIGHT" : ":UNDEF";
    const uint16_t width = static_cast<uint16_t>(std::strlen(side));
    g_cLcd.WriteText("Cutter          ", 0, 16);
    // Right-aligns the side over the blanks just written: ":LEFT" starts at column 11, ":UNDEF" at
    // 10. The side is read anew each round, so the display follows a cut.
    g_cLcd.WriteText(side, static_cast<uint16_t>(16 - width), width);
    const uint32_t key = WaitPanelKey();
    if (key == kKeyClear) return 0;
    if (key != kKeyEnter) continue;
    if (power_for_cut) {
      // Power is raised before the cut and dropped after it, with a settling pause on both sides
      // so that the cut never overlaps a power change.
      g_StpFeed.SetPower(1);
      WaitMs(kCutterStepperSettleMs);
    }
    SeqCutterCut(mode, 1, 0);
    if (power_for_cut) {
      WaitMs(kCutterStepperSettleMs);
      g_StpFeed.SetPower(0);
    }
  }
}

// ---- head and pinch roller ----

namespace {

constexpr uint32_t kHProllSettleMs = 100;

}  // namespace

int32_t CHProll::TestScreen() {
  static const char* const kNames[kHProllPositions] = {":Home", ":Pos1", ":Pos2", ":Pos3", ":Pos4"};
  // The error latch is set aside for the test and put back on Clear, so whatever test moves latch
  // does not outlive the screen.
  const uint32_t latch = m_ulErrorLatch;
  m_ulErrorLatch = 0;
  // Plus and Minus change only this choice; the mechanism moves on Enter.
  int32_t choice = m_lCurrent;
  bool redraw = true;
  for (;;) {
    if (redraw) {
      g_cLcd.WriteText("HProll          ", 0, 16);
      // Tested before kNames is indexed, since the unknown position has no name there.
      if (choice == kHProllUnknown) {
        g_cLcd.WriteText(":UNDEF", 10, 6);
      } else {
        g_cLcd.WriteText(kNames[choice], 11, 5);
      }
    }
    // Set before each wait, so a message that clears it stays up for one key only.
    redraw = true;
    switch (WaitPanelKey()) {
      // Steps wrap at both ends: Plus on Pos4 gives Home, Minus on Home gives Pos4.
      case kKeyPlus: choice = choice >= kHProllPos4 ? kHProllHome : choice + 1; break;
      case kKeyMinus: choice = choice <= kHProllHome ? kHProllPos4 : choice - 1; break;
      case kKeyClear: m_ulErrorLatch = latch; return 0;
      case kKeyEnter: {
        if (choice == kHProllUnknown) break;
        // Leaving Home or Pos1 for a position that grips the paper needs paper.
        if ((m_lCurrent == kHProllHome || m_lCurrent == 1) && choice >= 2) {
          uint32_t paper_end = 0, print_posi = 0;
          g_AdPaperEnd.GetLevel(&paper_end);
          g_AdPrintPosi.GetLevel(&print_posi);
          // Both sensors must read 1. The zero presets make a level that was not written count as
          // no paper.
          if (paper_end != 1 || print_posi != 1) {
            // Saves the panel line so that it can return after the prompt; the move is dropped and
            // needs another Enter.
            char line[17] = {};
            g_cLcd.ReadLine(line);
            g_cLcd.WriteText("Set Paper!      ", 0, 16);
            WaitPanelKey();
            g_cLcd.WriteText(line, 0, 16);
            redraw = false;
            break;
          }
        }
        Move(choice);
        WaitMs(kHProllSettleMs);
        char duration[17];
        std::snprintf(duration, sizeof duration, "%5d msec", static_cast<int>(m_ulLastMoveTime));
        // Covers columns 6 to 15, leaving the "HProll" label: 850 shows as "  850 msec". The
        // position name returns with the next key.
        g_cLcd.WriteText(duration, 6, 10);
        redraw = false;
        break;
      }
      default: break;
    }
  }
}

// ---- encoder counter ----

namespace {

constexpr uint32_t kTakeUpTestDuty = 99;
constexpr uint32_t kSupplyTestDuty = 100;

void StopRibbonMotors() {
  g_RibbonCrutch.Off();
  g_ChopRibbonTakeUp.Stop();
  g_ChopRibbonSupply.Stop();
}

// The last `count` characters of the number text.
const char* Tail(const char* number_text, uint32_t count) { return number_text + kNumberTextLength - count; }

}  // namespace

int32_t CEncoderCounter::TestScreen() {
  g_cLcd.WriteText(m_pcLabel, 0, 16);
  g_cLcd.WriteText(":", 10, 1);
  Clear();
  g_cLcd.WriteText(Tail(FormatHex(0xFFFFFFFF), 4), 12, 4);
  Start();
  // Differs from an ordinary count, so the first successful read is drawn even when it is zero.
  uint32_t shown = 0xFFFFFFFF;
  for (;;) {
    uint32_t key = 0;
    // The short wait lets the count refresh between keys; a result of 1 means that a key arrived.
    if (g_cKeyMng.WaitKey(1, &key) == 1) {
      switch (key) {
        case kKeyMenu:
          g_ChopRibbonTakeUp.SetDuty(kTakeUpTestDuty);
          g_ChopRibbonTakeUp.Forward();
          g_ChopRibbonSupply.SetDuty(kSupplyTestDuty);
          g_ChopRibbonSupply.Reverse();
          break;
        case kKeyEnter:
          // Enter switches counting on and off without touching the motors, which Menu starts and
          // Advance stops.
          if (m_ulRunning != 0) {
            Stop();
          } else {
            Start();
          }
          break;
        case kKeyAdvance: StopRibbonMotors(); break;
        case kKeyClear:
          // The motors stop before the counter is stopped and cleared, so the screen leaves
          // neither running.
          StopRibbonMotors();
          Stop();
          Clear();
          return 0;
        default: break;
      }
    }
    uint32_t count = 0;
    // Draws only on a change, and a failed read keeps the last number. Five characters fit, so
    // 123456 shows as 23456.
    if (Read(&count) == 0 && count != shown) {
      shown = count;
      g_cLcd.WriteText(Tail(FormatDecimal(static_cast<int32_t>(count), 0), 5), 11, 5);
    }
  }
}

// ---- head voltage ----

namespace {

constexpr uint32_t kThvKeyWaitMs = 500;
constexpr uint32_t kThvLevelKeyStep = 10;

}  // namespace

int32_t ThvCnt::TestScreen() {
  uint32_t key = 0;
  if (IsTuned() == 0) {
    g_cLcd.WriteText("THV is not tuned", 0, 16);
    int32_t waited = 0;
    // Zero means that the round timed out; any other result ends the wait and is returned.
    while ((waited = g_cKeyMng.WaitKey(kThvKeyWaitMs, &key)) == 0) {
    }
    return waited;
  }
  // The level being edited, applied only by Enter. The panel shows it first, with the level in
  // force in parentheses.
  uint32_t level = m_ulLevel;
  for (;;) {
    uint32_t millivolts = 0;
    GetVoltage(&millivolts);
    char text[24];
    std::snprintf(text, sizeof text, "%4d(%4d)%5dV", static_cast<int>(level), static_cast<int>(m_ulLevel),
                  static_cast<int>(millivolts));
    g_cLcd.WriteText(text, 0, 16);
    int32_t waited = 0;
    // The voltage is read once per pass, before this wait, so the display refreshes after a key
    // and not while idle.
    while ((waited = g_cKeyMng.WaitKey(kThvKeyWaitMs, &key)) == 0) {
    }
    switch (key) {
      case kKeyMenu: level += kThvLevelKeyStep; break;
      case kKeyEnter:
        g_cLcd.WriteText("Setting ...     ", 0, 16);
        RampTo(level);
        break;
      case kKeyAdvance: level -= kThvLevelKeyStep; break;
      // Leaving ramps back to the default, so a test level does not stay in force.
      case kKeyClear: RampToDefault(); return waited;
      case kKeyPlus: ++level; break;
      case kKeyMinus: --level; break;
      default: break;
    }
    // Limits apply after the key: with the level 3 below the maximum, Menu's step of 10 stops at
    // the maximum.
    if (level < kMinLevel) level = kMinLevel;
    if (level > kMaxLevel) level = kMaxLevel;
  }
}
