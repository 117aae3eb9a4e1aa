// What the service menus' nodes are built from: labels, one handler for
// every item, and the items that edit settings, which name their settings
// by number in the table of settings, so that such a node is a table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "firmware/base/settings.h"
#include "firmware/panel/menu.h"
#include "firmware/panel/menu_texts.h"

class CSettingValue;

// A label no code rewrites; the node's label type is writable for the few
// that are filled in.
constexpr char* FixedLabel(const char* text) { return const_cast<char*>(text); }

// A null-ended list of nodes whose entries this build leaves out are null:
// ListedNodes counts the others, and NodeList<ListedNodes(entries)>(entries)
// is the list of them, null-ended.
template <size_t N>
constexpr size_t ListedNodes(const SMenuNode* const (&entries)[N]) {
  size_t count = 0;
  for (const SMenuNode* node : entries) count += node != nullptr ? 1 : 0;
  return count;
}

template <size_t kCount, size_t N>
constexpr std::array<const SMenuNode*, kCount + 1> NodeList(const SMenuNode* const (&entries)[N]) {
  std::array<const SMenuNode*, kCount + 1> list{};
  size_t count = 0;
  for (const SMenuNode* node : entries) {
    if (node != nullptr && count < kCount) list[count++] = node;
  }
  return list;
}

// The item count of a label array (the title, the items, the null end).
template <class Label, size_t kLabels>
constexpr size_t LabelItemCount(Label (&)[kLabels]) {
  return kLabels - 2;
}

enum class ESettingItemKind : uint8_t {
  kEditDecimal,  // the decimal editor on each setting in turn
  kEditHex,      // the hexadecimal editor on each setting in turn
  kOnOff,        // the shared on/off node on the one setting
  kRun,          // its own handler: a node of its own or an action
};

struct SSettingItem {
  ESettingItemKind eKind;
  uint16_t ausSettings[4];       // numbers in the table of settings, 0 after the last
  MenuHandler pfnRun = nullptr;  // kRun only
  ESettingModels eModels = kBothModels;
};

// The settings nodes by the label that opens them, for whoever must check
// them; each list ends with a null label.
struct SSettingNode {
  const char* pcLabel;
  const SSettingItem* pItems;
  uint32_t ulCount;
  ESettingModels eModels = kBothModels;
};
extern const SSettingNode g_asDiagnosticsSettingNodes[];
// This build's.
extern const SSettingNode* const g_asParamSetSettingNodes;

// Runs the item of the table that the current item number chooses.
void RunSettingItem(const SSettingItem* items);

// The setting the shared on/off node works on while it is open; null
// otherwise.
extern CSettingValue* g_pOnOffSetting;
// Opens the shared on/off node on a setting.
void RunOnOffChoice(CSettingValue* setting);
// Its entry and item handlers.
void OnOffChoiceEntry();
void OnOffChoiceItem();
