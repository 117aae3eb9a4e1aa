#include "firmware/core/error_log.h"

#include <algorithm>
#include <cstring>

#include "firmware/core/eeprom_mng.h"
#include "firmware/core/error_record_job.h"
#include "firmware/core/num_text.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/program_image.h"
#include "firmware/core/status_items.h"
#include "firmware/core/table_data.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/hrtimer.h"
#include "firmware/driver/spi_flash.h"
#include "firmware/driver/stepper.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

FW_OBJECT(CErrorLog, g_cErrorLog);

namespace {

constexpr uint32_t kSlotBytes = sizeof(SErrorRecord);
constexpr uint32_t kSectorSlots = 1024;
constexpr uint32_t kSlots = 2 * kSectorSlots;
constexpr uint32_t kEraseAt = kSectorSlots + 1000;
constexpr uint32_t kMaxCount = 1000;
constexpr uint32_t kSectorBytes = kSectorSlots * kSlotBytes;
constexpr uint32_t kMarkerBytes = 2;
constexpr uint32_t kFpgaLogGuard = 0x64000088;
// An EEPROM that last ran a firmware older than this has no log format.
constexpr uint16_t kFirstLoggingVersion = 4;

uint8_t* Slot(uint32_t index) {
  return static_cast<uint8_t*>(board::BusToHost(kErrorLogMirror + index * kSlotBytes, kSlotBytes));
}

bool Blank(const uint8_t* bytes, uint32_t count) {
  return std::all_of(bytes, bytes + count, [](uint8_t b) { return b == 0xFF; });
}

uint16_t Marker(uint32_t index) {
  const uint8_t* slot = Slot(index);
  return static_cast<uint16_t>(slot[0] | slot[1] << 8);
}

bool HoldsRecord(uint32_t index) { return Marker(index) == kErrorRecordMarker; }

// A slot whose write was cut off: programming only clears bits, so its
// marker still has every bit the marker keeps set, and its fill, which a
// write programs as 0xFF, is still erased.
bool CutOff(uint32_t index) {
  const uint8_t* slot = Slot(index);
  return (Marker(index) & kErrorRecordMarker) == kErrorRecordMarker &&
         Blank(slot + offsetof(SErrorRecord, aucFill), sizeof(SErrorRecord::aucFill));
}

// A slot in use that no write of this log explains: neither a record nor a
// write cut off.
bool Unexplained(uint32_t index) { return !HoldsRecord(index) && !CutOff(index); }

// Walks back from the write position over the slots held to the n-th
// newest record (0 the newest), passing slots that hold no record: the
// records met, n + 1 when it was found at `slot`.
uint32_t FindRecord(uint32_t write_index, uint32_t held, uint32_t n, uint32_t* slot) {
  uint32_t met = 0;
  for (uint32_t back = 1; back <= held && met <= n; ++back) {
    *slot = (write_index + kSlots - back) % kSlots;
    if (HoldsRecord(*slot)) ++met;
  }
  return met;
}

bool SectorBlank(uint32_t sector) {
  return Blank(static_cast<const uint8_t*>(board::BusToHost(kErrorLogMirror + sector * kSectorBytes, kSectorBytes)),
               kSectorBytes);
}

// What a sector's mirror holds: nothing, slots in use up to a write
// position, a full sector, or anything else (an erase that was cut off,
// garbage). Slots in use are records and the slots that a start found at
// its write position holding something and skipped, wherever those lie:
// each later start wrote after them.
struct SSectorUse {
  enum EKind { kBlank, kPartial, kFull, kInconsistent } eKind;
  uint32_t ulUsed;  // slots before the write position
};

SSectorUse ScanSector(uint32_t sector) {
  const uint32_t first = sector * kSectorSlots;
  uint32_t used = 0;
  for (; used < kSectorSlots && !Blank(Slot(first + used), kSlotBytes); ++used) {
    // The slot after a skipped one is the next write's: a record, a write
    // cut off, or still erased. Two unexplained slots side by side are no
    // ring's.
    if (used > 0 && Unexplained(first + used - 1) && Unexplained(first + used)) {
      return {SSectorUse::kInconsistent, 0};
    }
  }
  if (used == kSectorSlots) return {SSectorUse::kFull, kSectorSlots};
  if (!Blank(Slot(first + used), (kSectorSlots - used) * kSlotBytes)) return {SSectorUse::kInconsistent, 0};
  return {used == 0 ? SSectorUse::kBlank : SSectorUse::kPartial, used};
}

uint8_t Reading8(CAdSensor& sensor) {
  uint32_t value = 0;
  sensor.Read8(&value);
  return static_cast<uint8_t>(value);
}

uint8_t VersionByte(const char* digits) { return static_cast<uint8_t>(ParseHex(digits, 2)); }

uint32_t PackedTime() {
  SRtcTime t = {};
  RtcReadTime(&t);
  return (t.ucSecond / 2u & 0x1F) | (t.ucMinute & 0x3Fu) << 5 | (t.ucHour & 0x1Fu) << 11 | (t.ucDay & 0x1Fu) << 16 |
         (t.ucMonth & 0x0Fu) << 21 | (t.ucYear & 0x7Fu) << 25;
}

}  // namespace

