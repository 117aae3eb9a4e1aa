// The firmware's state as tests read and set it from firmware code (a task
// bench's body or a store bench's job): error codes, pending actions,
// settings and counters, the panel's first line, the printer's serial
// number and the tone curves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/core/error_status.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/host_accessors.h"
#include "firmware/core/lcd.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/tone_curve.h"
#include "platform/board/ribbon.h"

namespace fwtest {

inline bool ErrorSet(uint32_t code) {
  uint32_t set = 0;
  g_cErrorStatus.IsCodeSet(code, &set);
  return set != 0;
}

// "Ribbon End": the tag showed none left, the count ran out, the check after
// a page found the ribbon's end, the ribbon put back after that.
constexpr uint32_t kRibbonEndCodes[] = {0x8120, 0x8121, 0x8122, 0x8123};

// The highest Ribbon End code set, 0 when none is.
inline uint32_t RibbonEndCode() {
  uint32_t found = 0;
  for (uint32_t code : kRibbonEndCodes) {
    if (ErrorSet(code)) found = code;
  }
  return found;
}

inline bool ActionPending(uint32_t action) {
  uint32_t pending = 0;
  CEventMng::IsActionPending(action, &pending);
  return pending != 0;
}

// Sets a setting and expects it taken (in its range, stored); the
// firmware's SettingValue reads it back.
inline void SetSetting(uint32_t number, int32_t value) {
  EXPECT_EQ(SettingByNumber(number)->Set(value), 0) << "setting " << number << " to " << value;
}

inline uint32_t CounterValue(uint32_t number) {
  uint32_t count = 0;
  CounterByNumber(number)->Get(&count);
  return count;
}

// What the ribbon in the printer still holds for it: two prints a whole set
// to come, less the half of the set a 6x4 printed on that the printer keeps
// for another ("PrePrntdLine").
inline uint32_t PrintsTheRibbonHolds(board::Ribbon& ribbon) {
  const uint32_t prints = 2 * ribbon.WholeSetsLeft();
  return SettingValue(kSettingPrePrintedLines) != 0 && prints > 0 ? prints - 1 : prints;
}

// All 16 characters of the panel's first line.
inline std::string PanelLine() {
  char line[16];
  g_cLcd.ReadLine(line);
  return std::string(line, 16);
}

inline void SetPrinterSerial(const char* serial) {
  std::memcpy(g_acPrinterSerialNo, serial, sizeof g_acPrinterSerialNo);
}

// A tone curve as the factory writes it and a reset brings it back: each
// plane the ramp 64 x level.
inline std::vector<uint16_t> DefaultToneCurve() {
  std::vector<uint16_t> curve(kToneCurveWords);
  for (uint32_t word = 0; word < kToneCurveWords; ++word) {
    curve[word] = static_cast<uint16_t>(word % kToneCurveEntries * 64);
  }
  return curve;
}

}  // namespace fwtest
