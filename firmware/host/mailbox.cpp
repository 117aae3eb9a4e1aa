/*
 * Passes requests and replies between the USB side and the application through two areas of 16-bit
 * words, one for each direction. In both, word 0 is the present flag, word 1 the byte length, word
 * 2 the code, and the data follows from word 3. The sender writes the flag last and the receiver
 * clears it after copying, so an area has one owner at a time. PollHostChannel drives the
 * application side: it moves the reply queue on, then takes in and dispatches a request.
 */
#include "firmware/host/mailbox.h"

#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

namespace {

constexpr ID kMailboxSemaphore = 6;
constexpr uint32_t kReplyQueueSize = 10;
constexpr uint32_t kReceiveEmpty = 0;
constexpr uint32_t kReceiveWaiting = 2;

// Area numbers start at 1, so area n is row n - 1.
struct SHostMailbox {
  uint16_t ausArea[2][kMailboxWords];
};

// The application side's receive record.
struct SHostReceive {
  uint32_t ulState;
  uint32_t ulSpare1;
  uint32_t ulSpare2;
  uint16_t usLength;
  uint16_t usCode;
  uint8_t aucData[kMailboxMaxData];
  uint32_t ulBulkBusy;
  uint32_t ulExpectedLength;
  uint32_t ulBankOffset;
  uint32_t ulPageBankOffset;
  uint32_t ulSendState;
};

// Filled from index 0 without gaps; only the first usCount codes are valid.
struct SReplyQueue {
  uint16_t ausCode[kReplyQueueSize];
  uint16_t usCount;
};

FW_RAM SHostMailbox g_sHostMailbox;
FW_RAM SHostReceive g_sHostReceive;
FW_RAM SReplyQueue g_usReplyCodeQueue;

uint16_t Min256(uint16_t length) { return length > kMailboxMaxData ? kMailboxMaxData : length; }

}  // namespace

FW_RAM uint32_t g_uiHostRequestBits;

int32_t InitHostMailboxes() {
  for (auto& area : g_sHostMailbox.ausArea) {
    for (uint16_t& word : area) word = 0;
  }
  return 0;
}

// The semaphore covers a single word. A message of several words is kept whole by the present
// flag, not by the semaphore. A bad area or index returns -1 and leaves *value untouched, so
// callers preset it.
int32_t ReadMailboxWord(uint32_t area, uint32_t index, uint16_t* value) {
  if ((area != kMailboxToUsb && area != kMailboxToApp) || index >= kMailboxWords) return -1;
  wai_sem(kMailboxSemaphore);
  *value = g_sHostMailbox.ausArea[area - 1][index];
  sig_sem(kMailboxSemaphore);
  return 0;
}

int32_t WriteMailboxWord(uint32_t area, uint32_t index, uint16_t value) {
  if ((area != kMailboxToUsb && area != kMailboxToApp) || index >= kMailboxWords) return -1;
  wai_sem(kMailboxSemaphore);
  g_sHostMailbox.ausArea[area - 1][index] = value;
  sig_sem(kMailboxSemaphore);
  return 0;
}

void InitHostChannel() {
  g_sHostReceive.ulState = kReceiveEmpty;
  g_sHostReceive.ulSpare1 = 0;
  g_sHostReceive.ulSpare2 = 0;
  g_sHostReceive.ulBulkBusy = 0;
  g_sHostReceive.ulExpectedLength = 0;
  g_sHostReceive.ulBankOffset = 0;
  g_sHostReceive.ulPageBankOffset = 0;
  g_sHostReceive.ulSendState = 0;
  ClearReplyQueue();
  ClearHostRequestBits();
}

// Each queued reply takes at least two polls: one builds it and sets ulSendState to 1, and a later
// one, once the reply area is free, removes its code. The builder's result is not looked at, so a
// code whose builder sends nothing is dropped as well.
int32_t PollHostChannel() {
  if (ReplyQueueCount() > 0) {
    if (g_sHostReceive.ulSendState == 0) {
      BuildHostReply(FirstReplyCode());
      g_sHostReceive.ulSendState = 1;
    } else if (IsReplyAreaFree() == 0) {
      RemoveReplyCode(FirstReplyCode());
      g_sHostReceive.ulSendState = 0;
    }
  }
  int32_t result = ReceiveHostRequest();
  if (g_sHostReceive.ulState == kReceiveWaiting) {
    result = DispatchHostRequest();
    g_sHostReceive.ulState = kReceiveEmpty;
  }
  return result;
}

