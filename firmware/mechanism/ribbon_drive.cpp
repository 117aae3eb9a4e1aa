/*
 * Drives the two ribbon motors to position colour panels under the head. A mode number selects a
 * table row that says which roll is driven or braked, where the duties come from and which panel
 * is sought. StartWind() or StartMarkSearch() sets up the search and starts the motors; repeated
 * Poll() calls then go from wind requested to searching to travelling to idle, each step freed by
 * a bit of the caller's mask. The encoder count links these steps: mark references, stall checks,
 * search limits and the target are all measured in it, so clearing the encoder makes an earlier
 * target meaningless. A failure in Poll() aborts the movement.
 */
#include "firmware/mechanism/ribbon_drive.h"

#include <cmath>

#include "firmware/core/error_status.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/print_log.h"
#include "firmware/core/print_page_record.h"
#include "firmware/core/print_size_table.h"
#include "firmware/core/setting_value.h"
#include "firmware/core/table_data.h"
#include "firmware/driver/color_sensor.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/fan.h"
#include "firmware/driver/stepper.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/encoder_counter.h"
#include "firmware/mechanism/page_queue.h"
#include "firmware/mechanism/roll_model.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CRibbonDrive, g_cRibbonDrive);
FW_RAM CSettingValue* g_pRibbonDutySettingsD[kRibbonDutySets];
FW_RAM CSettingValue* g_pRibbonDutySettingsS[kRibbonDutySets];

namespace {

constexpr double kPi = 3.14159;

// The position in this list is the duty set number used in the mode table, and the supply roll's
// list below has to keep the same order.
constexpr uint32_t kDutySettingD[kRibbonDutySets] = {
    kSettingRollUpDutyDst, kSettingRollBackDutyDst,    kSettingTensionSlackDutyDst, kSettingInitialDutyDst,
    kSettingCalibDutyDst,  kSettingPrintYDutyDst,      kSettingPrintMDutyDst,       kSettingPrintCDutyDst,
    kSettingPrintODutyDst, kSettingTensionGuideDutyDst};
constexpr uint32_t kDutySettingS[kRibbonDutySets] = {
    kSettingRollUpDutySrc, kSettingRollBackDutySrc,    kSettingTensionSlackDutySrc, kSettingInitialDutySrc,
    kSettingCalibDutySrc,  kSettingPrintYDutySrc,      kSettingPrintMDutySrc,       kSettingPrintCDutySrc,
    kSettingPrintODutySrc, kSettingTensionGuideDutySrc};

// Duty sets whose 0 has a meaning of its own.
constexpr uint32_t kSetRollBack = 1;
constexpr uint32_t kSetTensionSlack = 2;
constexpr uint32_t kSetTensionGuide = 9;

constexpr uint32_t kStallMs = 1000;
constexpr uint32_t kPollIntervalMs = 2;
constexpr uint32_t kInitialSearchLimit = 3400;
constexpr uint32_t kMatchesForMark = 3;
constexpr uint32_t kStepUpDuty = 5;
constexpr uint32_t kStepUpRange = 20;
constexpr int64_t kWindBaseLines = 633;
constexpr int32_t kPrePrintedRedGain = 154;
constexpr int64_t kMaskingBaseLines = 801;
constexpr uint32_t kLongPrintLines = 2436;
constexpr uint32_t kLogByteTakeUpDuty = 9;   // of the plane's part, print modes
constexpr uint32_t kLogByteRollUpDuty = 10;  // roll-up searches
constexpr uint32_t kRollUpSearchModes = 49;  // to 52

// Print-size record words.
constexpr uint32_t kWordPrintLength = 10;
constexpr uint32_t kWordLongestOnBank = 56;

// Duty by the rounded roll diameter minus 32 (0 to 63).
struct SDiameterDuties {
  uint8_t aucDuty[64];
};
// A rounded diameter of 32 gives 17, 39 gives 24, and 40 or more gives 25.
constexpr SDiameterDuties TakeUpDuties() {
  SDiameterDuties table = {};
  const uint8_t small[8] = {17, 17, 18, 19, 20, 21, 23, 24};
  for (uint32_t i = 0; i < 64; ++i) table.aucDuty[i] = i < 8 ? small[i] : 25;
  return table;
}
// Rises by one per step of diameter from 37 at 32 to 62 at 57, and stays at 62 above that.
constexpr SDiameterDuties SupplyDuties() {
  SDiameterDuties table = {};
  for (uint32_t i = 0; i < 64; ++i) table.aucDuty[i] = static_cast<uint8_t>(i < 26 ? 37 + i : 62);
  return table;
}
constexpr SDiameterDuties kTakeUpDutyByDiameter = TakeUpDuties();
constexpr SDiameterDuties kSupplyDutyByDiameter = SupplyDuties();

// Sizes outside the table use its first or last entry: 31 gives 0, 50 gives 18, 100 gives 63. The
// lower test comes first because the unsigned subtraction would wrap.
uint32_t DiameterIndex(uint32_t diameter) {
  if (diameter < 32) return 0;
  return diameter - 32 > 63 ? 63 : diameter - 32;
}

uint32_t Now() { return g_cMsTimeBase.GetTickMs(); }
uint32_t Since(uint32_t tick) { return g_cMsTimeBase.ElapsedMs(tick, Now()); }

uint32_t Clamp32(int64_t value) {
  if (value < 0) return 0;
  return value > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(value);
}

// The duty at which the ribbon motor turns at `rpm` against `load`: the
// root of the motor model's quadratic, rounded; 100 when it has none or
// lies above.
uint32_t MotorDuty(double load, double rpm) {
  const double a = -6.25e-07 * load;
  const double b = -1.83929e-05 * load + 1.2979;
  const double c = -0.0189482143 * load - 5.2273 - rpm;
  const double discriminant = b * b - 4 * a * c;
  // Written as a negated comparison so that a NaN, for example from a diameter of 0, also ends in
  // the full duty of 100.
  if (!(discriminant >= 0.0)) return 100;
  // With no load the quadratic term is 0 and the formula becomes a straight line, which avoids
  // dividing by zero. At 60 rpm that is 65.2273 / 1.2979, about 50.26, and the added half makes
  // the cast round to 50.
  const double duty = (a == 0.0 ? -c / b : (std::sqrt(discriminant) - b) / (a + a)) + 0.5;
  if (!(duty <= 100.0)) return 100;
  return duty > 0.0 ? static_cast<uint32_t>(duty) : 0;
}

// A missing page or buffer gives kind 0. The page buffer begins with the header read here.
uint32_t SheetKind(const SPrintPageRecord* page) {
  if (page == nullptr || page->m_pucBuffer == nullptr) return 0;
  return reinterpret_cast<const SPageDataHeader*>(page->m_pucBuffer)->ucSheetKind;
}

// A mark table's sensor: 0 red, 1 green, 2 blue.
CColorSensor* MarkSensor(uint32_t sensor) {
  switch (sensor) {
    case 0: return &g_ColorSensorR;
    case 1: return &g_ColorSensorG;
    case 2: return &g_ColorSensorB;
    default: return nullptr;
  }
}

}  // namespace

