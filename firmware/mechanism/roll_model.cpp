/*
 * Tracks how much ribbon each roll holds by treating a roll as turns of one thickness on a core.
 * The thickness has to be known first, because the conversions between length and diameter divide
 * by it. SetRemaining and ConsumePrint go from lengths to diameters and on to the encoder counts
 * expected for a print; Calibrate goes the other way, from measured counts to diameter, length,
 * count and percent. Panel stepping is separate and follows the selected mark table.
 */
#include "firmware/mechanism/roll_model.h"

#include <cmath>

#include "platform/kernel/crt.h"

FW_OBJECT(CRollModelRef, g_cRollModel);
FW_OBJECT(CRollModel6x8, g_cRollModel6x8);
FW_OBJECT(CRollModel5x7, g_cRollModel5x7);
FW_RAM CRollModel* g_pCurRollModel;

namespace {

// The conversions share this short value, so that it cancels between them. kPi100 pairs with the
// factor 100 in UpdateDiameters; change the two together.
constexpr double kPi = 3.14159;
constexpr double kPi100 = 314.159;
// Supply-encoder counts per turn of the supply roll.
constexpr double kCountsPerTurn = 144.0 * 6.347;
constexpr double kNearFullMargin = 4.0;

constexpr uint32_t kMarkRed = 0;
constexpr uint32_t kMarkGreen = 1;
constexpr uint32_t kMarkBlue = 2;
constexpr uint32_t kBelow = 1;
constexpr uint32_t kAtOrAbove = 2;

constexpr SRollMark kForwardMarks[kRollMarkSlots] = {
    {kMarkBlue, kAtOrAbove}, {kMarkGreen, kAtOrAbove}, {kMarkRed, kAtOrAbove}, {kMarkRed, kBelow}, {0, 0}, {0, 0}};
constexpr SRollMark kReverseMarks[kRollMarkSlots] = {
    {kMarkGreen, kBelow}, {kMarkRed, kBelow}, {kMarkRed, kAtOrAbove}, {kMarkBlue, kBelow}, {0, 0}, {0, 0}};
constexpr uint32_t kMarkOffsets[kRollMarkSlots] = {83, 83, 83, 178, 35, 35};
constexpr uint32_t kPanelNumbers[kRollPanelSlots] = {kPanelY, kPanelM, kPanelC, kPanelO, 4, 5};

constexpr SRollModelDefaults kReference = {5929, 502.0, 66.3, 20.0, 900, 900, {1476, 1476, 1476, 1500, 1476, 1476}};
// Lines and millimetres must agree: 10843 lines / 300 x 25.4 is about 918 mm. Here the first four
// panel lengths also add up to 10843.
constexpr SRollModelDefaults k6x8 = {10843, 918.0, 63.0, 31.75, 375, 750, {2693, 2693, 2634, 2823, 2681, 2681}};
constexpr SRollModelDefaults k5x7 = k6x8;

// Toward zero into 32 bits; what lies outside stops at the ends.
uint32_t Truncate(double value) {
  // Written as a negation so that NaN gives 0 too; casting NaN or an out-of-range value would be
  // undefined.
  if (!(value > 0.0)) return 0;
  if (value >= 4294967295.0) return 0xFFFFFFFF;
  return static_cast<uint32_t>(value);
}

// Turns k of thickness t on a core d hold k((k + 1)t + d)pi: the diameter
// that holds a length.
double DiameterHolding(double length, double core, double thickness) {
  // Positive root of t k^2 + (t + d) k - length / pi = 0; the two minus signs under the root
  // cancel. Length 0 gives k = 0 and so the bare core. The thickness must not be 0, as it is a
  // divisor.
  const double a = thickness + core;
  const double k = (std::sqrt(a * a + (-4.0 * thickness) * (length / -kPi)) - a) / 2.0 / thickness;
  return (k + k) * thickness + core;
}

}  // namespace

