/*
 * Runs the items of a settings table and provides the on/off node they share. RunSettingItem turns
 * the current item number into a table row, then calls its handler or opens an editor for each
 * setting named there. For an on/off row the setting is passed to the node's handlers through
 * g_pOnOffSetting, since menu handlers take no arguments.
 */
#include "firmware/panel/menu_items.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "firmware/core/host_pump.h"
#include "firmware/core/lcd.h"
#include "firmware/core/parameter_table.h"
#include "firmware/driver/time_base.h"
#include "firmware/panel/menu.h"
#include "platform/kernel/crt.h"

FW_RAM CSettingValue* g_pOnOffSetting;

namespace {

constexpr uint32_t kLineLength = 16;
constexpr char kBlankLine[] = "                ";
// After a choice is stored the line stays blank while the host channel is
// served this many times, this far apart.
constexpr uint32_t kChoicePumps = 10;
constexpr uint32_t kChoicePumpMs = 20;

FW_RAM char* g_apcOnOffLabels[] = {nullptr, FixedLabel("              On"), FixedLabel("             Off"), nullptr};
constexpr auto kOnOffHandlers = UniformHandlers<LabelItemCount(g_apcOnOffLabels)>(OnOffChoiceEntry, OnOffChoiceItem);
const SMenuNode kOnOffNode = {g_apcOnOffLabels, kOnOffHandlers.apfn};

}  // namespace

void RunSettingItem(const SSettingItem* items) {
  // Item numbers start at 1 and table rows at 0, so the number must be at least 1 here.
  const SSettingItem& item = items[GetMenuItemNo() - 1];
  if (item.eKind == ESettingItemKind::kRun) {
    item.pfnRun();
    return;
  }
  for (uint16_t number : item.ausSettings) {
    if (number == 0) break;
    CSettingValue* setting = SettingByNumber(number);
    switch (item.eKind) {
      case ESettingItemKind::kEditDecimal: setting->EditDecimal(); break;
      case ESettingItemKind::kEditHex: setting->EditHex(); break;
      case ESettingItemKind::kOnOff: RunOnOffChoice(setting); break;
      case ESettingItemKind::kRun: break;
    }
  }
}

void RunOnOffChoice(CSettingValue* setting) {
  // Set before the walk starts, because RunMenuNode calls OnOffChoiceEntry while loading the node,
  // and that reads the setting to choose the first label.
  g_pOnOffSetting = setting;
  RunMenuNode(&kOnOffNode, 0);
  g_pOnOffSetting = nullptr;
}

void OnOffChoiceEntry() {
  if (g_pOnOffSetting == nullptr) return;
  int32_t value = 0;
  g_pOnOffSetting->Get(&value);
  SetMenuItemNo(value != 0 ? 1 : 2);
}

void OnOffChoiceItem() {
  if (g_pOnOffSetting == nullptr) return;
  g_pOnOffSetting->Set(GetMenuItemNo() == 1 ? 1 : 0);
  char saved[kLineLength];
  g_cLcd.ReadLine(saved);
  g_cLcd.WriteLine(kBlankLine);
  for (uint32_t i = 0; i < kChoicePumps; ++i) {
    PumpHostChannel();
    WaitMs(kChoicePumpMs);
  }
  g_cLcd.WriteLine(saved);
}