CErrorLog::CErrorLog()
    : m_ulFlashPos(kErrorLogFlash),
      m_ulMirrorPos(kErrorLogMirror),
      m_ulWriteIndex(0),
      m_ulCount(0),
      m_ulHeld(0),
      m_ulSlots(0),
      m_ulSectorSlots(0),
      m_ulEraseAt(0),
      m_usEnabled(0) {
  syslog(LOG_EMERG, "[CErrorLog] SErrorRecord -- %d bytes", static_cast<int>(sizeof(SErrorRecord)));
  Init();
}

int32_t CErrorLog::Init() {
  g_FpgaReg.Write(kFpgaLogGuard, kFpgaWatchdogDisable);
  m_ulSectorSlots = kSectorSlots;
  m_ulSlots = kSlots;
  m_ulEraseAt = kEraseAt;
  uint16_t version = 0;
  g_cEepromMng.GetVersion(&version);
  if (version < kFirstLoggingVersion) Format();
  // Without the flash's contents nothing can be told about the ring: the
  // log stays off rather than format records it cannot see.
  const int32_t result =
      SpiFlashRead(board::BusToHost(kErrorLogMirror, 2 * kSectorBytes), kErrorLogFlash, 2 * kSectorBytes);
  if (result == 0) {
    Scan();
    m_usEnabled = 1;
  }
  g_FpgaReg.Write(kFpgaLogGuard, 0);
  return result;
}

int32_t CErrorLog::Write(uint32_t status, uint32_t arg, uint32_t flag) {
  if (!m_usEnabled) return 0;
  // A record of its own: a raise nested in the fill (a failing thermistor
  // read) writes its record first and leaves this one whole.
  SErrorRecord record;
  std::memset(&record, 0xFF, sizeof record);
  record.ucArgument = static_cast<uint8_t>((arg & 0x7F) | (flag != 0 ? 0x80 : 0));
  record.aucStatus[0] = static_cast<uint8_t>(status >> 16);
  record.aucStatus[1] = static_cast<uint8_t>(status >> 8);
  record.aucStatus[2] = static_cast<uint8_t>(status);
  FillRecord(&record);
  return Append(record);
}

void CErrorLog::FillRecord(SErrorRecord* record) {
  record->usMarker = kErrorRecordMarker;
  record->ulTime = PackedTime();
  record->aucBootVersion[0] = VersionByte(g_sBootProgramHeader.acVersionMajor);
  record->aucBootVersion[1] = VersionByte(g_sBootProgramHeader.acVersionMinor);
  record->aucMainVersion[0] = VersionByte(g_sMainProgramHeader.acVersionMajor);
  record->aucMainVersion[1] = VersionByte(g_sMainProgramHeader.acVersionMinor);
  record->aucFpgaVersion[0] = static_cast<uint8_t>(g_usFpgaVersion >> 8);
  record->aucFpgaVersion[1] = static_cast<uint8_t>(g_usFpgaVersion);
  record->aucTableVersion[0] = static_cast<uint8_t>(ReadTableHeaderField(26));
  record->aucTableVersion[1] = static_cast<uint8_t>(ReadTableHeaderField(28));
  uint32_t total = 0;
  CounterByNumber(kCounterTotal)->Get(&total);
  record->ulTotal = total;
  record->ucEnvTherm = Reading8(g_AdEnvTherm);
  record->ucHeadTherm = Reading8(g_AdFHeadTherm);
  record->ucPrinterStatus = static_cast<uint8_t>(GetStatusItem(kStatusItemPrinterStatus));
  record->usStepperOnSeconds = static_cast<uint16_t>(g_lStpmOnSec);
  int32_t env_therm = 0;
  SettingByNumber(kSettingEnvTherm)->Get(&env_therm);
  record->ucEnvThermSetting = static_cast<uint8_t>(env_therm);
  FillErrorRecordJob(record);
}

