/*
 * Runs live test screens on a 16-column display line and turns key presses into commands for the
 * device shown. A screen loops: it reads the device, writes fixed columns, waits for a key and
 * acts on it. Where the wait has a timeout, its end is what refreshes the reading; the DC motor
 * and speed-test screens wait for a key instead. Clear ends the interactive screens, while any key
 * ends the A/D and threshold screens. Since later writes overlay earlier ones, each state text has
 * to cover the columns of the text it replaces.
 */
#include "firmware/panel/device_screens.h"

#include <cstdio>

#include "firmware/base/model.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/binary_sensor.h"
#include "firmware/driver/color_led.h"
#include "firmware/driver/color_sensor.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/fan.h"
#include "firmware/driver/hrtimer.h"
#include "firmware/driver/led.h"
#include "firmware/driver/ramp_table.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/thermistor_table.h"
#include "firmware/driver/threshold_screen.h"
#include "firmware/panel/number_text.h"

namespace {

// Writes a value's voltage into a line that ends in ".  V": the volts at
// position 11, hundredths at 13-14.
void ShowVolts(uint32_t value) {
  // The number is zero-padded and read from its right end, so small values keep their columns:
  // 3276 mV ends in "3276", giving "3" at column 11 and "27" at 13, shown as 3.27V. The last digit
  // is cut off, not rounded, and only one digit of whole volts has room.
  uint32_t millivolts = 0;
  CAdSensor::ToMillivolts(value, &millivolts);
  const char* digits = FormatDecimal(static_cast<int32_t>(millivolts), kPadWithZeros);
  g_cLcd.WriteText(digits + kNumberTextLength - 4, 11, 1);
  g_cLcd.WriteText(digits + kNumberTextLength - 3, 13, 2);
}

}  // namespace

// ---- binary sensor ----

namespace {

constexpr uint32_t kBinaryScreenRefreshMs = 500;

}  // namespace

int32_t CBinarySensor::TestScreen() {
  g_cLcd.WriteText(GetName(), 0, 16);
  for (;;) {
    uint32_t value = 0;
    // A failed read leaves the last state on the display. The two texts are written in pieces, but
    // both fill columns 12 to 15, so neither leaves a letter of the other behind.
    if (Read(&value) == 0) {
      if (value == 1) {
        g_cLcd.WriteText(" :", 12, 2);
        g_cLcd.WriteText("ON", 14, 2);
      } else if (value == 0) {
        g_cLcd.WriteText(":", 12, 1);
        g_cLcd.WriteText("OFF", 13, 3);
      }
    }
    uint32_t key = 0;
    // Another key only cuts the wait short and brings the next reading forward.
    if (g_cKeyMng.WaitKey(kBinaryScreenRefreshMs, &key) == 1 && key == kKeyClear) return 0;
  }
}

// ---- A/D sensor ----

namespace {

constexpr uint32_t kAdScreenPeriodMs = 500;

}  // namespace

int32_t CAdSensor::TestScreen() {
  g_cLcd.WriteText(GetName(), 0, 16);
  g_cLcd.WriteText(".  V", 12, 4);
  const thermistor::Table* table = nullptr;
  const char* format = nullptr;
  // The two thermistors are recognised by object address and shown as temperatures; other sensors
  // show volts. Both formats come to 16 characters (8 of name, then "025.250C"), so they overwrite
  // the name and the ".  V" written above.
  if (this == &g_AdFHeadTherm) {
    table = &thermistor::kFHeadTable;
    format = "FH.Therm%03d.%03dC";
  } else if (this == &g_AdEnvTherm) {
    table = &thermistor::kEnvTable;
    format = "E.Therm %03d.%03dC";
  }
  for (;;) {
    uint32_t value = 0;
    Sample(&value);
    if (table != nullptr) {
      // The mask keeps the index inside the table, which works as a wrap only while kTableSize is
      // a power of two.
      const int32_t entry = (*table)[value & (thermistor::kTableSize - 1)];
      // Entries are fixed-point with 10 fraction bits. 25856 gives whole 25; the remainder 256
      // times 1000, shifted right by 10, gives 250, so the text reads 025.250.
      const int32_t whole = entry >> 10;
      const int32_t thousandths = ((entry - whole * 1024) * 1000) >> 10;
      char text[24];
      std::snprintf(text, sizeof text, format, static_cast<int>(whole), static_cast<int>(thousandths));
      g_cLcd.WriteText(text, 0, 16);
    } else {
      ShowVolts(value);
    }
    uint32_t key = 0;
    if (g_cKeyMng.WaitKey(kAdScreenPeriodMs, &key) != 0) return 0;
  }
}

