/*
 * Keeps a log of pending counts per ribbon UID in two flash sectors, with a mirror of both in
 * memory. Initialize loads the mirror and either finds the next free record or erases everything;
 * it has to run before the other operations. Lookups and layout checks read only the mirror, while
 * additions and erases change flash and mirror together and read the flash back. FindLatest fills
 * the working record that AddRecord then updates and appends, so it must run first for the ribbon
 * concerned. When one sector fills up, the other is erased and writing continues there.
 */
#include "firmware/mechanism/ribbon_history.h"

#include <algorithm>
#include <cstring>

#include "firmware/core/parameter_table.h"
#include "firmware/core/setting_value.h"
#include "firmware/driver/spi_flash.h"
#include "firmware/mechanism/rftag_mng.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CRibbonHistory, g_cRibbonHistory);

namespace {

constexpr int32_t kNeverUsed = 255;

constexpr uint32_t kRecordBytes = sizeof(SRibbonHistoryRecord);
constexpr uint32_t kHistoryEnd = 0x3C0000;

// Sector classes and the layouts (A + 16 x B) the log never makes.
constexpr uint32_t kAllErased = 0;
constexpr uint32_t kMixed = 1;
constexpr uint32_t kFull = 2;
constexpr uint32_t kLayoutEmpty = 0x00;
// Writing fills A before B, and a sector that fills has the other erased at once. So both full
// (0x22), both part filled (0x11) or B part filled beside an empty A (0x10) cannot come from
// normal writing.
constexpr uint32_t kLayoutsInvalid[] = {0x22, 0x11, 0x10};
constexpr uint32_t kLayoutAEmptyBFull = 0x20;
constexpr uint32_t kLayoutAMixedBFull = 0x21;

uint8_t* Mirror(uint32_t sector) {
  return static_cast<uint8_t*>(board::BusToHost(sector == 0 ? kHistoryMirrorA : kHistoryMirrorB, kSpiFlashSectorSize));
}

// A program or erase took: the flash reads back what the mirror holds.
bool FlashMatchesMirror(uint32_t flash, const uint8_t* mirror, uint32_t length) {
  // The flash is compared in page-sized pieces to keep the stack buffer small; the last piece may
  // be shorter.
  uint8_t piece[kSpiFlashPageSize];
  for (uint32_t done = 0; done < length; done += sizeof piece) {
    const uint32_t count = std::min<uint32_t>(sizeof piece, length - done);
    if (SpiFlashRead(piece, flash + done, count) != 0 || std::memcmp(piece, mirror + done, count) != 0) return false;
  }
  return true;
}

// Rejects eight bytes of 0x00 or eight of 0xFF; a mixture of the two passes.
bool ValidUid(const uint8_t* uid) {
  bool zeros = true;
  bool ones = true;
  for (uint32_t i = 0; i < 8; ++i) {
    zeros = zeros && uid[i] == 0x00;
    ones = ones && uid[i] == 0xFF;
  }
  return !zeros && !ones;
}

}  // namespace

// Records have one continuous index over both sectors: A ends just below m_ulFirstB, and m_ulLastB
// is the highest index that converts to an address.
CRibbonHistory::CRibbonHistory()
    : m_ulState(kHistoryInitializing),
      m_ulPreviousState(kHistoryInitializing),
      m_ulSector(0),
      m_ulWriteIndex(0),
      m_ulFirstA(0),
      m_ulFirstB((kHistoryEnd - kHistorySectorA) / kRecordBytes / 2),
      m_ulPerSector(kSpiFlashSectorSize / kRecordBytes) {
  m_ulLastA = m_ulFirstB - 1;
  m_ulLastB = m_ulFirstB + m_ulPerSector - 1;
  std::memset(&m_sWorking, 0xFF, sizeof m_sWorking);
}

int32_t CRibbonHistory::SetState(uint32_t state) {
  m_ulPreviousState = m_ulState;
  m_ulState = state;
  // Initialize reads this setting back, so it must be set before flash is touched. An operation
  // that stops halfway leaves its busy state here.
  SettingByNumber(kSettingRibbonHistoryStoredState)->Set(static_cast<int32_t>(state));
  return SettingByNumber(kSettingRibbonHistoryState)->Set(static_cast<int32_t>(state));
}

void CRibbonHistory::SetWriteIndex(uint32_t index) {
  m_ulWriteIndex = index;
  SettingByNumber(kSettingRibbonHistoryNextIndex)->Set(static_cast<int32_t>(index));
}

// ---- records ----

