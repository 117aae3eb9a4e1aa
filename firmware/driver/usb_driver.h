// The USB device controller driver.
#pragma once

// The USB0 controller's interrupt handler.
void UsbIsr();
