/*
 * Passes messages between two tasks through two word arrays and runs the application's half of the
 * exchange. One pass of PollHostChannel moves the reply queue on by at most one step, copies in
 * and dispatches at most one request, then turns an ended bulk transfer into a request bit. Word 0
 * of an area is its presence flag, word 1 the byte length, word 2 the code, and the payload starts
 * at word 3. The semaphore is held for one word at a time, so only the order of the writes to word
 * 0 keeps a message whole.
 */
#include "firmware/hostif/mailbox.h"

#include <cstring>

#include "firmware/driver/board_driver.h"
#include "firmware/hostif/reply_builders.h"
#include "firmware/hostif/request_executor.h"
#include "firmware/hostif/usb_task.h"
#include "firmware/print/host_receive.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

namespace {

constexpr ID kMailboxSemaphore = 6;
constexpr uint32_t kReplyQueueSize = 10;
constexpr uint32_t kReceiveEmpty = 0;
constexpr uint32_t kReceiveWaiting = 2;
constexpr uint32_t kSendIdle = 0;
constexpr uint32_t kSendInArea = 1;
constexpr uint16_t kFirstNoticeCode = 0x1000;
constexpr uint32_t kBulkReceiveDone = 0;
constexpr uint32_t kBulkReceiveAbandoned = 255;
constexpr uint32_t kReplyScratchBytes = 512;

struct SHostMailbox {
  // The longest message needs 3 header words and 129 payload words, 132 of the 256.
  uint16_t ausArea[2][kMailboxWords];
};

// The application side's receive record.
struct SHostReceive {
  uint32_t ulState;
  uint32_t ulSpare1;
  uint32_t ulSpare2;
  uint16_t usLength;  // handlers get its address; the payload follows the code
  uint16_t usCode;
  uint8_t aucData[kMailboxMaxData];
  uint32_t ulBulkBusy;  // 1 page data, 2 download reserved or running
  uint32_t ulExpectedLength;
  uint32_t ulBankOffset;
  uint32_t ulPageBankOffset;
  uint32_t ulSendState;
  uint32_t ulAbandoned;
};

struct SReplyQueue {
  uint16_t ausCode[kReplyQueueSize];
  uint16_t usCount;
};

FW_RAM SHostMailbox g_sHostMailbox;
FW_RAM SHostReceive g_sHostReceive;
FW_RAM SReplyQueue g_usReplyCodeQueue;
FW_RAM uint8_t g_aucReplyScratch[kReplyScratchBytes];

bool IsArea(uint32_t area) { return area == kMailboxToUsb || area == kMailboxToApp; }

uint16_t Min256(uint16_t length) { return length > kMailboxMaxData ? kMailboxMaxData : length; }

// Step 3 of the channel: a finished bulk OUT transfer becomes its request
// bit; one the driver abandoned too, marked, so that its job releases the
// bank and never uses the partial data.
void HandOverBulkTransfer() {
  const uint32_t kind = GetBulkTransferKind();
  if (kind == kBulkTransferNone) return;
  uint32_t busy = 0;
  BspUsbIsBulkBusy(&busy);
  // With any other status the kind stays set, so the next pass looks at the transfer again.
  if (busy != kBulkReceiveDone && busy != kBulkReceiveAbandoned) return;
  // Stored before the bit is set, so a job that finds the bit can already tell whether the data is
  // complete.
  g_sHostReceive.ulAbandoned = busy == kBulkReceiveAbandoned ? 1 : 0;
  SetHostRequestBit(kind == kBulkTransferDownload ? kRequestBitDownloadReceived : kRequestBitPageReceived);
  g_ulBulkTransferKind = kBulkTransferNone;
}

}  // namespace

FW_RAM uint32_t g_uiHostRequestBits;

int32_t InitHostMailboxes() {
  std::memset(&g_sHostMailbox, 0, sizeof g_sHostMailbox);
  return 0;
}

int32_t ReadMailboxWord(uint32_t area, uint32_t index, uint16_t* value) {
  // Areas count from 1, hence the area - 1 below. A refused read leaves *value untouched, which is
  // why callers preset it.
  if (!IsArea(area) || index >= kMailboxWords) return -1;
  wai_sem(kMailboxSemaphore);
  *value = g_sHostMailbox.ausArea[area - 1][index];
  sig_sem(kMailboxSemaphore);
  return 0;
}

