// The print log: one 512-byte record per print since the log was last
// cleared (start-up and every ribbon initial), in 1 MB of SDRAM. The print
// sequences fill a staging record while they print and commit it.
#pragma once

#include <cstddef>
#include <cstdint>

struct SPrintPageRecord;

constexpr uint32_t kPrintLogArea = 0xC7C00000;
constexpr uint32_t kPrintLogAreaEnd = 0xC7D00000;
constexpr uint32_t kPrintLogPlanes = 4;
constexpr uint32_t kPrintLogColorFields = 21;

#pragma pack(push, 1)
// From the page record and its print-size record.
struct SLogPrintCmd {
  uint8_t ucPrintId;
  uint16_t usCopies;
  uint8_t ucOptionA;
  uint8_t ucOptionB;
  uint16_t usSizeWord9;      // low half of the size record's word 9
  uint8_t aucSizeWord10[2];  // low bytes of its word 10
  uint16_t usConfHeadDots;   // image-processing configuration bytes 4-5
  uint8_t aucConf6[4];       // configuration bytes 6-9
  uint8_t aucConf32[16];     // configuration bytes 32-47
  uint8_t aucZero[17];
};
struct SLogStatus {
  uint32_t ulTotal;            // status item 5
  uint8_t ucQueue0;            // status item 12
  uint8_t ucBank0;             // status item 16
  uint8_t ucQueue1;            // status item 17
  uint8_t ucBank1;             // status item 21
  uint16_t usRibbonRemaining;  // status item 10
  uint8_t ucRollSize1;
  uint8_t ucRollSize0;
  uint16_t usJobPrints;
  uint8_t aucZero[18];
};
struct SLogPaper {
  uint8_t aucBytes[8];
};
// The clock's six bytes as read: seconds, minutes, hours, day, month, year.
struct SLogTime {
  uint8_t aucBytes[6];
};
// Fields 0 to 20 of one colour plane, set with CLogMng::SetColorField.
struct SLogPrint1Color {
  uint8_t aucBytes[48];
};
struct SLogPrintControl {
  uint8_t aucBytes[48];
};
struct SPrintLogRecord {
  SLogPrintCmd sPrintCmd;
  SLogStatus sStatus;
  SLogPrint1Color asColor[kPrintLogPlanes];
  SLogPaper sPaper;
  SLogTime sStart;
  SLogTime sEnd;
  SLogPrintControl sControl;
  uint8_t aucZero[172];
};
#pragma pack(pop)
static_assert(sizeof(SLogPrintCmd) == 48, "print log record layout");
static_assert(sizeof(SLogStatus) == 32, "print log record layout");
static_assert(sizeof(SPrintLogRecord) == 512, "print log record layout");
static_assert(offsetof(SPrintLogRecord, sPaper) == 272, "print log record layout");
static_assert(offsetof(SPrintLogRecord, sControl) == 292, "print log record layout");

class CLogMng {
 public:
  CLogMng();  // clears the log and logs the record parts' sizes

  void Clear();
  void NextRecord();
  void Commit();
  // 0 and the address of record n, or -1 from n = 2047 (the slot never
  // written).
  int32_t GetRecordAddress(uint32_t n, uint32_t* address) const;
  // Which 0 the start time, 1 the end time; the clock read's result.
  int32_t SetTime(uint32_t which);
  // Written by the print, which knows the page and the job.
  void SetPrintCommand(const SPrintPageRecord& page);
  void SetStatus();
  // -1 and plane 0's part for a plane outside 0 to 3.
  int32_t GetColorPart(uint32_t plane, SLogPrint1Color** part);
  // -1 for a bad plane, -2 for a bad field (nothing stored).
  int32_t SetColorField(uint32_t plane, uint32_t field, uint32_t value);

  // The print sequences write the paper and control parts directly.
  SPrintLogRecord m_sStage;

 private:
  bool SlotLeft() const { return m_ulSlotAddr + sizeof(SPrintLogRecord) < kPrintLogAreaEnd; }

  uint32_t m_ulIndex;
  uint32_t m_ulSlotAddr;
};

extern CLogMng& g_cLogMng;

// Fields of the staging record's control and status parts, which the print
// sequences write (a u16 saturates).
void LogControlU16(uint32_t offset, uint32_t value);
void LogControlU8(uint32_t offset, uint32_t value);
void LogStatusU16(uint32_t offset, uint32_t value);
void LogStatusU8(uint32_t offset, uint32_t value);