// Lengths and diameters stay 0 until SetRemaining or a calibration fills them. The near-full limit
// is fixed here from the default diameter and does not follow later changes of the full diameter.
CRollModel::CRollModel(const SRollModelDefaults& defaults)
    : m_lRemainingPercent(0),
      m_ulRemainingCount(0),
      m_dThickness(0.0),
      m_dRemainLength(0.0),
      m_dUsedLength(0.0),
      m_ulPanelIndex(0),
      m_ulTargetPanel(0),
      m_ulPanelCount(4),
      m_pSelectedMarks(m_asForwardMarks),
      m_ulLinesPerPrint(defaults.ulLinesPerPrint),
      m_dPrintLength(defaults.dPrintLength),
      m_dCountsPerPrint(0.0),
      m_dTakeUpCore(defaults.dCoreDiameter),
      m_dTakeUpDiameter(0.0),
      m_dFullDiameter(defaults.dFullDiameter),
      m_dSupplyCore(defaults.dCoreDiameter),
      m_dNearFullLimit(defaults.dFullDiameter - kNearFullMargin),
      m_dDefaultFullDiameter(defaults.dFullDiameter),
      m_dSupplyDiameter(0.0),
      m_ulCapacity(defaults.ulCapacity),
      m_ulNominalCount(defaults.ulNominalCount) {
  for (uint32_t i = 0; i < kRollMarkSlots; ++i) {
    m_asForwardMarks[i] = kForwardMarks[i];
    m_asReverseMarks[i] = kReverseMarks[i];
    m_aulMarkOffsets[i] = kMarkOffsets[i];
  }
  for (uint32_t i = 0; i < kRollPanelSlots; ++i) {
    m_aulPanelLengths[i] = defaults.aulPanelLengths[i];
    m_aulPanelNumbers[i] = kPanelNumbers[i];
  }
  CalcThickness();
}

CRollModelRef::CRollModelRef() : CRollModel(kReference) {}
CRollModel6x8::CRollModel6x8() : CRollModel(k6x8) {}
CRollModel5x7::CRollModel5x7() : CRollModel(k5x7) {}

int32_t CRollModel::SetRemaining(uint32_t count) {
  // Without this cap the unsigned subtraction below would wrap to a huge used length.
  if (count > m_ulCapacity) count = m_ulCapacity;
  m_dUsedLength = m_dPrintLength * (m_ulCapacity - count);
  m_dRemainLength = m_dPrintLength * count;
  return UpdateDiameters();
}

uint32_t CRollModel::SetsForPrints(uint32_t prints) const {
  if (m_ulNominalCount == 0) return 0;
  // 64 bits keep the product from overflowing. For the 6x8 roll, 101 prints give (101 x 375 + 749)
  // / 750 = 51 sets.
  const uint64_t scaled = uint64_t{prints} * m_ulCapacity;
  return static_cast<uint32_t>((scaled + m_ulNominalCount - 1) / m_ulNominalCount);
}

int32_t CRollModel::ConsumePrint() {
  // A rest shorter than one print is left as it is, so the length never goes negative. The
  // percentage is not refreshed here; CalcRemainingPercent does that.
  if (m_dRemainLength >= m_dPrintLength) m_dRemainLength -= m_dPrintLength;
  m_dUsedLength += m_dPrintLength;
  if (m_ulRemainingCount != 0) --m_ulRemainingCount;
  return UpdateDiameters();
}

int32_t CRollModel::CalcRemainingPercent() {
  const double percent = (m_dRemainLength / m_dPrintLength) / m_ulCapacity * 100.0;
  m_lRemainingPercent = percent >= 100.0 ? 100 : percent > 0.0 ? static_cast<int32_t>(percent) : 0;
  if (Truncate(m_dRemainLength * 1000.0) == 0) m_lRemainingPercent = 0;
  return 0;
}

int32_t CRollModel::GetRemainingPercent(int32_t* percent) const {
  *percent = m_lRemainingPercent;
  return 0;
}

int32_t CRollModel::GetRollSize(uint32_t which, uint32_t* size) const {
  *size = Truncate((which == 0 ? m_dSupplyDiameter : m_dTakeUpDiameter) + 0.5);
  return 0;
}

int32_t CRollModel::GetDiameter(uint32_t which, double* diameter) const {
  *diameter = which == 0 ? m_dSupplyDiameter : m_dTakeUpDiameter;
  return 0;
}

void CRollModel::EstimateFromCounts(uint32_t counts) {
  // The fuller the roll, the fewer counts a print takes. On the 6x8 roll with default thickness,
  // 4800 counts give about 55.6 mm, which holds 264 whole prints or 70 percent.
  m_dSupplyDiameter = kCountsPerTurn * m_dPrintLength / counts / kPi;
  const double turns = (m_dSupplyDiameter - m_dTakeUpCore) / 2.0 / m_dThickness;
  const double length = ((turns + 1.0) * m_dThickness + m_dTakeUpCore) * turns * kPi;
  m_dRemainLength = length < 0.0 ? 0.0 : length;
  m_ulRemainingCount = Truncate(m_dRemainLength / m_dPrintLength);
  CalcRemainingPercent();
}

