// The ribbon drive: moves the ink ribbon between its two rolls with the
// take-up and supply motors, measures its travel on the supply encoder
// "RibEncSrc" and finds the colour marks between the panels with the colour
// sensors. A drive mode is phase x 16 + colour (1 Y, 2 M, 3 C, 4 O; 5 and 6
// in phase 2); it chooses the duty set, the braked motor, a computed take-up
// duty, the panel a movement ends on and the mark table.
#pragma once

#include <cstdint>

#include "firmware/base/model.h"

class CSettingValue;

// Motor commands.
constexpr uint32_t kRibbonCmdStop = 0;
constexpr uint32_t kRibbonCmdForward = 1;
constexpr uint32_t kRibbonCmdReverse = 2;
constexpr uint32_t kRibbonCmdKeep = 3;
constexpr uint32_t kRibbonCmdBrake = 4;

// Drive states.
constexpr uint32_t kRibbonIdle = 0;
constexpr uint32_t kRibbonWindRequested = 1;
constexpr uint32_t kRibbonSearching = 2;
constexpr uint32_t kRibbonTravelling = 3;

// Direction 1 winds onto the take-up roll; any other rewinds.
constexpr uint32_t kRibbonWindOn = 1;
constexpr uint32_t kRibbonRewind = 2;

// Rolls of GetBaseDuty.
constexpr uint32_t kRibbonRollSupply = 0;
constexpr uint32_t kRibbonRollTakeUp = 1;

constexpr uint32_t kRibbonDutySets = 10;
// The take-up (D) and supply (S) duty setting of each duty set.
extern CSettingValue* g_pRibbonDutySettingsD[kRibbonDutySets];
extern CSettingValue* g_pRibbonDutySettingsS[kRibbonDutySets];

class CRibbonDrive {
 public:
  // Brakes both motors.
  CRibbonDrive();

  // -1, and nothing driven, for a mode the drive does not have.
  int32_t Start(uint32_t mode, uint32_t direction);
  int32_t SetMotors(uint32_t take_up_command, uint32_t take_up_duty, uint32_t supply_command, uint32_t supply_duty);
  // Brakes both motors; the count is cleared unless kept, "crutch" switched
  // off when asked.
  int32_t Stop(uint32_t keep_count, uint32_t crutch_off);
  int32_t BrakeMotors();
  // The stored commands again, at the duties the motors still hold (model
  // 5360 only).
  int32_t ReapplyDirections();

  // A panel wind (modes 17-20, 37, 38, 113-116): -1 without a print-size
  // record.
  int32_t StartWind(uint32_t mode);
  int32_t StartMarkSearch(uint32_t mode);
  // Whether the last mark search found its mark where it started: no reading
  // before it matched another colour (the ribbon stood on that mark's panel).
  bool MarkFoundWhereSearchStarted() const { return m_ulOtherColourSeen == 0; }
  // One step of reading the sensor of a panel's forward mark: done once it
  // has read, `on` whether the sensor sees that panel.
  int32_t ReadPanelMark(uint32_t panel, uint32_t* on, uint32_t* done);
  // One step of the movement: mask bit 0 lets a requested wind start, bit 1
  // the mark search, bit 2 the travel; done 1 once idle.
  int32_t Poll(uint32_t step_mask, uint32_t* done);
  int32_t PollMarkSearch(uint32_t check_stall, uint32_t* found);
  int32_t PollTarget(uint32_t check_stall, uint32_t* reached, uint32_t stall_code);

  int32_t SetTargetFromEncoder(uint32_t counts);
  int32_t AdvanceBy(uint32_t lines);
  uint32_t GetTarget() const { return m_ulTarget; }

  // Raises the take-up duty by 5 whenever the encoder stands still longer
  // than the stall time, up to its start plus 20; done after `distance`.
  int32_t StartStepUp(uint32_t stall_ms, uint32_t distance);
  int32_t PollStepUp(uint32_t* done);

  // Through the measured ratio, or the roll model's when none is set; rounded
  // up.
  int32_t LengthToEncoderCounts(int64_t lines, uint32_t* counts) const;
  int32_t EncoderCountsToLength(uint32_t counts, uint32_t* lines) const;
  // A measured ratio of counts to lines (counts 0: the roll model's).
  int32_t SetWindParams(uint32_t counts, uint32_t lines);

  int32_t SetSearchLimitLong();
  int32_t SetSearchLimitShort();
  int32_t SetSearchLimitForMode(uint32_t mode);
  uint32_t GetSearchLimit() const { return m_ulSearchLimit; }

  int32_t CalcRollUpDuty(uint32_t mode, uint32_t* duty);
  int32_t CalcPrintDuty(uint32_t line_period_us, uint32_t tension_x10, uint32_t* duty);
  int32_t GetPrintDuty(uint32_t mode, uint32_t* duty);
  int32_t GetBaseDuty(uint32_t roll, uint32_t set, uint32_t* duty) const;
  int32_t GetDutySetIndex(uint32_t mode, uint32_t* set) const;
  // 1 for the modes with the forward mark table, 2 with the reverse one.
  int32_t GetDrivenRoll(uint32_t mode, uint32_t* roll) const;
  int32_t GetTargetPanel(uint32_t mode, uint32_t* panel) const;

  uint32_t GetState() const { return m_ulState; }
  // The feed stepper's window count when the mark was found.
  uint32_t GetMarkFeedCountdown() const { return m_ulMarkFeedCountdown; }
  // Pre-printed-line flag off, the red sensor without gain.
  int32_t ResetColorRead();
  // 3, 4 or 6 for the reference, 6x8 and 5x7 model; else 0 and -1.
  int32_t GetMediaCode(uint32_t* code) const;

 private:
  struct SMode;
  static const SMode* FindMode(uint32_t mode);
  int32_t CheckStall(uint32_t code);
  void BeginTravel();
  int32_t BeginMarkSearch();
  int32_t PollSearchStep();
  int32_t PollTravelStep();
  bool PollIntervalPassed();
  int32_t Abort();
  int64_t GetWindExtraLines(uint32_t mode);
  uint32_t ReadCount() const;

  uint32_t m_ulWindDistance;  // counts from the mark to the stop
  uint32_t m_ulTarget;
  uint32_t m_ulStallLimit;
  uint32_t m_ulLastCount;
  uint32_t m_ulLastChangeTick;
  uint32_t m_ulMarkReference;
  uint32_t m_ulState;
  uint32_t m_ulInMark;
  uint32_t m_ulTakeUpDuty;
  uint32_t m_ulSupplyDuty;
  uint32_t m_ulTakeUpCommand;
  uint32_t m_ulSupplyCommand;
  uint32_t m_ulMatchCount;
  uint32_t m_ulFirstMatchCount;
  uint32_t m_ulOtherColourSeen;  // since the mark search started
  uint32_t m_ulStepUpStart;
  uint32_t m_ulStepUpDistance;
  uint32_t m_ulStepUpStallMs;
  uint32_t m_ulStepUpDutyLimit;
  uint32_t m_ulRatioLines;
  uint32_t m_ulRatioCounts;
  uint32_t m_ulWindLines;
  uint32_t m_ulMarkFeedCountdown;
  uint32_t m_ulSearchLimit;
  uint32_t m_ulPollInterval;
  uint32_t m_ulLastPollTick;
  uint32_t m_ulMaskingStart;
  uint32_t m_ulMaskingDistance;
  uint16_t m_usPrePrintedLine;
};

extern CRibbonDrive& g_cRibbonDrive;
