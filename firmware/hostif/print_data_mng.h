// The page queue of received print data.
#pragma once

#include <cstdint>

#include "firmware/hostif/print_size_table.h"
#include "protocol/usb_protocol.h"

// The page record of each page-buffer bank. Here: the fields the logs read.
struct SPrintPageRecord {
  uint16_t m_usCopies;   // copies ordered
  uint16_t m_usOptionA;  // raw option byte A of the job
  uint16_t m_usOptionB;  // raw option byte B of the job
  uint16_t m_usPrintId;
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
};

// The current page queue.
extern CPrintDataMng* g_pCurPrintDataMng;