// ---- the modes ----

enum ERollRule : uint8_t {
  kDriven,
  kBrakedWinding,    // braked in direction 1
  kBrakedRewinding,  // braked in the other direction
  kBraked,
};
// Where the take-up duty comes from: the settings and diameter tables, the print tension, or the
// roll-up speed. The supply roll uses the first of these in every mode.
enum EDutyRule : uint8_t { kBaseDuty, kPrintDuty, kRollUpDuty };
enum EPanelRule : uint8_t {
  kNoPanel,
  kPanelYellow,
  kPanelOfColour,     // the mode's own colour
  kPanelAfterColour,  // the one after it
};

// One row serves a run of modes. In rows for several colours the low four bits of the mode count
// from 1, so (mode & 15) - 1 is the colour index: 17, 49 and 113 give 0, while 20, 52 and 116 give
// 3.
struct CRibbonDrive::SMode {
  uint8_t ucFirst;
  uint8_t ucLast;
  uint8_t ucDutySet;  // of the first mode; print modes step with the colour
  ERollRule eTakeUp;
  ERollRule eSupply;
  EDutyRule eTakeUpDuty;
  EPanelRule ePanel;
  uint8_t ucDrivenRoll;  // mark table: 1 forward, 2 reverse, 0 none
};

namespace {

constexpr uint8_t kForwardMarks = 1;
constexpr uint8_t kReverseMarks = 2;

}  // namespace

// Returns null for numbers between the rows, such as 6 or 21. The ranges do not overlap, so the
// order of the rows has no effect.
const CRibbonDrive::SMode* CRibbonDrive::FindMode(uint32_t mode) {
  static constexpr SMode kModes[] = {
      {1, 1, 2, kBrakedRewinding, kBrakedWinding, kBaseDuty, kNoPanel, 0},
      {2, 2, 3, kDriven, kDriven, kBaseDuty, kNoPanel, 0},
      {3, 3, 4, kDriven, kBrakedWinding, kBaseDuty, kNoPanel, 0},
      {4, 4, 2, kBraked, kDriven, kBaseDuty, kNoPanel, 0},
      {5, 5, 9, kBrakedRewinding, kBrakedWinding, kBaseDuty, kNoPanel, 0},
      {17, 20, 5, kDriven, kBraked, kPrintDuty, kPanelAfterColour, 0},
      {37, 37, 3, kDriven, kBrakedWinding, kBaseDuty, kPanelYellow, 0},
      {38, 38, 3, kDriven, kBrakedWinding, kRollUpDuty, kPanelYellow, 0},
      {49, 52, 0, kDriven, kBrakedWinding, kRollUpDuty, kPanelOfColour, kForwardMarks},
      {65, 68, 3, kDriven, kBrakedWinding, kBaseDuty, kPanelOfColour, kForwardMarks},
      {81, 84, 1, kDriven, kDriven, kBaseDuty, kPanelOfColour, kReverseMarks},
      {113, 116, 0, kDriven, kBrakedWinding, kRollUpDuty, kPanelOfColour, 0},
  };
  for (const SMode& row : kModes) {
    if (mode >= row.ucFirst && mode <= row.ucLast) return &row;
  }
  return nullptr;
}

