// The two mailbox areas between the USB task and the application task, and
// the application's side of the host channel: receive record, reply-code
// queue, host request bits and the hand-over of finished bulk transfers.
#pragma once

#include <cstdint>

constexpr uint32_t kMailboxWords = 256;
constexpr uint32_t kMailboxToUsb = 1;  // answers and notices
constexpr uint32_t kMailboxToApp = 2;  // requests
constexpr uint16_t kMailboxPresent = 7;
constexpr uint16_t kMailboxReading = 1;  // the reader is copying the message
// Room for the longest answer: the result byte and a 256-byte EEPROM image.
constexpr uint32_t kMailboxMaxData = 258;

int32_t InitHostMailboxes();
int32_t ReadMailboxWord(uint32_t area, uint32_t index, uint16_t* value);
int32_t WriteMailboxWord(uint32_t area, uint32_t index, uint16_t value);
// Word 0 := to, in one access, only while it holds from: 0 when it did, -1
// when it held another value (or a bad area).
int32_t ExchangeMailboxPresence(uint32_t area, uint16_t from, uint16_t to);

// Application side.
void InitHostChannel();
int32_t PollHostChannel();
int32_t ReceiveHostRequest();
int32_t DispatchHostRequest();
int32_t SendHostReply(uint32_t length, uint16_t code, const uint8_t* data);
int32_t BuildHostReply(uint16_t code);

int32_t QueueReplyCode(uint16_t code);
uint16_t FirstReplyCode();
uint16_t ReplyQueueCount();
int32_t RemoveReplyCode(uint16_t code);
void ClearReplyQueue();
int32_t IsReplyAreaFree();

int32_t SetHostRequestBit(uint32_t bit);
void ClearHostRequestBit(uint32_t bit);
int32_t TestHostRequestBit(uint32_t bit);
void ClearHostRequestBits();

// The bulk OUT receive a Print or Update Command arms: kind 1 page data, 2
// download; the receive offset is also handed to the USB task.
constexpr uint32_t kBulkBusyPage = 1;
constexpr uint32_t kBulkBusyDownload = 2;
void ArmBulkReceive(uint32_t busy, uint32_t length, uint32_t offset);
void EndBulkReceive();
uint32_t GetBulkReceiveBankOffset();
// Set with the transfer's request bit when the USB driver abandoned the
// receive: its job releases what the transfer held.
uint32_t IsBulkTransferAbandoned();
void ClearBulkTransferAbandoned();

// Request bits of finished bulk OUT transfers.
constexpr uint32_t kRequestBitPageReceived = 0x1000000;
constexpr uint32_t kRequestBitDownloadReceived = 0x2000000;

extern uint32_t g_uiHostRequestBits;
