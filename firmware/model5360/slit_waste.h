// The slit-waste counter (model 5360): how much slit waste the trim tray
// holds, as an integer part and hundredths in two EEPROM counters. Every
// cut made with the left blade out adds the cut's waste; once the total
// reaches the threshold the tray is full, an error chosen by whether the
// printer is printing.
#pragma once

#include <cstdint>

class CCounter;
class CSettingValue;
class CSlitter;

class CSlitWaste {
 public:
  CSlitWaste(CCounter* integer_part, CCounter* hundredths, CSettingValue* check, CSettingValue* threshold,
             CSlitter* slitter);

  // The waste of each cut: units and hundredths (taken modulo 100).
  void SetCut(int32_t units, int32_t hundredths);
  // Print lines of the cut piece; a piece longer than the limit counts twice.
  void SetCutLength(uint16_t lines);
  void ResetCut();
  // Adds the cut's waste while the left blade is at its slit position.
  void AddCut();
  // The integer part, one more when hundredths are held.
  uint16_t GetUnits() const;
  // With the check on and the threshold reached: full 1 and the error.
  void CheckFull(uint8_t* full);
  void RaiseFull();
  void ClearErrors();
  // Both counters 0, and the errors cleared.
  void Clear();
  void GetCounters(uint32_t* integer_part, uint32_t* hundredths) const;
  bool IsWasteCounter(const CCounter* counter) const;

 private:
  uint16_t m_usLengthLimit;
  int32_t m_lUnitsPerCut;
  uint32_t m_ulPrintingError;
  uint32_t m_ulIdleError;
  CSlitter* m_pcSlitter;
  CCounter* m_pcInteger;
  CCounter* m_pcDecimal;
  CSettingValue* m_pcCheck;
  CSettingValue* m_pcThreshold;
  int32_t m_lScale;
  int32_t m_lCutInteger;
  int32_t m_lCutDecimal;
  uint16_t m_usCutLength;
};

extern CSlitWaste& g_cSlitWaste;

// The slit waste's units into their status item, with the counters' items.
void WriteSlitWasteItem();