// ---- colour sensor and colour LED ----

namespace {

constexpr uint32_t kThresholdKeyWaitMs = 1000;

}  // namespace

int32_t ShowThresholdScreen(uint32_t threshold) {
  // The scaled threshold is in hundredths of a volt: 380 * 10 / 19 = 200, whose last three digits
  // become "2.00V". The array has no terminating zero, so the length 5 passed with it has to bound
  // the write.
  const char* digits = FormatDecimal(static_cast<int32_t>(threshold * 10 / 19), kPadWithZeros);
  const char text[5] = {digits[kNumberTextLength - 3], '.', digits[kNumberTextLength - 2],
                        digits[kNumberTextLength - 1], 'V'};
  g_cLcd.WriteText(text, 11, 5);
  uint32_t key = 0;
  while (g_cKeyMng.WaitKey(kThresholdKeyWaitMs, &key) == 0) {
  }
  return 0;
}

int32_t CColorLed::TestScreen() {
  uint32_t state = kLedOff;
  GetState(&state);
  g_cLcd.WriteText(GetName(), 0, 16);
  // "ON " carries a blank so that it wipes the last letter of "OFF". This text is redrawn only
  // when Enter switches the lamp, unlike the voltage, which is redrawn in every round.
  g_cLcd.WriteText(state == kLedOn ? "ON " : "OFF", 7, 3);
  g_cLcd.WriteText(".  V", 12, 4);
  for (;;) {
    uint32_t value = 0;
    const int32_t result = g_AdColorSensor.Read(&value);
    // A sensor error ends the screen and becomes its result; leaving by Clear returns 0.
    if (result != 0) return result;
    ShowVolts(value);
    uint32_t key = 0;
    if (g_cKeyMng.WaitKey(1, &key) == 0) continue;
    if (key == kKeyClear) return 0;
    if (key != kKeyEnter) continue;
    GetState(&state);
    if (state == kLedOn) {
      Off();
      g_cLcd.WriteText("OFF", 7, 3);
    } else {
      On();
      g_cLcd.WriteText("ON ", 7, 3);
    }
  }
}

// ---- DC and chopper motors ----

namespace {

// A key, waiting in 1 ms rounds; `changed` ends a round early with 0.
template <class Changed>
uint32_t WaitKeyOrChange(Changed changed) {
  // A key takes priority over a change seen in the same round. Callers let the 0 fall into their
  // default case and redraw, so 0 must not be a key code they handle.
  for (;;) {
    uint32_t key = 0;
    if (g_cKeyMng.WaitKey(1, &key) == 1) return key;
    if (changed()) return 0;
  }
}

constexpr uint32_t kMaxDuty = 100;

// Screen texts by running state and direction sign.
const char* const kDcScreenTexts[4] = {"+ ON:  .        ", "- ON:  .        ", "+OFF:  .        ", "-OFF:  .        "};
const char* const kChopScreenTexts[4] = {"+ ON:   %       ", "- ON:   %       ", "+OFF:   %       ",
                                         "-OFF:   %       "};

const char* RunText(bool running, bool plus, const char* const (&texts)[4]) {
  // Entries 0 and 1 are running, 2 and 3 stopped, plus before minus: stopped with minus gives 2 +
  // 1 = 3, "-OFF".
  return texts[(running ? 0 : 2) + (plus ? 0 : 1)];
}

void ShowChopScreen(CFpgaChopMotor& motor, bool plus) {
  uint32_t state = kDcStopped;
  motor.GetState(&state);
  g_cLcd.WriteText(RunText(state != kDcStopped, plus, kChopScreenTexts), 7, 9);
  uint32_t duty = 0;
  motor.GetDuty(&duty);
  const char* text = FormatDecimal(static_cast<int32_t>(duty), 0);
  // The last three of ten characters, placed on the blanks before the percent sign; 100 fills them
  // exactly.
  g_cLcd.WriteText(text + 7, 12, 3);
}

}  // namespace

