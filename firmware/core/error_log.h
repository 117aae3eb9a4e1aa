// The error log: one 64-byte record per raised error in a ring of two 64 KB
// flash sectors, mirrored in SDRAM, from which every read is served. Its
// state is rebuilt from the flash alone at every start.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kErrorLogFlash = 0x2A0000;
constexpr uint32_t kErrorLogMirror = 0xC7F80000;
constexpr uint16_t kErrorRecordMarker = 64;

#pragma pack(push, 1)
struct SErrorRecord {
  uint16_t usMarker;          // 64 once the record is complete; programmed last
  uint8_t ucArgument;         // bit 7 the raise's flag, bits 0-6 its argument
  uint8_t aucStatus[3];       // GG, MM, mm of the host status code
  uint32_t ulTime;            // seconds / 2, minutes, hours, day, month, year from bit 0 up
  uint8_t aucBootVersion[2];  // major, minor
  uint8_t aucMainVersion[2];
  uint8_t aucFpgaVersion[2];   // high byte, low byte
  uint8_t aucTableVersion[2];  // table header bytes 26 and 28
  uint32_t ulTotal;            // the "Total" counter
  uint8_t ucEnvTherm;          // 8-bit readings
  uint8_t ucHeadTherm;
  uint8_t ucPrinterStatus;
  uint16_t usJobPrints;
  uint8_t ucPrintCondB;
  uint16_t usStepperOnSeconds;
  uint8_t ucEnvThermSetting;
  uint16_t usRibbonRemaining;
  uint8_t ucWidthClass;     // first byte of the media-size list
  uint8_t aucRollSizes[2];  // take-up, supply; 0 without a width class
  uint8_t aucTagUid[6];
  uint8_t ucReaderMode;
  uint8_t ucPrintSize;        // first byte of the working print-size record, 0xFF for none
  uint8_t aucPageOptions[2];  // the head page's option bytes A and B
  uint8_t aucFill[18];
};
#pragma pack(pop)
static_assert(sizeof(SErrorRecord) == 64, "error record layout");
static_assert(offsetof(SErrorRecord, ulTime) == 6, "error record layout");
static_assert(offsetof(SErrorRecord, ulTotal) == 18, "error record layout");
static_assert(offsetof(SErrorRecord, usJobPrints) == 25, "error record layout");
static_assert(offsetof(SErrorRecord, usRibbonRemaining) == 31, "error record layout");
static_assert(offsetof(SErrorRecord, ucReaderMode) == 42, "error record layout");
static_assert(offsetof(SErrorRecord, aucFill) == 46, "error record layout");

class CErrorLog {
 public:
  CErrorLog();  // logs the record size and runs Init

  // 0, or the flash read's failure: the log then stays off.
  int32_t Init();
  // Builds and appends a record while logging is enabled; the append's
  // result (0 before Init).
  int32_t Write(uint32_t status, uint32_t arg, uint32_t flag);
  int32_t GetCount(uint32_t* count) const;
  // The mirror address of the n-th newest record (0 the newest): 0, or -1
  // when n is 1000 or more or not below the count.
  int32_t GetRecord(uint32_t n, uint32_t* address) const;
  // Erases both sectors and starts again at slot 0: 0, or -1 when an erase
  // failed.
  int32_t Format();
  // Once per main-loop pass: with 2024 slots held, erases the sector ahead.
  int32_t EraseOldSectorIfFull();

 private:
  void FillRecord(SErrorRecord* record);
  int32_t Append(const SErrorRecord& record);
  int32_t Scan();
  int32_t EraseSector(uint32_t sector);
  void SetPosition(uint32_t index);
  void SetHeld(uint32_t held);

  uint32_t m_ulFlashPos;  // next slot to write
  uint32_t m_ulMirrorPos;
  uint32_t m_ulWriteIndex;  // 0-2047
  uint32_t m_ulCount;       // records the host may read, at most 1000
  uint32_t m_ulHeld;        // slots in use in the ring
  uint32_t m_ulSlots;
  uint32_t m_ulSectorSlots;
  uint32_t m_ulEraseAt;
  uint16_t m_usEnabled;
};

extern CErrorLog& g_cErrorLog;
