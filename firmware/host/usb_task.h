// The USB task's side of the host interface.
#pragma once

// One step of the USB command state machine and one mailbox poll.
void UsbTaskStep();
