#include "firmware/host/usb_task.h"

// The command state machine is not built yet: nothing to step.
void UsbTaskStep() {}
