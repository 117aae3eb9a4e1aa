// The page queue of received print data.
#pragma once

#include <cstdint>

#include "firmware/hostif/print_size_table.h"
#include "protocol/usb_protocol.h"

// The page record of each page-buffer bank. Here: the fields the logs and
// the ribbon drive read.
struct SPrintPageRecord {
  uint8_t* m_pucBuffer;  // the bank's buffer: the page's SPageDataHeader, then the image
  uint16_t m_usCopies;   // copies ordered
  uint16_t m_usOptionA;  // raw option byte A of the job
  uint16_t m_usOptionB;  // raw option byte B of the job
  uint16_t m_usPrintId;
  uint16_t m_usCopiesLeft;
  uint16_t m_usCopiesDone;
  uint16_t m_usDropped;  // 1 once dropped or cancelled
  uint16_t m_usInUse;    // 1 while the print sequence holds the page
  SPrintSizeRecord* m_pSize;  // the bank's working size record
  SIppConf m_sIppConf;        // the image-processing configuration at the page's arrival
};
extern SPrintPageRecord g_sPrintPageRecords[2];

class CPrintDataMng {
 public:
  // 2 when the head page is complete and its hold time has passed, else 1.
  virtual int32_t GetHeadPageState();
  // The bank of the head page; with mark 1 the page is taken into use.
  uint32_t GetHeadPage(uint32_t mark);
  void RetireBankPages();
  // Takes over the page received into a bank: 0 or the failure.
  int32_t AddPage(uint32_t bank, uint32_t copies);
  // Whether a new job may share a sheet with a waiting page: 0 none, 1, 16
  // or 17 a partner may come, 32 not now.
  uint32_t CheckComboChance(uint32_t height, uint32_t optionA, uint32_t copies);
  // Drops the active page of a print ID (0: every bank's page): 0, or -1.
  int32_t CancelByPrintId(uint32_t printId);
  // The page of a print ID on the active or the free list: 0, or -1.
  int32_t FindActivePage(uint32_t printId, SPrintPageRecord** page);
  int32_t FindFreePage(uint32_t printId, SPrintPageRecord** page);
};

// A page's counts kept after its record was reused.
struct SPrintHistoryEntry {
  uint16_t usPrintId;
  uint16_t usCopiesLeft;
  uint16_t usCopiesDone;
  uint16_t usCopies;
};
// The newest entry of a print ID: 0, or -1.
int32_t FindPrintHistory(SPrintHistoryEntry* entry, uint32_t printId);

// Job of the image-processing block request: plans the page and leaves its
// result and the block length in the set-up record.
int32_t SetupPrintEngine();

// The page queue, and the one in use (set at start-up).
extern CPrintDataMng& g_cPrintDataMng;
extern CPrintDataMng* g_pCurPrintDataMng;