int32_t WriteMailboxWord(uint32_t area, uint32_t index, uint16_t value) {
  if (!IsArea(area) || index >= kMailboxWords) return -1;
  wai_sem(kMailboxSemaphore);
  g_sHostMailbox.ausArea[area - 1][index] = value;
  sig_sem(kMailboxSemaphore);
  return 0;
}

int32_t ExchangeMailboxPresence(uint32_t area, uint16_t from, uint16_t to) {
  if (!IsArea(area)) return -1;
  wai_sem(kMailboxSemaphore);
  uint16_t& word = g_sHostMailbox.ausArea[area - 1][0];
  // Test and write share one hold of the semaphore; a separate read and write would let the other
  // task change the word in between.
  const bool held = word == from;
  if (held) word = to;
  sig_sem(kMailboxSemaphore);
  return held ? 0 : -1;
}

void InitHostChannel() {
  g_sHostReceive.ulState = kReceiveEmpty;
  g_sHostReceive.ulSpare1 = 0;
  g_sHostReceive.ulSpare2 = 0;
  g_sHostReceive.ulBulkBusy = 0;
  g_sHostReceive.ulExpectedLength = 0;
  g_sHostReceive.ulBankOffset = 0;
  g_sHostReceive.ulPageBankOffset = 0;
  g_sHostReceive.ulSendState = kSendIdle;
  g_sHostReceive.ulAbandoned = 0;
  ClearReplyQueue();
  ClearHostRequestBits();
  LoadHostIdentifier();
}

// A nonzero busy also stops the intake of requests until EndBulkReceive. The offset is stored
// twice: in the receive record for the jobs and in the global for the USB task.
void ArmBulkReceive(uint32_t busy, uint32_t length, uint32_t offset, uint32_t bankOffset) {
  g_sHostReceive.ulBulkBusy = busy;
  g_sHostReceive.ulExpectedLength = length;
  g_sHostReceive.ulBankOffset = offset;
  g_sHostReceive.ulPageBankOffset = bankOffset;
  g_ulBulkReceiveOffset = offset;
}

void EndBulkReceive() { g_sHostReceive.ulBulkBusy = 0; }
uint32_t GetBulkReceiveOffset() { return g_sHostReceive.ulBankOffset; }
uint32_t GetBulkReceiveBankOffset() { return g_sHostReceive.ulPageBankOffset; }
uint32_t IsBulkTransferAbandoned() { return g_sHostReceive.ulAbandoned; }
void ClearBulkTransferAbandoned() { g_sHostReceive.ulAbandoned = 0; }

int32_t PollHostChannel() {
  if (ReplyQueueCount() > 0) {
    if (g_sHostReceive.ulSendState == kSendIdle) {
      // A code without a builder writes nothing; if the area is still free on the next pass, the
      // code is dropped there.
      BuildHostReply(FirstReplyCode());
      g_sHostReceive.ulSendState = kSendInArea;
    } else if (IsReplyAreaFree() == 0) {
      // The code leaves the queue only once the reader has emptied the area, so the next reply
      // cannot overwrite one still being read.
      RemoveReplyCode(FirstReplyCode());
      g_sHostReceive.ulSendState = kSendIdle;
    }
  }
  int32_t result = ReceiveHostRequest();
  if (g_sHostReceive.ulState == kReceiveWaiting) {
    result = DispatchHostRequest();
    // The request counts as used up even if it had no handler or the handler failed; it is not
    // tried again.
    g_sHostReceive.ulState = kReceiveEmpty;
  }
  HandOverBulkTransfer();
  return result;
}

