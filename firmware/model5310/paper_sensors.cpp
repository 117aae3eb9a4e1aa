/*
 * Turns the levels of the two paper sensors into a yes-or-no state and into jam errors, with a
 * separate error code for paper at both sensors.
 */
#include "firmware/model5310/paper_sensors.h"

#include "firmware/core/error_status.h"
#include "firmware/core/parameter_table.h"
#include "firmware/driver/ad_sensor.h"

namespace {

constexpr uint32_t kErrorJamPaperEnd = 0x7000;
constexpr uint32_t kErrorJamPrintPosi = 0x7020;
constexpr uint32_t kErrorJamBoth = 0x7040;
constexpr int32_t kPaperNotLoaded = 2;

}  // namespace

uint32_t IsPaperSensorsState(uint32_t level) {
  uint32_t paper_end = 0;
  uint32_t print_posi = 0;
  // A 0 does not prove the opposite state: with one sensor at 0 and the other at 1, asking for
  // either level gives 0.
  if (g_AdPaperEnd.GetLevel(&paper_end) != 0 || g_AdPrintPosi.GetLevel(&print_posi) != 0) return 0;
  return paper_end == level && print_posi == level ? 1 : 0;
}

void CheckPaperSensorsMode1(CCondMonitor*, uint32_t paper_end, uint32_t print_posi) {
  if (paper_end && print_posi) {
    g_cErrorStatus.Raise(kErrorJamBoth, 0, 0);
  } else if (paper_end) {
    g_cErrorStatus.Raise(kErrorJamPaperEnd, 0, 0);
  } else if (print_posi) {
    g_cErrorStatus.Raise(kErrorJamPrintPosi, 0, 0);
  } else {
    // Reached only with both sensors free of paper, so a jam leaves the setting and the earlier
    // jam errors untouched.
    SettingByNumber(kSettingRollbackFlag)->Set(kPaperNotLoaded);
    g_cErrorStatus.ClearPaperJamErrors();
  }
}