CRibbonDrive::CRibbonDrive()
    : m_ulWindDistance(0),
      m_ulTarget(0),
      m_ulStallLimit(g_cMsTimeBase.MsDuration(kStallMs)),
      m_ulLastCount(0),
      m_ulLastChangeTick(0),
      m_ulMarkReference(0),
      m_ulState(kRibbonIdle),
      m_ulInMark(0),
      m_ulTakeUpDuty(0),
      m_ulSupplyDuty(0),
      m_ulTakeUpCommand(kRibbonCmdStop),
      m_ulSupplyCommand(kRibbonCmdStop),
      m_ulMatchCount(0),
      m_ulFirstMatchCount(0),
      m_ulOtherColourSeen(0),
      m_ulStepUpStart(0),
      m_ulStepUpDistance(0),
      m_ulStepUpStallMs(0),
      m_ulStepUpDutyLimit(0),
      m_ulRatioLines(0),
      m_ulRatioCounts(0),
      m_ulWindLines(0),
      m_ulMarkFeedCountdown(0),
      m_ulSearchLimit(kInitialSearchLimit),
      m_ulPollInterval(kPollIntervalMs),
      m_ulLastPollTick(0),
      m_ulMaskingStart(0),
      m_ulMaskingDistance(0),
      m_usPrePrintedLine(0) {
  // The setting objects are looked up once here; GetBaseDuty() reads their present values through
  // these pointers at each start.
  for (uint32_t set = 0; set < kRibbonDutySets; ++set) {
    g_pRibbonDutySettingsD[set] = SettingByNumber(kDutySettingD[set]);
    g_pRibbonDutySettingsS[set] = SettingByNumber(kDutySettingS[set]);
  }
  BrakeMotors();
}

uint32_t CRibbonDrive::ReadCount() const {
  uint32_t count = 0;
  g_RibEncSrc.Read(&count);
  return count;
}

// Print modes have one set per colour: mode 19 is two after 17 and gets set 5 + 2 = 7. The other
// rows use one set for all their modes.
int32_t CRibbonDrive::GetDutySetIndex(uint32_t mode, uint32_t* set) const {
  const SMode* row = FindMode(mode);
  if (row == nullptr) return -1;
  *set = row->ucDutySet + (row->eTakeUpDuty == kPrintDuty ? mode - row->ucFirst : 0);
  return 0;
}

int32_t CRibbonDrive::GetDrivenRoll(uint32_t mode, uint32_t* roll) const {
  const SMode* row = FindMode(mode);
  if (row == nullptr || row->ucDrivenRoll == 0) return -1;
  *roll = row->ucDrivenRoll;
  return 0;
}

int32_t CRibbonDrive::GetTargetPanel(uint32_t mode, uint32_t* panel) const {
  const SMode* row = FindMode(mode);
  if (row == nullptr || g_pCurRollModel == nullptr) return -1;
  // The modes whose panel depends on the colour have low bits 1 to 4, so the subtraction does not
  // wrap for them.
  const uint32_t colour_index = (mode & 15) - 1;
  uint32_t index = 0;
  switch (row->ePanel) {
    case kPanelYellow: index = kPanelY; break;
    case kPanelOfColour: index = colour_index; break;
    // A print winds on to the next colour's panel, and the remainder brings the last colour, mode
    // 20, back to index 0.
    case kPanelAfterColour: index = (colour_index + 1) % 4; break;
    default: return -1;
  }
  *panel = g_pCurRollModel->m_aulPanelNumbers[index];
  return 0;
}

// A setting other than 0 wins. A 0 stands for a duty by diameter in the roll-back set for both
// rolls, and in the tension slack and guide sets for the supply roll; elsewhere it is a real duty
// of 0. For roll-back with a roll size of 35, the take-up roll gets 19 and the supply roll 40.
int32_t CRibbonDrive::GetBaseDuty(uint32_t roll, uint32_t set, uint32_t* duty) const {
  if (set >= kRibbonDutySets) return -1;
  const bool take_up = roll == kRibbonRollTakeUp;
  int32_t value = 0;
  (take_up ? g_pRibbonDutySettingsD : g_pRibbonDutySettingsS)[set]->Get(&value);
  *duty = static_cast<uint32_t>(value);
  if (value != 0) return 0;
  const bool by_table = set == kSetRollBack || ((set == kSetTensionSlack || set == kSetTensionGuide) && !take_up);
  if (!by_table) return 0;
  if (g_pCurRollModel == nullptr) return -1;
  uint32_t diameter = 0;
  g_pCurRollModel->GetRollSize(take_up ? 1 : 0, &diameter);
  const SDiameterDuties& table = take_up ? kTakeUpDutyByDiameter : kSupplyDutyByDiameter;
  *duty = table.aucDuty[DiameterIndex(diameter)];
  return 0;
}