int32_t CRibbonHistory::GetMirrorAddress(uint32_t index, uint32_t* address) const {
  if (index > m_ulLastB) return -1;
  *address = index < m_ulFirstB ? kHistoryMirrorA + index * kRecordBytes
                                : kHistoryMirrorB + (index - m_ulFirstB) * kRecordBytes;
  return 0;
}

int32_t CRibbonHistory::GetFlashAddress(uint32_t index, uint32_t* address) const {
  if (index > m_ulLastB) return -1;
  *address = index < m_ulFirstB ? kHistorySectorA + index * kRecordBytes
                                : kHistorySectorB + (index - m_ulFirstB) * kRecordBytes;
  return 0;
}

int32_t CRibbonHistory::ReadRecord(uint32_t index, SRibbonHistoryRecord* record) const {
  uint32_t address = 0;
  if (GetMirrorAddress(index, &address) != 0) return -1;
  std::memcpy(record, board::BusToHost(address, kRecordBytes), kRecordBytes);
  return 0;
}

int32_t CRibbonHistory::PutRecord(uint32_t index, const SRibbonHistoryRecord& record) {
  uint32_t address = 0;
  if (GetMirrorAddress(index, &address) != 0) return -1;
  std::memcpy(board::BusToHost(address, kRecordBytes), &record, kRecordBytes);
  return 0;
}

// Programs from the mirror, so PutRecord must have placed the record there first.
int32_t CRibbonHistory::ProgramRecord(uint32_t index) {
  uint32_t mirror = 0;
  uint32_t flash = 0;
  if (GetMirrorAddress(index, &mirror) != 0 || GetFlashAddress(index, &flash) != 0) return -1;
  const uint8_t* bytes = static_cast<const uint8_t*>(board::BusToHost(mirror, kRecordBytes));
  const int32_t result = SpiFlashWrite(flash, bytes, kRecordBytes);
  if (result != 0) return result;
  return FlashMatchesMirror(flash, bytes, kRecordBytes) ? 0 : -1;
}

bool CRibbonHistory::IsErasedRecord(uint32_t index) const {
  uint32_t address = 0;
  if (GetMirrorAddress(index, &address) != 0) return false;
  const uint8_t* bytes = static_cast<const uint8_t*>(board::BusToHost(address, kRecordBytes));
  for (uint32_t i = 0; i < kRecordBytes; ++i) {
    if (bytes[i] != 0xFF) return false;
  }
  return true;
}

// ---- layout ----

uint32_t CRibbonHistory::ClassifySector(uint32_t first) const {
  uint32_t erased = 0;
  for (uint32_t index = first; index < first + m_ulPerSector; ++index) erased += IsErasedRecord(index) ? 1 : 0;
  if (erased == m_ulPerSector) return kAllErased;
  return erased == 0 ? kFull : kMixed;
}

// A full (2) with B part filled (1) gives 2 + 16 x 1 = 0x12, a valid layout.
uint32_t CRibbonHistory::ClassifyLayout() const { return ClassifySector(m_ulFirstA) + 16 * ClassifySector(m_ulFirstB); }

// The first erased record is the write position, because records are appended upwards within a
// sector. With A full and B part filled it lies in B; with B full it lies in A. Fails when no
// record is erased.
int32_t CRibbonHistory::FindWritePosition() {
  for (uint32_t index = 0; index <= m_ulLastB; ++index) {
    if (!IsErasedRecord(index)) continue;
    SetWriteIndex(index);
    m_ulSector = index > m_ulLastA ? 1 : 0;
    return 0;
  }
  return -1;
}

int32_t CRibbonHistory::EraseSector(uint32_t sector) {
  const uint32_t flash = sector == 0 ? kHistorySectorA : kHistorySectorB;
  const int32_t result = SpiFlashErase(flash);
  if (result != 0) return result;
  // The mirror is cleared only after the erase succeeded, then serves as the all-0xFF pattern for
  // the read-back.
  std::memset(Mirror(sector), 0xFF, kSpiFlashSectorSize);
  return FlashMatchesMirror(flash, Mirror(sector), kSpiFlashSectorSize) ? 0 : -1;
}

int32_t CRibbonHistory::EraseAll() {
  SetState(kHistoryDeleting);
  if (EraseSector(0) != 0 || EraseSector(1) != 0) return -1;
  SetWriteIndex(m_ulFirstA);
  m_ulSector = 0;
  return 0;
}

// Erases the older sector and keeps the one just filled, so the most recent full sector of records
// stays searchable.
int32_t CRibbonHistory::SwitchSector() {
  SetState(kHistoryCleaning);
  const uint32_t other = 1 - m_ulSector;
  if (EraseSector(other) != 0) return -1;
  m_ulSector = other;
  SetWriteIndex(other == 0 ? m_ulFirstA : m_ulFirstB);
  return 0;
}

