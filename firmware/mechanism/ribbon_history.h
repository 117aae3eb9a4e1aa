// The ribbon usage history: a log in two 64 KB sectors of the serial flash
// (A at 0x3A0000, B at 0x3B0000, each mirrored in SDRAM) of the prints made
// on a ribbon since its tag was last written, keyed by the tag's UID. A
// ribbon load subtracts the newest record's pending count from the tag's
// count. Every state change is stored in EEPROM before the flash work, so a
// start-up after a power cut during a write erases the whole history.
#pragma once

#include <cstdint>

class CRftagMng;

#pragma pack(push, 1)
struct SRibbonHistoryRecord {
  uint8_t aucUid[8];      // as the inventory delivers it; all 0x00 or 0xFF is none
  uint16_t usPending;     // prints since the tag was last written
  uint16_t usTagCount;    // the tag's count at load
  uint16_t usRemaining;   // the working count after the print
  uint8_t aucUnused[18];  // 0xFF
};
#pragma pack(pop)
static_assert(sizeof(SRibbonHistoryRecord) == 32, "history record");

constexpr uint32_t kHistorySectorA = 0x3A0000;
constexpr uint32_t kHistorySectorB = 0x3B0000;
constexpr uint32_t kHistoryMirrorA = 0xC7FC0000;
constexpr uint32_t kHistoryMirrorB = 0xC7FD0000;
constexpr uint32_t kHistoryRecords = 4096;

// States, as stored in "RemLisModSta:".
enum EHistoryState : uint32_t {
  kHistoryInitializing = 0,
  kHistoryReady = 1,
  kHistorySearching = 2,
  kHistoryAdding = 3,
  kHistoryCleaning = 4,
  kHistoryDeleting = 5,
};

class CRibbonHistory {
 public:
  CRibbonHistory();

  // At start-up: the sectors into their mirrors, erased when the last run
  // was cut off in a write, when their layout is not one the log makes or
  // when no record is free. -1 when the flash fails (the state is left).
  int32_t Initialize();
  // The newest record's pending count for the manager's tag, 0 for none.
  uint16_t GetPendingCount(const CRftagMng* mng);
  // 0 when a record of the manager's tag was found; prepares the working
  // record for the next AddRecord.
  int32_t FindLatest(const CRftagMng* mng);
  // After a write-back (written 1) or a failed one (0). -1 when the flash
  // fails (the state is left for the next start-up).
  int32_t AddRecord(uint32_t written, uint32_t remaining);
  int32_t SetState(uint32_t state);
  uint32_t GetState() const { return m_ulState; }
  uint32_t GetWriteIndex() const { return m_ulWriteIndex; }
  const SRibbonHistoryRecord& WorkingRecord() const { return m_sWorking; }

  // By record index 0..4095; -1 outside.
  int32_t GetMirrorAddress(uint32_t index, uint32_t* address) const;
  int32_t GetFlashAddress(uint32_t index, uint32_t* address) const;
  int32_t ReadRecord(uint32_t index, SRibbonHistoryRecord* record) const;
  int32_t PutRecord(uint32_t index, const SRibbonHistoryRecord& record);
  int32_t ProgramRecord(uint32_t index);
  bool IsErasedRecord(uint32_t index) const;

 private:
  // 0 all records erased, 2 none, 1 mixed; A + 16 x B.
  uint32_t ClassifyLayout() const;
  uint32_t ClassifySector(uint32_t first) const;
  int32_t FindWritePosition();
  int32_t EraseAll();
  int32_t EraseSector(uint32_t sector);
  int32_t SwitchSector();
  void SetWriteIndex(uint32_t index);

  uint32_t m_ulState;
  uint32_t m_ulPreviousState;
  uint32_t m_ulSector;  // 0 A, 1 B
  SRibbonHistoryRecord m_sWorking;
  uint32_t m_ulWriteIndex;
  uint32_t m_ulFirstA;
  uint32_t m_ulLastA;
  uint32_t m_ulFirstB;
  uint32_t m_ulLastB;
  uint32_t m_ulPerSector;
};

extern CRibbonHistory& g_cRibbonHistory;