int32_t CRibbonDrive::Start(uint32_t mode, uint32_t direction) {
  const SMode* row = FindMode(mode);
  if (row == nullptr) return -1;
  uint32_t set = 0;
  GetDutySetIndex(mode, &set);
  uint32_t take_up_duty = 0;
  uint32_t supply_duty = 0;
  int32_t result = GetBaseDuty(kRibbonRollTakeUp, set, &take_up_duty);
  if (result == 0) result = GetBaseDuty(kRibbonRollSupply, set, &supply_duty);
  if (result != 0) return result;

  // The stall timer restarts here, so the standstill before this start is not counted as a stall.
  m_ulLastChangeTick = Now();
  m_ulLastCount = ReadCount();
  // Covers a forward-mark mode started outside a search with its target already behind: it gets a
  // new target one count ahead. A target still ahead is kept.
  if (m_ulState != kRibbonWindRequested && m_ulState != kRibbonSearching && row->ucDrivenRoll == kForwardMarks &&
      m_ulTarget <= m_ulLastCount) {
    BeginTravel();
  }

  const bool winding = direction == kRibbonWindOn;
  // The rolls get opposite commands, so one pays out what the other winds up.
  uint32_t take_up = winding ? kRibbonCmdForward : kRibbonCmdReverse;
  uint32_t supply = winding ? kRibbonCmdReverse : kRibbonCmdForward;
  auto braked = [winding](ERollRule rule) {
    return rule == kBraked || (rule == kBrakedWinding && winding) || (rule == kBrakedRewinding && !winding);
  };
  if (braked(row->eTakeUp)) {
    take_up = kRibbonCmdBrake;
    take_up_duty = 0;
  }
  if (braked(row->eSupply)) {
    supply = kRibbonCmdBrake;
    supply_duty = 0;
  }
  // A computed duty replaces the base duty. This may come after the brake handling because the
  // rows with such a rule all have a driven take-up roll.
  if (row->eTakeUpDuty == kPrintDuty) result = GetPrintDuty(mode, &take_up_duty);
  if (row->eTakeUpDuty == kRollUpDuty) result = CalcRollUpDuty(mode, &take_up_duty);
  if (result != 0) return result;

  const uint32_t colour_index = (mode & 15) - 1;
  SLogPrint1Color* part = nullptr;
  if (row->eTakeUpDuty == kPrintDuty) {
    g_cLogMng.GetColorPart(colour_index, &part);
    part->aucBytes[kLogByteTakeUpDuty] = static_cast<uint8_t>(take_up_duty);
  } else if (row->ucFirst == kRollUpSearchModes) {
    // The roll-up before a colour is logged with the colour printed before it: mode 50 goes to
    // part 0, and mode 49 wraps round to part 3.
    g_cLogMng.GetColorPart((colour_index + 3) % 4, &part);
    part->aucBytes[kLogByteRollUpDuty] = static_cast<uint8_t>(take_up_duty);
  }
  m_ulInMark = 0;
  return SetMotors(take_up, take_up_duty, supply, supply_duty);
}

int32_t CRibbonDrive::SetMotors(uint32_t take_up_command, uint32_t take_up_duty, uint32_t supply_command,
                                uint32_t supply_duty) {
  // The duty is set before the direction, and a failure there leaves the motor without the new
  // direction command. Stop and brake do not touch the stored duty.
  auto command = [](CFpgaChopMotor& motor, uint32_t cmd, uint32_t duty, uint32_t* stored_duty) -> int32_t {
    switch (cmd) {
      case kRibbonCmdForward:
      case kRibbonCmdReverse: {
        *stored_duty = duty;
        const int32_t result = motor.SetDuty(duty);
        if (result != 0) return result;
        return cmd == kRibbonCmdForward ? motor.Forward() : motor.Reverse();
      }
      case kRibbonCmdStop: return motor.Stop();
      case kRibbonCmdBrake: return motor.Brake();
      default: return 0;
    }
  };
  const int32_t take_up = command(g_ChopRibbonTakeUp, take_up_command, take_up_duty, &m_ulTakeUpDuty);
  const int32_t supply = command(g_ChopRibbonSupply, supply_command, supply_duty, &m_ulSupplyDuty);
  m_ulTakeUpCommand = take_up_command;
  m_ulSupplyCommand = supply_command;
  // Both motors have been commanded by now, even if the first failed; the take-up roll's error
  // takes precedence.
  return take_up != 0 ? take_up : supply;
}

// Leaves m_ulState alone, so the caller sets the state that fits. With keep_count at 0 the encoder
// starts again from zero and the old target no longer applies.
int32_t CRibbonDrive::Stop(uint32_t keep_count, uint32_t crutch_off) {
  m_ulTakeUpDuty = 0;
  m_ulSupplyDuty = 0;
  BrakeMotors();
  if (crutch_off != 0) g_RibbonCrutch.Off();
  if (keep_count == 0) g_RibEncSrc.Clear();
  return 0;
}

int32_t CRibbonDrive::BrakeMotors() {
  g_ChopRibbonSupply.Brake();
  g_ChopRibbonTakeUp.Brake();
  return 0;
}

// ---- duties ----

int32_t CRibbonDrive::CalcRollUpDuty(uint32_t mode, uint32_t* duty) {
  CRollModel* model = g_pCurRollModel;
  if (model == nullptr) return -1;
  double supply = 0.0;
  double take_up = 0.0;
  model->GetDiameter(0, &supply);
  // The take-up diameter follows from the supply diameter and has to be brought up to date before
  // it is read below.
  model->UpdateTakeUpFromSupply(supply);
  model->GetDiameter(1, &take_up);
  uint32_t speed_setting = kSettingRibbonMotorSpeed;
  if (mode == 49 || mode == 113) speed_setting = kSettingRollUpSpeedY;
  if ((mode >= 50 && mode <= 52) || (mode >= 114 && mode <= 116)) speed_setting = kSettingRollUpSpeedMco;
  const double speed = SettingValue(speed_setting) / 10.0;
  // The speed setting is in tenths. A setting of 1500 is a ribbon speed of 150, which at a take-up
  // diameter of 40 makes 150 * 60 / (40 * 3.14159), about 71.6 rpm.
  const double rpm = speed * 60.0 / (take_up * kPi);
  const double load = SettingValue(kSettingRibbonMotorLoad) * take_up / supply;
  *duty = MotorDuty(load, rpm);
  return 0;
}

