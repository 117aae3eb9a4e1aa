// The USB command protocol between the host and the printer: request
// packets, the reply header, result classes, printer status codes, the
// command and command-allowed tables, bulk framing and every payload record.
// One definition for both ends: the firmware and the host SDK include this
// header. Every multi-byte field is little-endian (the printer, the host and
// the simulation all are); the records are packed to their wire layout.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__BYTE_ORDER__) && defined(__ORDER_LITTLE_ENDIAN__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the wire records are little-endian");
#endif

// ---- USB identity -----------------------------------------------------------

// The brand owner's vendor ID, configured on both ends, and the products.
constexpr uint16_t kUsbVendorId = 0x2E1A;
// The print engine maker's vendor ID: the host also accepts the engine
// maker's own printer products under it.
constexpr uint16_t kUsbEngineVendorId = 0x2E1B;
constexpr uint16_t kUsbProductId5360 = 0x0004;
constexpr uint16_t kUsbProductId5310 = 0x0003;

// ---- packets ----------------------------------------------------------------

// Command code: class byte << 8 | command byte.
constexpr uint16_t HostCommandCode(uint8_t classByte, uint8_t commandByte) {
  return static_cast<uint16_t>(classByte << 8 | commandByte);
}

constexpr uint8_t kHostClassQuery = 0x00;
constexpr uint8_t kHostClassPrint = 0x40;
constexpr uint8_t kHostClassPermission = 0x80;
constexpr uint8_t kHostClassService = 0xC0;

#pragma pack(push, 1)

// Head of a request packet (host to printer, one bulk OUT write).
struct SHostRequestHead {
  uint8_t ucCommand;
  uint8_t ucClass;
  uint16_t usLength;  // payload bytes that follow
};

// Head of every reply (printer to host, one bulk IN write with the payload).
struct SHostReplyHeader {
  uint8_t ucKind;         // kReplyKindAccepted or kReplyKindRefused
  uint8_t ucClass;        // result class
  uint8_t ucErrorGroup;   // status item 1
  uint8_t ucErrorDetail;  // status item 2
  uint8_t aucReserved[2];
  uint8_t ucStatusByte;  // status item 4, low byte
  uint8_t ucStatusCode;  // printer status code, status item 3
  uint16_t usLength;     // payload bytes that follow
};

#pragma pack(pop)

static_assert(sizeof(SHostRequestHead) == 4, "request head is 4 bytes");
static_assert(sizeof(SHostReplyHeader) == 10, "reply header is 10 bytes");
static_assert(offsetof(SHostReplyHeader, ucStatusCode) == 7, "status code in header byte 7");

// A request packet arrives whole in the driver's command buffer.
constexpr uint32_t kHostPacketMax = 512;
constexpr uint32_t kHostRequestPayloadMax = kHostPacketMax - sizeof(SHostRequestHead);

constexpr uint8_t kReplyKindAccepted = 1;
constexpr uint8_t kReplyKindRefused = 2;

// Result classes (reply byte 1). A refusal by the command-allowed table
// carries the printer status code itself as its class.
constexpr uint8_t kReplyClassDone = 0;
constexpr uint8_t kReplyClassRefused = 1;         // bad argument, nothing found, failed
constexpr uint8_t kReplyClassNotAvailable = 2;    // EEPROM maintenance
constexpr uint8_t kReplyClassNoAnswer = 3;        // application silent for 10 s
constexpr uint8_t kReplyClassNoPermission = 4;    // Set EEPROM Maintenance without permission
constexpr uint8_t kReplyClassUnknownCommand = 5;  // code not in the command table
constexpr uint8_t kReplyClassFailed = 0x11;       // clock set, active error, error-log reset
constexpr uint8_t kReplyClassNoBuffer = 0x21;     // no page buffer or image-processing block

constexpr uint8_t ReplyKindOf(uint8_t replyClass) {
  return replyClass == kReplyClassDone ? kReplyKindAccepted : kReplyKindRefused;
}

// ---- printer status codes (status item 3) -----------------------------------

constexpr uint8_t kPrinterStatusReady = 0x00;
constexpr uint8_t kPrinterStatusError = 0x11;
constexpr uint8_t kPrinterStatusInitialising = 0x31;
constexpr uint8_t kPrinterStatusRibbonSetup = 0x32;
constexpr uint8_t kPrinterStatusPaperAction = 0x33;
constexpr uint8_t kPrinterStatusCooling = 0x34;
constexpr uint8_t kPrinterStatusService = 0x35;
constexpr uint8_t kPrinterStatusDiagnosis = 0x36;
constexpr uint8_t kPrinterStatusUpdate = 0x37;
constexpr uint8_t kPrinterStatusPrintStart = 0x61;
constexpr uint8_t kPrinterStatusPreheat = 0x62;
constexpr uint8_t kPrinterStatusPrintYellow = 0x63;
constexpr uint8_t kPrinterStatusReturnYellow = 0x64;
constexpr uint8_t kPrinterStatusPrintMagenta = 0x65;
constexpr uint8_t kPrinterStatusReturnMagenta = 0x66;
constexpr uint8_t kPrinterStatusPrintCyan = 0x67;
constexpr uint8_t kPrinterStatusReturnCyan = 0x68;
constexpr uint8_t kPrinterStatusPrintOvercoat = 0x69;
constexpr uint8_t kPrinterStatusFeedToCut = 0x6A;
constexpr uint8_t kPrinterStatusSlitFeedOut = 0x6B;
constexpr uint8_t kPrinterStatusPageEnd = 0x6C;
constexpr uint8_t kPrinterStatusSlitFeedOutAway = 0x70;

// ---- command codes ----------------------------------------------------------

