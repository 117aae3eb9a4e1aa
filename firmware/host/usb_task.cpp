#include "firmware/host/usb_task.h"

// The command state machine is not built yet: nothing to step, and no bulk
// transfer is ever started.
void UsbTaskStep() {}

uint32_t GetBulkTransferKind() { return 0; }
