// The register-access layer: the firmware's only path to hardware. Each access
// is a step point of the virtual CPU and goes to the device model that the
// address map names for it; an address that no device answers is the
// processor's data abort (the access reads 0 and writes nothing).
#pragma once

#include <cstdint>
#include <string>

namespace board {

// A device model on the bus. Offsets are from the start of its window;
// width is 1, 2 or 4 bytes.
class Device {
 public:
  virtual ~Device() = default;
  virtual uint32_t Read(uint32_t offset, unsigned width) = 0;
  virtual void Write(uint32_t offset, uint32_t value, unsigned width) = 0;
  // True for a device whose registers change only by a register write, by
  // its events or by outside input, never with time alone, and whose read
  // that returned what the read before it did returns that again: a poll
  // of one of its registers then needs no steps before the next event.
  // Asked once, when the device is mapped.
  virtual bool ReadsHoldBetweenEvents() const { return false; }
  // For such a device: true when the read of the register at `offset` that
  // returned `value` changed nothing, so that reads return `value` again
  // until something happens (an empty receive buffer). A poll's reads then
  // hold from that read on, without a second one to show it.
  virtual bool ReadStands(uint32_t /*offset*/, uint32_t /*value*/) const { return false; }
  // For a register that counts up with time alone: the first time at which
  // it reads `counts` on from what it reads now, if nothing touches the
  // device before; a negative time when it is no such counter (now). A
  // poll on it then needs no reads before that time, only the steps.
  virtual int64_t CountReachedAt(uint32_t /*offset*/, uint32_t /*counts*/) const { return -1; }
  // A register that moves with time alone, one count every `period` ns
  // (0: it stands still), reads at time t, until the next happening (a
  // write, an event, outside input), the count
  // `at_origin` -+ (t - origin) / period, shifted right by `shift` and
  // masked. A poll on it then reads it without asking the device.
  struct TimeCount {
    uint64_t origin = 0;
    uint64_t period = 0;
    uint32_t at_origin = 0;
    bool down = false;
    unsigned shift = 0;
    uint32_t mask = ~0u;
    uint32_t At(uint64_t t) const {
      const uint32_t moved = period != 0 ? static_cast<uint32_t>((t - origin) / period) : 0;
      return ((down ? at_origin - moved : at_origin + moved) >> shift) & mask;
    }
  };
  // False when the register at `offset` is no such counter. Such a
  // register's reads never hold.
  virtual bool DescribeTimeCount(uint32_t /*offset*/, TimeCount* /*count*/) const { return false; }
  // Another bus master's `count` writes of `width`-byte words to the one
  // register at `offset`, the i-th word from host memory at
  // `words + i * stride`: one Write each, in order. A port that takes a
  // stream of words may take them at once.
  virtual void WritePort(uint32_t offset, const uint8_t* words, uint32_t count, unsigned width, int32_t stride);
};

void MapDevice(uint32_t base, uint32_t size, Device* device, const std::string& name);
void UnmapAllDevices();

uint8_t RegRead8(uint32_t address);
uint16_t RegRead16(uint32_t address);
uint32_t RegRead32(uint32_t address);
void RegWrite8(uint32_t address, uint8_t value);
void RegWrite16(uint32_t address, uint16_t value);
void RegWrite32(uint32_t address, uint32_t value);

// Busy waits on one register: it is read until the condition holds, and the
// value that ended the wait is returned. On the printer each is the loop it
// names; here the loop's steps are taken inside one call, at a fraction of
// the cost.
// Until (value & mask) == want:
uint32_t RegPoll32(uint32_t address, uint32_t mask, uint32_t want);
// Until a free-running counter has moved `counts` on from `start`:
uint32_t RegPollCounter32(uint32_t address, uint32_t start, uint32_t counts);
// A free-running down-counter in two 16-bit registers, read without tearing
// (the high half, then the low half and the high half again, those two once
// more while the high half changed), until it has counted `counts` down
// from `start`:
uint32_t RegPollSplitDownCounter16(uint32_t high_address, uint32_t low_address, uint32_t start, uint32_t counts);

// A serial port in master mode: a word written to its data register shifts
// out while one shifts in; the received word lands in its buffer register,
// whose flags say the receive buffer is empty and the transmit buffer full.
struct SerialPort {
  uint32_t data;
  uint32_t buffer;
  uint32_t rx_empty;
  uint32_t tx_full;
};
// Words through a serial port, one after another, as a driver's loop moves
// them: for word i, (with `wait_room`) until the transmit buffer has room,
// `words[i]` written to the data register, until the received word lands
// (the buffer register's value that ended the wait in `received[i]`, when
// given), and (with `wait_room`) until the transmit buffer has room again.
void RegShiftWords(const SerialPort& port, const uint32_t* words, uint32_t* received, uint32_t count, bool wait_room);

// Read-modify-write helpers for firmware code that changes register bits.
inline void RegSetBits32(uint32_t address, uint32_t mask) { RegWrite32(address, RegRead32(address) | mask); }
inline void RegClearBits32(uint32_t address, uint32_t mask) { RegWrite32(address, RegRead32(address) & ~mask); }

// Plain memory reached by bus address (SDRAM, shared RAM, flash windows): the
// firmware keeps 32-bit bus addresses in its records, as on the printer.
void MapMemory(uint32_t base, uint32_t size, uint8_t* host, const std::string& name);
void UnmapAllMemory();
// The host location of `length` bytes at a bus address; null when the range
// is not all inside one memory.
void* BusToHost(uint32_t bus_address, uint32_t length = 1);
// The bus address of host memory inside a mapped memory; 0 when it is none.
uint32_t HostToBus(const void* host);

// An access by another bus master (the DMA controller) in hardware context:
// memory or a device register, without a step of the processor. False when
// nothing answers at the address.
bool MasterRead(uint32_t address, unsigned width, uint32_t* value);
bool MasterWrite(uint32_t address, uint32_t value, unsigned width);

// What another bus master reaches at `length` bytes from a bus address: all
// of it plain memory (host), or all of it one device's registers (device,
// at `offset` in its window); neither when the range spans more or nothing
// answers. Lets a master resolve a whole transfer once.
struct MasterTarget {
  uint8_t* host = nullptr;
  Device* device = nullptr;
  uint32_t offset = 0;
};
MasterTarget MasterResolve(uint32_t address, uint32_t length);

template <class T>
T* BusPtr(uint32_t bus_address) {
  return static_cast<T*>(BusToHost(bus_address, sizeof(T)));
}

}  // namespace board
