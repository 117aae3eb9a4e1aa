// Port: what the ribbon drive and the finishing ask of the page queue,
// which the print path keeps (firmware/print/print_data_mng.cpp).
#pragma once

#include <cstdint>

struct SPrintPageRecord;

// The current queue's head page, with mark 1 taken into use; null when
// there is none.
const SPrintPageRecord* QueueHeadPage(uint32_t mark);
// The combined-page queue is the current one.
bool IsComboQueueCurrent();
