// The paper step machines that the actions, the print sequences and the
// service menus share: the sensor checks that open them, the search that
// lines the leading edge up with the print-position sensor, the positioning
// for printing, the skew-correction feed, the slit-and-cut cycle, the
// multi-piece trim, the reload, test and load feeds, and the eject.
// Each takes the abort mask last and returns 0, or non-zero on failure.
#pragma once

#include <cstdint>

#include "firmware/base/model.h"

class CSeqMachine;

// Paper positions on the feed-position scale (300-dpi lines).
constexpr uint32_t kFeedLineGuideStart = 65678;
constexpr uint32_t kFeedLinePrintSensor = 66832;  // leading edge at "PrintPosi"
constexpr uint32_t kFeedLineCutter = 67255;       // the cut line
constexpr uint32_t kFeedLineSlitterIn = 67587;
constexpr uint32_t kFeedLineSlitterOut = 68244;

// "Rollback Flag   ": where the paper stands.
constexpr int32_t kPaperFlagReady = 0;
constexpr int32_t kPaperFlagSetting = 1;
constexpr int32_t kPaperFlagRolledBack = 2;
constexpr int32_t kPaperFlagEjected = 3;
void SetPaperFlag(int32_t flag);

// The clean-up step the paper machines share: the head/pinch mechanism
// home, then the end step. A machine that leaves more idle adds it after.
void SeqPaperCleanup(CSeqMachine& m, uint32_t mask);

// Sensor and head/pinch checks: 0, or -1 with the code raised when not 0.
int32_t CheckPaperEndSensor(uint32_t error_code);
int32_t CheckPrintPositionSensor(uint32_t error_code);
// The head/pinch mechanism at position 2 or 3.
int32_t CheckHProllAtPrintPosition(uint32_t error_code);

// The feed roller turned by an angle in hundredths of a degree.
int32_t SeqFeedByRollerAngle(uint32_t angle, uint32_t mask);
// Backs the paper off "PrintPosi" (at most `back_limit_mm`, then 5 mm on);
// mode 1 then brings the edge back to the sensor and `forward_mm` past it.
// Reports the lines backed until the sensor cleared and the lines fed past
// it (0 in mode 0).
int32_t SeqAlignPaperEdge(uint32_t mode, uint32_t* backed, uint32_t* fed, double forward_mm, double back_limit_mm,
                          uint32_t count_mode, uint32_t mask);
// The edge to the sensor and `lines` beyond it, reported in `fed_out`.
int32_t SeqPositionPaperForPrint(uint32_t lines, uint32_t* fed_out, uint32_t mask);
// Feeds through the roller at an angle (hundredths of a degree).
int32_t SeqSkewCorrectionFeed(uint32_t angle, uint32_t mask);
// One cut `distance` lines behind the cut line (on the model 5360 with the
// slitters running over that distance).
int32_t SeqSlitAndCut(uint32_t distance, uint32_t mask);
// The sheet cut where it stands: the feed held, one cut with the end drive;
// a good cut leaves the paper's edge at the cut line and counts.
int32_t SeqCutAtCutLine(uint32_t mask);
// The paper to the print position with the slitter path clear, then 5 mm on
// when `feed_5mm` is 1. It makes no cut.
int32_t SeqFeedAndCut(uint32_t feed_5mm, uint32_t mask);
// Home, Pos1, the paper feed to the print position, Pos4, Pos1, Home of the
// head/pinch mechanism.
int32_t SeqHProllFeedCutCycle(uint32_t mask);
// Trims `count` skew-corrected pieces of `total_mm` / `count` (at least
// 47 mm each), positioning the paper first when asked.
int32_t SeqFeedLengthAndCut(double total_mm, uint32_t count, uint32_t position_first, uint32_t mask);
int32_t SeqPaperReloadFeed(uint32_t mask);
int32_t SeqPaperTestFeed(uint32_t* backed, uint32_t* fed, uint32_t mask);
int32_t SeqPaperLoadFeed(uint32_t mask);
// Feeds the paper out of the printer for taking out.
int32_t SeqPaperEject(uint32_t mask);
// The eject of the service menus: no status, no error, no action bit.
int32_t PaperEjectFromMenu();
