// What only the host interface uses of the page queue: the short history
// of print IDs, the check of a received page's header block, and the set-up
// job that chooses the queue.
#pragma once

#include <cstdint>

#include "firmware/print/print_data_mng.h"
#include "protocol/usb_protocol.h"

// A page's counts kept after its record was reused.
struct SPrintHistoryEntry {
  uint8_t ucPrintId;
  uint8_t ucSpare;
  uint16_t usCopiesLeft;
  uint16_t usCopiesDone;
  uint16_t usCopies;
};
void AddPrintHistory(const SPrintHistoryEntry& entry);
void UpdatePrintHistory(const SPrintHistoryEntry& entry);
// The newest entry of a print ID: 0, or -1.
int32_t FindPrintHistory(SPrintHistoryEntry* entry, uint32_t printId);

// Checks a received page's header block against its job: the name of the
// first field that does not hold, or null. `conf` is the configuration the
// printer planned the page with.
const char* CheckPageHeader(const SPageDataHeader& header, const SPrintJobParam& job, const SIppConf& conf,
                            bool combinedCopies);