int32_t ReceiveHostRequest() {
  // Looked at on every pass, also while a transfer is awaited: the pass
  // then still goes through the mailbox semaphore, a point where the USB
  // task gets the processor.
  uint16_t present = 0;
  ReadMailboxWord(kMailboxToApp, 0, &present);
  // The waiting request stays in the area untouched and is picked up once the bulk receive has
  // ended.
  if (g_sHostReceive.ulBulkBusy != 0) return -1;
  if (present != kMailboxPresent) return 0;
  // Claimed first, so that the USB task cannot withdraw it while it is copied.
  if (ExchangeMailboxPresence(kMailboxToApp, kMailboxPresent, kMailboxReading) != 0) return 0;
  uint16_t length = 0, code = 0;
  ReadMailboxWord(kMailboxToApp, 1, &length);
  ReadMailboxWord(kMailboxToApp, 2, &code);
  length = Min256(length);
  // Rounds up to whole words: 5 bytes take words 3 to 5. An odd length also stores one padding
  // byte, which still fits because the largest length, 258, is even.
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
  // Released only after the last word is copied, since the sender may refill the area from here
  // on.
  WriteMailboxWord(kMailboxToApp, 0, 0);
  return 0;
}

int32_t DispatchHostRequest() {
  const HostRequestHandler handler = FindRequestHandler(g_sHostReceive.usCode);
  if (handler == nullptr) return -1;
  return handler(&g_sHostReceive.usLength);
}

// The area must be free: nothing here checks it. PollHostChannel sees to that by building a reply
// only in the idle state.
int32_t SendHostReply(uint32_t length, uint16_t code, const uint8_t* data) {
  const uint16_t n = static_cast<uint16_t>(length > kMailboxMaxData ? kMailboxMaxData : length);
  WriteMailboxWord(kMailboxToUsb, 1, n);
  WriteMailboxWord(kMailboxToUsb, 2, code);
  for (uint32_t i = 0; i < (n + 1u) / 2; ++i) {
    const uint16_t low = data[2 * i];
    // For 3 bytes the second word gets a zero high byte, so data is not read past its length.
    const uint16_t high = 2 * i + 1 < n ? data[2 * i + 1] : 0;
    WriteMailboxWord(kMailboxToUsb, 3 + i, static_cast<uint16_t>(high << 8 | low));
  }
  // Written last, so the reader does not see the message as present before length, code and
  // payload are in place.
  WriteMailboxWord(kMailboxToUsb, 0, kMailboxPresent);
  return 0;
}

int32_t BuildHostReply(uint16_t code) {
  const HostReplyBuilder builder = FindReplyBuilder(code);
  if (builder == nullptr) return -1;
  // Clears what the previous reply left, so a builder need not fill every byte.
  std::memset(g_aucReplyScratch, 0, sizeof g_aucReplyScratch);
  return builder(g_aucReplyScratch);
}

int32_t QueueReplyCode(uint16_t code) {
  if (code >= kFirstNoticeCode) {
    // A notice still waiting is built from the state at its sending: one is
    // enough, and the queue keeps its room for answers.
    const uint16_t firstWaiting = g_sHostReceive.ulSendState == kSendInArea ? 1 : 0;
    for (uint16_t i = firstWaiting; i < g_usReplyCodeQueue.usCount; ++i) {
      if (g_usReplyCodeQueue.ausCode[i] == code) return 0;
    }
  }
  // Answers are not merged, so ten waiting codes fill the queue and the next one is refused with
  // -1.
  if (g_usReplyCodeQueue.usCount >= kReplyQueueSize) return -1;
  g_usReplyCodeQueue.ausCode[g_usReplyCodeQueue.usCount++] = code;
  return 0;
}

uint16_t FirstReplyCode() { return g_usReplyCodeQueue.ausCode[0]; }
uint16_t ReplyQueueCount() { return g_usReplyCodeQueue.usCount; }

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

// Returns 0 for free and -1 for occupied, so do not use it as a truth value. A message the reader
// is still copying counts as occupied.
int32_t IsReplyAreaFree() {
  uint16_t present = 0;
  ReadMailboxWord(kMailboxToUsb, 0, &present);
  return present == 0 ? 0 : -1;
}

// One bit holds one pending request; -1 tells the caller that an earlier one has not been cleared
// yet.
int32_t SetHostRequestBit(uint32_t bit) {
  if (g_uiHostRequestBits & bit) return -1;
  g_uiHostRequestBits |= bit;
  return 0;
}

void ClearHostRequestBit(uint32_t bit) { g_uiHostRequestBits &= ~bit; }
// Nonzero (-1) means the bit is set, 0 that it is clear.
int32_t TestHostRequestBit(uint32_t bit) { return (g_uiHostRequestBits & bit) ? -1 : 0; }
void ClearHostRequestBits() { g_uiHostRequestBits = 0; }