// The ribbon has to keep pace with the paper, one line per period. With 1000 us per line that is
// about 84.7 mm/s, or 40.4 rpm at a diameter of 40 mm. The load is the radius in cm times the
// tension: 2 * 300 = 600 for a tension setting of 30.
int32_t CRibbonDrive::CalcPrintDuty(uint32_t line_period_us, uint32_t tension_x10, uint32_t* duty) {
  if (g_pCurRollModel == nullptr) return -1;
  double take_up = 0.0;
  g_pCurRollModel->GetDiameter(1, &take_up);
  const double radius_cm = take_up / 2.0 / 10.0;
  const double load = radius_cm * tension_x10;
  const double speed = 0.08466666666666667 / (line_period_us / 1000.0) * 1000.0;  // one line per period, mm/s
  const double rpm = speed / (take_up * kPi) * 60.0;
  *duty = MotorDuty(load, rpm);
  return 0;
}

int32_t CRibbonDrive::GetPrintDuty(uint32_t mode, uint32_t* duty) {
  uint32_t tension_setting = 0;
  switch (mode) {
    case 17: tension_setting = kSettingTensionY; break;
    case 18:
    case 19: tension_setting = kSettingTensionMc; break;
    case 20: {
      // The last colour mode takes its tension from the sheet kind. Without a page the kind is 0,
      // which selects the gloss tension.
      const uint32_t kind = SheetKind(QueueHeadPage(1));
      tension_setting = kind == 2 || kind == 3 ? kSettingTensionMatte : kSettingTensionGloss;
      break;
    }
    default: return -1;
  }
  uint32_t line_period = 0;
  const int32_t result = GetCurrentTableWord(0, &line_period);
  if (result != 0) return result;
  return CalcPrintDuty(line_period, static_cast<uint32_t>(SettingValue(tension_setting)) * 10, duty);
}

// ---- lengths ----

int32_t CRibbonDrive::LengthToEncoderCounts(int64_t lines, uint32_t* counts) const {
  double per_line_counts = 0.0;
  uint64_t divisor = 0;
  // A ratio given through SetWindParams() takes precedence over the roll model's own figures; a
  // count of 0 there means none is set.
  if (m_ulRatioCounts == 0) {
    if (g_pCurRollModel == nullptr) return -1;
    per_line_counts = g_pCurRollModel->m_dCountsPerPrint;
    divisor = g_pCurRollModel->m_ulLinesPerPrint;
  } else {
    per_line_counts = m_ulRatioCounts;
    divisor = m_ulRatioLines;
  }
  // Works in sixteenths of a count and rounds up. With 3000 counts for 2500 lines, 101 lines are
  // 121.2 counts: 1939 sixteenths, or 121 whole counts and a rest, so 122. Zero or negative
  // lengths give 0 counts.
  const double sixteenths = lines > 0 ? static_cast<double>(lines) * per_line_counts * 16.0 : 0.0;
  // The limit keeps the value within 64 bits before the cast, whose result would otherwise be
  // undefined.
  const uint64_t x16 = !(sixteenths > 0.0) ? 0 : sixteenths >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(sixteenths);
  const uint64_t q = divisor == 0 ? 0 : x16 / divisor;
  const uint64_t rounded = (q >> 4) + ((q & 15) != 0 ? 1 : 0);
  *counts = rounded > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(rounded);
  return 0;
}

int32_t CRibbonDrive::EncoderCountsToLength(uint32_t counts, uint32_t* lines) const {
  double per_print = 0.0;
  double print_lines = 0.0;
  if (m_ulRatioCounts == 0) {
    if (g_pCurRollModel == nullptr) return -1;
    per_print = g_pCurRollModel->m_dCountsPerPrint;
    print_lines = g_pCurRollModel->m_ulLinesPerPrint;
  } else {
    per_print = m_ulRatioCounts;
    print_lines = m_ulRatioLines;
  }
  // Rounds to the nearest line, while the opposite conversion rounds up, so a round trip need not
  // return the same length: with 3000 counts for 2500 lines, 101 lines become 122 counts and then
  // 102 lines.
  const double length = per_print == 0.0 ? 0.0 : counts * print_lines / per_print;
  *lines = Clamp32(static_cast<int64_t>(length + 0.5));
  return 0;
}

int32_t CRibbonDrive::SetWindParams(uint32_t counts, uint32_t lines) {
  m_ulRatioCounts = counts;
  m_ulRatioLines = lines;
  return 0;
}

// Allows ten times the longest panel before a search fails; print winds, which go on to the next
// panel, get three times.
int32_t CRibbonDrive::SetSearchLimitLong() {
  if (g_pCurRollModel == nullptr) return -1;
  return LengthToEncoderCounts(int64_t{10} * g_pCurRollModel->GetLongestPanel(), &m_ulSearchLimit);
}

int32_t CRibbonDrive::SetSearchLimitShort() {
  if (g_pCurRollModel == nullptr) return -1;
  return LengthToEncoderCounts(int64_t{3} * g_pCurRollModel->GetLongestPanel(), &m_ulSearchLimit);
}

int32_t CRibbonDrive::SetSearchLimitForMode(uint32_t mode) {
  return mode >= 17 && mode <= 20 ? SetSearchLimitShort() : SetSearchLimitLong();
}

int32_t CRibbonDrive::SetTargetFromEncoder(uint32_t counts) {
  // Relative to where the ribbon is now, so the encoder must not be cleared before the target is
  // reached.
  m_ulTarget = ReadCount() + counts;
  return 0;
}

// Sets a target for the part of the planned wind that is left. With 600 planned lines and 400
// given, the remaining 200 are converted; with 600 or more given, the target is just two counts
// ahead.
int32_t CRibbonDrive::AdvanceBy(uint32_t lines) {
  uint32_t counts = 2;
  if (lines < m_ulWindLines) {
    const int32_t result = LengthToEncoderCounts(m_ulWindLines - lines, &counts);
    if (result != 0) return result;
  }
  m_ulTarget = ReadCount() + counts;
  return 0;
}

