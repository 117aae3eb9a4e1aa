// The process-wide table of the printers found, indexed by the device slots
// of the USB device access library, and the table of accepted devices.
#pragma once

#include <windows.h>

#include <cstdint>

#include "host/sdk/pipe_transport.h"

namespace sdk {

constexpr uint32_t kDeviceCount = 128;
constexpr uint8_t kNoDevice = 255;
constexpr DWORD kDeviceLockWaitMs = 500;

struct DeviceEntry {
  int32_t slot = -1;                    // open in this process when not -1
  HANDLE mutex = INVALID_HANDLE_VALUE;  // the printer's named lock
  uint32_t usbId = 0;                   // vendor id << 16 | product id
  uint8_t serial[kSerialBytes] = {};
  HANDLE writePipe = INVALID_HANDLE_VALUE;
  HANDLE readPipe = INVALID_HANDLE_VALUE;

  bool IsOpen() const { return slot != -1; }
};

// Guarded by the process lock.
struct DeviceRegistry {
  DeviceEntry entries[kDeviceCount];
  bool firstEnumerationDone = false;
};

DeviceRegistry& Registry();

struct PipeMapRow {
  uint32_t usbId;
  uint8_t readPipe;
  uint8_t writePipe;
  uint8_t spare[2];
};
static_assert(sizeof(PipeMapRow) == 8, "pipe map row is 8 bytes");

// The accepted devices with the pipes of their interface 0.
struct PipeMapTable {
  // Whether the id is accepted; if so, the pipe numbers of its row.
  static bool Lookup(uint32_t usbId, uint8_t* readPipe, uint8_t* writePipe);
};
// The USB id in the device path ("\\?\usb#vid_vvvv&pid_pppp#..."), when it is
// one of the accepted devices.
bool AcceptedUsbIdOfPath(const char* devicePath, uint32_t* usbId);
// 2 for the engine maker's own products, else 0.
int ModelCodeOf(uint32_t usbId);
// Every process that uses the printer names its lock the same way.
const char* DeviceLockName(const char* devicePath);

}  // namespace sdk
