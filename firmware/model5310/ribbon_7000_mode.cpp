/*
 * Decides whether the last noted ribbon code counts as 7000-print media by combining it with the
 * mode setting. The setting is read again on each query, so switching the mode takes effect
 * without noting the code again. The free functions forward to the single global object, which
 * must be constructed before they are called.
 */
#include "firmware/model5310/ribbon_7000_mode.h"

#include "firmware/core/setting_value.h"
#include "firmware/mechanism/rftag_mng.h"
#include "firmware/mechanism/roll_model.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CRibbon7000Mode, g_cRibbon7000Mode);

namespace {

constexpr uint32_t kCode5x7 = 0x05077000;
constexpr uint32_t kCode6x8 = 0x06087000;
constexpr uint32_t kPrintCount = 7000;

}  // namespace

CRibbon7000Mode::CRibbon7000Mode(CSettingValue* mode_setting)
    : m_pcModeSetting(mode_setting),
      m_ulRibbonCode(0),
      m_pcModel5x7(&g_cRollModel5x7),
      m_pcModel6x8(&g_cRollModel6x8) {}

bool CRibbon7000Mode::IsModeOn() const {
  // Starting at 0 makes a read that writes nothing count as mode off.
  int32_t on = 0;
  m_pcModeSetting->Get(&on);
  return on != 0;
}

bool CRibbon7000Mode::Is7000Media() const {
  return IsModeOn() && (m_ulRibbonCode == kCode5x7 || m_ulRibbonCode == kCode6x8);
}

uint32_t CRibbon7000Mode::GetPrintCount() const { return Is7000Media() ? kPrintCount : 0; }

CRollModel* CRibbon7000Mode::GetParamTable() const {
  // The mode is tested before the code, so a matching code still gives null while the mode is off.
  if (!IsModeOn()) return nullptr;
  if (m_ulRibbonCode == kCode5x7) return m_pcModel5x7;
  if (m_ulRibbonCode == kCode6x8) return m_pcModel6x8;
  return nullptr;
}

void NoteRibbon7000Code(uint32_t code) { g_cRibbon7000Mode.SetRibbonCode(code); }

bool IsRibbon7000Media() { return g_cRibbon7000Mode.Is7000Media(); }

uint32_t Ribbon7000PrintCount() { return g_cRibbon7000Mode.GetPrintCount(); }

CRollModel* Ribbon7000RollModel() { return g_cRibbon7000Mode.GetParamTable(); }