constexpr uint16_t kCmdPrint = 0x4001;
constexpr uint16_t kCmdCancelPrintJob = 0x4002;
constexpr uint16_t kCmdFlashLed = 0x4003;
constexpr uint16_t kCmdReset = 0x4004;
constexpr uint16_t kCmdReadToneCurve = 0x4005;
constexpr uint16_t kCmdOperationButton = 0x4006;
constexpr uint16_t kCmdSetParameter = 0x4007;
constexpr uint16_t kCmdSetCutList = 0x4009;
constexpr uint16_t kCmd400B = 0x400B;
constexpr uint16_t kCmd400C = 0x400C;
constexpr uint16_t kCmdIppBlock = 0x400D;
constexpr uint16_t kCmdEepromImageRead = 0x400E;
constexpr uint16_t kCmdEepromImageWrite = 0x400F;
constexpr uint16_t kCmdClockSet = 0x4011;
constexpr uint16_t kCmdIdentifierWrite = 0x4012;
constexpr uint16_t kCmdGetStatus = 0x0001;
constexpr uint16_t kCmdGetMediaInfo = 0x0002;
constexpr uint16_t kCmdGetErrorLog = 0x0004;
constexpr uint16_t kCmdGetParameter = 0x0005;
constexpr uint16_t kCmdGetSerialNo = 0x0006;
constexpr uint16_t kCmdGetPrintIdStatus = 0x0007;
constexpr uint16_t kCmdPrintCounters = 0x0008;
constexpr uint16_t kCmdIdentifierRead = 0x0010;
constexpr uint16_t kCmdSelfDiagnosis = 0xC001;
constexpr uint16_t kCmdDiagnosisResult = 0xC002;
constexpr uint16_t kCmdFirmwareInfo = 0xC003;
constexpr uint16_t kCmdUpdate = 0xC004;
constexpr uint16_t kCmdGetEepromMaintenance = 0xC005;
constexpr uint16_t kCmdSetEepromMaintenance = 0xC006;
constexpr uint16_t kCmdResetErrorLog = 0xC008;
constexpr uint16_t kCmdSerialNoWrite = 0xC009;
constexpr uint16_t kCmdEepromItemRead = 0xC00A;
constexpr uint16_t kCmdClockRead = 0xC011;
constexpr uint16_t kCmdUniversal = 0xC0FF;
constexpr uint16_t kCmdMaintenancePermission = 0x8002;

// ---- command-allowed table --------------------------------------------------

// Flag 1 refuses the command in that column.
struct SHostCommandAllowRow {
  uint16_t usCode;
  uint8_t ucRefuseA;  // status 0x00-0x0F
  uint8_t ucRefuseB;  // status 0x10-0x1F
  uint8_t ucRefuseC;  // set-up and service states 0x30-0x3F but cooling
  uint8_t ucRefuseD;  // cooling 0x34 and printing 0x60-0x6F (0x70-0x7F: model 5360 only)
  uint8_t aucSpare[2];
};
static_assert(sizeof(SHostCommandAllowRow) == 8, "allow-table row is 8 bytes");

// Row groups of the command table: refused in set-up and service states;
// refused there and while printing or cooling; never refused.
constexpr uint8_t kAllowRowIdleOnly = 1;
constexpr uint8_t kAllowRowNotBusy = 2;
constexpr uint8_t kAllowRowAlways = 3;

inline constexpr SHostCommandAllowRow kHostCommandAllowTable[] = {
    {kCmdPrint, 0, 0, 1, 0, {}},
    {kCmdCancelPrintJob, 0, 0, 1, 0, {}},
    {kCmdFlashLed, 0, 0, 1, 0, {}},
    {kCmdReset, 0, 0, 1, 0, {}},
    {kCmdReadToneCurve, 0, 0, 1, 0, {}},
    {kCmdSetCutList, 0, 0, 1, 0, {}},
    {kCmd400B, 0, 0, 1, 0, {}},
    {kCmd400C, 0, 0, 1, 0, {}},
    {kCmdIppBlock, 0, 0, 1, 0, {}},
    {kCmdEepromImageRead, 0, 0, 1, 0, {}},
    {kCmdGetParameter, 0, 0, 1, 0, {}},
    {kCmdOperationButton, 0, 0, 1, 1, {}},
    {kCmdSetParameter, 0, 0, 1, 1, {}},
    {kCmdEepromImageWrite, 0, 0, 1, 1, {}},
    {kCmdIdentifierWrite, 0, 0, 1, 1, {}},
    {kCmdSelfDiagnosis, 0, 0, 1, 1, {}},
    {kCmdDiagnosisResult, 0, 0, 1, 1, {}},
    {kCmdGetEepromMaintenance, 0, 0, 1, 1, {}},
    {kCmdSetEepromMaintenance, 0, 0, 1, 1, {}},
    {kCmdResetErrorLog, 0, 0, 1, 1, {}},
    {kCmdSerialNoWrite, 0, 0, 1, 1, {}},
    {kCmdEepromItemRead, 0, 0, 1, 1, {}},
    {kCmdMaintenancePermission, 0, 0, 1, 1, {}},
    {kCmdClockSet, 0, 0, 0, 0, {}},
    {kCmdGetStatus, 0, 0, 0, 0, {}},
    {kCmdGetMediaInfo, 0, 0, 0, 0, {}},
    {kCmdGetErrorLog, 0, 0, 0, 0, {}},
    {kCmdGetSerialNo, 0, 0, 0, 0, {}},
    {kCmdGetPrintIdStatus, 0, 0, 0, 0, {}},
    {kCmdPrintCounters, 0, 0, 0, 0, {}},
    {kCmdIdentifierRead, 0, 0, 0, 0, {}},
    {kCmdFirmwareInfo, 0, 0, 0, 0, {}},
    {kCmdUpdate, 0, 0, 0, 0, {}},
    {kCmdClockRead, 0, 0, 0, 0, {}},
    {kCmdUniversal, 0, 0, 0, 0, {}},
    {0, 0, 0, 0, 0, {}},
};
static_assert(sizeof(kHostCommandAllowTable) / sizeof(kHostCommandAllowTable[0]) == 36, "35 commands and the end row");

// Column of the table for a printer status code: 0 A, 1 B, 2 C, 3 D, -1 none.
// The model 5310 has no slitter, so its 0x7x codes select no column.
constexpr int32_t AllowColumnOf(uint8_t status, bool model5310) {
  const uint8_t group = status & 0xF0;
  if (group == 0x00) return 0;
  if (group == 0x10) return 1;
  if (status == kPrinterStatusCooling || group == 0x60 || (group == 0x70 && !model5310)) return 3;
  if (group == 0x30) return 2;
  return -1;
}

// True when the table refuses the command in this printer status; a code
// without a row and a status without a column refuse too.
constexpr bool IsRefusedByAllowTable(uint16_t code, uint8_t status, bool model5310) {
  const int32_t column = AllowColumnOf(status, model5310);
  for (const SHostCommandAllowRow& row : kHostCommandAllowTable) {
    if (row.usCode == 0) break;
    if (row.usCode != code) continue;
    switch (column) {
      case 0: return row.ucRefuseA == 1;
      case 1: return row.ucRefuseB == 1;
      case 2: return row.ucRefuseC == 1;
      case 3: return row.ucRefuseD == 1;
      default: return true;
    }
  }
  return true;
}

// ---- command table ----------------------------------------------------------

// What follows an accepted reply.
constexpr uint8_t kPhaseNone = 0;
constexpr uint8_t kPhaseBulkIn = 1;   // counted SBulkPackets on bulk IN
constexpr uint8_t kPhaseBulkOut = 2;  // raw bytes on bulk OUT