// ---- winds and searches ----

int64_t CRibbonDrive::GetWindExtraLines(uint32_t mode) {
  const SPrintPageRecord* page = QueueHeadPage(0);
  // A missing page has kind 0 and returns here too, so the page can be dereferenced below.
  if (SheetKind(page) != 1) return 0;
  const int32_t pre_printed = SettingValue(kSettingPrePrintedLines);
  if (pre_printed != 0) {
    if (mode == 17 || mode == 18) return -59;
    if (mode != 19) return 0;
    // More than a calculation: the flag makes StartWind() and the mark search ignore the first
    // stretch of ribbon. It holds until ResetColorRead() clears it.
    m_usPrePrintedLine = 1;
    return int64_t{pre_printed} - 5;
  }
  if (mode == 19 || mode == 116) return -12;
  const SPrintSizeRecord* record = page->m_pSize;
  if (record == nullptr) return 0;
  const int64_t room = int64_t{record->aulWords[kWordLongestOnBank]} - PrintSizeMinLength(*record) + 30;
  if (mode == 113) return room;
  if (mode == 17 || mode == 18 || mode == 114 || mode == 115) return PrintSizeHasRoomForNext(*record) ? room : 0;
  return 0;
}

int32_t CRibbonDrive::StartWind(uint32_t mode) {
  CRollModel* model = g_pCurRollModel;
  uint32_t panel = 0;
  int32_t result = GetTargetPanel(mode, &panel);
  if (result != 0) return result;
  // The model cannot be null here, since GetTargetPanel() fails without one.
  model->m_ulTargetPanel = panel;
  const SPrintSizeRecord* record = g_pWorkingSizeRecord;
  if (record == nullptr) return -1;

  uint32_t offset = 0;
  uint32_t word = 0;
  CColorSensor* sensor = nullptr;
  // The roll-up winds after Y, M and C (114-116) stop as the print winds do.
  switch (mode) {
    // Each case picks the mark offset, the print-size word to subtract from it, and the sensor for
    // the panel to come.
    case 17:
    case 114: offset = 1, word = 2, sensor = &g_ColorSensorG; break;
    case 18:
    case 115: offset = 2, word = 3, sensor = &g_ColorSensorR; break;
    case 19:
    case 116: offset = 3, word = 4, sensor = &g_ColorSensorR; break;
    case 20:
      offset = record->aulWords[kWordPrintLength] > kLongPrintLines ? 0 : 4, word = 1, sensor = &g_ColorSensorB;
      break;
    case 37:
    case 113: offset = 4, word = 1, sensor = &g_ColorSensorB; break;
    case 38: offset = 5, word = 1, sensor = &g_ColorSensorB; break;
    default: return -1;
  }
  uint32_t level = 0;
  uint32_t value = 0;
  uint32_t done = 0;
  sensor->ReadWhenSettled(&level, &value, &done);
  model->SelectForwardMarks();

  // An offset of 100 and a size word of 200 give 100 - 200 + 633 = 533 lines, before the extra
  // lines are added. This distance is travelled from the mark once it is found, not from the start
  // of the wind. GetWindExtraLines() has to run before the flag test below.
  const int64_t lines =
      int64_t{model->m_aulMarkOffsets[offset]} - record->aulWords[word] + kWindBaseLines + GetWindExtraLines(mode);
  m_ulWindLines = Clamp32(lines);
  result = LengthToEncoderCounts(lines, &m_ulWindDistance);
  if (result != 0) return result;

  // Counting starts from zero for this wind, and the search limit is measured from the reference
  // taken right after.
  g_RibEncSrc.Clear();
  g_RibEncSrc.GetLast(&m_ulMarkReference);
  m_ulMatchCount = 0;
  m_ulState = kRibbonWindRequested;
  // For pre-printed media the red sensor gets a higher or lower gain by a fixed value, and
  // readings are ignored until the masked distance has passed under it.
  if (m_usPrePrintedLine != 0) {
    g_ColorSensorR.SetGain(kPrePrintedRedGain);
    const int64_t masked_lines =
        int64_t{model->m_aulPanelLengths[2]} - model->m_aulMarkOffsets[2] + record->aulWords[3] - kMaskingBaseLines;
    const int64_t per_print = static_cast<int64_t>(Clamp32(static_cast<int64_t>(model->m_dCountsPerPrint)));
    m_ulMaskingDistance = Clamp32(masked_lines * per_print / model->m_ulLinesPerPrint);
    m_ulMaskingStart = ReadCount();
  }
  SetSearchLimitForMode(mode);
  return Start(mode, kRibbonWindOn);
}

// Goes straight to the searching state and keeps the model's present panel as the first one
// sought, whereas a wind steps to the next panel first in BeginMarkSearch().
int32_t CRibbonDrive::StartMarkSearch(uint32_t mode) {
  CRollModel* model = g_pCurRollModel;
  uint32_t panel = 0;
  if (GetTargetPanel(mode, &panel) == 0) model->m_ulTargetPanel = panel;
  uint32_t roll = 0;
  const int32_t result = GetDrivenRoll(mode, &roll);
  if (result != 0) return result;
  if (model == nullptr) return -1;
  if (roll == kForwardMarks) {
    model->SelectForwardMarks();
  } else {
    model->SelectReverseMarks();
  }
  g_cColorCodeReader.Reset();
  m_ulMarkReference = ReadCount();
  m_ulMatchCount = 0;
  m_ulOtherColourSeen = 0;
  // Set before Start(), which would otherwise turn a forward search with an old target into a
  // plain travel.
  m_ulState = kRibbonSearching;
  SetSearchLimitForMode(mode);
  // The mark table number doubles as the winding direction.
  return Start(mode, roll);
}

