// Command encoders: one packet per command, [command byte][class byte]
// [u16 payload length][payload], written whole by one worker write.
#include <cstring>

#include "host/sdk/pipe_transport.h"

namespace sdk {
namespace {

constexpr uint8_t Low(uint16_t value) { return uint8_t(value); }

// The host's local time as the clock-set payload.
SClockSetRequest ClockPayload(const SYSTEMTIME& t) {
  // Value-initialised, so a field not assigned below goes out as 0.
  SClockSetRequest p{};
  p.ucMode = 1;  // set and run
  // The parts go as plain binary numbers, so 59 seconds is sent as 59 and not as BCD.
  p.aucTime[0] = uint8_t(t.wSecond);
  p.aucTime[1] = uint8_t(t.wMinute);
  p.aucTime[2] = uint8_t(t.wHour);
  p.aucTime[3] = uint8_t(t.wDay);
  p.aucTime[4] = uint8_t(t.wMonth);
  // Only the two last digits of the year fit the payload's form: 2031 goes as 31, and the century
  // is lost.
  p.aucTime[5] = uint8_t(t.wYear % 100);
  return p;
}

// Option byte A of the print command and of the block request: print mode
// in bits 1-0, media class in bits 4-3.
constexpr uint8_t PrintModeAndMedia(const PageSettings& page) {
  // The masks keep an out-of-range option from spilling into neighbouring bits. Option A 2 with
  // option B 1 gives 2 | 1 << 3 = 0x0A.
  return uint8_t((page.optionA & 0x03) | (page.optionB & 0x03) << 3);
}

}  // namespace

// Every command ends here. The payload is copied behind its head in a stack buffer, so the
// caller's data need only live until the call returns. A return of 1 means the packet was written,
// not that the printer accepted it; the reply is read elsewhere, with pipes_.awaited telling which
// command it belongs to.
int CommandSender::SendPacket(uint16_t code, const void* payload, uint16_t length, SdkResultCode* rc) {
  uint8_t packet[kStagingBytes];
  // The code's low byte is the command and its high byte the class, so 0x0102 goes out as 02 01.
  SHostRequestHead head{Low(code), uint8_t(code >> 8), length};
  // The sum is formed in size_t, so a length near 65,535 cannot wrap round and pass. A refused
  // packet leaves the awaited reply as it was, because that is cleared only further down.
  if (sizeof head + length > sizeof packet) {
    *rc = SDK_RC_BAD_ARGUMENT;
    return 0;
  }
  std::memcpy(packet, &head, sizeof head);
  // Commands without a payload pass a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (length != 0) std::memcpy(packet + sizeof head, payload, length);
  // A packet that did not go out is answered by nothing.
  pipes_.awaited = AwaitedReply{};
  DWORD written = 0;
  if (!WriteInThread(packet, DWORD(sizeof head + length), &written, rc)) return 0;
  // Set only after the write has succeeded. The first payload byte is kept with the code, for
  // instance the parameter id or the print id; an empty payload gives 0, the same as a first byte
  // of 0.
  pipes_.awaited = AwaitedReply{code, length != 0 ? packet[sizeof head] : uint8_t(0)};
  return 1;
}

// The page settings are packed into p and copied to the caller's record before the write, so sent
// holds the attempted parameters even when sending fails. It must not be null.
int CommandSender::SendPrintCommand(const PageSettings& page, PrintCommandParams* sent, SdkResultCode* rc) {
  PrintCommandParams p{};
  p.ucPrintId = Low(page.printId);
  p.usCopies = page.copies;
  p.usWidth = page.printWidth;
  p.usHeight = page.printHeight;
  p.usSlitPosition1 = page.slit.position1;
  p.usSlitPosition2 = page.slit.position2;
  // Only bit 0 of secondFlag counts: 1 and 3 set the flag, 2 does not. The slitter mode is masked
  // so that it cannot set that flag itself.
  p.ucOptionC = uint8_t((page.slit.mode & kOptionCSlitterMode) | ((page.slit.secondFlag & 1) ? kOptionCSecondFlag : 0));
  p.ucByteD = page.slit.byteD;
  p.ucByteE = page.slit.byteE;
  p.ucOptionA = PrintModeAndMedia(page);
  // Layout mode in bits 2-0, option D in bit 3, option E in bit 4: layout 5 with both options set
  // gives 5 + 8 + 16 = 0x1D.
  p.ucOptionB = uint8_t((page.layoutMode & 0x07) | (page.optionD & 1) << 3 | (page.optionE & 1) << 4);
  *sent = p;
  return SendPacket(kCmdPrint, &p, sizeof p, rc);
}

int CommandSender::SendCancelPrintJobCommand(uint16_t printId, SdkResultCode* rc) {
  // Cut to the low byte just as SendPrintCommand does, so both commands name a job by the same
  // number: 0x0102 goes as 2 in each.
  const uint8_t id = Low(printId);
  return SendPacket(kCmdCancelPrintJob, &id, 1, rc);
}

int CommandSender::SendFlashLedCommand(SdkResultCode* rc) { return SendPacket(kCmdFlashLed, nullptr, 0, rc); }

int CommandSender::SendResetCommand(uint8_t what, uint8_t argument, SdkResultCode* rc) {
  const uint8_t p[2] = {what, argument};
  return SendPacket(kCmdReset, p, sizeof p, rc);
}

int CommandSender::SendReadToneCurveCommand(uint8_t curveType, uint8_t wireNumber, SdkResultCode* rc) {
  const uint8_t p[2] = {curveType, wireNumber};
  return SendPacket(kCmdReadToneCurve, p, sizeof p, rc);
}

int CommandSender::SendOperationButtonCommand(uint8_t value, SdkResultCode* rc) {
  return SendPacket(kCmdOperationButton, &value, 1, rc);
}

int CommandSender::SendSetParameterCommand(uint8_t id, uint32_t value, SdkResultCode* rc) {
  // The cast keeps the bit pattern, so 0xFFFFFFFF travels as -1.
  SParameterRequest p{id, int32_t(value)};
  return SendPacket(kCmdSetParameter, &p, sizeof p, rc);
}

int CommandSender::SendSetCutListCommand(const PageSettings& page, SdkResultCode* rc) {
  SCutListRequest p{};
  p.ucCount = page.cutCount;
  // The whole array is sent whatever cutCount says, which keeps the payload at one fixed size.
  for (uint32_t i = 0; i < kCutPositions; ++i) p.ausPosition[i] = page.cutPositions[i];
  return SendPacket(kCmdSetCutList, &p, sizeof p, rc);
}

// The printer has no such command (it answers class 5); the host still sends it.
int CommandSender::SendWakeUpStandbyCommand(uint8_t value, SdkResultCode* rc) {
  // Returns 1 once the packet is written, so the printer's refusal does not show in this result.
  return SendPacket(HostCommandCode(kHostClassPrint, 0x0A), &value, 1, rc);
}

int CommandSender::SendIppRequestCommand(const PageSettings& page, SdkResultCode* rc) {
  SIppBlockRequest p{};
  p.ucOptionA = PrintModeAndMedia(page);
  // Bit 1 is set in every request and bit 0 follows option F, so the byte is 2 or 3.
  p.ucFlags = uint8_t((page.optionF & 1) | 0x02);
  p.usHeight = page.printHeight;
  p.usCopies = page.copies;
  return SendPacket(kCmdIppBlock, &p, sizeof p, rc);
}

int CommandSender::SendSetEepromBackupCommand(const void* data, uint32_t length, SdkResultCode* rc) {
  // Only the exact size is taken, because SendPacket will read that many bytes from data.
  if (length != kEepromBackupBytes) {
    *rc = SDK_RC_BAD_ARGUMENT;
    return 0;
  }
  return SendPacket(kCmdEepromImageWrite, data, uint16_t(kEepromBackupBytes), rc);
}

int CommandSender::SendSetClockCommand(const SYSTEMTIME& localTime, SdkResultCode* rc) {
  const SClockSetRequest p = ClockPayload(localTime);
  return SendPacket(kCmdClockSet, &p, sizeof p, rc);
}

int CommandSender::SendSetBlock8Command(const uint8_t data[8], SdkResultCode* rc) {
  // The 8 in the parameter is not enforced by the language: the caller must supply eight readable
  // bytes.
  return SendPacket(kCmdIdentifierWrite, data, 8, rc);
}

int CommandSender::SendGetStatusCommand(SdkResultCode* rc) { return SendPacket(kCmdGetStatus, nullptr, 0, rc); }

int CommandSender::SendGetMediaInformationCommand(SdkResultCode* rc) {
  return SendPacket(kCmdGetMediaInfo, nullptr, 0, rc);
}

int CommandSender::SendGetErrorLogCommand(uint16_t index, SdkResultCode* rc) {
  // The index is sent as it lies in memory, low byte first on a little-endian host.
  return SendPacket(kCmdGetErrorLog, &index, sizeof index, rc);
}

int CommandSender::SendGetParameterCommand(uint8_t id, SdkResultCode* rc) {
  return SendPacket(kCmdGetParameter, &id, 1, rc);
}

int CommandSender::SendGetSerialNoCommand(SdkResultCode* rc) { return SendPacket(kCmdGetSerialNo, nullptr, 0, rc); }

int CommandSender::SendGetPrinterIDStatusCommand(uint8_t printId, SdkResultCode* rc) {
  return SendPacket(kCmdGetPrintIdStatus, &printId, 1, rc);
}

int CommandSender::SendGetBlock44Command(SdkResultCode* rc) { return SendPacket(kCmdPrintCounters, nullptr, 0, rc); }

int CommandSender::SendGetBlock8Command(SdkResultCode* rc) { return SendPacket(kCmdIdentifierRead, nullptr, 0, rc); }

int CommandSender::SendSelfDiagnosisCommand(uint8_t subCode, uint8_t argument1, uint8_t argument2, SdkResultCode* rc) {
  const uint8_t p[3] = {subCode, argument1, argument2};
  return SendPacket(kCmdSelfDiagnosis, p, sizeof p, rc);
}

int CommandSender::SendGetDiagnosisResultCommand(SdkResultCode* rc) {
  return SendPacket(kCmdDiagnosisResult, nullptr, 0, rc);
}

int CommandSender::SendGetFirmwareInformationCommand(uint8_t component, SdkResultCode* rc) {
  return SendPacket(kCmdFirmwareInfo, &component, 1, rc);
}

int CommandSender::SendUpdateCommand(uint8_t target, uint8_t curveCode, uint8_t noSelfReset, uint32_t length,
                                     SdkResultCode* rc) {
  SUpdateCommand p{};
  p.ucTarget = target;
  p.ucCurveCode = curveCode;
  p.ucNoSelfReset = noSelfReset;
  p.ulLength = length;
  return SendPacket(kCmdUpdate, &p, sizeof p, rc);
}

int CommandSender::SendResetErrorLogCommand(SdkResultCode* rc) { return SendPacket(kCmdResetErrorLog, nullptr, 0, rc); }

int CommandSender::SendSetSerialNoCommand(const uint8_t serial[8], SdkResultCode* rc) {
  return SendPacket(kCmdSerialNoWrite, serial, 8, rc);
}

int CommandSender::SendGetEepromItemCommand(uint8_t item, SdkResultCode* rc) {
  return SendPacket(kCmdEepromItemRead, &item, 1, rc);
}

int CommandSender::SendUniversalCommand(const uint8_t* data, uint32_t length, SdkResultCode* rc) {
  // Tested on the 32-bit value, before the cast below could turn 65,537 into 1. Length 0 passes,
  // and data is then not read.
  if (length > kUniversalDataMax) {
    *rc = SDK_RC_BAD_ARGUMENT;
    return 0;
  }
  return SendPacket(kCmdUniversal, data, uint16_t(length), rc);
}

}  // namespace sdk
