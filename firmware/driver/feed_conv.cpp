/*
 * Turns millimetres into print lines and print lines into stepper pulses, and back, reading the
 * steps per line from the settings at each call. The arithmetic runs in doubles and each
 * conversion rounds its own result, so a chain of conversions rounds more than once.
 */
#include "firmware/driver/feed_conv.h"

#include "firmware/driver/setting_access.h"

namespace {

constexpr double kLinesPerInch = 300.0;
constexpr double kMmPerInch = 25.4;
// Roller geometry behind LengthToRollerSteps.
constexpr double kRollerFactor = 10.87;
constexpr double kDegreesPerTurn = 360.0;
constexpr double kRollerTravel = 50.39;

// Round half up into an unsigned word; out-of-range values saturate as the
// processor's conversion does.
uint32_t Round(double x) {
  const double r = x + 0.5;
  // The negated comparison also catches NaN, which gives 0.
  if (!(r >= 0.0)) return 0;
  if (r >= 4294967296.0) return 0xFFFFFFFF;
  return static_cast<uint32_t>(r);
}

}  // namespace

double GetStepsPerLine() {
  // The second setting counts millionths: 7 and 500000 give 7.5 steps per line.
  return SettingValue(kSettingStepsPerLineInt) + SettingValue(kSettingStepsPerLineDec) / 1000000.0;
}

int32_t LinesToStepsByCase(uint32_t* pulses, uint32_t lines, uint32_t count_case) {
  // Rounding comes before scaling: 101 full steps give 50, 100, 202 and 404 pulses for cases 0 to
  // 3. Case 1 clears the low bit, which keeps it exactly twice case 0.
  const uint32_t full = Round(lines * GetStepsPerLine());
  switch (count_case) {
    case 0: *pulses = full >> 1; return 0;
    case 1: *pulses = full & ~1u; return 0;
    case 2: *pulses = full << 1; return 0;
    case 3: *pulses = full << 2; return 0;
    default: *pulses = 0; return -1;
  }
}

int32_t StepsToLinesByCase(uint32_t* lines, uint32_t pulses, uint32_t count_case) {
  const double full = pulses / GetStepsPerLine();
  switch (count_case) {
    case 0: *lines = Round(full * 2); return 0;
    case 1: *lines = Round(full); return 0;
    case 2: *lines = Round(full / 2); return 0;
    case 3: *lines = Round(full / 4); return 0;
    default: *lines = 0; return -1;
  }
}

uint32_t LinesToSteps(uint32_t lines) {
  uint32_t pulses = 0;
  LinesToStepsByCase(&pulses, lines, 1);
  return pulses;
}

uint32_t StepsToLines(uint32_t pulses) {
  uint32_t lines = 0;
  StepsToLinesByCase(&lines, pulses, 1);
  return lines;
}

uint32_t MmToLines(double mm) { return Round(mm * kLinesPerInch / kMmPerInch); }

double LinesToMm(int32_t lines) { return lines * kMmPerInch / kLinesPerInch; }

uint32_t LengthToRollerSteps(uint32_t hundredths_of_degree) {
  // One full turn, 36000, gives 10.87 * 50.39 = 547.74 mm, which becomes 6469 lines before the
  // step conversion.
  return LinesToSteps(MmToLines(hundredths_of_degree / 100.0 * kRollerFactor / kDegreesPerTurn * kRollerTravel));
}
