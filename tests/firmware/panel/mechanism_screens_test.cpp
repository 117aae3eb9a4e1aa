// The mechanisms' service screens on the simulated mechanics: the cutter,
// the head/pinch roller, an encoder counter, and the 5360's slitter and slit
// pinch.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "firmware/base/model.h"
#include "firmware/mechanism/cutter.h"
#include "firmware/mechanism/encoder_counter.h"
#include "firmware/mechanism/hproll.h"
#if !MODEL_5310
#include "firmware/model5360/slit_pinch.h"
#include "firmware/model5360/slitter.h"
#endif
#include "tests/support/fw_bench.h"
#include "tests/support/mecha_bench.h"
#include "tests/support/panel_screen.h"

namespace {

using Part = board::Mechanics::Part;
using board::DcMotors;

// The shown side is checked against the simulated carriage as well, because the text alone would
// only prove what the firmware believes. Enter cuts from whichever side the blade is on, so the
// two cuts end at RIGHT and then LEFT.
TEST(Cutter, ScreenCutsAndShowsTheSide) {
  fwtest::PanelScreen screen([] {
    mechtest::PrepareMechanics();
    g_cCutter.TestScreen(kCutterModeCut);
  });
  EXPECT_EQ(screen.Line(), "Cutter    :UNDEF");
  screen.Press(fwtest::kRawEnter);  // homes at LEFT, then cuts
  EXPECT_EQ(screen.Line(), "Cutter    :RIGHT");
  // Reading the mechanics directly proves that the carriage really crossed over, not just that the
  // line changed.
  EXPECT_GE(screen.bench().board().mechanics().Position(Part::kCutter), 980);
  screen.Press(fwtest::kRawEnter);
  EXPECT_EQ(screen.Line(), "Cutter     :LEFT");
  screen.Press(fwtest::kRawClear);
  EXPECT_TRUE(screen.Left());
}

TEST(HProll, ScreenMovesToTheChosenPositionWithPaper) {
  fwtest::PanelScreen screen([] {
    mechtest::PrepareMechanics();
    g_cHProll.TestScreen();
  });
  auto& b = screen.bench().board();
  EXPECT_EQ(screen.Line(), "HProll    :UNDEF");
  screen.Press(fwtest::kRawPlus);
  EXPECT_EQ(screen.Line(), "HProll     :Home");
  screen.Press(fwtest::kRawEnter);  // found at Home without a move
  screen.Press(fwtest::kRawPlus);
  screen.Press(fwtest::kRawPlus);
  EXPECT_EQ(screen.Line(), "HProll     :Pos2");
  screen.Press(fwtest::kRawEnter);
  EXPECT_EQ(screen.Line(), "Set Paper!      ");
  screen.Press(fwtest::kRawClear);
  EXPECT_EQ(screen.Line(), "HProll     :Pos2");
  // The cam has not moved, so the demand for paper comes before the motor starts and not after a
  // move.
  EXPECT_LT(b.mechanics().Position(Part::kCam), 60);

  // With a leading edge in the path the same Enter that was refused above is now carried out.
  b.paper_path().SetLeadingEdge(67000);
  screen.Press(fwtest::kRawEnter);
  // The line is 16 characters: the name in 0 to 5, the time right-aligned in 6 to 10, and " msec"
  // from 11 on. std::stoi skips the leading blanks of the time.
  const std::string line = screen.Line();
  EXPECT_EQ(line.substr(0, 6), "HProll");
  EXPECT_EQ(line.substr(11), " msec");
  EXPECT_GT(std::stoi(line.substr(6, 5)), 100);
  EXPECT_GE(b.mechanics().Position(Part::kCam), 240);
  screen.Press(fwtest::kRawClear);
  EXPECT_TRUE(screen.Left());
}

TEST(EncoderCounter, ScreenShowsTheLiveCount) {
  fwtest::PanelScreen screen([] {
    mechtest::PrepareMechanics();
    g_ProllEnc.TestScreen();
  });
  DcMotors& motors = screen.bench().board().dc_motors();
  EXPECT_EQ(screen.Line(), "ProllEnc  :    0");
  // A negative turn counts upwards here: -25 is shown as 25.
  motors.Turn(3, -25);  // the cam by hand
  screen.Press(0);
  EXPECT_EQ(screen.Line(), "ProllEnc  :   25");
  screen.Press(fwtest::kRawEnter);  // the counter stops
  // If the counter were still running, these 5 further steps would show as 30 below.
  motors.Turn(3, -5);
  screen.Press(0);
  EXPECT_EQ(screen.Line(), "ProllEnc  :   25");
  screen.Press(fwtest::kRawMenu);  // the ribbon motors run for the test
  EXPECT_EQ(motors.drive(0), DcMotors::Drive::kForward);
  EXPECT_EQ(motors.drive(1), DcMotors::Drive::kReverse);
  screen.Press(fwtest::kRawAdvance);
  EXPECT_EQ(motors.drive(0), DcMotors::Drive::kOff);
  EXPECT_EQ(motors.drive(1), DcMotors::Drive::kOff);
  screen.Press(fwtest::kRawClear);
  EXPECT_TRUE(screen.Left());
}

#if !MODEL_5310
TEST(Slitter, ScreenMovesOutShowsTheOverrunAndHomes) {
  fwtest::PanelScreen screen([] {
    mechtest::PrepareMechanics();
    // The slitter is homed before the screen opens, so the first line already offers the way out,
    // "To Slit".
    g_cSlitterL.MoveHome();
    g_cSlitterL.TestScreen();
  });
  auto& b = screen.bench().board();
  EXPECT_EQ(screen.Line(), "To Slit  300dots");
  screen.Press(fwtest::kRawEnter);  // out, a second's pause, then the count and the overrun by turns
  screen.bench().RunMore(1000 * vcpu::kMilli);
  std::string counts = screen.Line();
  screen.bench().RunMore(500 * vcpu::kMilli);
  std::string overrun = screen.Line();
  // The two lines take turns and the test cannot know which one it meets first, so it samples them
  // half a second apart and swaps them if the overrun came first.
  if (counts.substr(0, 8) == "Overrun:") std::swap(counts, overrun);
  // The count fills the first 6 characters and the target of 662 slits the other 10. A count of
  // 670, for example, would be an overrun of 8 slits, which is converted to dots below.
  EXPECT_EQ(counts.substr(6, 10), " -    662 ");
  const int count = std::stoi(counts.substr(0, 6));
  EXPECT_GT(count, 662);
  char expected[32];
  std::snprintf(expected, sizeof expected, "Overrun:%4udots",
                static_cast<unsigned>(CSlitter::SlitsToDots(count - 662)));
  EXPECT_EQ(overrun, expected);
  // While the lines alternate, Clear only stops them; the screen stays open and offers the way
  // back. It takes the later Clear to leave.
  screen.Press(fwtest::kRawClear);  // ends the blinking
  EXPECT_EQ(screen.Line(), "To Home         ");
  screen.Press(fwtest::kRawEnter);
  EXPECT_LE(b.mechanics().Position(Part::kSlitterLeft), 20);
  EXPECT_EQ(screen.Line(), "To Slit  300dots");
  screen.Press(fwtest::kRawClear);
  EXPECT_TRUE(screen.Left());
  EXPECT_EQ(g_cSlitterL.GetTravel(), 0u);  // cleared on leaving
}

TEST(SlitPinch, ScreenTogglesTheRollerAndKeepsTheLatch) {
  fwtest::PanelScreen screen([] {
    mechtest::PrepareMechanics();
    g_cSlitPinch.TestScreen();
  });
  auto& b = screen.bench().board();
  EXPECT_EQ(screen.Line(), "SlitPinch :Undef");
  screen.Press(fwtest::kRawEnter);  // undefined: up, found by its sensors
  EXPECT_EQ(screen.Line(), "SlitPinch :   Up");
  screen.Press(fwtest::kRawEnter);
  EXPECT_EQ(screen.Line(), "SlitPinch : Down");
  // The roller's own position confirms the Down that the line claims.
  EXPECT_GE(b.mechanics().Position(Part::kSlitPinch), 198);
  screen.Press(fwtest::kRawClear);
  EXPECT_TRUE(screen.Left());
}
#endif

}  // namespace
