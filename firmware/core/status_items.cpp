/*
 * Holds the numbered status items and queues a notice for the host when asked. Writes go through
 * SetStatusItem, where ItemKind decides whether an item exists and whether it fills a word, half a
 * word or two bits inside another item's word. Changes from the USB task take a separate path:
 * they raise a pending flag, which QueueUsbStatusNotice later turns into a notice.
 */
#include "firmware/core/status_items.h"

#include "firmware/base/model.h"
#include "firmware/core/host_pump.h"
#include "firmware/core/model_rows.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/ribbon_tag.h"
#include "platform/kernel/crt.h"

namespace {

enum EItemKind : uint8_t {
  kItemMissing,
  kItemWord,
  kItemHalf,      // the low 16 bits of its word
  kItemField2_3,  // bits 2-3 of the word of item 28
  kItemField6_7,  // bits 6-7 of the word of item 28
};

constexpr uint32_t kFieldMask = 3;
constexpr uint32_t kStatusCodeInitialising = 0x31;

struct SStatusItems {
  uint32_t aulWord[kStatusItemLast + 1];  // indexed by item number
};

FW_RAM SStatusItems g_sStatusItems;
// Set by the USB task when it changed the status code; the application task
// queues the notice.
FW_RAM uint32_t g_ulUsbStatusNoticePending;
FW_RAM void (*g_pfnModelStatusItems)();

// The counters copied into the status items: {item, counter number}.
struct SCounterItem {
  uint32_t ulItem;
  uint32_t ulCounter;
  ESettingModels eModels = kBothModels;
};
constexpr SCounterItem kCounterItemRows[] = {
    {5, kCounterTotal},
    {6, kCounterMainte},
    {8, kCounterCut},
    {9, kCounterHead},
    {48, kCounterLeftSlit, kOnly5360},
    {49, kCounterRightSlit, kOnly5360},
    {50, kCounterLeftMove, kOnly5360},
    {51, kCounterRightMove, kOnly5360},
    {53, kCounterSlitPinch, kOnly5360},
    {54, kCounterOccur},
    {55, kCounterSkipped},
};
// Drops the rows of the other model at compile time. Each row left must name a counter that
// CounterByNumber finds in this build, because its result is used directly.
constexpr auto kCounterItems = KeepRowsOfThisBuild<RowsInThisBuild(kCounterItemRows)>(kCounterItemRows);

// Copies the counters, with a notice after the last when asked.
int32_t SetCounterItems(uint32_t notify_last) {
  constexpr uint32_t kRows = kCounterItems.size();
  int32_t result = 0;
  if (g_pfnModelStatusItems != nullptr) g_pfnModelStatusItems();
  for (uint32_t i = 0; i < kRows; ++i) {
    uint32_t count = 0;
    CounterByNumber(kCounterItems[i].ulCounter)->Get(&count);
    // Only the last row passes notify_last on, so one notice covers the whole set.
    result = SetStatusItem(kCounterItems[i].ulItem, count, i + 1 == kRows ? notify_last : 0);
  }
  return result;
}

EItemKind ItemKind(uint32_t item) {
  if (item == 0 || item > kStatusItemLast || item == 7 || item == 31 || (item >= 38 && item <= 47)) return kItemMissing;
  if (!kHasSlitter && item >= 48 && item <= 53) return kItemMissing;  // slitter and trim-tray items
  switch (item) {
    case kStatusItemMainUpdate: return kItemField2_3;
    case kStatusItemTableUpdate: return kItemField6_7;
    case kStatusItemSlitWaste: return kItemHalf;
    default: return kItemWord;
  }
}

// Replaces two bits and keeps the others: with shift 6 and value 2, a word of 0x41 becomes 0x81.
// Higher bits of value are dropped.
void StoreField(uint32_t shift, uint32_t value) {
  uint32_t& word = g_sStatusItems.aulWord[kStatusItemHeadType];
  word = (word & ~(kFieldMask << shift)) | (value & kFieldMask) << shift;
}

}  // namespace

void RegisterModelStatusItems(void (*write)()) { g_pfnModelStatusItems = write; }

int32_t SetStatusItem(uint32_t item, uint32_t value, uint32_t notify) {
  switch (ItemKind(item)) {
    case kItemMissing: return -1;
    case kItemWord: g_sStatusItems.aulWord[item] = value; break;
    case kItemHalf: g_sStatusItems.aulWord[item] = value & 0xFFFF; break;
    case kItemField2_3: StoreField(2, value); break;
    case kItemField6_7: StoreField(6, value); break;
  }
  // Only 1 asks for a notice. The item is already stored, so a failed notice does not undo it.
  return notify == 1 ? NotifyStatusChange() : 0;
}

uint32_t GetStatusItem(uint32_t item) {
  // The two-bit items give 0xFFFFFFFF, as missing ones do; their bits can be read from the word of
  // item 28.
  return ItemKind(item) == kItemWord || ItemKind(item) == kItemHalf ? g_sStatusItems.aulWord[item] : 0xFFFFFFFF;
}

int32_t NotifyStatusChange() {
  const int32_t queued = QueueReplyCode(kReplyStatusChange);
  if (queued != 0) return queued;
  return PollHostChannel();
}

int32_t InitStatusItems() {
  // Missing numbers are met too, and SetStatusItem stores nothing for them. The starting code must
  // follow this loop or it would be cleared.
  for (uint32_t item = 1; item <= kStatusItemLast; ++item) SetStatusItem(item, 0, 0);
  SetStatusItem(kStatusItemPrinterStatus, kStatusCodeInitialising, 0);
  SetCounterItems(0);
  return 0;
}

int32_t RefreshStatusCounters() {
  // Stored without a notice, because the counters' notice that follows covers it too.
  SetStatusItem(kStatusItemRibbonRemaining, RibbonTagRemaining(), 0);
  SetCounterItems(1);
  return 0;
}

void SetStatusCodeFromUsbTask(uint32_t code) {
  SetStatusItem(kStatusItemPrinterStatus, code, 0);
  g_ulUsbStatusNoticePending = 1;
}

int32_t QueueUsbStatusNotice() {
  if (g_ulUsbStatusNoticePending == 0) return 0;
  const int32_t queued = QueueReplyCode(kReplyStatusChange);
  // The flag falls only once the notice is queued, so a failed attempt is repeated at the next
  // call. Several changes before that share one notice.
  if (queued == 0) g_ulUsbStatusNoticePending = 0;
  return queued;
}

void SetPrintStatus(uint32_t code) { SetStatusItem(kStatusItemPrinterStatus, code, 1); }
