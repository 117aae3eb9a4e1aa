// The ribbon winding and tension step machines, which move the ribbon with
// the ribbon drive or the ribbon motors and watch the supply encoder
// "RibEncSrc", and the paper-sensor check they make over a stretch of the
// feed. Every machine passes the caller's abort mask on: 0, -1 or the abort
// value unless said.
#pragma once

#include <cstdint>

#include "firmware/base/model.h"

class CAdSensor;

// The ribbon drive's stop that ends the ribbon machines and the guided
// feeds: the count kept, the crutch off.
void SeqStopRibbonDrive();

// Takes up the slack with the supply motor until the ribbon locks; 0x6102
// when it does not (unless no_report is 1).
int32_t SeqRibbonTensionSlack(uint32_t no_report, uint32_t mask);
// Drive mode 1 until the encoder stands 20 ms: 0; -1 after the limit (the
// code raised when not 0); -2 after an abort.
int32_t SeqRibbonTension(uint32_t limit_ms, uint32_t error_code, uint32_t mask);
// A point of a drive over a distance, `ulCounts` from its start, at which
// the caller is told, the ribbon moving on.
struct SRibbonWaypoint {
  uint32_t ulCounts;
  void (*pfnPassed)(const void* context);
  const void* pvContext;
};
struct SRibbonWaypoints {
  const SRibbonWaypoint* pPoints;
  uint32_t ulCount;
};

// Drives a distance of encoder counts, restarting a stalled drive after
// 100 ms while retries remain; each waypoint told once passed.
int32_t SeqRibbonDriveLength(uint32_t mode, uint32_t direction, uint32_t distance, uint32_t mask, uint32_t stop_at_end,
                             uint32_t retries, SRibbonWaypoints waypoints = {});
// The same with the supply motor pulsed every 500 ms; the fourth pulse
// period with fewer than 92 counts raises 0x610B (model 5360).
int32_t SeqRibbonRewindLength(uint32_t mode, uint32_t direction, uint32_t distance, uint32_t mask, uint32_t stop_at_end,
                              uint32_t retries, SRibbonWaypoints waypoints = {});
// A take-up duty step-up until the encoder has moved `distance`; 0x6103 on
// any failure.
int32_t SeqRibbonWindStepUp(uint32_t stall_ms, uint32_t distance, uint32_t mask);
// Winds until the mode's panel mark is found, rocking the ribbon between
// attempts while retries remain.
int32_t SeqRibbonMarkSearch(uint32_t mode, uint32_t mask, uint32_t stop_at_end, uint32_t reader_reset,
                            uint32_t retries);
// The same with a pause of `pause_ms` every `interval_ms` (model 5360 only).
int32_t SeqRibbonMarkSearchEx(uint32_t mode, uint32_t mask, uint32_t stop_at_end, uint32_t reader_reset,
                              uint32_t retries, uint16_t interval_ms, uint16_t pause_ms);
// The mark search of both: with `after_pause` it stops the drive for
// `pause_ms` every `interval_ms` and then calls it.
int32_t RunMarkSearch(uint32_t mode, uint32_t mask, uint32_t stop_at_end, uint32_t reader_reset, uint32_t retries,
                      void (*after_pause)(), uint32_t interval_ms, uint32_t pause_ms);
// Whether the colour sensor sees the panel (its forward mark), the ribbon
// standing.
int32_t SeqRibbonSeesPanel(uint32_t panel, bool* sees, uint32_t mask);
// Seven eighths of a panel set on (mode 65).
int32_t SeqRibbonWindToPanel(uint32_t mask);
// A panel wind to Y: variant 0 in mode 37, 1 in mode 113. The drive's result.
int32_t SeqRibbonWind(uint32_t variant, uint32_t mask);
// A panel wind after printing colour 0-3 (modes 114, 115, 116, 113); -1 for
// another colour.
int32_t SeqRibbonWind2(uint32_t colour, uint32_t mask);
// Rewinds a quarter more than one print of the roll model (mode 81).
int32_t SeqRibbonRewindToStart(uint32_t unused, uint32_t mask, SRibbonWaypoints waypoints = {});

// While the feed stepper's step window has run at most `window` steps from
// `start`, the sensor must read `level`; else the error is raised and -1
// returned.
int32_t SeqCheckSensorInWindow(CAdSensor* sensor, uint32_t level, uint32_t start, uint32_t window, uint32_t error_code);
