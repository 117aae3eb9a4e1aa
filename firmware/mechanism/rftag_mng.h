// The RF-tag manager of the ribbon: reads the ISO 15693 tag when a ribbon is
// loaded (UID, user blocks, lock status), accepts the ribbon by its type code
// and capacity, chooses the roll model, derives the prints left from the
// tag's three copies and the usage history, counts prints down and writes
// the count back after printing.
#pragma once

#include <cstdint>

// The tag's blocks 0 to 55 as the reader delivers them (32-bit little-endian
// words); blocks not read stay 0.
struct SRftagBlock {
  uint32_t aulBlocks[56];
};
static_assert(sizeof(SRftagBlock) == 224, "tag block copy");

constexpr uint32_t kRftagBlocks = 56;
constexpr uint32_t kRftagBlockType = 2;
constexpr uint32_t kRftagBlockRemaining = 3;  // and its copies in 4 and 5

// Ribbon type codes and their capacities in prints, ended by all ones.
struct SRibbonCapacity {
  uint32_t ulTypeCode;
  uint32_t ulPrints;
};
extern const SRibbonCapacity* const kRibbonCapacityTable;
// 1 for the blocks a load reads (0 to 20 and 23 to 27).
extern const uint8_t kRftagBlockReadMap[kRftagBlocks];

class CRollModel;

// The model 5310's 7000-print media, a table its backend registers at
// start-up: the tag's type code noted, whether it is such media with the
// mode on, its prints then (else 0), and its roll model with the mode on
// (else null).
struct SRibbon7000Media {
  void (*pfnNoteCode)(uint32_t code);
  bool (*pfnIsMedia)();
  uint32_t (*pfnPrintCount)();
  CRollModel* (*pfnRollModel)();
};
void RegisterRibbon7000Media(const SRibbon7000Media* media);
const SRibbon7000Media& Ribbon7000Media();

class CRftagMng {
 public:
  CRftagMng();

  // One tag access each, with the retry count: the driver's result.
  int32_t rfReadUid(uint8_t* uid);
  int32_t rfReadBlock(uint32_t block, uint8_t* data);
  int32_t rfWriteBlock(uint32_t block, const uint8_t* data);
  int32_t rfLockBlock(uint32_t block);
  int32_t rfGetBlockStatus(uint32_t first_block, uint8_t* status);

  // 0, or -1 with the stored data unchanged.
  int32_t readUID();
  int32_t readBlockData();
  int32_t readLockStatus();
  // 0; -1 UID, -2 blocks, -3 lock status (raising 0x8140-0x8142 when asked
  // and reporting is on).
  int32_t readTag(uint32_t report);
  // The ribbon load: read (once more in ISO mode 6), check, choose the roll
  // model, subtract the prints pending in the history. 0 or -1.
  int32_t readAndCheckTag();
  int32_t takeMinRemaining();
  int32_t checkTagContents();
  int32_t checkRibbonSizeCode();
  int32_t getCapacity(uint32_t* capacity);
  int32_t checkRibbonCapacity();
  int32_t selectRollModel();
  int32_t checkRibbonRemaining();

  // After each print.
  int32_t decrementRemaining();
  // After printing: the count back into the tag; with `record_on_failure` a
  // failed write-back is recorded as pending in the history. 0 or -1.
  int32_t updateTag(uint32_t record_on_failure);
  int32_t writeBackRemaining();
  // Level 4: block 5; 5: blocks 5 and 4; 6 or more: 5, 4 and 3.
  int32_t writeRemainingBlocks(uint32_t level);
  // Write, read back and compare: 0; -1 write, -2 read failed, -3 differs.
  int32_t writeVerifyBlock(uint32_t block, uint32_t value);

  uint32_t getRemaining() const { return m_ulRemaining; }
  int32_t getUID(uint8_t* uid) const;
  int32_t getBlockData(SRftagBlock* block) const;
  // 1 for 5x7, 2 for 6x8 media, 0 when not accepted or not listed.
  uint32_t getMediaClass() const;
  uint32_t isVerified() const { return m_ulAccepted; }
  const SRftagBlock& blocks() const { return *m_pBlockView; }

  int32_t clear();
  int32_t clearIfRead();
  // Status item 10 := the working count, with a notice.
  int32_t reportStatus();
  void setRetryCount(uint8_t retries) { m_ucRetries = retries; }
  void setDefaultRetryCount() { m_ucRetries = 1; }
  void enableErrorReport() { m_ulReportErrors = 1; }
  void disableErrorReport() { m_ulReportErrors = 0; }
  // The reader's register 15: oscillator stable (bit 6), auxiliary and main
  // channel signal strength (bits 5-3, 2-0).
  int32_t readModeBits(uint32_t* oscillator, uint32_t* auxiliary, uint32_t* main);

 private:
  uint8_t m_aucUid[8];
  const uint8_t* m_pucReadMap;
  SRftagBlock m_sBlocks;
  uint8_t m_aucLockStatus[kRftagBlocks];
  uint32_t m_ulRemaining;  // the working count
  SRftagBlock* m_pBlockView;
  uint32_t m_ulAccepted;
  uint32_t m_ulReportErrors;
  uint8_t m_ucRetries;
};

// The service screens' manager: no retries.
class CRftagMngService : public CRftagMng {
 public:
  CRftagMngService();
};

extern CRftagMng& g_cRftagMng;
extern CRftagMngService& g_cRftagMngService;
// The application's manager, set by the start-up.
extern CRftagMng* g_pRftagMng;
// Reads and checks the ribbon's tag again.
int32_t RetryRfTagRead();
// A code of the groups a ribbon load raises is set: 0x8100 (incorrect
// ribbon), 0x8120 (ribbon end), 0x8140 (no ribbon).
bool RibbonLoadErrorSet();

// What the reader last did, for the service screens: the result of the last
// tag access and the mode bits last read.
struct SRftagReaderState {
  int32_t lLastResult;
  uint32_t ulOscillator;
  uint32_t ulAuxiliary;
  uint32_t ulMain;
};
const SRftagReaderState& RftagReaderState();
