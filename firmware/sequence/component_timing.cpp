/*
 * Collects the mechanisms' latest move times into a five-level RAM history and appends that
 * history to one flash sector as numbered records. The number of the last record is kept in
 * EEPROM, so start-up can find it and reload the history before new times are added. When the
 * sector is full it is erased and numbering starts again at 1.
 */
#include "firmware/sequence/component_timing.h"

#include <cstring>

#include "firmware/base/model.h"
#include "firmware/core/parameter_table.h"
#include "firmware/driver/spi_flash.h"
#include "firmware/mechanism/cutter.h"
#include "firmware/mechanism/hproll.h"
#include "firmware/sequence/finishing.h"
#include "firmware/sequence/ribbon_setup.h"
#include "platform/kernel/crt.h"

FW_RAM SComponentTiming g_asTimingHistory[kTimingLevels];

namespace {

constexpr uint32_t kRecordBytes = kTimingLevels * sizeof(SComponentTiming);  // 320
constexpr uint32_t kRecordsPerSector = kSpiFlashSectorSize / kRecordBytes;   // 204
constexpr uint16_t kNeverUsed = 0xFFFF;

// Number of the last record appended, counted from 1; 0 means none yet.
FW_RAM uint16_t g_usTimingRecord;

enum ETimingEntry : uint32_t {
  kEntryCutter = 20,
  kEntryRibbon = 22,
  kEntryLeftSlitter = 24,  // then the right blade at 26, the pinch at 28
};

SComponentTiming Measure() {
  SComponentTiming timing = {};
  const SHProllTransitionTimes hproll = g_cHProll.GetTransitionTimes();
  std::memcpy(timing.ausTimes, hproll.ausMs, sizeof hproll.ausMs);
  const SCutTimes cut = g_cCutter.GetCutTimes();
  timing.ausTimes[kEntryCutter] = cut.usLeftToRight;
  timing.ausTimes[kEntryCutter + 1] = cut.usRightToLeft;
  timing.ausTimes[kEntryRibbon] = g_ausRibbonSpeedFigures[0];
  timing.ausTimes[kEntryRibbon + 1] = g_ausRibbonSpeedFigures[1];
  FinishingParts().pfnGetMoveTimes(&timing.ausTimes[kEntryLeftSlitter]);
  return timing;
}

void ClearMeasurements() {
  g_cHProll.ClearTransitionTimes();
  g_cCutter.ClearCutTimes();
  g_ausRibbonSpeedFigures[0] = g_ausRibbonSpeedFigures[1] = 0;
  FinishingParts().pfnClearMoveTimes();
}

bool RecordFits(uint32_t record) { return record >= 1 && record <= kRecordsPerSector; }
// Record 1 starts at 0x3E0000 and record 2 at 0x3E0140, 320 bytes on.
uint32_t RecordAddress(uint32_t record) { return kTimingLogFlash + (record - 1) * kRecordBytes; }

void StoreRecordNumber(uint16_t record) { EepParamAt(kEepSlotTimingLogRecord)->Write(&record); }

// Level 4 first, level 0 (programmed last) at the end of the record.
uint32_t LevelAddress(uint32_t record, uint32_t level) {
  return RecordAddress(record) + (kTimingLevels - 1 - level) * sizeof(SComponentTiming);
}

bool LevelZeroErased(uint32_t record) {
  SComponentTiming newest;
  SpiFlashRead(&newest, LevelAddress(record, 0), sizeof newest);
  for (uint16_t time : newest.ausTimes) {
    if (time != 0xFFFF) return false;
  }
  return true;
}

}  // namespace

int32_t WriteComponentTimingLog() {
  const SComponentTiming timing = Measure();
  bool any = false;
  for (uint32_t entry = 0; entry < kTimingEntries; ++entry) {
    const uint16_t time = timing.ausTimes[entry];
    // A zero means nothing was measured, so that entry keeps its older times.
    if (time == 0) continue;
    any = true;
    // Shifts from the oldest level down so no value is overwritten before it is copied: 30, 20, 10
    // with a new 40 becomes 40, 30, 20, 10.
    for (uint32_t level = kTimingLevels - 1; level > 0; --level) {
      g_asTimingHistory[level].ausTimes[entry] = g_asTimingHistory[level - 1].ausTimes[entry];
    }
    g_asTimingHistory[0].ausTimes[entry] = time;
  }
  if (!any) return 0;

  // After record 204 the next number, 205, does not fit, so the sector is erased and record 1 is
  // used.
  uint32_t record = g_usTimingRecord + 1u;
  if (!RecordFits(record)) {
    SpiFlashErase(kTimingLogFlash);
    record = 1;
  }
  g_usTimingRecord = static_cast<uint16_t>(record);
  // The number is stored before the blocks, so a write cut short leaves it pointing at a record
  // whose level 0 is still erased, which the start-up read detects.
  StoreRecordNumber(g_usTimingRecord);
  for (uint32_t level = kTimingLevels; level-- > 0;) {
    SpiFlashWrite(LevelAddress(record, level), &g_asTimingHistory[level], sizeof(SComponentTiming));
  }
  // Without this the next call would enter the same measurements into the history again.
  ClearMeasurements();
  return 0;
}

int32_t ReadComponentTimingLog() {
  uint16_t record = 0;
  EepParamAt(kEepSlotTimingLogRecord)->Read(&record);
  g_usTimingRecord = record;
  if (record == kNeverUsed) {
    SpiFlashErase(kTimingLogFlash);
    g_usTimingRecord = 0;
    StoreRecordNumber(0);
  } else if (RecordFits(record)) {
    // A record whose newest block (written last) reads erased was cut off:
    // the one before it is whole.
    if (LevelZeroErased(record)) --record;
    // Only the local number was stepped back: if record 5 was cut off, the history comes from 4
    // and the next append still goes to 6. Stepping back from record 1 gives 0, and nothing is
    // loaded.
    for (uint32_t level = 0; record != 0 && level < kTimingLevels; ++level) {
      SpiFlashRead(&g_asTimingHistory[level], LevelAddress(record, level), sizeof(SComponentTiming));
    }
  } else if (record != 0) {
    // The RAM number stays out of range: the next append starts again at
    // record 1.
    StoreRecordNumber(0);
    SpiFlashErase(kTimingLogFlash);
  }
  return 0;
}
