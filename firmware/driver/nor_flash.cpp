#include <cstring>

#include "firmware/driver/memory_map.h"
#include "firmware/driver/soc_services.h"
#include "firmware/driver/time_base.h"
#include "platform/cpu/bus.h"

namespace {

constexpr uint32_t kNorBase = 0x60000000;
constexpr uint32_t kNorSize = 8u << 20;
constexpr uint32_t kAddressMask = 0xFFFFFF;
// Command addresses are half-word offsets from the base.
constexpr uint32_t kUnlock1 = kNorBase + 0x555 * 2;
constexpr uint32_t kUnlock2 = kNorBase + 0x2AA * 2;
constexpr uint16_t kToggleBit = 1u << 6;
// A half-word programs in microseconds and a sector erases in about a
// second; the limits leave room for a slow part.
constexpr uint32_t kProgramLimitMs = 20;
constexpr uint32_t kEraseLimitMs = 5000;

void Command(uint32_t address, uint16_t value) { board::RegWrite16(address, value); }

void Reset() { Command(kNorBase, 0xF0); }

// The flash's bus address for a byte range, or 0 when the range leaves it.
uint32_t NorRange(uint32_t address, uint32_t length) {
  const uint32_t offset = address & kAddressMask;
  const uint64_t bytes = (uint64_t{length} + 1) & ~uint64_t{1};
  if (!InBusRange(0, kNorSize, offset, bytes)) return 0;
  return kNorBase + offset;
}

// Reads the half-word until bit 6 stops toggling between two reads; the
// last value read, or -1 (after resetting the flash) when it kept toggling.
int32_t ToggleWait(uint32_t address, uint32_t limit_ms) {
  const uint32_t start = g_cMsTimeBase.GetTickMs();
  uint16_t previous = board::RegRead16(address);
  uint16_t last = board::RegRead16(address);
  while ((previous ^ last) & kToggleBit) {
    if (g_cMsTimeBase.GetTickMs() - start > limit_ms) {
      Reset();
      return -1;
    }
    previous = last;
    last = board::RegRead16(address);
  }
  return last;
}

}  // namespace

int32_t NorRead(uint16_t* destination, uint32_t address, uint32_t length) {
  const uint32_t from = NorRange(address, length);
  if (from == 0) return -1;
  for (uint32_t i = 0; i < (length + 1) / 2; ++i) {
    const uint16_t value = board::RegRead16(from + 2 * i);
    std::memcpy(destination + i, &value, sizeof value);
  }
  return 0;
}

int32_t NorProgram(uint32_t address, const uint16_t* source, uint32_t length) {
  const uint32_t to = NorRange(address, length);
  if (to == 0) return -1;
  Reset();
  for (uint32_t i = 0; i < (length + 1) / 2; ++i) {
    uint16_t value = 0;
    std::memcpy(&value, source + i, sizeof value);
    Command(kUnlock1, 0xAA);
    Command(kUnlock2, 0x55);
    Command(kUnlock1, 0xA0);
    Command(to + 2 * i, value);
    if (ToggleWait(to + 2 * i, kProgramLimitMs) < 0) return -1;
  }
  return 0;
}

int32_t NorEraseSector(uint32_t address) {
  const uint32_t sector = NorRange(address, 0);
  if (sector == 0) return -1;
  Reset();
  Command(kUnlock1, 0xAA);
  Command(kUnlock2, 0x55);
  Command(kUnlock1, 0x80);
  Command(kUnlock1, 0xAA);
  Command(kUnlock2, 0x55);
  Command(sector, 0x30);
  return ToggleWait(sector, kEraseLimitMs);
}
