#include "firmware/driver/usb_driver.h"

// The controller's bring-up is not built yet: the open fails at its first
// stage, and every entry refuses the handle it never gave out.
int32_t usb_driver_open(uint32_t* handle) {
  *handle = 0;
  return -1;
}
int32_t usb_driver_close(uint32_t) { return -1; }
int32_t usb_driver_poll(uint32_t, uint32_t* ready) {
  *ready = 0;
  return -1;
}
int32_t usb_driver_read(uint32_t, uint8_t*, uint16_t* length) {
  *length = 0;
  return -1;
}
int32_t usb_driver_write(uint32_t, const uint8_t*, uint32_t) { return -1; }
int32_t usb_driver_ioctl(uint32_t, uint32_t, BspWord*) { return -1; }

void UsbIsr() {}