// ---- operations ----

int32_t CRibbonHistory::Initialize() {
  int32_t stored = 0;
  // Must be read before SetState below overwrites it.
  SettingByNumber(kSettingRibbonHistoryStoredState)->Get(&stored);
  // A write, clean or erase that never finished, or a store never used.
  bool erase =
      stored == kHistoryAdding || stored == kHistoryCleaning || stored == kHistoryDeleting || stored == kNeverUsed;
  SetState(kHistoryInitializing);
  if (SpiFlashRead(Mirror(0), kHistorySectorA, kSpiFlashSectorSize) != 0 ||
      SpiFlashRead(Mirror(1), kHistorySectorB, kSpiFlashSectorSize) != 0) {
    erase = true;
  }
  if (!erase) {
    const uint32_t layout = ClassifyLayout();
    for (uint32_t invalid : kLayoutsInvalid) erase = erase || layout == invalid;
    if (!erase) erase = FindWritePosition() != 0;
  }
  // If this fails the stored state stays at deleting, so the next Initialize erases again.
  if (erase && EraseAll() != 0) return -1;
  SetState(kHistoryReady);
  return 0;
}

// Looks for the newest record of the tag's UID. The working record is prepared even when nothing
// is found: pending 0 and result -1.
int32_t CRibbonHistory::FindLatest(const CRftagMng* mng) {
  SetState(kHistorySearching);
  std::memset(&m_sWorking, 0xFF, sizeof m_sWorking);
  mng->getUID(m_sWorking.aucUid);
  m_sWorking.usPending = 0;
  m_sWorking.usTagCount = static_cast<uint16_t>(mng->blocks().aulBlocks[kRftagBlockRemaining]);
  int32_t result = -1;
  const uint32_t layout = ClassifyLayout();
  // Without a tag's UID the search would match the erased records.
  if (ValidUid(m_sWorking.aucUid) && layout != kLayoutEmpty) {
    // With B full, its records are older than those in A, so the backward walk ends at the start
    // of B. Otherwise A holds the oldest records and the walk ends at index 0.
    const uint32_t stop = layout == kLayoutAEmptyBFull || layout == kLayoutAMixedBFull ? m_ulFirstB : m_ulFirstA;
    // Starts at the newest record and wraps below index 0 to the end of B. In layout 0x21 with
    // write index 3 it visits 2, 1, 0, then m_ulLastB down to m_ulFirstB.
    uint32_t index = m_ulWriteIndex == 0 ? m_ulLastB : m_ulWriteIndex - 1;
    for (;;) {
      SRibbonHistoryRecord record;
      ReadRecord(index, &record);
      if (std::memcmp(record.aucUid, m_sWorking.aucUid, sizeof record.aucUid) == 0) {
        // Only the pending count is taken over; the tag count stays the one just read from the
        // tag.
        m_sWorking.usPending = record.usPending;
        result = 0;
        break;
      }
      if (index == stop) break;
      index = index == 0 ? m_ulLastB : index - 1;
    }
  }
  SetState(kHistoryReady);
  return result;
}

uint16_t CRibbonHistory::GetPendingCount(const CRftagMng* mng) {
  FindLatest(mng);
  return m_sWorking.usPending;
}

// A zero `written` raises the pending count and logs it; a nonzero one clears it. Two calls with 0
// log 1 and 2, the next with 5 logs 0, and a further one logs nothing. An invalid UID is not
// logged but still returns 0.
int32_t CRibbonHistory::AddRecord(uint32_t written, uint32_t remaining) {
  SetState(kHistoryAdding);
  bool record = ValidUid(m_sWorking.aucUid);
  if (record && written == 0) {
    ++m_sWorking.usPending;
  } else if (record) {
    record = m_sWorking.usPending != 0;  // a clean ribbon needs no record
    m_sWorking.usPending = 0;
  }
  if (record) {
    m_sWorking.usRemaining = static_cast<uint16_t>(remaining);
    PutRecord(m_ulWriteIndex, m_sWorking);
    // On failure the state stays at adding, which makes Initialize erase the log if it still finds
    // it there.
    if (ProgramRecord(m_ulWriteIndex) != 0) return -1;
    ++m_ulWriteIndex;
    const uint32_t last = m_ulSector == 0 ? m_ulLastA : m_ulLastB;
    // Switching as soon as the sector is full keeps the write index on an erased record for the
    // next call.
    if (m_ulWriteIndex > last && SwitchSector() != 0) return -1;
  }
  SetState(kHistoryReady);
  return 0;
}
