// The ribbon roll models: the firmware's picture of the ink ribbon, one per
// media kind. Geometry in millimetres (double), ribbon travel in print lines
// of 1/300 inch and in counts of the supply-roll encoder; a "print" here is
// one panel set of the model.
#pragma once

#include <cstdint>

// A colour mark: which sensor sees it and at what level.
struct SRollMark {
  uint32_t ulSensor;  // 0 red, 1 green, 2 blue
  uint32_t ulLevel;   // 1 below the sensor's threshold, 2 at or above it
};

constexpr uint32_t kRollPanelSlots = 6;
constexpr uint32_t kRollMarkSlots = 6;
// Panel numbers.
constexpr uint32_t kPanelY = 0;
constexpr uint32_t kPanelM = 1;
constexpr uint32_t kPanelC = 2;
constexpr uint32_t kPanelO = 3;

// The defaults a media kind's model is built with.
struct SRollModelDefaults {
  uint32_t ulLinesPerPrint;
  double dPrintLength;
  double dFullDiameter;
  double dCoreDiameter;  // both rolls
  uint32_t ulCapacity;
  uint32_t ulNominalCount;
  uint32_t aulPanelLengths[kRollPanelSlots];
};

class CRollModel {
 public:
  // Sets the lengths for `count` prints left (at most the capacity) and the
  // diameters from them; the remaining count and percent stay.
  int32_t SetRemaining(uint32_t count);
  // The model's count (panel sets) for a tag's count of prints: rounded up,
  // prints x capacity / nominal count.
  uint32_t SetsForPrints(uint32_t prints) const;
  int32_t ConsumePrint();
  int32_t CalcRemainingPercent();
  int32_t GetRemainingPercent(int32_t* percent) const;
  uint32_t GetRemainingCount() const { return m_ulRemainingCount; }
  // Which 0: the supply roll, else the take-up roll; whole millimetres
  // (rounded) or millimetres.
  int32_t GetRollSize(uint32_t which, uint32_t* size) const;
  int32_t GetDiameter(uint32_t which, double* diameter) const;
  // From the measured supply-encoder counts of one print: the supply
  // diameter, the length left and the prints left. -1, and nothing changed,
  // when the counts make no roll (0, or a thickness that is not positive).
  int32_t Calibrate(uint32_t counts);
  int32_t SetCountsPerPrint(double counts);
  double GetCountsPerPrint() const { return m_dCountsPerPrint; }
  int32_t SetFullDiameter(double diameter);
  int32_t CalcThickness();
  int32_t UpdateDiameters();
  // The take-up diameter that holds what a supply roll of that diameter
  // lacks of a full one; the supply diameter is left as it is.
  int32_t UpdateTakeUpFromSupply(double supply_diameter);
  int32_t SetPanelIndex(uint32_t index);
  int32_t SelectForwardMarks();
  int32_t SelectReverseMarks();
  // One panel on in the direction of the selected mark table.
  int32_t NextPanel();
  uint32_t GetLongestPanel() const;

  // Fields, read directly by the ribbon drive and the sequences.
  int32_t m_lRemainingPercent;
  uint32_t m_ulRemainingCount;
  double m_dThickness;
  double m_dRemainLength;  // on the supply roll
  double m_dUsedLength;    // on the take-up roll
  uint32_t m_ulPanelIndex;
  uint32_t m_ulTargetPanel;  // where a mark search ends
  uint32_t m_ulPanelCount;
  SRollMark m_asForwardMarks[kRollMarkSlots];
  SRollMark m_asReverseMarks[kRollMarkSlots];
  const SRollMark* m_pSelectedMarks;
  uint32_t m_ulLinesPerPrint;
  uint32_t m_aulMarkOffsets[kRollMarkSlots];
  double m_dPrintLength;
  double m_dCountsPerPrint;  // supply-encoder counts while one print's ribbon passes
  double m_dTakeUpCore;
  double m_dTakeUpDiameter;
  double m_dFullDiameter;
  double m_dSupplyCore;
  double m_dNearFullLimit;
  double m_dDefaultFullDiameter;
  double m_dSupplyDiameter;
  uint32_t m_ulCapacity;
  uint32_t m_ulNominalCount;  // the total the panel shows
  uint32_t m_aulPanelLengths[kRollPanelSlots];
  uint32_t m_aulPanelNumbers[kRollPanelSlots];

 protected:
  explicit CRollModel(const SRollModelDefaults& defaults);

 private:
  // The estimate of a calibration from the current full diameter.
  void EstimateFromCounts(uint32_t counts);
};

// The 900-print reference roll (media code 3).
class CRollModelRef : public CRollModel {
 public:
  CRollModelRef();
};

// Media code 4.
class CRollModel6x8 : public CRollModel {
 public:
  CRollModel6x8();
};

// Media code 6.
class CRollModel5x7 : public CRollModel {
 public:
  CRollModel5x7();
};

extern CRollModelRef& g_cRollModel;
extern CRollModel6x8& g_cRollModel6x8;
extern CRollModel5x7& g_cRollModel5x7;
// The current model; null while the loaded ribbon has none.
extern CRollModel* g_pCurRollModel;

// Builds the three models; the 6x8 model becomes current (static
// initialisation).
void ConstructRollModels();
