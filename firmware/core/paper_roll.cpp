/*
 * Converts between paper length and roll diameter by treating the paper's side area as a ring
 * around the core, so CalcPaperRoll can subtract used paper as a length and turn the rest back
 * into a diameter.
 */
#include "firmware/core/paper_roll.h"

#include <cmath>

#include "platform/kernel/crt.h"

FW_RAM double g_dPaperDiameterMax = 170.0;

namespace {

constexpr double kThickness = 0.188;
constexpr double kCore = 59.0;
constexpr double kLargest = 170.0;
constexpr double kPi = 3.14159;
constexpr double kFour = 4.0;
constexpr double kFull = 100.0;

}  // namespace

double CalcRollDiameter(double length) {
  double t = (kThickness * kFour) * length;
  t = t / kPi;
  t = t + kCore * kCore;
  // More paper used than the roll held leaves the bare core.
  double d = t > 0.0 ? std::sqrt(t) : kCore;
  if (d < kCore) {
    d = kCore;
  } else if (d > kLargest) {
    d = kLargest;
  }
  return d;
}

double CalcPaperRoll(double* percent, double diameter, double used) {
  double t = diameter * diameter;
  t = t - kCore * kCore;
  t = t * kPi;
  double length = t / (kThickness * kFour);
  length = length - used;
  const double d = CalcRollDiameter(length);
  double p = d - kCore;
  // The share is of the diameter, not the length: 114.5 mm with a maximum of 170 mm gives 55.5 /
  // 111, or 50 percent.
  p = p / (g_dPaperDiameterMax - kCore);
  p = p * kFull;
  if (p < 0.0) {
    p = 0.0;
  } else if (p > kFull) {
    p = kFull;
  }
  *percent = p;
  return d;
}
