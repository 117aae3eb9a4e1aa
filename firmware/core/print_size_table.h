// The print-size tables: the size records of each paper-width mode, the
// media-size list sent to the host, and each page-buffer bank's working
// record.
#pragma once

#include <cstdint>

// A print-size record: 58 32-bit words of a print's geometry.
struct SPrintSizeRecord {
  uint32_t aulWords[58];
};

// Words of a size record.
constexpr uint32_t kSizeWordKind = 0;
constexpr uint32_t kSizeWordFrontDummy = 1;  // 1..4: yellow, magenta, cyan, overcoat
constexpr uint32_t kSizeWordRearDummy = 5;   // 5..8
constexpr uint32_t kSizeWordWidth = 9;
constexpr uint32_t kSizeWordLength = 10;
constexpr uint32_t kSizeWordWidth2 = 11;
constexpr uint32_t kSizeWordLength2 = 12;
constexpr uint32_t kSizeWordWidth3 = 13;
constexpr uint32_t kSizeWordCuts = 14;  // 36 cut positions
constexpr uint32_t kSizeCutPositions = 36;
constexpr uint32_t kSizeWordCutCount = 50;
constexpr uint32_t kSizeWordBanks = 51;
constexpr uint32_t kSizeWordMargin = 52;  // 52..54
constexpr uint32_t kSizeWordMaxWidth = 55;
constexpr uint32_t kSizeWordMaxBankLength = 56;
constexpr uint32_t kSizeWordMaxLength = 57;

// Paper-width modes that have records.
constexpr uint32_t kWidthMode6Inch = 4;
constexpr uint32_t kWidthMode5Inch = 6;

// The first size record of a paper-width mode; null for a mode without.
SPrintSizeRecord* BaseRecordOf(uint32_t mode);

// A second image of 1240 lines and the 12-line gap fit on the bank beside
// the print (word 56 at least word 10 + 1252).
bool PrintSizeHasRoomForNext(const SPrintSizeRecord& record);
// The print length (word 10), at least 1240.
uint32_t PrintSizeMinLength(const SPrintSizeRecord& record);

// The media-size list the host reads with the media information.
constexpr uint32_t kMediaSizeEntries = 10;
#pragma pack(push, 1)
struct SMediaSizeEntry {
  uint8_t ucHostKind;  // 6 the 6-inch paper, 3 the 5-inch
  uint8_t ucSpare;
  uint16_t usLargestWidth;
  uint16_t usLargestBankLength;  // the largest length on one bank
  uint16_t usLargestLength;
  uint8_t aucZero[3];
  uint8_t ucSpare2;
};
struct SMediaSizeList {
  uint8_t ucWidthClass;  // 4 the 6-inch paper, 3 the 5-inch, 0 none known
  uint8_t ucListFlag;    // cleared when the list is withdrawn
  uint8_t ucEntries;     // valid entries: 0 or 1
  uint8_t ucSpare;
  SMediaSizeEntry asEntries[kMediaSizeEntries];
};
#pragma pack(pop)
static_assert(sizeof(SMediaSizeEntry) == 12, "media-size entry layout");
static_assert(sizeof(SMediaSizeList) == 124, "media-size list layout");
// The list's record, which the host reads.
SMediaSizeList* GetSizeListRecord();

class CPrintSizeTable {
 public:
  CPrintSizeTable();

  // Start-up: the mode without any test.
  int32_t SetModeRaw(uint32_t mode);
  // The ribbon set-up's mode: 0, -3 for a mode outside 3..6 while host jobs
  // are allowed, -2 for an unknown restriction; the mode stays 0 on failure.
  int32_t SetWidthMode(uint16_t mode);
  // 1 allows host jobs with the mode's records, 0 withdraws the size list.
  int32_t SetRestriction(uint32_t restriction);
  int32_t SelectList();
  // Rebuilds the media-size list and tells the host.
  int32_t BuildSizeList();
  // The size record that holds the job's width and height: 0, or -1.
  int32_t FindSizeForJob(SPrintSizeRecord** record);
  // The loaded paper-width mode: 3, 4, 5 or 6, other values when unknown.
  int32_t GetWidthMode(uint32_t* mode);
  // A bank's working record of the current mode: 0, or -1.
  int32_t GetBankRecord(uint16_t bank, SPrintSizeRecord** record);
  // The longest print of the selected list with its margin (0 when none).
  uint32_t GetMaxLength() const;
  int32_t HoldCurrentList();
  // 0 when the current list is the latched one, else -1.
  int32_t IsCurrentListLatched();
  // Words 5-8 (rear dummy lines of the four planes) of every record.
  void WriteRearDummyLines(const uint32_t lines[4]);

 private:
  static constexpr uint32_t kEntries = 10;
  uint16_t m_usWidthMode;
  uint16_t m_usRestriction;
  SPrintSizeRecord* m_apEntries[kEntries];
};

extern CPrintSizeTable& g_cPrintSizeTable;

// The job's working print-size record; null while there is none.
extern SPrintSizeRecord* g_pWorkingSizeRecord;