int32_t CDcMotor::TestScreen() {
  bool plus = true;
  for (;;) {
    uint32_t state = kDcStopped;
    GetState(&state);
    g_cLcd.WriteText(":", 11, 1);
    g_cLcd.WriteText(RunText(state != kDcStopped, plus, kDcScreenTexts), 12, 4);
    // The test is constantly false, so this blocks until a key comes and the state text is redrawn
    // only after one.
    switch (WaitKeyOrChange([] { return false; })) {
      case kKeyEnter:
        // The state is read again because the wait has no limit and the motor may have changed
        // since the line was drawn.
        GetState(&state);
        if (state != kDcStopped) {
          Brake();
        } else if (plus) {
          Forward();
        } else {
          Reverse();
        }
        break;
      case kKeyMenu:
        // Braking comes before the sign changes, so a new direction starts only with the next
        // Enter.
        Brake();
        plus = !plus;
        break;
      case kKeyClear: return 0;
      default: break;
    }
  }
}

int32_t CFpgaChopMotor::TestScreen(uint32_t direction_sign) {
  const bool plus = direction_sign == 1;
  uint32_t period = 0;
  GetPeriod(&period);
  SetPeriod(period);
  uint32_t duty = 0;
  GetDuty(&duty);
  SetDuty(duty);
  for (;;) {
    // Taken before drawing and captured by value. If the motor changes state by itself, even
    // between this read and the drawing, the wait sees the difference and the line is redrawn.
    uint32_t shown = kDcStopped;
    GetState(&shown);
    ShowChopScreen(*this, plus);
    const uint32_t key = WaitKeyOrChange([this, shown] {
      uint32_t state = kDcStopped;
      GetState(&state);
      return state != shown;
    });
    // Read after the wait so that plus and minus step from the duty now in force. The steps wrap:
    // 100 goes up to 0, and 0 goes down to 100.
    GetDuty(&duty);
    switch (key) {
      case kKeyEnter:
        if (shown != kDcStopped) {
          Stop();
        } else if (plus) {
          Forward();
        } else {
          Reverse();
        }
        break;
      case kKeyPlus: SetDuty(duty >= kMaxDuty ? 0 : duty + 1); break;
      case kKeyMinus: SetDuty(duty == 0 ? kMaxDuty : duty - 1); break;
      case kKeyClear: return 0;
      default: break;
    }
  }
}

// ---- fan and panel LED ----

int32_t CFanCrutch::TestScreen() {
  for (;;) {
    uint32_t state = kFanOff;
    GetState(&state);
    g_cLcd.WriteText(state == kFanRunning ? " :ON" : ":OFF", 12, 4);
    uint32_t key = 0;
    if (g_cKeyMng.WaitKey(1, &key) == 0) continue;
    if (key == kKeyClear) return 0;
    if (key != kKeyEnter) continue;
    GetState(&state);
    if (state == kFanRunning) {
      Off();
    } else {
      On();
    }
  }
}

namespace {

// The LED screen's state texts, by state.
constexpr const char* kLedStateText[] = {":  OFF", ":   ON", ":FLICK"};

}  // namespace

int32_t CPortLed::TestScreen() {
  g_cLcd.WriteText(GetName(), 0, 16);
  for (;;) {
    uint32_t state = kLedOff;
    GetState(&state);
    // A state above kLedFlicker is shown as flicker, which keeps the index within the three texts.
    g_cLcd.WriteText(kLedStateText[state <= kLedFlicker ? state : kLedFlicker], 10, 6);
    uint32_t key = 0;
    if (g_cKeyMng.WaitKey(1, &key) == 0) continue;
    if (key == kKeyClear) return 0;
    if (key == kKeyMenu) Toggle();
    if (key != kKeyEnter) continue;
    GetState(&state);
    // Enter cycles off, on, flicker and off again; any state other than off or on goes to off.
    switch (state) {
      case kLedOff: On(); break;
      case kLedOn: SetFlicker(); break;
      default: Off(); break;
    }
  }
}

