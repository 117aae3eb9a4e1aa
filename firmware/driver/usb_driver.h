// The USB device controller driver (USB0, peripheral mode).
#pragma once

#include <cstdint>

#include "firmware/driver/board_driver.h"

int32_t usb_driver_open(uint32_t* handle);
int32_t usb_driver_close(uint32_t handle);
int32_t usb_driver_poll(uint32_t handle, uint32_t* ready);
int32_t usb_driver_read(uint32_t handle, uint8_t* buffer, uint16_t* length);
int32_t usb_driver_write(uint32_t handle, const uint8_t* data, uint32_t length);
// Control codes: 0 connect, 1 disconnect, 2 bulk-receive busy flag (255 once
// after a receive was abandoned), 3 start a bulk receive into SDRAM, 4 replace
// a descriptor, 5 whether bulk IN packets wait for the host to read them, 6
// drop them.
int32_t usb_driver_ioctl(uint32_t handle, uint32_t code, BspWord* args);

// The USB0 controller's interrupt handler, and the control-endpoint handler
// it runs on every endpoint 0 interrupt.
void UsbIsr();
void UsbEp0Handler();

// Replaces descriptor `index` (0-12) with `length` bytes of `data`: 0, or -1
// for a bad index, a length above the descriptor's limit, null data or, for
// index 10, a string index (data byte 1) outside 1-5.
int32_t UsbSetDescriptor(uint32_t index, const uint8_t* data, uint32_t length);
