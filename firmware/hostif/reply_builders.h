// The reply builders of the application task: each writes one answer
// message into area 1 of the mailbox.
#pragma once

#include <cstdint>

// Reply codes: the answer code of the request (its mailbox code - 0x8000).
constexpr uint16_t kReplyPrint = 1;
constexpr uint16_t kReplyCancel = 4;
constexpr uint16_t kReplyFlashLed = 5;
constexpr uint16_t kReplyReset = 6;
constexpr uint16_t kReplyToneCurve = 7;
constexpr uint16_t kReplyDiagnosis = 9;
constexpr uint16_t kReplyDiagnosisResult = 10;
constexpr uint16_t kReplyFirmwareInfo = 11;
constexpr uint16_t kReplyUpdate = 12;
constexpr uint16_t kReplyEepromMaintenanceRead = 13;
constexpr uint16_t kReplyEepromMaintenanceWrite = 14;
constexpr uint16_t kReplyErrorLog = 17;
constexpr uint16_t kReplyResetErrorLog = 18;
constexpr uint16_t kReplySerialNumber = 21;
constexpr uint16_t kReplyGetParameter = 22;
constexpr uint16_t kReplySetParameter = 23;
constexpr uint16_t kReplyCutList = 25;
constexpr uint16_t kReplyPrintIdStatus = 27;
constexpr uint16_t kReplyEepromItem = 28;
constexpr uint16_t kReplyCounters = 32;
constexpr uint16_t kReplySetup = 33;
constexpr uint16_t kReplyEepromImageRead = 34;
constexpr uint16_t kReplyEepromImageWrite = 35;
constexpr uint16_t kReplyIdentifier = 36;
constexpr uint16_t kReplyUniversal = 255;

// A builder fills the zeroed 512-byte scratch buffer and sends it.
typedef int32_t (*HostReplyBuilder)(uint8_t* scratch);
// The builder of a reply code, nullptr for a code without one.
HostReplyBuilder FindReplyBuilder(uint16_t code);
