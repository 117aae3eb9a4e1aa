// The ribbon drive steps of the ribbon set-up: the take-up check that proves
// the ribbon is threaded and moves, the panel search that tells the colour
// panels apart and sets the colour-sensor thresholds, the roll calibration
// that measures a panel pitch and re-estimates the roll, and the wind to the
// next panel start. All count the ribbon on the supply encoder "RibEncSrc".
// Step machines: 0 or non-zero.
#pragma once

#include <cstdint>

// One reading of the colour sensor under each of its three lights.
struct RibbonColourSample {
  uint16_t usRed;
  uint16_t usGreen;
  uint16_t usBlue;
};

// Panel transition codes: the roll model's panel index the ribbon entered
// (m0 yellow, m1 magenta, m2 cyan, m5 overcoat).
constexpr int32_t kTransitionNone = -1;
constexpr int32_t kTransitionM0 = 0;
constexpr int32_t kTransitionM1 = 1;
constexpr int32_t kTransitionM2 = 2;
constexpr int32_t kTransitionM5 = 3;

// Six take-up tries, then the ribbon wound back by what they moved and a
// quarter more.
int32_t SeqRibbonTakeUpCheck(uint32_t mask);
// Pays out `first` counts of slack, then winds `second` counts within the
// time limit: 0x6104 when the ribbon stands still paying out, 0x8144 (try 0)
// or 0x610D when the wind does not arrive in time.
int32_t SeqRibbonTakeUpTry(uint32_t first, uint32_t second, uint32_t limit_ms, uint32_t try_number, uint32_t mask);

// Three panel transitions in their order, the thresholds from their
// readings, then the ribbon brought back before a panel's start.
int32_t SeqRibbonPanelSearch(uint32_t mask);
// Counts the encoder from mark to mark (0x32E0 below 457), winds back, and
// re-estimates the roll model and the two ribbon speed figures; ends on the
// next panel start. It measures the set after the one the panel search
// read, whose count once used up is `count_after`: noted in use once it is
// on its yellow, ahead again once its rewind brings it back there.
int32_t SeqRibbonRollCalibration(uint32_t count_after, uint32_t mask);
// Winds the ribbon to the start of the next panel.
int32_t SeqRibbonWindToPanelStart(uint32_t mask);

// Building blocks.
// Winds `counts` in calibration mode (0x6109 when the ribbon stops).
int32_t SeqRibbonCalibStep(uint32_t counts, uint32_t mask);
int32_t SeqReadColourSample(RibbonColourSample* sample, uint32_t mask);
// Steps 10 counts at a time until two readings in a row agree within the
// tolerance; their mean. The fourth reading that differs from the one
// before fails (0x6008, argument 3); a success after more than one such
// reading records 0x6008 with their number less one.
int32_t MeasureStableColour(RibbonColourSample* sample, uint32_t tolerance, uint32_t mask);
// Winds until two readings differ from the reference (0x6009 after the
// drive's search limit or 20000 ms; 0x610A when the ribbon stops).
int32_t SearchColourChange(const RibbonColourSample& reference, uint32_t tolerance, uint32_t mask);
// 1 when any channel differs by more than the tolerance.
int32_t ColourDiffers(const RibbonColourSample& a, const RibbonColourSample& b, uint32_t tolerance);
// The transition from the previous reading to the new one (a channel rises
// or falls by 101 or more).
int32_t ClassifyPanelTransition(int32_t* code, const RibbonColourSample& next, const RibbonColourSample& previous);

// The two ribbon speed figures the roll calibration leaves for the component
// timing log.
extern uint16_t g_ausRibbonSpeedFigures[2];