// Request codes under which the USB task hands commands to the application
// task, named after their commands.
constexpr uint16_t kMailboxCodePrint = 0x8001;
constexpr uint16_t kMailboxCodeCancelPrintJob = 0x8004;
constexpr uint16_t kMailboxCodeFlashLed = 0x8005;
constexpr uint16_t kMailboxCodeReset = 0x8006;
constexpr uint16_t kMailboxCodeReadToneCurve = 0x8007;
constexpr uint16_t kMailboxCodeOperationButton = 0x8008;
constexpr uint16_t kMailboxCodeSelfDiagnosis = 0x8009;
constexpr uint16_t kMailboxCodeDiagnosisResult = 0x800A;
constexpr uint16_t kMailboxCodeFirmwareInfo = 0x800B;
constexpr uint16_t kMailboxCodeUpdate = 0x800C;
constexpr uint16_t kMailboxCodeGetEepromMaintenance = 0x800D;
constexpr uint16_t kMailboxCodeSetEepromMaintenance = 0x800E;
constexpr uint16_t kMailboxCodeGetErrorLog = 0x8011;
constexpr uint16_t kMailboxCodeResetErrorLog = 0x8012;
constexpr uint16_t kMailboxCodeMaintenancePermission = 0x8013;
constexpr uint16_t kMailboxCodeSerialNoWrite = 0x8015;
constexpr uint16_t kMailboxCodeGetParameter = 0x8016;
constexpr uint16_t kMailboxCodeSetParameter = 0x8017;
constexpr uint16_t kMailboxCodeSetCutList = 0x8019;
constexpr uint16_t kMailboxCodeGetPrintIdStatus = 0x801B;
constexpr uint16_t kMailboxCodeEepromItemRead = 0x801C;
constexpr uint16_t kMailboxCode400B = 0x801D;
constexpr uint16_t kMailboxCode400C = 0x801E;
constexpr uint16_t kMailboxCodePrintCounters = 0x8020;
constexpr uint16_t kMailboxCodeIppBlock = 0x8021;
constexpr uint16_t kMailboxCodeEepromImageRead = 0x8022;
constexpr uint16_t kMailboxCodeEepromImageWrite = 0x8023;
constexpr uint16_t kMailboxCodeIdentifierWrite = 0x8024;
constexpr uint16_t kMailboxCodeUniversal = 0x80FF;
constexpr uint16_t kMailboxLocal = 0;            // answered by the USB task itself
constexpr uint16_t kReplySizeVariable = 0xFFFF;  // length set by the answer

struct SHostCommandDef {
  uint16_t usCode;
  const char* pszName;     // the name the host library logs (nullptr: none)
  uint8_t ucAllowRow;      // row group of kHostCommandAllowTable
  uint16_t usMailboxCode;  // request code to the application task, or kMailboxLocal
  uint16_t usRequestSize;  // payload bytes the command needs at least
  uint16_t usReplySize;    // reply payload bytes (model 5360 size for Get Status)
  uint8_t ucPhase;
};

constexpr uint16_t kStatusReplySize5360 = 246;
constexpr uint16_t kStatusReplySize5310 = 67;

inline constexpr SHostCommandDef kHostCommandTable[] = {
    {kCmdPrint, "Print Command", kAllowRowIdleOnly, kMailboxCodePrint, 28, 0, kPhaseBulkOut},
    {kCmdCancelPrintJob, "Cancel Print Job Command", kAllowRowIdleOnly, kMailboxCodeCancelPrintJob, 1, 0, kPhaseNone},
    {kCmdFlashLed, "Flash LED Command", kAllowRowIdleOnly, kMailboxCodeFlashLed, 0, 0, kPhaseNone},
    {kCmdReset, "Reset Command", kAllowRowIdleOnly, kMailboxCodeReset, 2, 0, kPhaseNone},
    {kCmdReadToneCurve, "Read Tone Curve Command", kAllowRowIdleOnly, kMailboxCodeReadToneCurve, 2, 2, kPhaseBulkIn},
    {kCmdOperationButton, "Operation Button Command", kAllowRowNotBusy, kMailboxCodeOperationButton, 1, 0, kPhaseNone},
    {kCmdSetParameter, "Set Parameter Command", kAllowRowNotBusy, kMailboxCodeSetParameter, 5, 0, kPhaseNone},
    {kCmdSetCutList, "Set Cut List Command", kAllowRowIdleOnly, kMailboxCodeSetCutList, 33, 0, kPhaseNone},
    {kCmd400B, nullptr, kAllowRowIdleOnly, kMailboxCode400B, 0, 4, kPhaseNone},
    {kCmd400C, nullptr, kAllowRowIdleOnly, kMailboxCode400C, 0, 60, kPhaseNone},
    {kCmdIppBlock, nullptr, kAllowRowIdleOnly, kMailboxCodeIppBlock, 12, 4, kPhaseBulkIn},
    {kCmdEepromImageRead, nullptr, kAllowRowIdleOnly, kMailboxCodeEepromImageRead, 0, 256, kPhaseNone},
    {kCmdEepromImageWrite, nullptr, kAllowRowNotBusy, kMailboxCodeEepromImageWrite, 256, 0, kPhaseNone},
    {kCmdClockSet, nullptr, kAllowRowAlways, kMailboxLocal, 7, 0, kPhaseNone},
    {kCmdIdentifierWrite, nullptr, kAllowRowNotBusy, kMailboxCodeIdentifierWrite, 8, 0, kPhaseNone},
    {kCmdGetStatus, "Get Status Command", kAllowRowAlways, kMailboxLocal, 0, kStatusReplySize5360, kPhaseNone},
    {kCmdGetMediaInfo, "Get Media Information Command", kAllowRowAlways, kMailboxLocal, 0, 103, kPhaseNone},
    {kCmdGetErrorLog, "Get Error Log Command", kAllowRowAlways, kMailboxCodeGetErrorLog, 2, 64, kPhaseNone},
    {kCmdGetParameter, "Get Parameter Command", kAllowRowIdleOnly, kMailboxCodeGetParameter, 1, 4, kPhaseNone},
    {kCmdGetSerialNo, "Get Serial No. Command", kAllowRowAlways, kMailboxLocal, 0, 8, kPhaseNone},
    {kCmdGetPrintIdStatus, "Get Printer ID Status Command", kAllowRowAlways, kMailboxCodeGetPrintIdStatus, 1, 9,
     kPhaseNone},
    {kCmdPrintCounters, nullptr, kAllowRowAlways, kMailboxCodePrintCounters, 0, 44, kPhaseNone},
    {kCmdIdentifierRead, nullptr, kAllowRowAlways, kMailboxLocal, 0, 8, kPhaseNone},
    {kCmdSelfDiagnosis, "Self-diagnosis execution Command", kAllowRowNotBusy, kMailboxCodeSelfDiagnosis, 3, 4,
     kPhaseNone},
    {kCmdDiagnosisResult, "Batch Self-diagnosis Result acquisition Command", kAllowRowNotBusy,
     kMailboxCodeDiagnosisResult, 0, kReplySizeVariable, kPhaseNone},
    {kCmdFirmwareInfo, "Get Firmware Information Command", kAllowRowAlways, kMailboxCodeFirmwareInfo, 1, 38,
     kPhaseNone},
    {kCmdUpdate, "Update Command", kAllowRowAlways, kMailboxCodeUpdate, 10, 0, kPhaseBulkOut},
    {kCmdGetEepromMaintenance, "Get EEPROM Maintenance Command", kAllowRowNotBusy, kMailboxCodeGetEepromMaintenance, 2,
     kReplySizeVariable, kPhaseNone},
    {kCmdSetEepromMaintenance, "Set EEPROM Maintenance Command", kAllowRowNotBusy, kMailboxCodeSetEepromMaintenance,
     250, 0, kPhaseNone},
    {kCmdResetErrorLog, "Reset Error Log Command", kAllowRowNotBusy, kMailboxCodeResetErrorLog, 0, 0, kPhaseNone},
    {kCmdSerialNoWrite, "Get Serial No. Command", kAllowRowNotBusy, kMailboxCodeSerialNoWrite, 8, 0, kPhaseNone},
    {kCmdEepromItemRead, nullptr, kAllowRowNotBusy, kMailboxCodeEepromItemRead, 1, 1, kPhaseNone},
    {kCmdClockRead, nullptr, kAllowRowAlways, kMailboxLocal, 0, 6, kPhaseNone},
    {kCmdUniversal, "Universal Command", kAllowRowAlways, kMailboxCodeUniversal, 1, kReplySizeVariable, kPhaseNone},
    {kCmdMaintenancePermission, "Maintenance Permission Command", kAllowRowNotBusy, kMailboxCodeMaintenancePermission,
     0, 0, kPhaseNone},
};

