/*
 * Runs one host service command at a time out of a single shared record. RunServiceCommand takes
 * the sub-command from the first request byte, clears the reply, echoes the sub-command in reply
 * byte 0 and hands over to one handler. The handler reads its arguments by byte position, fills in
 * the data, and sets the reply count, in most cases through Answer, which also puts the result in
 * byte 1. Many handlers first ask IsServiceCommandRefused whether the printer status allows the
 * work. The returned integer is the job's own result and is separate from the result byte the host
 * sees.
 */
#include "firmware/hostif/service_commands.h"

#include <cstring>

#include "firmware/base/model.h"
#include "firmware/core/counter.h"
#include "firmware/core/eeprom_mng.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/parameter_backup.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/print_log.h"
#include "firmware/core/printer_services.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/memory_map.h"
#include "firmware/driver/spi_flash.h"
#include "firmware/mechanism/power_save.h"
#include "firmware/sequence/component_timing.h"
#include "firmware/sequence/finishing.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/crt.h"

namespace {

// Request and reply live here together, and the next command overwrites both. GetServiceRecord
// hands out its address, so the helpers below work on the same bytes as the caller.
FW_RAM SServiceRecord g_sServiceRecord;

constexpr uint32_t kServiceCounters = 20;
constexpr uint32_t kHostValueBytes = 2;
constexpr uint32_t kHostListEntryBytes = 3;
constexpr uint32_t kTimingBlocks = kTimingLevels;
constexpr uint32_t kPanelLineChars = 16;
// Takes the place of the sub-command in reply byte 0, as the restart reply is one byte long and
// has no room for a result.
constexpr uint8_t kRestartRefusedEcho = 0;

// Reply layouts: the bytes before the data, and the full replies.
constexpr uint8_t kCountersReply = 2 + kServiceCounters * 2;    // 42
constexpr uint8_t kLogReply = 4 + kHostListEntries * 3;         // 244
constexpr uint8_t kTimingReply = 3 + sizeof(SComponentTiming);  // 67
constexpr uint8_t kMemoryReadHead = 8;
constexpr uint8_t kFlashReadHead = 12;
static_assert(kMemoryReadHead + kServiceMemoryReadMax <= 255 && kFlashReadHead + kServiceFlashReadMax <= 255,
              "a read fits the count byte");

// The counter a log selector reads and the divisor it is taken by: the
// four maintenance counters, the power-on hours, then (model 5360) the
// slitter counters "L-Slit", "R-Slit", "L-Move", "R-Move" and "S-Pinch".
struct SLogSelector {
  uint32_t ulCounter;  // its number
  uint32_t ulDivisor;
};
// The host's selector byte is the index into this table, so the order is part of the protocol. The
// slitter rows must stay last, because kLogSelectorCount hides them by cutting the table after
// five. SetCounter also relies on row 0 being the total counter.
constexpr SLogSelector kLogSelectors[] = {
    {kCounterTotal, 20},        {kCounterMainte, 20},      {kCounterCut, 20},          {kCounterHead, 20},
    {kCounterOnTime, 1},        {kCounterLeftSlit, 25000}, {kCounterRightSlit, 25000}, {kCounterLeftMove, 50000},
    {kCounterRightMove, 50000}, {kCounterSlitPinch, 40},
};
// The selectors a model reads: without a slitter, none of its counters.
constexpr uint32_t kLogSelectorCount = kHasSlitter ? 10 : 5;
constexpr uint32_t kSetCounterDivisor = 60;

constexpr uint32_t kSlitterTargetMax = 1522;
constexpr uint32_t kSlitterDutyMax = 100;
constexpr uint32_t kSlitterLogEntryBytes = 16;

uint8_t Arg(uint32_t k) { return g_sServiceRecord.aucRequest[k]; }
// Arguments come low byte first and are put together bytewise, so they may start at odd positions:
// bytes 0x34, 0x12 give 0x1234.
uint16_t ArgU16(uint32_t k) { return static_cast<uint16_t>(Arg(k) | Arg(k + 1) << 8); }
uint32_t ArgU32(uint32_t k) { return static_cast<uint32_t>(ArgU16(k)) | static_cast<uint32_t>(ArgU16(k + 2)) << 16; }

uint8_t* Reply() { return g_sServiceRecord.aucReply; }
void PutU16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// Reply count n, the result byte; the echo is in place already.
int32_t Answer(uint8_t count, uint8_t result, int32_t job_result = 0) {
  g_sServiceRecord.ucReplyCount = count;
  Reply()[1] = result;
  return job_result;
}

// A refusal because of the printer status gives 0; only a bad argument or a failed store makes the
// job negative.
int32_t FailedIf(uint8_t result) { return result == kServiceOutOfRange || result == kServiceStoreFailed ? -1 : 0; }

// ---- service counters and log ----

CEepParam* ServiceCounter(uint32_t k) { return EepParamAt(kEepSlotHostValues + (k - 1) * kHostValueBytes); }

// A number without a counter reads as 0, which the callers' division then raises to 1.
uint32_t CounterValue(uint32_t number) {
  uint32_t count = 0;
  CCounter* counter = CounterByNumber(number);
  if (counter != nullptr) counter->Get(&count);
  return count;
}

int32_t ReadCounters() {
  // A refusal still sends the full length; the data bytes are zero from the clear in
  // RunServiceCommand.
  if (IsServiceCommandRefused() != 0) return Answer(kCountersReply, kServiceRefused);
  for (uint32_t k = 1; k <= kServiceCounters; ++k) {
    uint16_t value = 0;
    ServiceCounter(k)->Read(&value);
    // Counter 1 lands in bytes 2 and 3, right after echo and result, and counter 20 in bytes 40
    // and 41, which gives the 42 bytes of the reply.
    PutU16(Reply() + 2 * k, value);
  }
  return Answer(kCountersReply, kServiceDone);
}

// The host picks only which counter to set; the value is worked out here from the total counter,
// and the reply returns it even when the store fails.
int32_t SetCounter() {
  const uint8_t k = Arg(1);
  Reply()[2] = k;
  if (IsServiceCommandRefused() != 0) return Answer(5, kServiceRefused);
  if (k < 1 || k > kServiceCounters) return Answer(5, kServiceOutOfRange, -1);
  uint32_t quotient = CounterValue(kLogSelectors[0].ulCounter) / kSetCounterDivisor;
  // A total of 150 gives 2, and one of 59 gives 0 and is raised to 1. ClearCounter is the command
  // that stores 0.
  const uint16_t value = static_cast<uint16_t>(quotient == 0 ? 1 : quotient);
  PutU16(Reply() + 3, value);
  if (ServiceCounter(k)->Write(&value) != 0) return Answer(5, kServiceStoreFailed, -1);
  return Answer(5, kServiceDone);
}

int32_t ClearCounter() {
  const uint8_t k = Arg(1);
  Reply()[2] = k;
  if (IsServiceCommandRefused() != 0) return Answer(3, kServiceRefused);
  if (k < 1 || k > kServiceCounters) return Answer(3, kServiceOutOfRange, -1);
  const uint16_t zero = 0;
  if (ServiceCounter(k)->Write(&zero) != 0) return Answer(3, kServiceStoreFailed, -1);
  return Answer(3, kServiceDone);
}

// An entry and the count are written through at every change.
int32_t StoreLogEntry(uint32_t index, uint8_t kind, uint16_t value) {
  // The RAM copy changes before the EEPROM write and keeps the new entry even if that write fails.
  // ReadLog answers from RAM alone.
  g_asHostList[index] = {kind, value};
  // The kind sits above the 16-bit value, so the entry's three bytes are the low three of the
  // word: kind 2 with value 0x0103 gives 0x020103.
  const uint32_t word = static_cast<uint32_t>(kind) << 16 | value;
  return EepParamAt(kEepSlotHostList + index * kHostListEntryBytes)->Write(&word);
}

int32_t StoreLogCount(uint16_t count) {
  g_usHostListCount = count;
  // The count is 16 bits wide in RAM but one byte in EEPROM; this holds because AppendLog stops at
  // kHostListEntries, which is 80.
  const uint8_t stored = static_cast<uint8_t>(count);
  return EepParamAt(kEepSlotHostListCount)->Write(&stored);
}

int32_t ReadLog() {
  if (IsServiceCommandRefused() != 0) return Answer(kLogReply, kServiceRefused);
  PutU16(Reply() + 2, g_usHostListCount);
  for (uint32_t i = 0; i < kHostListEntries; ++i) {
    uint8_t* entry = Reply() + 4 + 3 * i;
    entry[0] = g_asHostList[i].ucHigh;
    PutU16(entry + 1, g_asHostList[i].usLow);
  }
  return Answer(kLogReply, kServiceDone);
}

// The value of a selector: its counter by its divisor, at least 1; false
// for a selector the table lacks.
bool LogValue(uint8_t selector, uint32_t divisor, uint16_t* value) {
  // Leaves the output untouched for an unknown selector, so AppendLog's reply then carries its
  // initial 0.
  if (selector >= kLogSelectorCount) return false;
  const SLogSelector& s = kLogSelectors[selector];
  const uint32_t count = CounterValue(s.ulCounter);
  // A divisor of 0 means the table's own, which also keeps the division defined. Selector 0 with a
  // count of 130 gives 130 / 20 = 6, and a count of 15 gives 0, raised to 1.
  const uint32_t quotient = count / (divisor != 0 ? divisor : s.ulDivisor);
  *value = static_cast<uint16_t>(quotient == 0 ? 1 : quotient);
  return true;
}

// Adds one entry at the end of the log. The checks run in order of status, selector and free
// space, and the first that fails decides the result byte.
int32_t AppendLog() {
  const uint8_t kind = Arg(1);
  const uint8_t selector = Arg(2);
  // With a slitter the request may bring its own divisor, and the reply
  // carries the value.
  const bool with_divisor = kHasSlitter && g_sServiceRecord.ucRequestCount > 6;
  const uint8_t count = !kHasSlitter ? 6 : with_divisor ? 12 : 8;
  const uint32_t divisor = with_divisor ? ArgU32(3) : 0;
  if (with_divisor) std::memcpy(Reply() + 8, &g_sServiceRecord.aucRequest[3], 4);
  Reply()[4] = kind;
  Reply()[5] = selector;
  uint8_t result = kServiceDone;
  uint16_t value = 0;
  if (IsServiceCommandRefused() != 0) {
    result = kServiceRefused;
  } else if (!LogValue(selector, divisor, &value)) {
    result = kServiceOutOfRange;
  } else if (g_usHostListCount >= kHostListEntries) {
    // A full log is reported with the same code as a failed write; no old entry is overwritten to
    // make room.
    result = kServiceStoreFailed;
  } else if (StoreLogEntry(g_usHostListCount, kind, value) != 0 ||
             StoreLogCount(static_cast<uint16_t>(g_usHostListCount + 1)) != 0) {
    result = kServiceStoreFailed;
  }
  // Read only after the append, so on success the host gets the count with the new entry included.
  PutU16(Reply() + 2, g_usHostListCount);
  if (kHasSlitter) PutU16(Reply() + 6, value);
  return Answer(count, result, FailedIf(result));
}

int32_t ClearLog() {
  if (IsServiceCommandRefused() != 0) return Answer(2, kServiceRefused);
  // An empty log is done at once, without a single EEPROM write.
  if (g_usHostListCount == 0) return Answer(2, kServiceDone);
  int32_t failed = 0;
  // All entries are cleared, not just those in use, and a failure does not stop the loop: the
  // results are gathered and reported once at the end.
  for (uint32_t i = 0; i < kHostListEntries; ++i) failed |= StoreLogEntry(i, 0, 0);
  failed |= StoreLogCount(0);
  return Answer(2, failed != 0 ? kServiceStoreFailed : kServiceDone);
}

int32_t ReadTiming() {
  const uint8_t block = Arg(1);
  Reply()[2] = block;
  if (IsServiceCommandRefused() != 0) return Answer(kTimingReply, kServiceRefused);
  if (block < 1 || block > kTimingBlocks) return Answer(kTimingReply, kServiceOutOfRange, -1);
  // The host numbers blocks from 1 while the history array starts at 0. The range check above must
  // come first, as block 0 would index before the array.
  std::memcpy(Reply() + 3, &g_asTimingHistory[block - 1], sizeof(SComponentTiming));
  return Answer(kTimingReply, kServiceDone);
}

// ---- print log, panel, backup, restart, settings ----

int32_t CheckPrintLog() {
  uint32_t address = 0;
  // Only the lookup's return code is used, to tell whether the record number was accepted; the
  // address is dropped and not sent.
  const int32_t lookup = g_cLogMng.GetRecordAddress(ArgU16(1), &address);
  Reply()[2] = Arg(1);
  Reply()[3] = Arg(2);
  return Answer(4, lookup != 0 ? kServiceRefused : kServiceDone, lookup);
}

// Echo and the 16 characters: no result byte.
int32_t ReadPanel() {
  g_cLcd.ReadLine(reinterpret_cast<char*>(Reply() + 1));
  g_sServiceRecord.ucReplyCount = 1 + kPanelLineChars;
  return 0;
}

int32_t PressKeys() {
  g_cKeyMng.SetRawKey(Arg(2));
  g_sServiceRecord.ucReplyCount = 1;
  return 0;
}

int32_t Backup() {
  if (BackupParametersToFlash() != 0) return Answer(2, kServiceRefused, -1);
  return Answer(2, kServiceDone);
}

// Only in the plain ready state or an error state; the USB task restarts
// the printer once the host has the reply.
int32_t RequestRestart() {
  const uint32_t status = GetStatusItem(kStatusItemPrinterStatus);
  g_sServiceRecord.ucReplyCount = 1;
  // Narrower than IsServiceCommandRefused: of the statuses below 0x10 only 0 passes here, so 0x05
  // is refused, while 0x10 to 0x1F pass.
  if (status != 0 && status >> 4 != 1) {
    Reply()[0] = kRestartRefusedEcho;
    return 0;
  }
  // Written only on the accepted path, which also leaves the sub-command echo in place for
  // IsRestartAnswer to recognise.
  EepParamAt(kEepSlotResetMarker)->Write(&kResetMarkerValue);
  return 0;
}

int32_t SetMenuLevel() {
  const uint8_t level = Arg(1);
  g_ulMenuLevel = level;
  uint32_t menu_open = 0;
  CEventMng::IsActionPending(kActionServiceMenu, &menu_open);
  // The level is stored in either case, but the exit request is raised only while the service menu
  // action is pending.
  if (level == kMenuLevelClosed && menu_open != 0) g_ulMenuExitReq = 1;
  Reply()[2] = level;
  return Answer(3, kServiceDone);
}

int32_t SetWaitCombo() {
  const uint8_t value = Arg(1);
  Reply()[2] = value;
  const int32_t refused = SettingByNumber(kSettingWaitCombo)->SetNoSave(value);
  return Answer(3, refused != 0 ? kServiceRefused : kServiceDone);
}

int32_t PowerSave(uint8_t sub_command) {
  if (IsServiceCommandRefused() != 0) return Answer(2, kServiceRefused);
  if (sub_command == kServiceLeavePowerSave) {
    power_save_mode::Exit();
  } else {
    RequestPowerSaveNow();
  }
  return Answer(2, kServiceDone);
}

// ---- memory, flash and EEPROM bytes ----

// Only the plain memories: a host address must not reach a register.
bool InReadableMemory(uint32_t address, uint32_t length) {
  return InBusRange(kSdramBase, kSdramSize, address, length) ||
         InBusRange(kSharedRamBase, kSharedRamSize, address, length);
}

// Width 1 reads halfwords and 2 words from an address rounded down to
// their size; the bytes of each come low byte first, as they lie in
// memory.
int32_t ReadMemory() {
  // Echoes address, width and length exactly as sent, so the host sees its own address and not the
  // rounded one that is read.
  std::memcpy(Reply() + 2, &g_sServiceRecord.aucRequest[1], 6);
  const uint32_t width = Arg(5);
  const uint32_t length = Arg(6);
  const uint32_t unit = width == 1 ? 2 : width == 2 ? 4 : 1;
  // The unit is a power of two, so the mask clears the low bits: with unit 4 an address ending in
  // 7 becomes one ending in 4. The range check then looks at the rounded address.
  const uint32_t address = ArgU32(1) & ~(unit - 1);
  if (length > kServiceMemoryReadMax || !InReadableMemory(address, length)) {
    return Answer(kMemoryReadHead, kServiceOutOfRange);
  }
  // Only whole units are copied, but the reply count covers the length asked for. Length 7 with
  // unit 4 copies 4 bytes, and the last 3 stay zero from the cleared reply.
  const uint32_t bytes = length / unit * unit;
  if (bytes != 0) std::memcpy(Reply() + kMemoryReadHead, board::BusToHost(address, bytes), bytes);
  return Answer(static_cast<uint8_t>(kMemoryReadHead + length), kServiceDone);
}

// The flash bytes go into the reply itself, never to the address the host
// named: that is only echoed.
int32_t ReadFlash() {
  // Ten bytes are echoed: the four of the host's address, four of the flash offset, the length and
  // one more, so the data starts at byte 12.
  std::memcpy(Reply() + 2, &g_sServiceRecord.aucRequest[1], 10);
  const uint32_t flash = ArgU32(5);
  const uint32_t length = Arg(9);
  if (length > kServiceFlashReadMax || !InBusRange(0, kSpiFlashSize, flash, length)) {
    return Answer(kFlashReadHead, kServiceOutOfRange);
  }
  if (length != 0) SpiFlashRead(Reply() + kFlashReadHead, flash, length);
  return Answer(static_cast<uint8_t>(kFlashReadHead + length), kServiceDone);
}

// The device argument 0 is the removable EEPROM, any other the main
// board's; the selection is put back afterwards.
int32_t EepromByte(bool write) {
  const uint8_t device = Arg(1);
  const uint16_t address = ArgU16(2);
  Reply()[2] = device;
  PutU16(Reply() + 3, address);
  if (address >= g_cEepromMng.GetSize()) return Answer(6, kServiceOutOfRange);
  // The device selection is shared state of the EEPROM manager. It is saved here, after the range
  // check, so the early return has nothing to put back.
  const uint32_t selected = g_cEepromMng.GetSelectedDevice();
  g_cEepromMng.SelectDevice(device == 0 ? kEepromDeviceEeprom : kEepromDeviceMainPcb);
  if (write) g_cEepromMng.WriteByte(address, Arg(4));
  uint8_t value = 0;
  // The reply byte is read from the device even after a write, so the host gets what is stored and
  // not an echo of what it sent.
  g_cEepromMng.ReadByte(address, &value);
  g_cEepromMng.SelectDevice(selected);
  Reply()[5] = value;
  return Answer(6, kServiceDone);
}

// ---- slitters ----

int32_t ReadSlitterLog() {
  if (IsServiceCommandRefused() != 0) return Answer(163, kServiceRefused, -1);
  // Three head bytes and 160 bytes of log make the fixed 163, room for ten entries of 16 bytes;
  // the call's return value goes in front of them.
  Reply()[2] = static_cast<uint8_t>(PutSlitterMoveLog(Reply() + 3, kSlitterLogEntryBytes));
  return Answer(163, kServiceDone);
}

int32_t MoveSlitter() {
  const uint8_t blade = Arg(1);
  const uint16_t target = ArgU16(2);
  const uint8_t duty = Arg(4);
  const uint8_t repeat = Arg(5);
  const bool single = repeat == 1 && Arg(6) != 0;
  // The seven argument bytes go back as received, so a duty that is limited further down still
  // shows its original value in the echo.
  std::memcpy(Reply() + 2, &g_sServiceRecord.aucRequest[1], 7);
  // Filled in before the checks, so even a refused single move reports the state. For other moves
  // byte 9 stays 0.
  if (single) Reply()[9] = SlitterStateForHost(blade == 0 ? 0 : 1);
  if (IsServiceCommandRefused() != 0) return Answer(10, kServiceRefused, -1);
  if (target > kSlitterTargetMax) return Answer(10, kServiceOutOfRange, -1);
  // The parameters are stored before the action is requested, so that they are in place when it
  // runs. A duty above 100 is limited, 130 becoming 100, while a target above 1522 has already
  // been turned down.
  StoreSlitterMoveCommand(blade == 0 ? 0 : 1, target,
                          static_cast<uint8_t>(duty > kSlitterDutyMax ? kSlitterDutyMax : duty), repeat, single,
                          Arg(7) != 0);
  CEventMng::RequestAction(kActionSlitterMove);
  return Answer(10, kServiceDone);
}

}  // namespace

