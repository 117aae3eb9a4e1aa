// The 7000-print ribbon mode of the model 5310: with "7000PUMode:     " on,
// the 7000-print media 0x05077000 and 0x06087000 are accepted.
#pragma once

#include <cstdint>

class CRollModel;
class CSettingValue;

class CRibbon7000Mode {
 public:
  explicit CRibbon7000Mode(CSettingValue* mode_setting);

  bool IsModeOn() const;
  // The type code of the tag last checked.
  void SetRibbonCode(uint32_t code) { m_ulRibbonCode = code; }
  bool Is7000Media() const;
  // 7000 for 7000-print media with the mode on, else 0.
  uint32_t GetPrintCount() const;
  // With the mode on, the roll model of the 7000-print media; else null.
  CRollModel* GetParamTable() const;

 private:
  CSettingValue* m_pcModeSetting;
  uint32_t m_ulRibbonCode;
  CRollModel* m_pcModel5x7;
  CRollModel* m_pcModel6x8;
};

extern CRibbon7000Mode& g_cRibbon7000Mode;

// The mode's answers, which the backend registers with the tag reader: the
// tag's type code noted, whether it is 7000-print media with the mode on,
// its prints then (else 0), and its roll model with the mode on (else null).
void NoteRibbon7000Code(uint32_t code);
bool IsRibbon7000Media();
uint32_t Ribbon7000PrintCount();
CRollModel* Ribbon7000RollModel();