void CRibbonDrive::BeginTravel() {
  g_cColorCodeReader.Reset();
  // One count ahead, so the travel ends with the first movement of the encoder.
  m_ulTarget = ReadCount() + 1;
  m_ulState = kRibbonTravelling;
}

int32_t CRibbonDrive::BeginMarkSearch() {
  if (g_pCurRollModel == nullptr) return -1;
  m_ulState = kRibbonSearching;
  m_ulMarkReference = ReadCount();
  m_ulMatchCount = 0;
  m_ulOtherColourSeen = 0;
  // The panel just used is left behind, so the search begins with the mark of the one after it.
  g_pCurRollModel->NextPanel();
  // Makes the first sensor poll wait a full interval.
  if (m_ulPollInterval != 0) m_ulLastPollTick = Now();
  m_ulMarkFeedCountdown = 0;
  return 0;
}

// The callers run HasChanged() on the encoder first and this compares its last count. Any change
// restarts the timer; more than the limit without one fails. A code of 0 reports the failure
// without raising an error.
int32_t CRibbonDrive::CheckStall(uint32_t code) {
  uint32_t count = 0;
  g_RibEncSrc.GetLast(&count);
  if (count != m_ulLastCount) {
    m_ulLastCount = count;
    m_ulLastChangeTick = Now();
    return 0;
  }
  if (Since(m_ulLastChangeTick) <= m_ulStallLimit) return 0;
  if (code != 0) g_cErrorStatus.Raise(code, 0, 0);
  return -1;
}

bool CRibbonDrive::PollIntervalPassed() {
  if (Since(m_ulLastPollTick) < m_ulPollInterval) return false;
  // Counts from now and not from the planned time, so a late caller does not get several polls in
  // quick succession.
  m_ulLastPollTick = Now();
  return true;
}

// A state whose mask bit is missing simply waits, but the encoder and stall checks still run. The
// mask lets the caller hold back the search or the travel until its own sequence is ready.
int32_t CRibbonDrive::Poll(uint32_t step_mask, uint32_t* done) {
  *done = 0;
  uint32_t changed = 0;
  int32_t result = g_RibEncSrc.HasChanged(&changed);
  if (result == 0) result = CheckStall(0x6100);
  if (result == 0) {
    switch (m_ulState) {
      case kRibbonIdle: *done = 1; break;
      case kRibbonWindRequested:
        if (step_mask & 1) result = BeginMarkSearch();
        break;
      case kRibbonSearching:
        if (step_mask & 2) result = PollSearchStep();
        break;
      case kRibbonTravelling:
        if (step_mask & 4) result = PollTravelStep();
        break;
      default: break;
    }
  }
  if (result != 0) Abort();
  return result;
}

int32_t CRibbonDrive::PollSearchStep() {
  if (!PollIntervalPassed()) return 0;
  uint32_t found = 0;
  // Stall checking is off in this call because Poll() has already done it; the travel step does
  // the same.
  const int32_t result = PollMarkSearch(0, &found);
  if (result != 0 || found == 0) return result;
  // From here on the wind distance counts from the position at which the mark was confirmed.
  m_ulTarget = ReadCount() + m_ulWindDistance;
  g_StpFeed.GetCountdown(&m_ulMarkFeedCountdown);
  m_ulState = kRibbonTravelling;
  return 0;
}

int32_t CRibbonDrive::PollTravelStep() {
  if (!PollIntervalPassed()) return 0;
  uint32_t reached = 0;
  const int32_t result = PollTarget(0, &reached, 0);
  if (result != 0 || reached == 0) return result;
  // Keeps the encoder count and leaves the crutch as it is, unlike Abort().
  Stop(1, 0);
  m_ulState = kRibbonIdle;
  return 0;
}

