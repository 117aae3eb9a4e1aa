/*
 * Recognises supported USB devices by the vendor and product ids in their Windows device path.
 * AcceptedUsbIdOfPath turns a path into a packed id from the table, which Lookup maps to pipe
 * numbers and ModelCodeOf to a model code. Row order matters, since ModelCodeOf goes by position.
 */
#include "host/sdk/device_registry.h"

#include <cstdio>
#include <cstring>

namespace sdk {
namespace {

constexpr uint32_t UsbId(uint16_t vendor, uint16_t product) { return uint32_t(vendor) << 16 | product; }

constexpr uint8_t kReadPipe = 1;   // bulk IN
constexpr uint8_t kWritePipe = 0;  // bulk OUT

constexpr PipeMapRow kPipeMapTable[] = {
    {UsbId(kUsbEngineVendorId, 0x0038), kReadPipe, kWritePipe, {}},
    {UsbId(kUsbEngineVendorId, 0x0039), kReadPipe, kWritePipe, {}},
    {UsbId(kUsbVendorId, kUsbProductId5310), kReadPipe, kWritePipe, {}},
    {UsbId(kUsbEngineVendorId, 0x0051), kReadPipe, kWritePipe, {}},
    {UsbId(kUsbVendorId, kUsbProductId5360), kReadPipe, kWritePipe, {}},
};

// The first rows are the engine maker's own products (model code 2).
constexpr uint32_t kEngineProductRows = 2;

// The path's prefix "\\?\" is not part of the names compared.
constexpr size_t kPathPrefix = 4;
// After the prefix: "usb#vid_" then the vendor id, "&pid_" then the product id.
constexpr size_t kVendorAt = 8;
// 8 + 4 vendor digits + 5 characters of "&pid_" = 17.
constexpr size_t kProductAt = 17;
constexpr size_t kIdDigits = 4;

DeviceRegistry g_registry;

}  // namespace

DeviceRegistry& Registry() { return g_registry; }

// On a miss both outputs keep their old values, so check the result first.
bool PipeMapTable::Lookup(uint32_t usbId, uint8_t* readPipe, uint8_t* writePipe) {
  for (const PipeMapRow& row : kPipeMapTable) {
    if (row.usbId != usbId) continue;
    *readPipe = row.readPipe;
    *writePipe = row.writePipe;
    return true;
  }
  return false;
}

bool AcceptedUsbIdOfPath(const char* devicePath, uint32_t* usbId) {
  // At least 4 + 17 + 4 = 25 characters, so the comparisons below stay inside the string.
  if (std::strlen(devicePath) < kPathPrefix + kProductAt + kIdDigits) return false;
  const char* name = devicePath + kPathPrefix;
  for (const PipeMapRow& row : kPipeMapTable) {
    char vendor[kIdDigits + 1];
    char product[kIdDigits + 1];
    // Padded lower-case hex, 0x38 becoming "0038"; memcmp is case-sensitive, so a path with
    // upper-case hex letters in its ids does not match.
    std::snprintf(vendor, sizeof vendor, "%04x", unsigned(row.usbId >> 16));
    std::snprintf(product, sizeof product, "%04x", unsigned(row.usbId & 0xFFFF));
    if (std::memcmp(name + kVendorAt, vendor, kIdDigits) == 0 &&
        std::memcmp(name + kProductAt, product, kIdDigits) == 0) {
      *usbId = row.usbId;
      return true;
    }
  }
  return false;
}

int ModelCodeOf(uint32_t usbId) {
  for (uint32_t i = 0; i < kEngineProductRows; ++i) {
    if (kPipeMapTable[i].usbId == usbId) return 2;
  }
  // Ids outside the table also give 0.
  return 0;
}

const char* DeviceLockName(const char* devicePath) {
  // The result points into devicePath and lives only as long as it.
  return std::strlen(devicePath) > kPathPrefix ? devicePath + kPathPrefix : devicePath;
}

}  // namespace sdk
