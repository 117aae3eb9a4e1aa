// How the printer presents itself on USB: the descriptors, the model's
// strings and the IEEE 1284 device ID with the serial number, handed to the
// USB device driver at start-up and whenever the "Driver Mode" changes.
#pragma once

#include <array>
#include <cstdint>

#include "firmware/base/model.h"

// Passes every descriptor to the driver; the result of the last hand-over.
int32_t SetupUsbDescriptors();
// Puts the 8-character serial number (filtered) into the serial string and
// the device ID, then SetupUsbDescriptors.
int32_t InsertSerialIntoDeviceId(const char* serial);
// "Driver Mode": bit 1 reports the serial number, bit 0 the device ID.
int32_t SetUsbDeviceIdMode(uint32_t mode);
// 0 for a letter, digit, '-', '_' or space, else -1.
int32_t IsSerialCharValid(char c);

constexpr uint32_t kUsbSerialChars = 8;
// Descriptor storage: the device ID with its serial field, big-endian
// length first; string entries as {text bytes, index, UTF-16LE text}.
constexpr uint32_t kUsbDeviceIdTextChars = kModel.bProtocolAs5310 ? 115 : 123;
constexpr uint32_t kUsbDeviceIdBytes = 2 + kUsbDeviceIdTextChars;
constexpr uint32_t kUsbSerialFieldBytes = 12;  // "SN:" + 8 characters + ";"

// What the driver was last given (read by tests).
extern std::array<uint8_t, 18> g_aucUsbDeviceDescriptor;
extern std::array<uint8_t, 2 + 2 * kUsbSerialChars> g_aucUsbSerialString;
extern std::array<uint8_t, kUsbDeviceIdBytes> g_aucUsbDeviceId;
