// Where the board's memories sit on the bus, and the one range check every
// driver uses before it lets a caller's address through.
#pragma once

#include <cstdint>

constexpr uint32_t kSdramBase = 0xC0000000;
constexpr uint32_t kSdramSize = 0x08000000;  // 128 MiB
constexpr uint32_t kSharedRamBase = 0x80000000;
constexpr uint32_t kSharedRamSize = 0x00020000;  // 128 KiB

// True when `length` bytes at `address` lie within [start, start + size).
inline bool InBusRange(uint32_t start, uint32_t size, uint32_t address, uint64_t length) {
  return address >= start && address - start < size && length <= size - (address - start);
}