// ---- speed-test screen ----

namespace {

constexpr uint32_t kTestRateStep = 100;
constexpr uint32_t kTestStartMin = 100, kTestStartMax = 1000, kTestStartFirst = 500;
constexpr uint32_t kTestTopMin = 1000, kTestTopMax = 9900, kTestTopFirst = 4000;
constexpr uint32_t kTestUpMin = 10, kTestUpMax = 400, kTestUpStep = 10, kTestUpFirst = 100;
constexpr uint32_t kPullInMin = 500, kPullInMax = 1000, kPullInStep = 50;
constexpr uint32_t kLevels = 4;

// These values index both aulValue and kFieldRanges, and the initialiser in SpeedTestScreen lists
// its first values in the same order. kFields is the count, so a new field goes before it.
enum ETestField : uint32_t { kFieldTop, kFieldStart, kFieldUpTime, kFields };

struct SSpeedTest {
  uint32_t ulLevel;
  uint32_t aulValue[kFields];
  uint32_t ulField;
  uint32_t ulPullInRate;
  bool bRunning;
};

struct SRange {
  uint32_t ulMin, ulMax, ulStep;
};

const SRange kFieldRanges[kFields] = {
    {kTestTopMin, kTestTopMax, kTestRateStep},
    {kTestStartMin, kTestStartMax, kTestRateStep},
    {kTestUpMin, kTestUpMax, kTestUpStep},
};
const SRange kPullInRange = {kPullInMin, kPullInMax, kPullInStep};

// Steps wrap at the ends: the start rate goes from 1000 up to 100, and from 100 down to 1000. A
// range has to be a whole number of steps wide, or a step could pass its end.
uint32_t StepValue(uint32_t value, const SRange& range, bool up) {
  if (up) return value >= range.ulMax ? range.ulMin : value + range.ulStep;
  return value <= range.ulMin ? range.ulMax : value - range.ulStep;
}

// The last `width` characters of the value, right-aligned, at `position`.
void PutNumber(char* line, uint32_t position, uint32_t width, uint32_t value) {
  // The formatted text is ten characters wide: for width 4 the copy begins at index 6, so 500
  // becomes " 500". Digits beyond the width are lost, so a range maximum must fit its field.
  const char* text = FormatDecimal(static_cast<int32_t>(value), 0);
  for (uint32_t i = 0; i < width; ++i) line[position + i] = text[10 - width + i];
}

void ShowSpeedTest(const SSpeedTest& t, uint32_t direction, bool pull_in) {
  char line[17];
  const char* templ;
  uint32_t sign_position;
  if (pull_in) {
    templ = t.bRunning ? " Pull+1000pps:ON" : " PullIn+    :OFF";
    sign_position = t.bRunning ? 5 : 7;
  } else {
    templ = t.bRunning ? " +i    -    :   " : " +o    -    :   ";
    sign_position = 1;
  }
  for (uint32_t i = 0; i < 16; ++i) line[i] = templ[i];
  line[16] = '\0';
  // Current levels 0 to 3 appear as 1 to 4. A stopped ramp test with the first values at level 0
  // in direction 0 reads "1+o 500-4000:100": start rate, top rate, ramp time. The "o" becomes "i"
  // while the motor runs.
  line[0] = static_cast<char>('1' + t.ulLevel);
  if (direction == 1) line[sign_position] = '-';
  if (pull_in) {
    PutNumber(line, t.bRunning ? 6 : 8, 4, t.ulPullInRate);
  } else {
    PutNumber(line, 3, 4, t.aulValue[kFieldStart]);
    PutNumber(line, 8, 4, t.aulValue[kFieldTop]);
    PutNumber(line, 13, 3, t.aulValue[kFieldUpTime]);
  }
  g_cLcd.WriteText(line, 0, 16);
}

}  // namespace

