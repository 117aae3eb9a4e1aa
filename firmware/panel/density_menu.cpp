// DENSITY SETUP: the print density of five media classes as a percentage
// with one decimal, kept as a whole-percent setting and a tenths setting.
#include <cstdio>

#include "firmware/core/parameter_table.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/panel/key_mng.h"
#include "firmware/panel/lcd.h"
#include "firmware/panel/menu_items.h"
#include "firmware/panel/service_menus.h"
#include "platform/kernel/crt.h"

// Both functions are declared ahead because the handler table takes the address of the first, and
// the first calls EditDensity, before either is defined.
void DensitySetupItem();
int32_t EditDensity(CSettingValue* whole, CSettingValue* tenths);

namespace {

// One full display line of blanks, shown for half a second after a store so that the user sees the
// text vanish and come back.
constexpr char kBlankLine[] = "                ";
constexpr uint32_t kStoredBlankMs = 500;
// Columns 11 to 15 hold the text of "%3d.%1d": 99 and 9 give " 99.9", 100 and 0 give "100.0". The
// value overwrites the tail of the setting's label there.
constexpr uint16_t kValueAt = 11;
constexpr uint16_t kValueLength = 5;

FW_RAM char* g_apcDensityLabels[] = {nullptr,
                                     FixedLabel("YMC             "),
                                     FixedLabel("YMC Low         "),
                                     FixedLabel("Lami            "),
                                     FixedLabel("Matte           "),
                                     FixedLabel("Matte 2         "),
                                     nullptr};
constexpr auto kDensityHandlers =
    UniformHandlers<LabelItemCount(g_apcDensityLabels)>(SelectFirstMenuItem, DensitySetupItem);
const SMenuNode kDensityNode = {g_apcDensityLabels, kDensityHandlers.apfn};

struct SDensityPair {
  uint16_t usWhole;
  uint16_t usTenths;
};
// Indexed by the menu item number less one, so the order has to follow g_apcDensityLabels: item 3,
// Lami, takes entry 2.
const SDensityPair kDensityPairs[] = {{kSettingYmc, kSettingYmcMinor},
                                      {kSettingYmcLow, kSettingYmcLowMinor},
                                      {kSettingLami, kSettingLamiMinor},
                                      {kSettingMatte, kSettingMatteMinor},
                                      {kSettingMatte2, kSettingMatte2Minor}};

struct SLimits {
  int32_t lMin;
  int32_t lMax;
};

SLimits LimitsOf(const CSettingValue* setting) {
  SLimits limits{};
  setting->GetMin(&limits.lMin);
  setting->GetMax(&limits.lMax);
  return limits;
}

}  // namespace

void MenuDensitySetup() { RunMenuNode(&kDensityNode, 0); }

void DensitySetupItem() {
  const SDensityPair& pair = kDensityPairs[GetMenuItemNo() - 1];
  EditDensity(SettingByNumber(pair.usWhole), SettingByNumber(pair.usTenths));
}

// Menu and Advance step by whole percent, + and - by tenths with a carry;
// the top value is the whole maximum with the lowest tenth, and both ends
// wrap.
int32_t EditDensity(CSettingValue* whole, CSettingValue* tenths) {
  const SLimits a = LimitsOf(whole);
  const SLimits b = LimitsOf(tenths);
  g_cLcd.WriteLine(whole->GetLabel());
  int32_t i = 0;
  int32_t t = 0;
  whole->Get(&i);
  tenths->Get(&t);
  for (;;) {
    char text[24];
    std::snprintf(text, sizeof text, "%3d.%1d", static_cast<int>(i), static_cast<int>(t));
    g_cLcd.WriteText(text, kValueAt, kValueLength);
    switch (WaitPanelKey()) {
      case kKeyMenu:
        if (i == a.lMax) {
          i = a.lMin;
          t = b.lMin;
        } else if (i == a.lMax - 1) {
          i = a.lMax;
          // The tenth is dropped on reaching the top. With a maximum of 100, 99.7 steps to 100.0
          // and not to 100.7.
          t = b.lMin;
        } else {
          ++i;
        }
        break;
      case kKeyAdvance:
        // Going down keeps the tenth until the lowest whole is reached. There a remaining tenth is
        // cleared first and the next press wraps: with limits 0 and 100, 0.4 goes to 0.0 and then
        // to 100.0.
        if (i != a.lMin) {
          --i;
        } else if (t == b.lMin) {
          i = a.lMax;
        } else {
          t = b.lMin;
        }
        break;
      case kKeyPlus:
        if (i == a.lMax) {
          i = a.lMin;
          t = b.lMin;
        } else if (t == b.lMax) {
          // With tenths from 0 to 9, 45.9 carries to 46.0. A carry into the maximum also ends on
          // the lowest tenth, as the top value requires.
          t = b.lMin;
          ++i;
        } else {
          ++t;
        }
        break;
      case kKeyMinus:
        if (t != b.lMin) {
          --t;
        } else if (i == a.lMin) {
          i = a.lMax;
        } else {
          t = b.lMax;
          --i;
        }
        break;
      case kKeyEnter:
        // Only Enter stores. The loop stays open afterwards, and Clear returns without the changes
        // made since the last Enter.
        whole->Set(i);
        tenths->Set(t);
        g_cLcd.WriteLine(kBlankLine);
        SeqWaitMs(kStoredBlankMs, kSeqAbortHostPump);
        // The blank line wiped the value too; the next pass of the loop redraws it.
        g_cLcd.WriteLine(whole->GetLabel());
        break;
      case kKeyClear: return 0;
      default: break;
    }
  }
}
