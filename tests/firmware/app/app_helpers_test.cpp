// The application helpers: the panel-session end from the USB interrupt, the
// switch inputs, the scaling and the stepper-on seconds.
#include "firmware/app/app_helpers.h"

#include <gtest/gtest.h>

#include "firmware/core/event_states.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/parameter_table.h"
#include "firmware/driver/panel_session.h"
#include "firmware/driver/spi_driver.h"
#include "firmware/driver/stepper.h"
#include "tests/support/fw_bench.h"

namespace {

// The panel-session end asks for the menu to close just when the service-menu action is pending.
// With no action pending the call returns 0 and leaves g_ulMenuExitReq at 0.
TEST(AppHelpers, PanelSessionEndClosesOnlyAPendingMenu) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    CEventMng::ClearAllActions();
    g_ulMenuExitReq = 0;
    EXPECT_EQ(OnUsbMenuLevelReset(), 0);
    EXPECT_EQ(g_ulMenuExitReq, 0u);
    CEventMng::RequestAction(kActionServiceMenu);
    OnUsbMenuLevelReset();
    EXPECT_EQ(g_ulMenuExitReq, 1u);
  }));
}

TEST(AppHelpers, SwitchInputsOfBankSevenAreBitsZeroToThree) {
  fwtest::TaskBench bench;
  // This is pin 124, bit 12 of bank 7, so the four inputs are pins 124 to 127.
  constexpr int kFirstPin = 7 * 16 + 12;
  uint32_t bits = 0;
  ASSERT_TRUE(bench.Run([&] {
    // Pins 1 and 3 are high, and 2 + 8 gives the expected 0xA. A reversed bit order would give 5.
    for (int pin = 0; pin < 4; ++pin) bench.board().gpio().SetInput(kFirstPin + pin, pin == 1 || pin == 3);
    bits = ReadSwitchInputs();
  }));
  EXPECT_EQ(bits, 0xAu);
}

TEST(AppHelpers, ScaleBy300RoundsAndTakesNegativesAsSixteenBits) {
  struct Case {
    int32_t x, scaled;
  };
  // Halves round up: 449 + 150 = 599 gives 1, while 600 gives 2. Only the low 16 bits count, so -1
  // is taken as 65535 and (65535 + 150) / 300 gives 218, while -65536 has sixteen zero bits and
  // gives 0.
  const Case cases[] = {{0, 0}, {149, 0}, {150, 1}, {300, 1}, {449, 1}, {450, 2}, {-1, 218}, {-65536, 0}};
  for (const Case& c : cases) EXPECT_EQ(ScaleBy300(c.x), c.scaled) << c.x;
}

TEST(AppHelpers, StepperOnSecondsFallWithWarmthAndTimeOutsideIdleReady) {
  fwtest::TaskBench bench;
  // Without noise, repeated readings of the room agree, which the exact seconds below depend on.
  bench.board().coprocessor().SetNoise(0);
  ASSERT_TRUE(bench.Run([] {
    uint32_t handle = 0;
    spi_driver_open(&handle);
    constexpr uint32_t kStpmOn = 235;
    constexpr uint32_t kEnvTherm = 234;
    SettingByNumber(kStpmOn)->Set(1000);
    // The stored reading two counts below the room's: 500 seconds less.
    int32_t room = 0;
    // The first pass serves to learn the room's reading: compensation stores it back in this
    // setting, where the next line fetches it.
    SettingByNumber(kEnvTherm)->Set(0);
    CompensateStepperOnTime();
    SettingByNumber(kEnvTherm)->Get(&room);
    ASSERT_GT(room, 2);
    SettingByNumber(kStpmOn)->Set(1000);
    // Two counts cost 500 of the 1000 seconds, so 250 a count. The pass also stores the new
    // reading, which is why the repeat below finds no rise.
    SettingByNumber(kEnvTherm)->Set(room - 2);
    CompensateStepperOnTime();
    EXPECT_EQ(g_lStpmOnSec, 500);
    // No rise: nothing changes.
    CompensateStepperOnTime();
    EXPECT_EQ(g_lStpmOnSec, 500);
    g_pCurrentState = &g_cEventMngReadyA;
    CountStepperOnTime(5000);
    EXPECT_EQ(g_lStpmOnSec, 500) << "idle ready";
    g_pCurrentState = &g_cEventMngReadyB;
    // Milliseconds add up between calls, and 2000 of them take one second off: 1999 + 1 gives 499.
    // Had the 5000 ms of idle ready been kept, this call would already have lowered the count.
    CountStepperOnTime(1999);
    EXPECT_EQ(g_lStpmOnSec, 500);
    CountStepperOnTime(1);
    EXPECT_EQ(g_lStpmOnSec, 499);
  }));
}

}  // namespace