constexpr int32_t kHostCommandCount = sizeof(kHostCommandTable) / sizeof(kHostCommandTable[0]);

// The command's row in the table, -1 for a code not in it.
constexpr int32_t HostCommandIndex(uint16_t code) {
  for (int32_t i = 0; i < kHostCommandCount; ++i) {
    if (kHostCommandTable[i].usCode == code) return i;
  }
  return -1;
}

// The command's definition, nullptr for a code not in the table (class 5).
inline const SHostCommandDef* FindHostCommand(uint16_t code) {
  const int32_t index = HostCommandIndex(code);
  return index < 0 ? nullptr : &kHostCommandTable[index];
}

// The definition of a code known to be in the table.
constexpr const SHostCommandDef& HostCommand(uint16_t code) { return kHostCommandTable[HostCommandIndex(code)]; }

constexpr uint16_t StatusReplySize(bool model5310) { return model5310 ? kStatusReplySize5310 : kStatusReplySize5360; }

namespace host_protocol_check {

// Every command has its row in the allow table, with the flags of its group.
constexpr bool AllowRowMatches(const SHostCommandDef& def) {
  for (const SHostCommandAllowRow& row : kHostCommandAllowTable) {
    if (row.usCode != def.usCode) continue;
    if (row.ucRefuseA != 0 || row.ucRefuseB != 0) return false;
    const uint8_t c = def.ucAllowRow == kAllowRowAlways ? 0 : 1;
    const uint8_t d = def.ucAllowRow == kAllowRowNotBusy ? 1 : 0;
    return row.ucRefuseC == c && row.ucRefuseD == d;
  }
  return false;
}

constexpr bool AllowTableMatchesCommands() {
  for (const SHostCommandDef& def : kHostCommandTable) {
    if (!AllowRowMatches(def)) return false;
  }
  for (const SHostCommandAllowRow& row : kHostCommandAllowTable) {
    if (row.usCode != 0 && HostCommandIndex(row.usCode) < 0) return false;
  }
  return true;
}
static_assert(AllowTableMatchesCommands(), "allow table and command table agree");

constexpr bool RequestsFitThePacket() {
  for (const SHostCommandDef& def : kHostCommandTable) {
    if (def.usRequestSize > kHostRequestPayloadMax) return false;
  }
  return true;
}
static_assert(RequestsFitThePacket(), "every request fits one packet");

}  // namespace host_protocol_check

// ---- bulk IN stream ---------------------------------------------------------

#pragma pack(push, 1)

// One packet of a counted bulk IN stream (after the replies of 0x4005 and
// 0x400D), one USB write each: 2 + ucLength bytes go on the wire.
struct SBulkPacket {
  uint8_t ucPacketsFollowing;  // 0 in the last packet
  uint8_t ucLength;            // data bytes in this packet
  uint8_t aucData[256];
};

#pragma pack(pop)

constexpr uint32_t kBulkPacketHead = offsetof(SBulkPacket, aucData);
static_assert(kBulkPacketHead == 2, "bulk packet head is 2 bytes");

constexpr uint16_t kToneCurveChunk = 16;
constexpr uint16_t kIppBlockChunk = 192;
constexpr uint32_t kToneCurveStreamLimitMs = 10000;
constexpr uint32_t kIppBlockStreamLimitMs = 60000;
// The printer sends one packet per USB-task step.
constexpr uint32_t kBulkPacketPeriodMs = 2;

constexpr uint32_t BulkPacketCount(uint32_t total, uint32_t chunk) { return (total + chunk - 1) / chunk; }

// ---- bulk OUT data ----------------------------------------------------------

// The printer receives the announced bytes rounded up to an even count; the
// host sends exactly them before its next command.
constexpr uint32_t BulkOutLength(uint32_t announced) { return announced + (announced & 1); }

// ---- payload records --------------------------------------------------------

#pragma pack(push, 1)

// Payload of 0x4001, 28 bytes; the SDK also hands it to the image-processing
// library.
struct PrintCommandParams {
  uint8_t ucPrintId;
  uint16_t usCopies;         // bit 15 is a flag; the count is the low 15 bits
  uint16_t usWidth;          // dots
  uint16_t usHeight;         // lines
  uint16_t usSlitPosition1;  // dots across the width, 0 = none
  uint16_t usSlitPosition2;
  uint8_t ucOptionC;  // kOptionCSlitterMode, kOptionCSecondFlag
  uint8_t ucByteD;
  uint8_t ucByteE;
  uint8_t ucReserved14;
  uint8_t ucOptionA;  // bits 0-2 print mode, bits 3-4 media class
  uint8_t ucOptionB;  // bits 0-2 layout, bit 3 keep, bit 4 option, bit 5 combined page
  uint8_t aucReserved[11];
};