int32_t SpeedTestScreen(CStpmtr2Ph* stepper, uint32_t direction, uint32_t pull_in) {
  SSpeedTest t = {0, {kTestTopFirst, kTestStartFirst, kTestUpFirst}, kFieldTop, kPullInMin, false};
  stepper->GetCurrentLevel(&t.ulLevel);
  // The slitter's driver is powered through the paper-feed stepper's
  // channel; the paper-feed motor holds meanwhile.
  bool slitter = false;
  uint32_t feed_hold = 0;
  if constexpr (kHasSlitter) {
    slitter = stepper == &g_StpSlitter;
    if (slitter) {
      // The earlier hold setting is saved here and put back after the loop, once the motor has
      // been stopped.
      g_StpFeed.GetHold(&feed_hold);
      g_StpFeed.SetHold(1);
    }
  }
  auto start = [&] {
    if (slitter) g_StpFeed.SetPower(1);
    if (pull_in) {
      stepper->StartConstant(t.ulPullInRate, direction, t.ulLevel, 0);
    } else {
      stepper->SetPower(1);
      // The ramp is rebuilt from the edited fields at each start; the table and its count are
      // fetched only afterwards so that they belong to these values.
      g_cRampSpeedTest.SetTimerValues(t.aulValue[kFieldStart], t.aulValue[kFieldTop], t.aulValue[kFieldUpTime]);
      uint32_t* table = nullptr;
      uint32_t top = 0;
      g_cRampSpeedTest.GetTable(&table);
      g_cRampSpeedTest.GetCount(&top);
      stepper->StartRamp(table, top, direction, t.ulLevel, 0, 0);
    }
    t.bRunning = true;
  };
  auto stop = [&] {
    if (pull_in) {
      stepper->StopAndHold();
    } else {
      stepper->DecelAndHold();
    }
    if (slitter) g_StpFeed.SetPower(0);
    t.bRunning = false;
  };

  for (;;) {
    ShowSpeedTest(t, direction, pull_in != 0);
    const uint32_t key = WaitPanelKey();
    if (key == kKeyClear) break;
    if (key == kKeyEnter) {
      if (t.bRunning) {
        stop();
      } else {
        start();
      }
      continue;
    }
    // While the motor runs only Enter and Clear act, so the values on the display stay those it
    // was started with.
    if (t.bRunning) continue;
    switch (key) {
      // Menu picks which of the three ramp values plus and minus change. In pull-in mode they
      // change the constant rate whatever field is picked.
      case kKeyMenu: t.ulField = (t.ulField + 1) % kFields; break;
      case kKeyAdvance: t.ulLevel = (t.ulLevel + 1) % kLevels; break;
      case kKeyPlus:
      case kKeyMinus:
        if (pull_in) {
          t.ulPullInRate = StepValue(t.ulPullInRate, kPullInRange, key == kKeyPlus);
        } else {
          t.aulValue[t.ulField] = StepValue(t.aulValue[t.ulField], kFieldRanges[t.ulField], key == kKeyPlus);
        }
        break;
      default: break;
    }
  }
  // A motor left running would never stop.
  if (t.bRunning) stop();
  if (slitter) g_StpFeed.SetHold(feed_hold);
  return 0;
}

// ---- real-time clock ----

void RtcDateTimeScreen() {
  // The blanks match the positions below: year at 1, month at 4, day at 7, hour at 10, minute at
  // 13, with column 12 left for the blinking colon.
  g_cLcd.WriteText("'  /  /         ", 0, 16);
  SRtcTime time{};
  for (uint32_t pass = 1;; ++pass) {
    RtcReadTime(&time);
    const uint8_t fields[5] = {time.ucYear, time.ucMonth, time.ucDay, time.ucHour, time.ucMinute};
    const uint32_t positions[5] = {1, 4, 7, 10, 13};
    for (int i = 0; i < 5; ++i) {
      char text[4];
      // Four bytes hold the largest byte value, 255, and its terminator; two characters are
      // written.
      std::snprintf(text, sizeof text, "%02d", fields[i]);
      g_cLcd.WriteText(text, positions[i], 2);
    }
    // Odd passes blank the colon and even ones draw it. A key other than Clear ends the wait early
    // and so flips it sooner.
    g_cLcd.WriteText(pass % 2 ? " " : ":", 12, 1);
    uint32_t key = 0;
    if (g_cKeyMng.WaitKey(500, &key) && key == kKeyClear) return;
  }
}