int32_t CRibbonDrive::PollMarkSearch(uint32_t check_stall, uint32_t* found) {
  *found = 0;
  if (check_stall != 0) {
    uint32_t changed = 0;
    const int32_t result = g_RibEncSrc.HasChanged(&changed);
    if (result != 0) return result;
    if (CheckStall(0x6101) != 0) return -1;
  }
  CRollModel* model = g_pCurRollModel;
  if (model == nullptr || model->m_ulPanelIndex >= kRollMarkSlots) return -1;
  const uint32_t panel = model->m_ulPanelIndex;
  const SRollMark& mark = model->m_pSelectedMarks[panel];
  CColorSensor* sensor = MarkSensor(mark.ulSensor);
  if (sensor == nullptr) return -1;
  const uint32_t count = ReadCount();
  uint32_t level = 0;
  uint32_t value = 0;
  uint32_t done = 0;
  const int32_t result = sensor->ReadWhenSettled(&level, &value, &done);
  // A sensor that has not settled is no error: found stays 0 and the next poll tries again.
  if (result != 0 || done == 0) return result;
  // Inside the masked stretch a reading counts neither as a match nor as a miss.
  if (m_usPrePrintedLine != 0 && count - m_ulMaskingStart < m_ulMaskingDistance) return 0;

  // One differing reading discards the matches so far. It also ends the wait for leaving a mark,
  // and the error comes when no mark appears within the search limit.
  if (level != mark.ulLevel) {
    m_ulMatchCount = 0;
    m_ulInMark = 0;
    m_ulOtherColourSeen = 1;
    if (count - m_ulMarkReference <= m_ulSearchLimit) return 0;
    g_cErrorStatus.Raise(0x6000, 0, 0);
    return -1;
  }
  // After a passed mark the level must differ at least once before matches count again; otherwise
  // one wide mark could be taken for the next panel's too.
  if (m_ulInMark != 0) {
    if (count - m_ulMarkReference <= m_ulSearchLimit) return 0;
    g_cErrorStatus.Raise(0x600B, 0, 0);
    return -1;
  }
  if (m_ulMatchCount == 0) m_ulFirstMatchCount = count;
  // Three matching readings in a row confirm a mark. With matches at counts 500, 503 and 506 it is
  // confirmed at 506, but 500 becomes the reference for the next search limit.
  if (++m_ulMatchCount < kMatchesForMark) return 0;
  if (panel == model->m_ulTargetPanel) {
    g_cColorCodeReader.Reset();
    *found = 1;
  } else {
    // Not the wanted panel yet: the search goes on with the next panel's mark and sensor.
    model->NextPanel();
    m_ulInMark = 1;
  }
  m_ulMarkReference = m_ulFirstMatchCount;
  m_ulMatchCount = 0;
  return 0;
}

// Reads one panel's mark without touching the search state. The on flag means something only when
// done is not 0.
int32_t CRibbonDrive::ReadPanelMark(uint32_t panel, uint32_t* on, uint32_t* done) {
  *on = 0;
  *done = 0;
  const CRollModel* model = g_pCurRollModel;
  if (model == nullptr || panel >= kRollMarkSlots) return -1;
  const SRollMark& mark = model->m_asForwardMarks[panel];
  CColorSensor* sensor = MarkSensor(mark.ulSensor);
  if (sensor == nullptr) return -1;
  uint32_t level = 0;
  uint32_t value = 0;
  const int32_t result = sensor->ReadWhenSettled(&level, &value, done);
  if (result == 0 && *done != 0) *on = level == mark.ulLevel ? 1 : 0;
  return result;
}

int32_t CRibbonDrive::PollTarget(uint32_t check_stall, uint32_t* reached, uint32_t stall_code) {
  *reached = 0;
  if (check_stall != 0) {
    uint32_t changed = 0;
    const int32_t result = g_RibEncSrc.HasChanged(&changed);
    if (result != 0) return result;
    if (CheckStall(stall_code) != 0) return -1;
  }
  *reached = ReadCount() >= m_ulTarget ? 1 : 0;
  return 0;
}

// The limit is taken from the present take-up duty. From 40 it is 60, which allows 45, 50, 55 and
// 60; the next increase would fail.
int32_t CRibbonDrive::StartStepUp(uint32_t stall_ms, uint32_t distance) {
  m_ulStepUpStart = m_ulLastCount;
  m_ulStepUpStallMs = stall_ms & 0xFFFF;
  m_ulStepUpDutyLimit = m_ulTakeUpDuty + kStepUpRange;
  m_ulStepUpDistance = distance;
  return 0;
}

int32_t CRibbonDrive::PollStepUp(uint32_t* done) {
  *done = 0;
  uint32_t changed = 0;
  int32_t result = g_RibEncSrc.HasChanged(&changed);
  if (result == 0 && changed == 0 && Since(m_ulLastChangeTick) > m_ulStepUpStallMs) {
    // Restarting the timer gives each new duty the full stall time to move the ribbon before the
    // next increase.
    m_ulLastChangeTick = Now();
    const uint32_t duty = m_ulTakeUpDuty + kStepUpDuty;
    if (duty > m_ulStepUpDutyLimit) {
      result = -1;
    } else {
      m_ulTakeUpDuty = duty;
      result = g_ChopRibbonTakeUp.SetDuty(duty);
    }
  } else if (result == 0 && changed != 0) {
    g_RibEncSrc.GetLast(&m_ulLastCount);
    m_ulLastChangeTick = Now();
    // Finished once the encoder has advanced the given distance from the count stored at the
    // start, whatever duty that took.
    if (m_ulLastCount - m_ulStepUpStart >= m_ulStepUpDistance) *done = 1;
  }
  if (result != 0) Abort();
  return result;
}

// Brakes both motors, clears the encoder and switches the crutch off. It raises no error of its
// own; the failing check has done that where a code applies.
int32_t CRibbonDrive::Abort() {
  g_cColorCodeReader.Reset();
  Stop(0, 1);
  m_ulState = kRibbonIdle;
  return 0;
}

int32_t CRibbonDrive::ResetColorRead() {
  // Ends the masking for pre-printed media; the red sensor's gain goes back to its normal value
  // with it.
  m_usPrePrintedLine = 0;
  return g_ColorSensorR.SetGain(CColorSensorR::kNoGain);
}

// The codes are the width modes the ready text uses for 6x4, 6x8 and 5x7. Without a known model
// the code is 0 and the result -1.
int32_t CRibbonDrive::GetMediaCode(uint32_t* code) const {
  *code = 0;
  if (g_pCurRollModel == &g_cRollModel) *code = 3;
  if (g_pCurRollModel == &g_cRollModel6x8) *code = 4;
  if (g_pCurRollModel == &g_cRollModel5x7) *code = 6;
  return *code != 0 ? 0 : -1;
}
