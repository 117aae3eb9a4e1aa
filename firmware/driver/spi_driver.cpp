#include "firmware/driver/spi_driver.h"

#include <algorithm>

#include "firmware/driver/driver_handle.h"
#include "firmware/driver/soc_services.h"
#include "firmware/driver/syscfg_regs.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/itron.h"

namespace {

struct SSpiPort {
  uint32_t ulGcr0, ulGcr1, ulInt0, ulLvl, ulPc0, ulDat1, ulBuf, ulDelay, ulFmt0;
  uint32_t ulPrescale;
  uint32_t ulChipSelectPins;  // SPIPC0 bits 0-7
};

constexpr SSpiPort Port(uint32_t base, uint32_t prescale, uint32_t chip_select_pins) {
  return SSpiPort{base + 0x00, base + 0x04, base + 0x08, base + 0x0C, base + 0x14,     base + 0x3C,
                  base + 0x40, base + 0x48, base + 0x50, prescale,    chip_select_pins};
}

// Port 0's chip select is not the controller's pin; port 1 uses chip
// select 0. Bit clock = module clock / (prescale + 1).
constexpr SSpiPort kSpiPorts[2] = {Port(0x01C41000, 149, 0), Port(0x01F0E000, 4, 1)};

constexpr uint32_t kGcr0Reset = 1u << 0;
constexpr uint32_t kGcr1Master = 3u << 0;
constexpr uint32_t kGcr1Enable = 1u << 24;
constexpr uint32_t kPc0EnablePin = 1u << 8;
constexpr uint32_t kPc0DataPins = 7u << 9;  // clock, data out, data in
constexpr uint32_t kPc0ChipSelects = 0xFFu;
constexpr uint32_t kDat1CsHold = 1u << 28;
constexpr uint32_t kDat1Format = 3u << 24;
constexpr uint32_t kDat1ChipSelectNumber = 0xFFu << 16;
constexpr uint32_t kFmt0CharLength = 0x1Fu;
constexpr uint32_t kFmt0Prescale = 0xFFu << 8;
constexpr uint32_t kFmt0Phase = 1u << 16;
constexpr uint32_t kFmt0Polarity = 1u << 17;
constexpr uint32_t kFmt0Bit18 = 1u << 18;
constexpr uint32_t kFmt0LsbFirst = 1u << 20;
constexpr uint32_t kFmt0WaitParity = 7u << 21;
constexpr uint32_t kFmt0Delay = 0x3Fu << 24;
constexpr uint32_t kDelayAll50 = 0x32323232;
constexpr uint32_t kInterrupts = 0x1F | 1u << 6 | 1u << 8 | 1u << 9;
constexpr uint32_t kInt0DmaAndEnable = 1u << 16 | 1u << 24;
constexpr uint32_t kBufRxEmpty = 1u << 31;
constexpr uint32_t kBufTxFull = 1u << 29;

constexpr uint32_t kGpioInData67 = 0x01E26098;
constexpr uint32_t kBusyPin = 1u << 2;  // GP6[2]
constexpr SYSTIM kBusyLimitMs = 100;

constexpr uint32_t kPscSpi0 = 4;   // controller 0
constexpr uint32_t kPscSpi1 = 10;  // controller 1
constexpr uint32_t kPscEnable = 3;

void Modify(uint32_t address, uint32_t clear, uint32_t set) {
  board::RegWrite32(address, (board::RegRead32(address) & ~clear) | set);
}

void ConfigurePort(const SSpiPort& p) {
  Modify(p.ulGcr0, kGcr0Reset, 0);
  Modify(p.ulGcr0, 0, kGcr0Reset);
  Modify(p.ulGcr1, 0, kGcr1Master);
  Modify(p.ulPc0, kPc0EnablePin | kPc0ChipSelects, kPc0DataPins | p.ulChipSelectPins);
  Modify(p.ulDat1, kDat1Format | kDat1ChipSelectNumber, kDat1CsHold);
  Modify(p.ulFmt0,
         kFmt0CharLength | kFmt0Prescale | kFmt0Polarity | kFmt0Bit18 | kFmt0LsbFirst | kFmt0WaitParity | kFmt0Delay,
         8 | p.ulPrescale << 8 | kFmt0Phase);
  board::RegWrite32(p.ulDelay, kDelayAll50);
  Modify(p.ulInt0, kInterrupts | kInt0DmaAndEnable, 0);
  Modify(p.ulLvl, kInterrupts, 0);
  Modify(p.ulGcr1, 0, kGcr1Enable);
}

SYSTIM Now() {
  SYSTIM now = 0;
  get_tim(&now);
  return now;
}

// Waits for the co-processor to drop its busy line: false after more than
// 100 ms of the kernel's time.
bool WaitNotBusy() {
  const SYSTIM start = Now();
  uint32_t busy = 0;
  for (SpiReadBusyPin(&busy); busy != 0; SpiReadBusyPin(&busy)) {
    if (Now() - start > kBusyLimitMs) return false;
  }
  return true;
}

// `count` words out of `out` (zeros when null) and in to `in` (when given):
// each waits for its received word, and with `wait_room` also for room in
// the transmit buffer before and after it. Every word holds the chip
// select but the last, which holds it with `hold_last`.
void ShiftWords(const SSpiPort& p, const uint8_t* out, uint8_t* in, uint32_t count, bool hold_last, bool wait_room) {
  constexpr uint32_t kChunk = 32;
  const board::SerialPort port{p.ulDat1, p.ulBuf, kBufRxEmpty, kBufTxFull};
  uint32_t words[kChunk];
  uint32_t received[kChunk];
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = std::min(count - done, kChunk);
    for (uint32_t i = 0; i < n; ++i) {
      const bool hold = done + i + 1 < count || hold_last;
      words[i] = (out ? out[done + i] : 0) | (hold ? kDat1CsHold : 0);
    }
    board::RegShiftWords(port, words, in ? received : nullptr, n, wait_room);
    for (uint32_t i = 0; in && i < n; ++i) in[done + i] = static_cast<uint8_t>(received[i]);
    done += n;
  }
}

}  // namespace

int32_t SpiReadBusyPin(uint32_t* level) {
  *level = board::RegRead32(kGpioInData67) & kBusyPin;
  return 0;
}

int32_t spi_driver_open(uint32_t* handle) {
  *handle = 0;
  UnlockSyscfg();
  int32_t result = PscSetModuleState(0, kPscSpi0, 0, kPscEnable);
  if (result == 0) result = PscSetModuleState(1, kPscSpi1, 0, kPscEnable);
  if (result == 0) {
    ConfigurePort(kSpiPorts[0]);
    ConfigurePort(kSpiPorts[1]);
    *handle = kDriverHandle;
  }
  LockSyscfg();
  return result;
}

int32_t spi_driver_transfer(uint32_t port, uint32_t write_count, const uint8_t* write_buffer, uint32_t read_count,
                            uint8_t* read_buffer, uint32_t end_flag) {
  if (port > 1) return -1;
  const SSpiPort& p = kSpiPorts[port];
  // A port that was never brought up shifts nothing: waiting for its words
  // would hang the caller.
  if ((board::RegRead32(p.ulGcr1) & kGcr1Enable) == 0) return -1;
  if (port == 0 && !WaitNotBusy()) return -1;
  board::RegRead32(p.ulBuf);  // drops what an earlier frame left
  ShiftWords(p, write_buffer, nullptr, write_count, !(end_flag == 1 && read_count == 0), true);
  if (port == 0 && !WaitNotBusy()) return -1;
  ShiftWords(p, nullptr, read_buffer, read_count, false, false);
  return 0;
}
