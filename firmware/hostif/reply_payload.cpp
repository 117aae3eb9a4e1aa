/*
 * Builds the data part of the answer to the current USB command from the answers the application
 * task has stored, and chooses the state that follows. The length starts as the command's fixed
 * reply size and the payload as zeros, so a refused command of fixed size still returns its full
 * length, as zeros. Replies of variable size take their length from the stored answer. An accepted
 * tone-curve or block read goes on to bulk-in; the other commands return to idle.
 */
#include <cstddef>
#include <cstring>

#include "firmware/base/model.h"
#include "firmware/core/host_accessors.h"
#include "firmware/hostif/request_executor.h"
#include "firmware/hostif/usb_command_layer.h"
#include "firmware/hostif/usb_task.h"

uint32_t BuildResponsePayload(uint8_t* payload, uint8_t* nextState) {
  const SHostCommandDef* def = FindHostCommand(g_sUsb.usCurrentCode);
  // An unknown command, or one of variable size, starts at length 0: its case must set the length
  // itself.
  uint32_t length = def != nullptr && def->usReplySize != kReplySizeVariable ? def->usReplySize : 0;
  // Clears the largest payload, so the buffer must have that room whatever the command.
  std::memset(payload, 0, kHostPacketMax - sizeof(SHostReplyHeader));
  *nextState = kStateIdle;
  switch (g_sUsb.usCurrentCode) {
    case kCmdReadToneCurve: {
      SAppAnswer* answer = Answer(kReplyToneCurve);
      if (Accepted()) {
        std::memcpy(payload, answer->aucData + 2, 2);
        *nextState = kStateBulkIn;
      } else {
        // Clears the count in the stored answer itself, not just in the payload, which is zero
        // already.
        answer->aucData[2] = answer->aucData[3] = 0;
      }
      break;
    }
    case kCmdIppBlock:
      if (Accepted()) {
        std::memcpy(payload, Answer(kReplySetup)->aucData, 2);
        *nextState = kStateBulkIn;
      }
      break;
    case kCmdGetStatus:
      length = StatusReplySize(kModel.bProtocolAs5310);
      std::memcpy(payload, &g_sUsb.sStatus.sReply, length);
      break;
    case kCmdGetMediaInfo: std::memcpy(payload, &g_sUsb.sMedia, length); break;
    case kCmdGetErrorLog:
      // A refusal is copied too: for an index the log does not hold, BuildErrorLog still sends the
      // count of entries.
      if (Accepted() || g_sHostReply.ucClass == kReplyClassRefused) {
        std::memcpy(payload, Answer(kReplyErrorLog)->aucData, length);
      }
      break;
    case kCmdGetParameter: std::memcpy(payload, Answer(kReplyGetParameter)->aucData, length); break;
    case kCmdGetSerialNo: {
      char serial[8];
      GetSerialNumber(serial);
      // Only a first byte of 255 passes this test; the placeholder text then replaces the number.
      // Without the cast a signed char would read as -1 and fail it.
      if (static_cast<uint8_t>(serial[0]) > 254) std::memcpy(serial, kSerialNoneText, sizeof serial);
      std::memcpy(payload, serial, sizeof serial);
      break;
    }
    case kCmdGetPrintIdStatus:
      if (Accepted()) std::memcpy(payload, Answer(kReplyPrintIdStatus)->aucData, length);
      break;
    case kCmdPrintCounters:
      // Stops at the reserved tail, which stays zero although the reply length covers it.
      if (Accepted()) std::memcpy(payload, Answer(kReplyCounters)->aucData, offsetof(SPrintCounterReply, aucReserved));
      break;
    case kCmdIdentifierRead: GetHostIdentifier(payload); break;
    case kCmdSelfDiagnosis: std::memcpy(payload, Answer(kReplyDiagnosis)->aucData, length); break;
    case kCmdDiagnosisResult: {
      SAppAnswer* answer = Answer(kReplyDiagnosisResult);
      if (Accepted()) {
        // u16 length, then the result bytes.
        const uint32_t held = answer->usLength >= 2 ? answer->usLength - 2u : 0;
        // The length claimed in the answer is cut to the bytes it holds: 100 claimed with 60 held
        // gives 60. An answer shorter than its length field counts as holding 0, which keeps the
        // subtraction from wrapping.
        length = ReadU16(answer->aucData);
        if (length > held) length = held;
        std::memcpy(payload, answer->aucData + 2, length);
      } else {
        answer->aucData[0] = answer->aucData[1] = 0;
      }
      break;
    }
    case kCmdFirmwareInfo:
      // Component byte, then the record.
      if (Accepted()) std::memcpy(payload, Answer(kReplyFirmwareInfo)->aucData + 1, length);
      break;
    case kCmdGetEepromMaintenance:
      if (Accepted()) {
        const SAppAnswer* answer = Answer(kReplyEepromMaintenanceRead);
        const uint32_t held = answer->usLength >= 1 ? answer->usLength - 1u : 0;
        // The same cut as for the diagnosis result, here with a one-byte count.
        length = answer->aucData[0];
        if (length > held) length = held;
        std::memcpy(payload, answer->aucData + 1, length);
      }
      break;
    case kCmdEepromItemRead: payload[0] = Answer(kReplyEepromItem)->aucData[0]; break;
    case kCmdClockRead: GetRtcBytes(payload); break;
    case kCmdUniversal: {
      const SAppAnswer* answer = Answer(kReplyUniversal);
      length = answer->usLength;
      std::memcpy(payload, answer->aucData, length);
      break;
    }
    case kCmdEepromImageRead:
      if (Accepted()) std::memcpy(payload, Answer(kReplyEepromImageRead)->aucData, length);
      break;
    default: break;
  }
  return length;
}