// Payload of 0xC004, 10 bytes.
struct SUpdateCommand {
  uint8_t ucTarget;
  uint8_t ucCurveCode;    // targets 3 and 4: type in bits 7-5, number in bits 4-0
  uint8_t ucNoSelfReset;  // 0: restart after a firmware or table update
  uint8_t aucReserved[3];
  uint32_t ulLength;  // data bytes on bulk OUT
};

// Payload of 0x400D, 12 bytes.
struct SIppBlockRequest {
  uint8_t ucOptionA;  // bits 2-0 print mode, bits 4-3 media class
  uint8_t ucFlags;    // bit 0 option F, bit 1 always set by the host
  uint16_t usHeight;
  uint16_t usCopies;
  uint8_t ucOptionB;  // bit 5 combined-page request
  uint8_t aucReserved[5];
};

// Payload of 0x4011, 7 bytes.
struct SClockSetRequest {
  uint8_t ucMode;      // 1 set and run; other values stop the clock
  uint8_t aucTime[6];  // second, minute, hour, day, month, year modulo 100
};

// Payload of 0x4007, 5 bytes (0x0005 sends the id alone and gets the value).
struct SParameterRequest {
  uint8_t ucId;
  int32_t lValue;
};

// Payload of 0x4009, 33 bytes.
struct SCutListRequest {
  uint8_t ucCount;  // 255: the default list
  uint16_t ausPosition[16];
};

// Payload of 0xC001 (3 bytes) and its reply (4 bytes).
struct SSelfDiagnosisReply {
  uint8_t ucSubCode;
  uint8_t ucArgument1;
  uint8_t ucArgument2;
  uint8_t ucValue;
};

// Reply payload of 0xC003, 38 bytes.
struct SProgramInfo {
  char acName[8];
  char acType[16];
  char acDate[10];
  uint8_t ucMajor;
  uint8_t ucMinor;
  uint16_t usHeaderWord;
};

// One page-buffer bank as Get Status reports it.
struct SStatusBankPage {
  uint8_t ucPrintId;
  uint16_t usCopiesRemaining;
  uint16_t usCopiesPrinted;
  uint16_t usCopiesOrdered;
  uint8_t ucState;  // low byte of the page-buffer state word
};

// Reply payload of 0x0001: 246 bytes; the model 5310 sends the first 67.
struct SStatusReply {
  uint32_t ulTotal;   // item 5
  uint32_t ulMainte;  // item 6
  uint32_t ulReserved8;
  uint32_t ulCut;              // item 8
  uint32_t ulHead;             // item 9
  uint32_t ulRibbonRemaining;  // item 10
  uint16_t usOnHours;          // item 11
  uint16_t usReserved26;
  SStatusBankPage sBank0;   // items 12-16
  SStatusBankPage sBank1;   // items 17-21
  uint8_t ucBank0Images;    // item 32
  uint8_t ucBank0PrintId2;  // item 33
  uint8_t ucBank0PrintId3;  // item 34
  uint8_t ucBank1Images;    // item 35
  uint8_t ucBank1PrintId2;  // item 36
  uint8_t ucBank1PrintId3;  // item 37
  uint8_t aucReserved50[6];
  uint16_t usOccur;               // item 54
  uint16_t usSkipped;             // item 55
  uint8_t aucToneCurveStates[6];  // items 22-27
  uint8_t ucUpdateStates;         // item 28: bits 3-2 firmware, bits 7-6 table
  // Model 5360 only from here.
  uint32_t ulLeftSlit;   // item 48
  uint32_t ulRightSlit;  // item 49
  uint32_t ulLeftMove;   // item 50
  uint32_t ulRightMove;  // item 51
  uint16_t usSlitWaste;  // item 52
  uint32_t ulSlitPinch;  // item 53
  uint8_t aucReserved89[157];
};

// Reply payload of 0x0002, 103 bytes.
struct SMediaInfoReply {
  uint8_t ucWidthClass;  // 4, 3, or 0 when no media is known
  uint8_t aucReserved1[3];
  uint16_t usLargestWidth;
  uint16_t usLargestLength;
  uint16_t usLargestLengthOneBank;
  uint8_t aucReserved10[4];
  uint32_t ulTagBlock2;  // ribbon type code
  uint32_t ulRibbonRemaining;
  uint8_t aucTagBlocks6To20[60];
  uint32_t ulTagBlock27;
  uint8_t aucTagUid[8];
  uint8_t aucReserved94[9];
};

// Reply payload of 0x0007, 9 bytes.
struct SPrintIdStatusReply {
  uint8_t ucPrintId;
  uint16_t usCopiesRemaining;
  uint16_t usCopiesPrinted;
  uint16_t usCopiesOrdered;
  uint16_t usState;  // kPrintIdState...
};

// Reply payload of 0x0008, 44 bytes.
struct SPrintCounterReply {
  uint32_t aulCounter[9];
  uint8_t aucReserved[8];
};

// Reply payload of 0x0004, 64 bytes.
struct SErrorLogReply {
  uint16_t usCount;       // records in the error log, at most 1000
  uint8_t aucRecord[62];  // bytes 2-63 of the record, index 0 the newest
};

#pragma pack(pop)

static_assert(sizeof(PrintCommandParams) == 28, "print command is 28 bytes");
static_assert(offsetof(PrintCommandParams, ucOptionC) == 11, "option byte C at 11");
static_assert(offsetof(PrintCommandParams, ucOptionA) == 15, "option byte A at 15");
static_assert(offsetof(PrintCommandParams, ucOptionB) == 16, "option byte B at 16");
static_assert(sizeof(SUpdateCommand) == 10, "update command is 10 bytes");
static_assert(offsetof(SUpdateCommand, ulLength) == 6, "update length at 6");
static_assert(sizeof(SIppBlockRequest) == 12, "image-processing block request is 12 bytes");
static_assert(sizeof(SClockSetRequest) == 7, "clock set is 7 bytes");
static_assert(sizeof(SParameterRequest) == 5, "set parameter is 5 bytes");
static_assert(sizeof(SCutListRequest) == 33, "cut list is 33 bytes");
static_assert(sizeof(SSelfDiagnosisReply) == 4, "self-diagnosis reply is 4 bytes");
static_assert(sizeof(SProgramInfo) == 38, "program information is 38 bytes");
static_assert(sizeof(SStatusBankPage) == 8, "bank page is 8 bytes");
static_assert(sizeof(SStatusReply) == kStatusReplySize5360, "status reply is 246 bytes");
static_assert(offsetof(SStatusReply, sBank0) == 28 && offsetof(SStatusReply, sBank1) == 36, "bank pages");
static_assert(offsetof(SStatusReply, usOccur) == 56, "counter Occur at 56");
static_assert(offsetof(SStatusReply, aucToneCurveStates) == 60, "tone-curve states at 60");
static_assert(offsetof(SStatusReply, ulLeftSlit) == kStatusReplySize5310, "the model 5310 ends after byte 66");
static_assert(offsetof(SStatusReply, ulSlitPinch) == 85, "counter S-Pinch at 85");
static_assert(sizeof(SMediaInfoReply) == 103, "media reply is 103 bytes");
static_assert(offsetof(SMediaInfoReply, ulTagBlock2) == 14, "tag block 2 at 14");
static_assert(offsetof(SMediaInfoReply, aucTagUid) == 86, "tag UID at 86");
static_assert(sizeof(SPrintIdStatusReply) == 9, "print-ID status is 9 bytes");
static_assert(sizeof(SPrintCounterReply) == 44, "print counters are 44 bytes");
static_assert(sizeof(SErrorLogReply) == 64, "error-log reply is 64 bytes");

