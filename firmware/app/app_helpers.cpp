/*
 * Offers small accessors for switches, memory and ticks, and keeps the stepper-on seconds.
 * CompensateStepperOnTime loads g_lStpmOnSec from its setting, corrects it and arms the count;
 * before that, CountStepperOnTime returns at once. The countdown changes only the variable, not
 * the stored setting.
 */
#include "firmware/app/app_helpers.h"

#include "firmware/core/event_states.h"
#include "firmware/core/parameter_table.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/io_port.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

namespace {

constexpr int32_t kStpmOnPerEnvCount = 250;
constexpr uint32_t kStpmOnCountMs = 2000;

FW_RAM uint32_t g_ulStpmOnArmed;
FW_RAM uint32_t g_ulStpmOnMs;

}  // namespace

uint32_t ReadSwitchInputs() {
  CInputPortLong* const inputs[] = {&g_InSwitch0, &g_InSwitch1, &g_InSwitch2, &g_InSwitch3};
  uint32_t bits = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t level = 0;
    inputs[i]->ReadStable(&level);
    if (level != 0) bits |= 1u << i;
  }
  return bits;
}

void DumpMemoryWords(uint32_t address, uint32_t length) {
  // Whole lines only: a length of 20 prints two lines and so reads 32 bytes, and a length of 0
  // prints none.
  for (uint32_t at = address; at < address + length; at += 16) {
    uint16_t w[8];
    for (uint32_t i = 0; i < 8; ++i) BspRead16(at + 2 * i, &w[i]);
    syslog(LOG_EMERG, " %08x | %04x %04x %04x %04x %04x %04x %04x %04x", static_cast<unsigned>(at), w[0], w[1], w[2],
           w[3], w[4], w[5], w[6], w[7]);
  }
}

int32_t ClearWord(uint32_t, uint32_t* out) {
  *out = 0;
  return 0;
}

uint32_t GetUsTickNow() { return g_cUsTimeBase.GetTickUs(); }

int32_t FeedStepperReserved() { return g_StpFeed.CallReserved9(); }

int32_t ScaleBy300(int32_t x) {
  // For -1 this gives 65535 / 300 = 218.45, which the added 0.5 and the truncating cast turn into
  // 218.
  const double value = x < 0 ? x + 65536.0 : static_cast<double>(x);
  return static_cast<int32_t>(value / 300.0 + 0.5);
}

void CompensateStepperOnTime() {
  g_lStpmOnSec = SettingValue(kSettingStepperOnSeconds);
  uint32_t environment = 0;
  g_AdEnvTherm.Read8(&environment);
  const int32_t stored = SettingValue(kSettingEnvTherm);
  const int32_t rise = static_cast<int32_t>(environment) - stored;
  if (rise > 0) {
    g_lStpmOnSec -= kStpmOnPerEnvCount * rise;
    if (g_lStpmOnSec < 0) g_lStpmOnSec = 0;
    SettingByNumber(kSettingStepperOnSeconds)->Set(g_lStpmOnSec);
    // Storing the new reading with the reduced seconds keeps one rise from being charged twice.
    // From 100 to 103 the cost is 750 once; the next call at 103 sees a rise of 0.
    SettingByNumber(kSettingEnvTherm)->Set(static_cast<int32_t>(environment));
  }
  g_ulStpmOnArmed = 1;
}

void CountStepperOnTime(uint32_t ms) {
  if (!g_ulStpmOnArmed || g_pCurrentState == &g_cEventMngReadyA) return;
  g_ulStpmOnMs += ms;
  if (g_ulStpmOnMs < kStpmOnCountMs) return;
  g_ulStpmOnMs = 0;
  if (g_lStpmOnSec > 0) --g_lStpmOnSec;
}
