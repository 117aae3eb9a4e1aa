// The USB task's side of the host interface: the command machine that reads
// request packets, answers them locally or through the application task,
// and runs the bulk phases; and the USB side of the mailbox.
#pragma once

#include <cstdint>

// One step every 2 ms: the command machine, then the mailbox poll.
int32_t UsbTaskStep();
int32_t InitUsbCommandLayer();

void RunHostCommandMachine();
int32_t ParseHostCommand();
// 0 when the command may run; else non-zero with the printer status code.
int32_t IsCommandRefused(uint16_t code, uint8_t* status);
void StageAppRequest(uint32_t length, uint16_t code, const uint8_t* payload);
void ExpectAppAnswer(uint16_t code, uint32_t limitMs);
void WaitAppAnswer();
void RunResponsePhase();
// Stores an answer taken from the mailbox; 0 for an answer that may be
// awaited, -1 for a notice or an unknown code.
int32_t DispatchAppAnswer(uint16_t code);
void SetReplyResult(uint8_t replyClass);
// Header and payload in one write: the send's result.
int32_t SendReply(uint8_t* buffer, uint32_t payloadLength);
void StartBulkSend(uint32_t total, uint32_t limitMs, uint32_t source, uint16_t packetSize);
void SendBulkChunk();

// USB side of the mailbox.
int32_t PollAppMailbox();
int32_t PostStagedRequest();
int32_t TakeAppAnswer();

// The reply record: the header fields of the next reply, and the status the
// last status notice carried.
struct SHostReply {
  uint8_t ucKind;
  uint8_t ucClass;
  uint8_t ucErrorGroup;
  uint8_t ucErrorDetail;
  uint8_t ucStatusCode;
  uint8_t ucStatusByte;
  uint8_t aucSpare[2];
};
extern SHostReply g_sHostReply;

// Bulk OUT hand-over between the two tasks: the receive offset (written by
// the application task before it answers) and the transfer kind (set here
// when a receive is armed, cleared by the application task).
constexpr uint32_t kBulkTransferNone = 0;
constexpr uint32_t kBulkTransferDownload = 1;
constexpr uint32_t kBulkTransferPage = 2;
extern uint32_t g_ulBulkReceiveOffset;
extern uint32_t g_ulBulkTransferKind;
uint32_t GetBulkTransferKind();
