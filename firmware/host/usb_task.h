// The USB task's side of the host interface.
#pragma once

#include <cstdint>

// One step of the USB command state machine and one mailbox poll.
void UsbTaskStep();

// Kind of the bulk OUT transfer in progress: 0 none, 1 download, 2 print data.
uint32_t GetBulkTransferKind();