SServiceRecord* GetServiceRecord() { return &g_sServiceRecord; }

int32_t IsServiceCommandRefused() {
  const uint32_t group = GetStatusItem(kStatusItemPrinterStatus) >> 4;
  // Statuses 0x00 to 0x1F give 0, and anything from 0x20 up gives 1.
  return group == 0x0 || group == 0x1 ? 0 : 1;
}

bool IsRestartAnswer(const uint8_t* answer, uint32_t length) {
  // The answer begins with its count byte, then the echo. A refused restart has the same length
  // but a changed echo, so both bytes must be checked.
  return length >= 2 && answer[0] == 1 && answer[1] == kServiceRestart;
}

int32_t RunServiceCommand() {
  const uint8_t sub_command = g_sServiceRecord.aucRequest[0];
  // Must come before the handlers: they leave bytes unset on refusals and short reads and count on
  // those being zero, not left over from the previous command.
  std::memset(Reply(), 0, kServiceReplyBytes);
  Reply()[0] = sub_command;
  switch (sub_command) {
    // These three are acknowledged as done without any work.
    case 16:
    case 17:
    case 18: return Answer(2, kServiceDone);
    case kServiceReadCounters: return ReadCounters();
    case kServiceSetCounter: return SetCounter();
    case kServiceReadLog: return ReadLog();
    case kServiceAppendLog: return AppendLog();
    case kServiceClearCounter: return ClearCounter();
    case kServiceClearLog: return ClearLog();
    case kServiceReadTiming: return ReadTiming();
    case kServiceCheckPrintLog: return CheckPrintLog();
    case kServiceReadPanel: return ReadPanel();
    case kServicePressKeys: return PressKeys();
    case kServiceBackup: return Backup();
    case kServiceRestart: return RequestRestart();
    case kServiceMenuLevel: return SetMenuLevel();
    // Without a slitter the command is answered as unknown, just like a sub-command that has no
    // case here.
    case kServiceReadSlitterLog: return kHasSlitter ? ReadSlitterLog() : Answer(2, kServiceUnknown);
    case kServiceMoveSlitter: return kHasSlitter ? MoveSlitter() : Answer(2, kServiceUnknown);
    case kServiceWaitCombo: return SetWaitCombo();
    case kServiceReadMemory: return ReadMemory();
    case kServiceReadFlash: return ReadFlash();
    case kServiceLeavePowerSave:
    case kServiceEnterPowerSave: return PowerSave(sub_command);
    case kServiceReadEepromByte: return EepromByte(false);
    case kServiceWriteEepromByte: return EepromByte(true);
    default: return Answer(2, kServiceUnknown);
  }
}
