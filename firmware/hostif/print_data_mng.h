// The page queue of received print data.
#pragma once

#include <cstdint>

class CPrintDataMng {
 public:
  // 2 when the head page is complete and its hold time has passed, else 1.
  virtual int32_t GetHeadPageState();
  void RetireBankPages();
};

// The current page queue.
extern CPrintDataMng* g_pCurPrintDataMng;
