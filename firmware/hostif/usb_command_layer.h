// The USB task's command layer as its parts share it: the command machine
// (usb_task.cpp) and the reply payload builder (reply_payload.cpp).
#pragma once

#include <cstdint>

#include "firmware/hostif/mailbox.h"
#include "protocol/usb_protocol.h"

// States of the command machine.
constexpr uint8_t kStateIdle = 0;
constexpr uint8_t kStateCommand = 1;
constexpr uint8_t kStateWaitAnswer = 2;
constexpr uint8_t kStateResponse = 3;
constexpr uint8_t kStateBulkIn = 4;

// The codes of the answers the USB task keeps, one of each.
constexpr uint16_t kAnswerCodes[] = {kReplyPrint,
                                     kReplyCancel,
                                     kReplyFlashLed,
                                     kReplyReset,
                                     kReplyToneCurve,
                                     kReplyDiagnosis,
                                     kReplyDiagnosisResult,
                                     kReplyFirmwareInfo,
                                     kReplyUpdate,
                                     kReplyEepromMaintenanceRead,
                                     kReplyEepromMaintenanceWrite,
                                     kReplyErrorLog,
                                     kReplyResetErrorLog,
                                     kReplySerialNumber,
                                     kReplyGetParameter,
                                     kReplySetParameter,
                                     kReplyCutList,
                                     kReplyPrintIdStatus,
                                     kReplyEepromItem,
                                     kReplyCounters,
                                     kReplySetup,
                                     kReplyEepromImageRead,
                                     kReplyEepromImageWrite,
                                     kReplyIdentifier,
                                     kReplyUniversal};
constexpr uint32_t kAnswerSlots = sizeof(kAnswerCodes) / sizeof(kAnswerCodes[0]);

// The last answer of one code: its result byte and the bytes after it.
struct SAppAnswer {
  uint8_t ucResult;
  uint8_t ucStale;  // answers still to come for requests given up on
  uint16_t usLength;
  uint32_t ulStaleSinceMs;  // when the last of them was given up on
  uint8_t aucData[kMailboxMaxData];
};

struct SStatusSnapshot {
  uint8_t aucItems[4];  // status items 1 to 4
  SStatusReply sReply;
};

struct SBulkStream {
  uint16_t usBytesLeft;
  uint16_t usPacketLength;
  uint16_t usPacketsLeft;
  uint16_t usReadIndex;
  uint32_t ulSource;
  uint16_t usPacketSize;
  SBulkPacket sPacket;
};

struct SUsbCommandLayer {
  uint8_t ucState;
  uint16_t usCurrentCode;
  uint16_t usPermission;
  uint16_t usAwaitedCode;
  uint16_t usArrivedCode;
  uint8_t ucStagedAwaited;
  uint8_t aucPacket[kHostPacketMax];  // the request, then the reply
  uint16_t ausStaging[kMailboxWords];
  uint16_t usAnswerLength;
  uint8_t aucAnswer[kMailboxMaxData];
  SAppAnswer asAnswers[kAnswerSlots];
  SStatusSnapshot sStatus;
  SMediaInfoReply sMedia;
  SBulkStream sStream;
  uint32_t ulPageDataLength;
  uint32_t ulUpdateLength;
  uint8_t aucReset[2];  // what, argument
  uint8_t ucReplyOut;   // a reply or stream packet went out and may be unread
};

extern SUsbCommandLayer g_sUsb;

// The answer slot of an answer code, nullptr for a code without one.
SAppAnswer* Answer(uint16_t answerCode);
// Whether the reply of the current command is of the accepted kind.
bool Accepted();
uint16_t ReadU16(const uint8_t* p);

// Builds the reply payload of the current command; returns its length and
// the state after sending.
uint32_t BuildResponsePayload(uint8_t* payload, uint8_t* nextState);