// Fixed reply payloads of the command table agree with their records.
static_assert(HostCommand(kCmdGetMediaInfo).usReplySize == sizeof(SMediaInfoReply), "media size");
static_assert(HostCommand(kCmdGetErrorLog).usReplySize == sizeof(SErrorLogReply), "error-log size");
static_assert(HostCommand(kCmdGetPrintIdStatus).usReplySize == sizeof(SPrintIdStatusReply), "print-ID size");
static_assert(HostCommand(kCmdPrintCounters).usReplySize == sizeof(SPrintCounterReply), "counter size");
static_assert(HostCommand(kCmdFirmwareInfo).usReplySize == sizeof(SProgramInfo), "firmware-info size");
static_assert(HostCommand(kCmdSelfDiagnosis).usReplySize == sizeof(SSelfDiagnosisReply), "diagnosis size");
static_assert(HostCommand(kCmdPrint).usRequestSize == sizeof(PrintCommandParams), "print command size");
static_assert(HostCommand(kCmdUpdate).usRequestSize == sizeof(SUpdateCommand), "update size");
static_assert(HostCommand(kCmdIppBlock).usRequestSize == sizeof(SIppBlockRequest), "block request size");
static_assert(HostCommand(kCmdClockSet).usRequestSize == sizeof(SClockSetRequest), "clock set size");
static_assert(HostCommand(kCmdSetParameter).usRequestSize == sizeof(SParameterRequest), "parameter size");
static_assert(HostCommand(kCmdSetCutList).usRequestSize == sizeof(SCutListRequest), "cut list size");

// Option byte C of the print command: the slitter mode and the host's
// second flag of its slit setting.
constexpr uint8_t kOptionCSlitterMode = 0x03;
constexpr uint8_t kOptionCSecondFlag = 0x10;

// Option byte B bit 5: the page is part of a combined sheet.
constexpr uint8_t kOptionBCombinedPage = 0x20;

// Update targets of SUpdateCommand.
constexpr uint8_t kUpdateTargetMainFirmware = 1;
constexpr uint8_t kUpdateTargetTableData = 2;
constexpr uint8_t kUpdateTargetToneCurveFlash = 3;
constexpr uint8_t kUpdateTargetToneCurveRam = 4;
constexpr uint8_t kUpdateTargetLaminate = 16;  // sent by the host, refused by the printer

// Program components of 0xC003.
constexpr uint8_t kComponentBoot = 1;
constexpr uint8_t kComponentMain = 2;
constexpr uint8_t kComponentTable = 3;
constexpr uint8_t kComponentFpga = 4;

// States of SPrintIdStatusReply.
constexpr uint16_t kPrintIdStateQueued = 0;
constexpr uint16_t kPrintIdStatePrinting = 256;
constexpr uint16_t kPrintIdStateFinished = 512;
constexpr uint16_t kPrintIdStateSlitting = 768;
constexpr uint16_t kPrintIdStateUnknown = 0xFFFF;

// Reply payload of Read Tone Curve: the curve's byte count.
constexpr uint16_t kToneCurveBytes = 1536;

// Get Serial No. when no serial number is stored.
inline constexpr char kSerialNoneText[8] = {'P', '0', '0', '0', '0', '0', '0', '0'};

// ---- image-processing block ------------------------------------------------

// The block the printer builds for each page (reply stream of 0x400D): a
// header, the job's configuration, one record per plane and, while the
// combined-page queue is current, the four plane tables. The host's
// image-processing library turns the page image into page data with it.
constexpr uint32_t kIppPlanes = 4;  // yellow, magenta, cyan, overcoat
constexpr uint32_t kHeadDots = 1920;
constexpr uint32_t kIppToneEntries = 256;
constexpr uint32_t kMaxPanels = 3;

