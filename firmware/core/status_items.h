// The numbered status items the host reads: printer status code, error
// group and detail, counters, page data, tone-curve and update states.
#pragma once

#include <cstdint>

enum EStatusItem : uint32_t {
  kStatusItemErrorGroup = 1,
  kStatusItemErrorDetail = 2,
  kStatusItemPrinterStatus = 3,
  kStatusItemRibbonRemaining = 10,
  kStatusItemOnHours = 11,
  kStatusItemHeadType = 28,
  kStatusItemMainUpdate = 29,   // 2 bits in the word of item 28
  kStatusItemTableUpdate = 30,  // 2 bits in the word of item 28
  kStatusItemSlitWaste = 52,    // 16 bits
  kStatusItemLast = 55,
};

// Reply codes of the notices to the USB side: status change, media list.
constexpr uint16_t kReplyStatusChange = 0x1002;
constexpr uint16_t kReplyMediaNotice = 0x1003;

// Stores an item; -1 for an item that does not exist. With notify 1 the
// result of the status-change notice.
int32_t SetStatusItem(uint32_t item, uint32_t value, uint32_t notify);
// The item's value; 0xFFFFFFFF for an item that does not exist.
uint32_t GetStatusItem(uint32_t item);
// The model's own items, written before the counters' items (the 5360's
// slit waste): its backend registers the writer at start-up.
void RegisterModelStatusItems(void (*write)());
int32_t NotifyStatusChange();
// The print status code (the printer-status item), with a notice to the host.
void SetPrintStatus(uint32_t code);
int32_t InitStatusItems();
int32_t RefreshStatusCounters();

// The USB task's one writer: stores the printer status code and leaves the
// notice to the application task, which owns the reply queue.
void SetStatusCodeFromUsbTask(uint32_t code);
// Application task: queues the notice the USB task left; kept for the next
// pump while the reply queue is full.
int32_t QueueUsbStatusNotice();