int32_t CRollModel::Calibrate(uint32_t counts) {
  if (counts == 0) return -1;
  // Working on a copy leaves this model untouched on failure. The copied m_pSelectedMarks still
  // points into this object's tables, so assigning the copy back keeps it right; copying between
  // two different models would not.
  CRollModel trial = *this;
  trial.m_dFullDiameter = m_dDefaultFullDiameter;
  trial.CalcThickness();
  trial.EstimateFromCounts(counts);
  // A reading no more than 4 mm under the default full diameter is taken as a full roll: its
  // diameter becomes the full one, and the new thickness makes it hold about the capacity. For 6x8
  // the limit is 59 mm.
  if (trial.m_dSupplyDiameter >= trial.m_dNearFullLimit) {
    trial.m_dFullDiameter = trial.m_dSupplyDiameter;
    trial.CalcThickness();
    trial.EstimateFromCounts(counts);
  }
  if (!(trial.m_dThickness > 0.0)) return -1;
  *this = trial;
  return 0;
}

int32_t CRollModel::SetCountsPerPrint(double counts) {
  // Holds only until the next UpdateDiameters, which computes the value afresh.
  m_dCountsPerPrint = counts;
  return 0;
}

int32_t CRollModel::SetFullDiameter(double diameter) {
  // The thickness still belongs to the old diameter until CalcThickness is called.
  m_dFullDiameter = diameter;
  return 0;
}

int32_t CRollModel::CalcThickness() {
  const double full = m_dFullDiameter;
  const double core = m_dSupplyCore;
  // DiameterHolding's length formula solved for t, with k = (full - core) / 2t. For 6x8: 2960.94 /
  // ((109578.3 - 15.6) x 4), about 0.00676 mm.
  m_dThickness = (full * full - core * core) / (((m_ulCapacity * m_dPrintLength) / kPi - (full - core) / 2.0) * 4.0);
  return 0;
}

int32_t CRollModel::UpdateDiameters() {
  m_dTakeUpDiameter = DiameterHolding(m_dUsedLength, m_dTakeUpCore, m_dThickness);
  m_dSupplyDiameter = DiameterHolding(m_dRemainLength, m_dSupplyCore, m_dThickness);
  m_dCountsPerPrint = kCountsPerTurn * m_dPrintLength * 100.0 / (m_dSupplyDiameter * kPi100);
  return 0;
}

int32_t CRollModel::UpdateTakeUpFromSupply(double supply_diameter) {
  const double full = m_dFullDiameter / 2;
  const double supply = supply_diameter / 2;
  const double core = m_dSupplyCore / 2;
  // The ring area missing from the supply roll is added to the core's area, so no thickness is
  // needed. For 6x8 a full supply gives 31.75 mm and an empty one 63 mm.
  m_dTakeUpDiameter = 2.0 * std::sqrt((full * full * kPi - supply * supply * kPi + core * core * kPi) / kPi);
  return 0;
}

int32_t CRollModel::SetPanelIndex(uint32_t index) {
  m_ulPanelIndex = index;
  return 0;
}

int32_t CRollModel::SelectForwardMarks() {
  m_pSelectedMarks = m_asForwardMarks;
  return 0;
}

int32_t CRollModel::SelectReverseMarks() {
  m_pSelectedMarks = m_asReverseMarks;
  return 0;
}

int32_t CRollModel::NextPanel() {
  if (m_pSelectedMarks == m_asReverseMarks) {
    // With four panels, reverse goes from 0 to 3 and forward from 3 to 0; testing for 0 first
    // avoids unsigned wrap.
    m_ulPanelIndex = m_ulPanelIndex == 0 ? m_ulPanelCount - 1 : m_ulPanelIndex - 1;
  } else {
    m_ulPanelIndex = m_ulPanelIndex + 1 >= m_ulPanelCount ? 0 : m_ulPanelIndex + 1;
  }
  return 0;
}

uint32_t CRollModel::GetLongestPanel() const {
  uint32_t longest = 0;
  for (uint32_t length : m_aulPanelLengths) longest = length > longest ? length : longest;
  return longest;
}

void ConstructRollModels() {
  FwConstruct(g_cRollModel);
  FwConstruct(g_cRollModel6x8);
  FwConstruct(g_cRollModel5x7);
  g_pCurRollModel = &g_cRollModel6x8;
}