inline constexpr char kIppModelText[16] = {'V', 'B', '5', '3', '1', '0', ' ', ' ',
                                           ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
inline constexpr char kIppTag[4] = {'I', 'P', 'P', '='};
constexpr uint16_t kIppVersion = 7;

// SIppConf.ucOption bit 1: the job asks for extra lines.
constexpr uint8_t kIppOptionExtendLines = 0x02;

#pragma pack(push, 1)

struct SIppHeader {
  char acModel[16];  // kIppModelText
  char acTag[4];     // kIppTag
  uint16_t usVersion;
  char acSerial[8];
  uint8_t aucReserved[34];
};

// How a print height is laid out in panels: one plain panel, or a panorama
// of two or three overlapping panels.
struct SIppLayout {
  uint8_t ucPanels;  // 1..3; 0 when no layout could be planned
  uint8_t ucOverlapLines;
  uint16_t usColourOverlap;  // lines each colour panel repeats of the one before
  uint16_t usOvercoatOverlap;
  uint16_t ausColourLines[kMaxPanels];
  uint16_t ausOvercoatLines[kMaxPanels];
};

struct SIppConf {
  uint8_t aucReserved0[4];
  uint16_t usHeadDots;  // kHeadDots
  uint8_t ucPlanes;     // kIppPlanes
  uint8_t ucPrintMode;
  uint8_t ucOption;  // kIppOptionExtendLines
  uint8_t ucHeatControl;
  uint8_t ucValue10;
  uint8_t aucReserved11[3];
  uint8_t ucValue14;
  uint8_t aucReserved15[17];
  uint8_t aucPlaneOrder[16];
  SIppLayout sLayout;
  uint8_t ucComboDecision;
  uint8_t ucCombinedPage;  // 1: the combined-page queue is current
  uint16_t usCopies;
  uint8_t ucExtendLines;  // the "ExtendLine" setting when kIppOptionExtendLines is set, else 0
  int8_t cProcessLines;
  uint8_t aucReserved72[56];
};

struct SIppData {
  uint16_t ausHeadWords[9];
  uint8_t aucGloss[3];
  uint8_t aucHeadBytes[5];
  uint8_t aucReserved26[2];
  uint16_t ausToneTable[kIppToneEntries];  // dot value of each 8-bit density
  uint32_t aulItem3[32];
  uint16_t ausItem4[256];
  uint16_t ausItem5[256];
  uint16_t ausItem6[256];
  uint8_t aucItem21[64];
  uint8_t aucItem22[256];
};

struct SPulseIppHeader {
  SIppHeader sHeader;
  SIppConf sConf;
  SIppData asPlane[kIppPlanes];
  uint8_t aucPlaneTable[kIppPlanes][kHeadDots];  // combined-page queue only
};

#pragma pack(pop)

// The block's length as the 0x400D reply announces it.
constexpr uint32_t kIppBlockBytes = offsetof(SPulseIppHeader, aucPlaneTable);
constexpr uint32_t kIppBlockBytesWithPlaneTables = sizeof(SPulseIppHeader);

static_assert(sizeof(SIppHeader) == 64, "SIppHeader is 64 bytes");
static_assert(sizeof(SIppLayout) == 18, "the layout is 18 bytes");
static_assert(sizeof(SIppConf) == 128, "SIppConf is 128 bytes");
static_assert(offsetof(SIppConf, sLayout) == 48, "layout at 48");
static_assert(offsetof(SIppConf, usCopies) == 68, "copies at 68");
static_assert(offsetof(SIppConf, cProcessLines) == 71, "process lines at 71");
static_assert(sizeof(SIppData) == 2524, "SIppData is 2524 bytes");
static_assert(offsetof(SIppData, ausToneTable) == 28, "tone table at 28");
static_assert(offsetof(SIppData, aucItem22) == 2268, "item 22 at 2268");
static_assert(kIppBlockBytes == 10288, "the block is 10288 bytes");
static_assert(kIppBlockBytesWithPlaneTables == 17968, "with the plane tables 17968 bytes");

// ---- page data --------------------------------------------------------------

#pragma pack(push, 1)

// The head of every page's data, written by the host's image-processing
// library; the image planes follow it. Fields the printer does not read are 0.
struct SPageDataHeader {
  uint8_t aucReserved0[20];
  uint16_t usSlitWasteCut;  // high byte not 0: the slit-waste cut follows the slitter command
  uint8_t ucKeepPanel;      // 0 forbids keeping the rest of the ribbon panel
  uint8_t ucSheetKind;      // 1 plain; 2 or 3 a panorama of that many panels
  uint8_t ucOverlapLines;
  uint8_t ucReserved25;
  uint16_t usColourOverlap;
  uint16_t usOvercoatOverlap;
  uint16_t ausColourLines[kMaxPanels];  // lines of each panorama panel
  uint16_t ausOvercoatLines[kMaxPanels];
  uint8_t ucImages;        // images on the sheet, 1..3
  uint8_t aucPrintIds[3];  // of images 1..3
  uint16_t usImageHeight;
  uint16_t usCutCount;
  uint16_t ausCutPositions[16];
  uint8_t aucReserved82[2];
  uint8_t ucSecondCoolingLevels;  // 1 selects the second pair of cooling levels
  uint8_t aucReserved85[3];
  uint8_t aucSlitterCommands[3][8];  // packed slitter commands of images 1..3
  uint8_t aucReserved112[144];
  uint8_t aucPlaneTable[kIppPlanes][kHeadDots];
};

#pragma pack(pop)

static_assert(offsetof(SPageDataHeader, ucSheetKind) == 23, "sheet kind at 23");
static_assert(offsetof(SPageDataHeader, usColourOverlap) == 26, "overlap words at 26");
static_assert(offsetof(SPageDataHeader, ausColourLines) == 30, "panel lines at 30");
static_assert(offsetof(SPageDataHeader, ucImages) == 42, "images at 42");
static_assert(offsetof(SPageDataHeader, ausCutPositions) == 50, "cut positions at 50");
static_assert(offsetof(SPageDataHeader, ucSecondCoolingLevels) == 84, "cooling levels at 84");
static_assert(offsetof(SPageDataHeader, aucSlitterCommands) == 88, "slitter commands at 88");
static_assert(offsetof(SPageDataHeader, aucPlaneTable) == 256, "plane tables at 256");

// Every page's data begins with its header block.
constexpr uint32_t kPageIppBlockBytes = sizeof(SPageDataHeader);
static_assert(kPageIppBlockBytes == 7936, "the page header is 7936 bytes");
// Heights above this are panoramas, received as kPanoramaLines lines.
constexpr uint32_t kSingleBankMaxLines = 2492;
constexpr uint32_t kPanoramaLines = 7302;

// Lines of each plane in the page data: kPanoramaLines for a panorama, a
// whole bank for a combined page of several copies, else the height.
constexpr uint32_t PageDataLines(uint32_t height, uint32_t copies, bool combinedPage) {
  if (height > kSingleBankMaxLines) return kPanoramaLines;
  if (copies > 1 && combinedPage) return kSingleBankMaxLines;
  return height;
}

// Bytes of page data of that many lines per plane, before rounding to an
// even count: four planes of 16-bit dots, each plane lines + extendLines
// long, behind the header block. extendLines is the printer's extra lines
// when its image-processing configuration enables them.
constexpr uint32_t PageDataLength(uint32_t width, uint32_t lines, uint32_t extendLines) {
  return (width * lines * 4 + width * extendLines * 4) * 2 + kPageIppBlockBytes;
}

// Bytes of page data that follow an accepted Print Command.
constexpr uint32_t PageDataLength(const PrintCommandParams& params, uint32_t extendLines) {
  return PageDataLength(params.usWidth,
                        PageDataLines(params.usHeight, params.usCopies, (params.ucOptionB & kOptionBCombinedPage) != 0),
                        extendLines);
}

// ---- parameter ids of 0x0005 and 0x4007 -------------------------------------

constexpr uint8_t kParamSetting = 0x00;  // ids 0..223: a setting value
constexpr uint8_t kParamCounter = 0x01;  // ids 224..255: a counter
constexpr uint8_t kParamModel5360Only = 0x02;
constexpr uint8_t kParamModel5310Only = 0x04;
constexpr uint8_t kParamDefaultPerHead = 0x08;  // the default depends on the head type

constexpr uint32_t kHostParamIdCount = 256;
constexpr uint8_t kHostParamFirstCounter = 224;

struct SHostParamDef {
  uint8_t ucId;
  uint8_t ucFlags;
  const char* pszLabel;  // panel label, trimmed
  int32_t lMin;          // settings only
  int32_t lMax;
  int32_t lDefault;
};

inline constexpr SHostParamDef kHostParamTable[] = {
    {16, kParamSetting, "End", 0, 255, 113},
    {17, kParamSetting, "Position", 0, 255, 113},
    {18, kParamModel5360Only, "SlitterIn", 0, 255, 113},
    {19, kParamModel5360Only, "SlitterOut", 0, 255, 113},
    {49, kParamSetting, "YMC", 70, 150, 100},
    {50, kParamSetting, "Lami", 80, 120, 100},
    {51, kParamSetting, "Matte", 80, 120, 100},
    {52, kParamSetting, "YMC Minor", 0, 9, 0},
    {53, kParamSetting, "Lami Minor", 0, 9, 0},
    {54, kParamSetting, "Matte Minor", 0, 9, 0},
    {55, kParamSetting, "YMC Low", 0, 255, 100},
    {56, kParamSetting, "YMC Low Minor", 0, 9, 0},
    {57, kParamSetting, "Matte 2", 0, 255, 100},
    {58, kParamSetting, "Matte 2 Minor", 0, 9, 0},
    {59, kParamSetting, "Matte Gloss", 0, 255, 105},
    {60, kParamSetting, "Degloss B", 0, 255, 195},
    {61, kParamSetting, "Degloss W", 0, 255, 205},
    {62, kParamSetting, "Driver Mode", 0, 3, 3},
    {63, kParamSetting, "TonecurveNo.", 0, 1, 0},
    {112, kParamDefaultPerHead, "Head Resistance", 4365, 5610, 0},
    {113, kParamSetting, "Eeprom Backup", 0, 1, 1},
    {145, kParamSetting, "Top", -24, 24, 0},
    {146, kParamModel5360Only, "Sensor", -24, 24, 4},
    {146, kParamModel5310Only, "Sensor", -24, 24, 0},  // the 5310's setting defaults to 0
    {147, kParamSetting, "Side", -38, 38, 0},
    {148, kParamModel5360Only, "L-Slit[dots]", -128, 127, 0},
    {149, kParamModel5360Only, "R-Slit[dots]", -128, 127, 0},
    {161, kParamSetting, "Preheat On", -1, 255, -1},
    {162, kParamSetting, "Preheat Off", -1, 255, -1},
    {163, kParamSetting, "Preheat On", -1, 255, -1},
    {164, kParamSetting, "Preheat Off", -1, 255, -1},
    {165, kParamSetting, "TProtectL Lv", 0, 256, 73},
    {166, kParamSetting, "TProtectL SW", 0, 1, 0},
    {167, kParamSetting, "PreheatSwReady", 0, 1, 1},
    {168, kParamSetting, "PreheatSwPrint", 0, 1, 1},
    {176, kParamSetting, "StpmOn[sec]", 0, 65535, 0},
    {177, kParamSetting, "Env.Therm.", 0, 255, 128},
    {192, kParamSetting, "Wait Combo", 0, 100, 5},
    {193, kParamSetting, "Minutes:", 0, 720, 720},
    {194, kParamModel5360Only, "Error:", 0, 1, 0},
    {195, kParamModel5360Only, "Threshold:", 0, 9999, 375},
    {196, kParamModel5360Only, "PanoErrFlag:", 0, 1, 0},
    {197, kParamSetting, "FirstPU", 0, 65535, 60},
    {198, kParamSetting, "On(1)/Off(0):", 0, 1, 0},
    {199, kParamSetting, "Time[min]:", 0, 240, 5},
    {216, kParamModel5310Only, "7000PUMode:", 0, 1, 0},
    {221, kParamSetting, "RF-ID Block#", 0, 56, 22},
    {222, kParamSetting, "RF-ID TestNum", 0, 255, 20},
    {223, kParamSetting, "MFG Mode:", 0, 65535, 0},
    {225, kParamCounter, "Total", 0, 0, 0},
    {226, kParamCounter, "Mainte", 0, 0, 0},
    {228, kParamCounter, "Cut", 0, 0, 0},
    {229, kParamCounter, "Head", 0, 0, 0},
    {230, kParamCounter, "Mainte", 0, 0, 0},
    {231, kParamCounter, "Head", 0, 0, 0},
    {232, kParamCounter, "6x4", 0, 0, 0},
    {233, kParamCounter, "6x4", 0, 0, 0},
    {234, kParamCounter, "6x8", 0, 0, 0},
    {235, kParamCounter, "6x8", 0, 0, 0},
    {236, kParamCounter, "5x7", 0, 0, 0},
    {237, kParamCounter, "5x7", 0, 0, 0},
    {238, kParamCounter, "Occur:", 0, 0, 0},
    {239, kParamCounter, "Skipped:", 0, 0, 0},
    {240, kParamCounter, "On Time", 0, 0, 0},
    {242, kParamCounter | kParamModel5360Only, "L-Slit", 0, 0, 0},
    {243, kParamCounter | kParamModel5360Only, "R-Slit", 0, 0, 0},
    {244, kParamCounter | kParamModel5360Only, "L-Move", 0, 0, 0},
    {245, kParamCounter | kParamModel5360Only, "R-Move", 0, 0, 0},
    {246, kParamCounter | kParamModel5360Only, "Integer:", 0, 0, 0},
    {247, kParamCounter | kParamModel5360Only, "Decimal:", 0, 0, 0},
    {248, kParamCounter | kParamModel5360Only, "S-Pinch", 0, 0, 0},
};

// The parameter of an id in a model's build (an id may have an entry per
// model); nullptr for an empty entry.
constexpr const SHostParamDef* FindHostParam(uint8_t id, bool model5310) {
  for (const SHostParamDef& def : kHostParamTable) {
    if (def.ucId != id) continue;
    if ((def.ucFlags & kParamModel5360Only) && model5310) continue;
    if ((def.ucFlags & kParamModel5310Only) && !model5310) continue;
    return &def;
  }
  return nullptr;
}

namespace host_protocol_check {

constexpr bool ParamKindsMatchIds() {
  for (const SHostParamDef& def : kHostParamTable) {
    const bool counter = (def.ucFlags & kParamCounter) != 0;
    if (counter != (def.ucId >= kHostParamFirstCounter)) return false;
  }
  return true;
}
static_assert(ParamKindsMatchIds(), "ids 224..255 are counters, the others settings");

}  // namespace host_protocol_check