int32_t ReceiveHostRequest() {
  // While this is set, a request stays in its area and is not lost.
  if (g_sHostReceive.ulBulkBusy != 0) return -1;
  uint16_t present = 0;
  ReadMailboxWord(kMailboxToApp, 0, &present);
  if (present != kMailboxPresent) return 0;
  uint16_t length = 0, code = 0;
  ReadMailboxWord(kMailboxToApp, 1, &length);
  ReadMailboxWord(kMailboxToApp, 2, &code);
  length = Min256(length);
  // Rounded up to whole words: 5 bytes take 3 words, and the sixth byte stored is padding outside
  // usLength.
  for (uint32_t i = 0; i < (length + 1u) / 2; ++i) {
    uint16_t word = 0;
    ReadMailboxWord(kMailboxToApp, 3 + i, &word);
    g_sHostReceive.aucData[2 * i] = static_cast<uint8_t>(word);
    g_sHostReceive.aucData[2 * i + 1] = static_cast<uint8_t>(word >> 8);
  }
  g_sHostReceive.usLength = length;
  g_sHostReceive.usCode = code;
  g_sHostReceive.ulState = kReceiveWaiting;
  g_sHostReceive.ulSpare1 = 0;
  // Cleared last, since it hands the area back to the sender, who may then overwrite it.
  WriteMailboxWord(kMailboxToApp, 0, 0);
  return 0;
}

// No request has a handler yet: every request is dropped and the USB task's
// wait for its answer runs out.
int32_t DispatchHostRequest() { return -1; }

// Cuts the data to kMailboxMaxData and packs it low byte first: 11 22 33 (hex) becomes 0x2211 and
// 0x0033. It does not check that the area is free; that is for the caller to do with
// IsReplyAreaFree.
int32_t SendHostReply(uint32_t length, uint16_t code, const uint8_t* data) {
  const uint16_t n = static_cast<uint16_t>(length > kMailboxMaxData ? kMailboxMaxData : length);
  WriteMailboxWord(kMailboxToUsb, 1, n);
  WriteMailboxWord(kMailboxToUsb, 2, code);
  for (uint32_t i = 0; i < (n + 1u) / 2; ++i) {
    const uint16_t low = data[2 * i];
    const uint16_t high = 2 * i + 1 < n ? data[2 * i + 1] : 0;
    WriteMailboxWord(kMailboxToUsb, 3 + i, static_cast<uint16_t>(high << 8 | low));
  }
  // Set last, so that the reader never sees the flag with a half-written reply.
  WriteMailboxWord(kMailboxToUsb, 0, kMailboxPresent);
  return 0;
}

// No reply has a builder yet.
int32_t BuildHostReply(uint16_t) { return -1; }

int32_t QueueReplyCode(uint16_t code) {
  if (g_usReplyCodeQueue.usCount >= kReplyQueueSize) return -1;
  g_usReplyCodeQueue.ausCode[g_usReplyCodeQueue.usCount++] = code;
  return 0;
}

// Meaningful only while ReplyQueueCount is above 0; otherwise it returns a stale code.
uint16_t FirstReplyCode() { return g_usReplyCodeQueue.ausCode[0]; }
uint16_t ReplyQueueCount() { return g_usReplyCodeQueue.usCount; }

// Removes the first match only and closes the gap, keeping the order: removing 7 from 5, 7, 9
// leaves 5, 9. Returns -1 if the code is not queued.
int32_t RemoveReplyCode(uint16_t code) {
  for (uint16_t i = 0; i < g_usReplyCodeQueue.usCount; ++i) {
    if (g_usReplyCodeQueue.ausCode[i] != code) continue;
    for (uint16_t j = i; j + 1 < g_usReplyCodeQueue.usCount; ++j) {
      g_usReplyCodeQueue.ausCode[j] = g_usReplyCodeQueue.ausCode[j + 1];
    }
    --g_usReplyCodeQueue.usCount;
    return 0;
  }
  return -1;
}

void ClearReplyQueue() { g_usReplyCodeQueue.usCount = 0; }

// Returns 0 for free and -1 for occupied, so it must not be used as a boolean.
int32_t IsReplyAreaFree() {
  uint16_t present = 0;
  ReadMailboxWord(kMailboxToUsb, 0, &present);
  return present == 0 ? 0 : -1;
}

// Takes a mask, not a bit number. Returns -1 and changes nothing if a bit of it is already set,
// which shows a request still pending.
int32_t SetHostRequestBit(uint32_t bit) {
  if (g_uiHostRequestBits & bit) return -1;
  g_uiHostRequestBits |= bit;
  return 0;
}

void ClearHostRequestBit(uint32_t bit) { g_uiHostRequestBits &= ~bit; }
int32_t TestHostRequestBit(uint32_t bit) { return (g_uiHostRequestBits & bit) ? -1 : 0; }
void ClearHostRequestBits() { g_uiHostRequestBits = 0; }
