// The interrupt handlers: acknowledgement by INTSTAT, the order of the work
// of one GPIO bank 0 interrupt, the line phase and strobe counters, the
// slitter's bank 7 interrupt and the eHRPWM1 event.
#include <gtest/gtest.h>

#include <vector>

#include "firmware/base/model.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/feed_position.h"
#include "firmware/driver/ramp_table.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "firmware/print/line_print.h"
#include "platform/cpu/bus.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/support/fw_bench.h"

namespace {

using drvtest::RawFeedPosition;

constexpr uint32_t kIntStat01 = 0x01E26034;
constexpr uint32_t kHeadStrobe = 0x10036;  // head FPGA register 0x36

// An edge on a GPIO input, made by the outside world.
void FallingEdge(board::Board& b, std::initializer_list<int> pins) {
  for (int pin : pins) b.gpio().SetInput(pin, true);
  for (int pin : pins) b.gpio().SetInput(pin, false);
}

void ArmBank0() {
  g_cUsTimeBase.InitUsTimer();
  BspIrqEnable(1);  // GP0[2]
  BspIrqEnable(2);  // GP0[3]
  BspIrqEnable(3);  // GP0[4]
}

TEST(InterruptHandlers, FeedPulseRunsTheStepperTickBeforeTheFeedPositionTick) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&bench] {
    ArmBank0();
    g_StpFeed.SetCurrent(1);
    g_StpFeed.ResetDriver();
    g_StpFeed.StampStopTime();
    g_cRampFeedSearch.SetTimerValues(700, 2600, 149);
    g_FeedPosition.SetParam(CFeedPosition::kParamCountMode, 1);
    ASSERT_EQ(g_FeedPosition.MoveBy(4), 0);
    while (RawFeedPosition() < 3) WaitUs(10);
    // A state handed to the next tick: the stepper takes it, then the feed
    // position's tick of the same pulse reaches the target and stops it.
    g_StpFeed.SetPendingState(kStpTop);
    while (g_FeedPosition.IsMoving()) WaitUs(10);
    uint32_t state = 9, remaining = 9;
    g_StpFeed.GetState(&state);
    g_StpFeed.GetRemaining(&remaining);
    EXPECT_EQ(state, kStpStopped);
    EXPECT_EQ(remaining, 0u);
    EXPECT_EQ(RawFeedPosition(), 4);
    EXPECT_EQ(bench.board().steppers().Pulses(0), 4u);
    EXPECT_EQ(board::RegRead32(kIntStat01), 0u);  // every edge acknowledged
  }));
}

TEST(InterruptHandlers, LineTicksAdvanceThePhaseAndLinePrintInterruptsCountStrobes) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&bench] {
    ArmBank0();
    std::vector<uint16_t> strobe_writes;
    bench.board().fpga().OnWrite(kHeadStrobe, [&strobe_writes](uint16_t v) { strobe_writes.push_back(v); });
    struct Case {
      uint32_t phase_before, phase_after;
      std::vector<uint16_t> strobe_writes;
    };
    const Case cases[] = {{0, 0, {}}, {3, 4, {0, 1}}, {4, 5, {}}};
    for (const Case& c : cases) {
      strobe_writes.clear();
      g_sLineIrqState.ulLinePhase = c.phase_before;
      FallingEdge(bench.board(), {4});
      board::RegRead32(kIntStat01);
      EXPECT_EQ(g_sLineIrqState.ulLinePhase, c.phase_after) << c.phase_before;
      EXPECT_EQ(strobe_writes, c.strobe_writes) << c.phase_before;
    }
    g_sLineIrqState.ausStrobeEnable[0] = 1;
    g_sLineIrqState.ausStrobeEnable[1] = 0;
    g_sLineIrqState.ausStrobeEnable[2] = 1;
    g_sLineIrqState.ausStrobeCount[2] = 0xFFFF;
    for (int i = 0; i < 2; ++i) {
      FallingEdge(bench.board(), {2});
      board::RegRead32(kIntStat01);
    }
    EXPECT_EQ(g_sLineIrqState.ausStrobeCount[0], 2);
    EXPECT_EQ(g_sLineIrqState.ausStrobeCount[1], 0);
    EXPECT_EQ(g_sLineIrqState.ausStrobeCount[2], 1);  // wraps at 16 bits
    EXPECT_EQ(g_sLineIrqState.ulLinePhase, 5u);       // a line-print interrupt leaves the phase
  }));
}

