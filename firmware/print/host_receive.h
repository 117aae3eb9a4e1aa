// Port: where the host's bulk receive writes the page it sends, which the
// host interface's mailbox keeps (firmware/hostif/mailbox.cpp).
#pragma once

#include <cstdint>

// The offset in the page area at which the current bulk receive writes.
uint32_t GetBulkReceiveOffset();
