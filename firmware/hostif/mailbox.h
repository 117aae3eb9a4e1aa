// The two mailbox areas between the USB task and the application task, and
// the application's side of the host channel: receive record, reply-code
// queue, host request bits and the hand-over of finished bulk transfers.
#pragma once

#include <cstdint>

#include "firmware/core/host_pump.h"
#include "protocol/usb_protocol.h"

constexpr uint32_t kMailboxWords = 256;
constexpr uint32_t kMailboxToUsb = 1;  // answers and notices
constexpr uint32_t kMailboxToApp = 2;  // requests
constexpr uint16_t kMailboxPresent = 7;
constexpr uint16_t kMailboxReading = 1;  // the reader is copying the message
// Room for the longest answer: the result byte and a 256-byte EEPROM image.
constexpr uint32_t kMailboxMaxData = 258;

// The code an answer comes back under: its request's mailbox code without
// the top bit.
constexpr uint16_t AnswerCodeOf(uint16_t mailbox_code) { return mailbox_code & 0x7FFF; }
// The answers of the application task, by the requests they answer.
constexpr uint16_t kReplyPrint = AnswerCodeOf(kMailboxCodePrint);
constexpr uint16_t kReplyCancel = AnswerCodeOf(kMailboxCodeCancelPrintJob);
constexpr uint16_t kReplyFlashLed = AnswerCodeOf(kMailboxCodeFlashLed);
constexpr uint16_t kReplyReset = AnswerCodeOf(kMailboxCodeReset);
constexpr uint16_t kReplyToneCurve = AnswerCodeOf(kMailboxCodeReadToneCurve);
constexpr uint16_t kReplyDiagnosis = AnswerCodeOf(kMailboxCodeSelfDiagnosis);
constexpr uint16_t kReplyDiagnosisResult = AnswerCodeOf(kMailboxCodeDiagnosisResult);
constexpr uint16_t kReplyFirmwareInfo = AnswerCodeOf(kMailboxCodeFirmwareInfo);
constexpr uint16_t kReplyUpdate = AnswerCodeOf(kMailboxCodeUpdate);
constexpr uint16_t kReplyEepromMaintenanceRead = AnswerCodeOf(kMailboxCodeGetEepromMaintenance);
constexpr uint16_t kReplyEepromMaintenanceWrite = AnswerCodeOf(kMailboxCodeSetEepromMaintenance);
constexpr uint16_t kReplyErrorLog = AnswerCodeOf(kMailboxCodeGetErrorLog);
constexpr uint16_t kReplyResetErrorLog = AnswerCodeOf(kMailboxCodeResetErrorLog);
constexpr uint16_t kReplySerialNumber = AnswerCodeOf(kMailboxCodeSerialNoWrite);
constexpr uint16_t kReplyGetParameter = AnswerCodeOf(kMailboxCodeGetParameter);
constexpr uint16_t kReplySetParameter = AnswerCodeOf(kMailboxCodeSetParameter);
constexpr uint16_t kReplyCutList = AnswerCodeOf(kMailboxCodeSetCutList);
constexpr uint16_t kReplyPrintIdStatus = AnswerCodeOf(kMailboxCodeGetPrintIdStatus);
constexpr uint16_t kReplyEepromItem = AnswerCodeOf(kMailboxCodeEepromItemRead);
constexpr uint16_t kReplyCounters = AnswerCodeOf(kMailboxCodePrintCounters);
constexpr uint16_t kReplySetup = AnswerCodeOf(kMailboxCodeIppBlock);
constexpr uint16_t kReplyEepromImageRead = AnswerCodeOf(kMailboxCodeEepromImageRead);
constexpr uint16_t kReplyEepromImageWrite = AnswerCodeOf(kMailboxCodeEepromImageWrite);
constexpr uint16_t kReplyIdentifier = AnswerCodeOf(kMailboxCodeIdentifierWrite);
constexpr uint16_t kReplyUniversal = AnswerCodeOf(kMailboxCodeUniversal);

int32_t InitHostMailboxes();
int32_t ReadMailboxWord(uint32_t area, uint32_t index, uint16_t* value);
int32_t WriteMailboxWord(uint32_t area, uint32_t index, uint16_t value);
// Word 0 := to, in one access, only while it holds from: 0 when it did, -1
// when it held another value (or a bad area).
int32_t ExchangeMailboxPresence(uint32_t area, uint16_t from, uint16_t to);

// Application side.
void InitHostChannel();
int32_t ReceiveHostRequest();
int32_t DispatchHostRequest();
int32_t SendHostReply(uint32_t length, uint16_t code, const uint8_t* data);
int32_t BuildHostReply(uint16_t code);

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
// `bankOffset`: the offset of the bank the data joins (a further image of a
// combined sheet lands behind the images before it).
void ArmBulkReceive(uint32_t busy, uint32_t length, uint32_t offset, uint32_t bankOffset);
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