TEST(InterruptHandlers, OtherBankInterruptsAreAcknowledged) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&bench] {
    ArmBank0();
    // GP0[15] rising: acknowledged and nothing else.
    BspIrqEnable(4);
    bench.board().gpio().SetInput(15, true);
    board::RegRead32(kIntStat01);
    EXPECT_EQ(board::RegRead32(kIntStat01), 0u);
    // Bank 2 (GP2[x] falling on a line the test arms).
    board::RegWrite32(0x01E2604C, 1u << 7);  // SET_FAL_TRIG23 bit 7
    bench.board().gpio().SetInput(2 * 16 + 7, true);
    bench.board().gpio().SetInput(2 * 16 + 7, false);
    board::RegRead32(0x01E2605C);
    EXPECT_EQ(board::RegRead32(0x01E2605C), 0u);
#if !MODEL_5310
    // The slitter stepper's pulse on bank 7.
    BspIrqEnable(5);
    g_StpSlitter.SetState(kStpConstant);
    g_StpSlitter.SetRemaining(10);
    bench.board().gpio().SetInput(7 * 16 + 11, true);
    bench.board().gpio().SetInput(7 * 16 + 11, false);
    board::RegRead32(0x01E260AC);
    uint32_t remaining = 0;
    g_StpSlitter.GetRemaining(&remaining);
    EXPECT_EQ(remaining, 9u);
    EXPECT_EQ(board::RegRead32(0x01E260AC), 0u);
#endif
  }));
}

TEST(InterruptHandlers, Pwm1EventTicksTheFeedAndClearsItsFlag) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&bench] {
    g_cUsTimeBase.InitUsTimer();
    g_FeedPosition.SetParam(CFeedPosition::kParamCountMode, 1);
    g_FeedPosition.MoveBy(1000);  // a move for the event's ticks to count
    g_StpFeed.Stop();
    g_StpFeed.SetState(kStpConstant);
    g_StpFeed.SetRemaining(1000);
    g_sLineIrqState.ulLinePhase = 1;
    std::vector<uint16_t> strobe_writes;
    bench.board().fpga().OnWrite(kHeadStrobe, [&strobe_writes](uint16_t v) { strobe_writes.push_back(v); });
    // Module 1 with an event every 100 us.
    board::RegWrite16(0x01F0200A, 1874);
    board::RegWrite16(0x01F02012, 100);
    board::RegWrite16(0x01F02034, 1);
    board::RegWrite16(0x01F02032, 4 | 1u << 3);
    board::RegWrite16(0x01F02000, 3u << 10);
    WaitUs(950);  // events 5 us after the start and every 100 us
    board::RegWrite16(0x01F02032, 4);
    EXPECT_EQ(bench.board().ehrpwm(1).EventInterrupts(), 10u);  // each one cleared by its handler
    EXPECT_EQ(RawFeedPosition(), 10);
    uint32_t remaining = 0;
    g_StpFeed.GetRemaining(&remaining);
    EXPECT_EQ(remaining, 990u);
    EXPECT_EQ(g_sLineIrqState.ulLinePhase, 11u);
    // A strobe pulse at phases 1, 3, 5, 7 and 9.
    EXPECT_EQ(strobe_writes, (std::vector<uint16_t>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(board::RegRead16(0x01F02036) & 1, 0);
  }));
}

}  // namespace
