// The step machines that feed the paper on the main feed stepper: relative
// feeds in millimetres, print lines or position units, feeds to an
// absolute line, and a ramped search for a paper sensor's level followed by
// a run-out. The count mode (0-3) scales position units to stepper pulses;
// the speed profile chooses the ramp. On an error or abort the stepper is
// decelerated and held. 0, or -1 or the abort value.
#pragma once

#include <cstdint>

class CAdSensor;

constexpr uint32_t kFeedForward = 0;
constexpr uint32_t kFeedBackward = 1;

int32_t SeqFeedMm(double mm, uint32_t count_mode, uint32_t profile, uint32_t mask);
int32_t SeqFeedLines(int32_t lines, uint32_t count_mode, uint32_t profile, uint32_t mask);
int32_t SeqFeedSteps(int32_t steps, uint32_t count_mode, uint32_t profile, uint32_t mask);
// To the line base + offset.
int32_t SeqFeedToLine(uint32_t base, uint32_t offset, uint32_t count_mode, uint32_t profile, uint32_t mask);
// To the line base + offset, with the ribbon drive guiding the ribbon (mode
// 5) from the guide start to the guide end position on the way.
int32_t SeqFeedWithRibbonGuide(uint32_t base, uint32_t offset, uint32_t count_mode, uint32_t profile,
                               uint32_t guide_start, uint32_t guide_end, uint32_t mask);
// Feeds on the search ramp until the sensor reads `level`, at most
// `limit_lines` (then `error_code` is raised when not 0), then `runout_lines`
// further (at least the ramp down) and stops. Reports the lines run after the
// sensor and the lines fed up to it; a sensor already at the level moves
// nothing.
int32_t SeqFeedRamp(CAdSensor* sensor, uint32_t direction, uint32_t count_mode, uint32_t level, uint32_t limit_lines,
                    uint32_t error_code, uint32_t runout_lines, uint32_t* runout_fed, uint32_t* fed_to_sensor,
                    uint32_t mask);
// The same with the ribbon drive guiding the ribbon (mode 5) until the
// sensor is reached.
int32_t SeqFeedRampWithRibbonGuide(CAdSensor* sensor, uint32_t direction, uint32_t count_mode, uint32_t level,
                                   uint32_t limit_lines, uint32_t error_code, uint32_t runout_lines,
                                   uint32_t* runout_fed, uint32_t* fed_to_sensor, uint32_t mask);