int32_t CErrorLog::Append(const SErrorRecord& record) {
  // A sector entered while it still holds records is erased first: many
  // raises in one main-loop pass can outrun the per-pass upkeep.
  if (m_ulWriteIndex % m_ulSectorSlots == 0 && !SectorBlank(m_ulWriteIndex / m_ulSectorSlots)) {
    EraseSector(m_ulWriteIndex / m_ulSectorSlots);
    SetHeld(std::min(m_ulHeld, m_ulSectorSlots));
  }
  // The marker last: a slot holds a record only once it is complete.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&record);
  int32_t result = SpiFlashWrite(m_ulFlashPos + kMarkerBytes, bytes + kMarkerBytes, kSlotBytes - kMarkerBytes);
  if (result == 0) result = SpiFlashWrite(m_ulFlashPos, bytes, kMarkerBytes);
  std::memcpy(board::BusToHost(m_ulMirrorPos, kSlotBytes), bytes, kSlotBytes);
  SetPosition((m_ulWriteIndex + 1) % m_ulSlots);
  SetHeld(m_ulHeld + 1);
  return result;
}

int32_t CErrorLog::GetCount(uint32_t* count) const {
  *count = m_ulCount;
  return 0;
}

int32_t CErrorLog::GetRecord(uint32_t n, uint32_t* address) const {
  if (n >= kMaxCount || n >= m_ulCount) return -1;
  uint32_t slot = 0;
  FindRecord(m_ulWriteIndex, m_ulHeld, n, &slot);
  *address = kErrorLogMirror + slot * kSlotBytes;
  return 0;
}

int32_t CErrorLog::Format() {
  int32_t result = 0;
  for (uint32_t sector = 0; sector < 2; ++sector) {
    if (EraseSector(sector) != 0) result = -1;
  }
  SetPosition(0);
  SetHeld(0);
  return result;
}

int32_t CErrorLog::EraseOldSectorIfFull() {
  if (m_ulHeld >= m_ulEraseAt) {
    EraseSector(m_ulWriteIndex < m_ulSectorSlots ? 1 : 0);
    SetHeld(m_ulHeld - m_ulSectorSlots);
  }
  return 0;
}

// Rebuilds the write position and the slots held from the mirrors.
int32_t CErrorLog::Scan() {
  SSectorUse a = ScanSector(0), b = ScanSector(1);
  if (a.eKind == SSectorUse::kInconsistent && b.eKind == SSectorUse::kInconsistent) return Format();
  // A sector cut off in an append or an erase is erased; the other keeps
  // its records.
  if (a.eKind == SSectorUse::kInconsistent) {
    EraseSector(0);
    a = {SSectorUse::kBlank, 0};
  }
  if (b.eKind == SSectorUse::kInconsistent) {
    EraseSector(1);
    b = {SSectorUse::kBlank, 0};
  }
  uint32_t index = 0, held = 0;
  if (b.eKind == SSectorUse::kBlank) {
    index = a.ulUsed;
    held = a.ulUsed;
  } else if (a.eKind == SSectorUse::kBlank) {
    index = b.eKind == SSectorUse::kFull ? 0 : kSectorSlots + b.ulUsed;
    held = b.ulUsed;
  } else if (a.eKind == SSectorUse::kPartial && b.eKind == SSectorUse::kFull) {
    index = a.ulUsed;
    held = kSectorSlots + a.ulUsed;
  } else if (a.eKind == SSectorUse::kFull && b.eKind == SSectorUse::kPartial) {
    // A still holds its records until the upkeep erases it.
    index = kSectorSlots + b.ulUsed;
    held = kSectorSlots + b.ulUsed;
  } else {
    return Format();  // both full or both in use: no order can be told
  }
  SetPosition(index % kSlots);
  SetHeld(held);
  return 0;
}

// Erases a sector and reloads its mirror from the flash.
int32_t CErrorLog::EraseSector(uint32_t sector) {
  const int32_t result = SpiFlashErase(kErrorLogFlash + sector * kSectorBytes);
  SpiFlashRead(board::BusToHost(kErrorLogMirror + sector * kSectorBytes, kSectorBytes),
               kErrorLogFlash + sector * kSectorBytes, kSectorBytes);
  return result;
}

void CErrorLog::SetPosition(uint32_t index) {
  m_ulWriteIndex = index;
  m_ulFlashPos = kErrorLogFlash + index * kSlotBytes;
  m_ulMirrorPos = kErrorLogMirror + index * kSlotBytes;
}

// The host reads the newest 1000 records of the slots held; the count
// value shows the same for the service screens.
void CErrorLog::SetHeld(uint32_t held) {
  m_ulHeld = held;
  uint32_t oldest = 0;
  m_ulCount = FindRecord(m_ulWriteIndex, held, kMaxCount - 1, &oldest);
  SettingByNumber(kSettingErrorLogCount)->Set(static_cast<int32_t>(m_ulCount));
}
