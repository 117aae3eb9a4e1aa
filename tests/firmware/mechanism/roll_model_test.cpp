// The ribbon roll models: thickness, diameters and encoder counts from the
// lengths, the calibration's estimate, the percentage, the panel stepping
// and the tag's prints as the model's sets.
#include "firmware/mechanism/roll_model.h"

#include <gtest/gtest.h>

namespace {

// Index 0 is the supply roll and 1 the take-up: with all 375 sets left, 0 reads 63.0 and 1 reads
// 31.75, the take-up with nothing wound on it yet.
double Diameter(const CRollModel& model, uint32_t which) {
  double diameter = 0.0;
  model.GetDiameter(which, &diameter);
  return diameter;
}

uint32_t RollSize(const CRollModel& model, uint32_t which) {
  uint32_t size = 0;
  model.GetRollSize(which, &size);
  return size;
}

TEST(RollModel, DiametersAndCountsFollowTheRemainingPrints) {
  CRollModel6x8 full;
  ASSERT_EQ(full.SetRemaining(375), 0);
  EXPECT_NEAR(full.m_dThickness, 0.006756, 5e-7);
  EXPECT_NEAR(Diameter(full, 0), 63.0, 1e-9);
  EXPECT_NEAR(Diameter(full, 1), 31.75, 1e-9);
  EXPECT_EQ(RollSize(full, 0), 63u);
  // The whole-number size is not cut off: 31.75 is reported as 32.
  EXPECT_EQ(RollSize(full, 1), 32u);
  EXPECT_NEAR(full.GetCountsPerPrint(), 4239.1972, 5e-5);

  CRollModelRef reference;
  reference.SetRemaining(900);
  EXPECT_NEAR(Diameter(reference, 0), 66.3, 1e-9);
  EXPECT_NEAR(Diameter(reference, 1), 20.0, 1e-9);
  EXPECT_NEAR(reference.GetCountsPerPrint(), 2202.7828, 5e-5);
  // Half of the 900 prints leaves equal ribbon on both rolls. The ribbon's area is shared out, not
  // the diameter, so each squared diameter is near (66.3 * 66.3 + 20 * 20) / 2 = 2397.8, which
  // gives about 48.97 and not the plain mean of 43.15.
  reference.SetRemaining(450);
  EXPECT_NEAR(Diameter(reference, 0), 48.967, 5e-4);
  EXPECT_NEAR(Diameter(reference, 1), 48.967, 5e-4);

  CRollModel5x7 capped;
  capped.SetRemaining(5000);  // above the capacity: a full roll
  EXPECT_NEAR(Diameter(capped, 0), 63.0, 1e-9);
  EXPECT_EQ(capped.GetRemainingCount(), 0u);  // the count is not SetRemaining's
}

TEST(RollModel, ConsumePrintKeepsTheSupplyAtItsEnd) {
  CRollModel6x8 model;
  model.SetRemaining(1);
  // SetRemaining sets the lengths and leaves the count at 0, so the count is set by hand to see
  // ConsumePrint take it from 1 to 0.
  model.m_ulRemainingCount = 1;
  model.ConsumePrint();
  EXPECT_EQ(model.m_dRemainLength, 0.0);
  EXPECT_EQ(model.GetRemainingCount(), 0u);
  const double used = model.m_dUsedLength;
  model.ConsumePrint();  // nothing left on the supply: only the take-up grows
  EXPECT_EQ(model.m_dRemainLength, 0.0);
  EXPECT_DOUBLE_EQ(model.m_dUsedLength, used + 918.0);
  EXPECT_EQ(model.GetRemainingCount(), 0u);
}

TEST(RollModel, RemainingPercentStaysWithinItsRange) {
  struct Case {
    double remain_mm;
    int32_t percent;
  };
  // A full roll is 375 sets of 918 mm, so 150 sets are 40 percent. The length is written straight
  // into the model, past the cap in SetRemaining, so the 500-set case reaches the limit of the
  // percentage itself.
  const Case cases[] = {{918.0 * 375, 100}, {918.0 * 500, 100}, {918.0 * 150, 40}, {0.0009, 0}, {0.0, 0}};
  for (const Case& c : cases) {
    CRollModel6x8 model;
    model.m_dRemainLength = c.remain_mm;
    model.CalcRemainingPercent();
    int32_t percent = -1;
    model.GetRemainingPercent(&percent);
    EXPECT_EQ(percent, c.percent) << c.remain_mm;
  }
}

TEST(RollModel, CalibrationEstimatesTheRollFromTheCountsOfAPrint) {
  CRollModel6x8 model;
  model.SetRemaining(375);
  const double counts_full = model.GetCountsPerPrint();
  // Moves the model away from full, so that the values checked below can only come from Calibrate.
  model.SetRemaining(100);
  // Near full: the full diameter follows the estimate.
  ASSERT_EQ(model.Calibrate(static_cast<uint32_t>(counts_full + 0.5)), 0);
  EXPECT_NEAR(Diameter(model, 0), 63.0, 0.01);
  EXPECT_NEAR(model.m_dFullDiameter, Diameter(model, 0), 1e-9);
  EXPECT_GE(model.GetRemainingCount(), 370u);

  CRollModel6x8 half;
  half.SetRemaining(150);
  // Adding 0.5 before the cast rounds to the nearest whole count, as the encoder delivers no
  // fractions.
  const uint32_t counts_half = static_cast<uint32_t>(half.GetCountsPerPrint() + 0.5);
  ASSERT_EQ(half.Calibrate(counts_half), 0);
  EXPECT_NEAR(half.m_dFullDiameter, 63.0, 1e-9);  // not near full: the default stays
  EXPECT_NEAR(half.GetRemainingCount(), 150u, 2u);
  int32_t percent = 0;
  half.GetRemainingPercent(&percent);
  EXPECT_NEAR(percent, 40, 1);

  // 0 counts make no roll: refused, nothing changed.
  const double supply = Diameter(half, 0);
  EXPECT_EQ(half.Calibrate(0), -1);
  EXPECT_EQ(Diameter(half, 0), supply);
}

TEST(RollModel, PanelsStepWithTheSelectedMarkTable) {
  CRollModel6x8 model;
  // The index wraps at both ends of the four panels: 3 steps to 0 with the default marks, and 0
  // steps back to 3 with the reverse marks.
  model.SetPanelIndex(3);
  model.NextPanel();
  EXPECT_EQ(model.m_ulPanelIndex, 0u);
  model.SelectReverseMarks();
  model.NextPanel();
  EXPECT_EQ(model.m_ulPanelIndex, 3u);
  EXPECT_EQ(model.m_pSelectedMarks[kPanelO].ulSensor, 2u);  // reverse O: blue, below
  EXPECT_EQ(model.m_pSelectedMarks[kPanelO].ulLevel, 1u);
  EXPECT_EQ(model.GetLongestPanel(), 2823u);
  CRollModelRef reference;
  EXPECT_EQ(reference.GetLongestPanel(), 1500u);
}

TEST(RollModel, TagPrintsBecomeModelSetsRoundedUp) {
  CRollModel6x8 model;
  struct Case {
    uint32_t prints, sets;
  };
  // One 6x8 set serves two of the tag's prints and an odd print still needs a whole set: 725 / 2 =
  // 362.5 becomes 363. The reference model counts one to one.
  for (const Case& c : {Case{750, 375}, Case{725, 363}, Case{500, 250}, Case{1, 1}, Case{0, 0}}) {
    EXPECT_EQ(model.SetsForPrints(c.prints), c.sets) << c.prints;
  }
  CRollModelRef reference;
  EXPECT_EQ(reference.SetsForPrints(450), 450u);
}

}  // namespace
