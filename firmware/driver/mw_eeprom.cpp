/*
 * Four GPIO lines are driven by hand to reach a serial EEPROM of 16-bit words, which callers see
 * as bytes. A read clocks out the whole word and picks one half. A write reads the word, merges
 * the new byte, programs it, waits for the part to become ready and reads it back. The
 * transactions share the same pins and must not be interleaved.
 */
#include "firmware/driver/gpio_regs.h"
#include "firmware/driver/hrtimer.h"
#include "firmware/driver/soc_services.h"
#include "firmware/driver/time_base.h"
#include "platform/cpu/bus.h"

namespace {

// The Microwire bus lines: a bank pair and the line's bit.
struct SLine {
  uint32_t ulPair;
  uint32_t ulMask;
};

constexpr SLine kChipSelect = {0, 1u << 22};  // GP1[6]
constexpr SLine kDataIn = {0, 1u << 23};      // GP1[7], to the part
constexpr SLine kClock = {4, 1u << 1};        // GP8[1]
constexpr SLine kDataOut = {4, 1u << 2};      // GP8[2], from the part

// Start bit and opcode.
constexpr uint32_t kOpRead = 0b110;
constexpr uint32_t kOpWrite = 0b101;
constexpr uint32_t kOpControl = 0b100;
constexpr uint32_t kWriteEnableAddress = 0xC0;
constexpr uint32_t kReadyLimitMs = 500;
constexpr uint32_t kWriteAttempts = 3;
constexpr uint32_t kRetryPauseUs = 1000;

void Settle() { HrTimerWaitUs(2); }

void Drive(const SLine& line, bool high) {
  // Separate set and clear registers take a mask, so the bank's other pins keep their level
  // without a read-modify-write.
  board::RegWrite32(gpio::Reg(line.ulPair, high ? gpio::kSetData : gpio::kClrData), line.ulMask);
  Settle();
}

bool Sample(const SLine& line) {
  const bool high = board::RegRead32(gpio::Reg(line.ulPair, gpio::kInData)) & line.ulMask;
  Settle();
  return high;
}

// Most significant bit first, each taken on the rising clock edge.
void SendBits(uint32_t value, uint32_t count) {
  // The test before the decrement lets the unsigned index reach 0 and stop: opcode 0b110 with
  // count 3 sends 1, 1, 0.
  for (uint32_t i = count; i-- > 0;) {
    Drive(kDataIn, value >> i & 1);
    Drive(kClock, true);
    Drive(kClock, false);
  }
}

void StartCommand(uint32_t opcode, uint32_t word_address) {
  // Select falls and the clock rests low first, so the rising select begins a fresh command even
  // after WaitReady left it high.
  Drive(kChipSelect, false);
  Drive(kDataIn, false);
  Drive(kClock, false);
  Drive(kChipSelect, true);
  SendBits(opcode, 3);
  SendBits(word_address, 8);
  Drive(kDataIn, false);
}

void EndCommand() {
  Drive(kChipSelect, false);
  Settle();
  Settle();
}

uint16_t ReadWord(uint32_t word_address) {
  StartCommand(kOpRead, word_address);
  uint32_t word = 0;
  for (int i = 0; i < 16; ++i) {
    // The bit is sampled after a full clock pulse, which gives the part two settle times to
    // present it.
    Drive(kClock, true);
    Drive(kClock, false);
    word = word << 1 | Sample(kDataOut);
  }
  EndCommand();
  return static_cast<uint16_t>(word);
}

// The part pulls data out low while it programs.
bool WaitReady() {
  // EndCommand dropped select; raising it again makes the part show its busy state. The unsigned
  // tick difference stays right when the counter wraps.
  Drive(kChipSelect, true);
  const uint32_t start = g_cMsTimeBase.GetTickMs();
  while (!Sample(kDataOut)) {
    if (g_cMsTimeBase.GetTickMs() - start > kReadyLimitMs) return false;
  }
  return true;
}

// Even addresses are the low half: of 0xABCD, address 0 gives 0xCD and address 1 gives 0xAB.
uint8_t ByteOf(uint16_t word, uint32_t address) { return static_cast<uint8_t>(address & 1 ? word >> 8 : word); }

// One write of a byte with read-back: 0, -1 when the part stayed busy, -2
// when the byte read back differs.
int32_t WriteAttempt(uint32_t address, uint8_t value) {
  // Eight address bits reach 512 bytes and higher addresses wrap: 513 is the high byte of word 0.
  const uint32_t word_address = (address / 2) & 0xFF;
  const uint16_t word = ReadWord(word_address);
  // An unchanged byte costs no programming cycle.
  if (ByteOf(word, address) == value) return 0;
  const uint16_t merged = address & 1 ? static_cast<uint16_t>((word & 0x00FF) | value << 8)
                                      : static_cast<uint16_t>((word & 0xFF00) | value);
  // Write enable is a command of its own, so select must drop before the write command starts.
  StartCommand(kOpControl, kWriteEnableAddress);
  Drive(kChipSelect, false);
  StartCommand(kOpWrite, word_address);
  SendBits(merged, 16);
  Drive(kDataIn, false);
  EndCommand();
  if (!WaitReady()) {
    Drive(kChipSelect, false);
    return -1;
  }
  return ByteOf(ReadWord(word_address), address) == value ? 0 : -2;
}

}  // namespace

int32_t MwEepromReadByte(uint32_t address, uint8_t* value) {
  *value = ByteOf(ReadWord((address / 2) & 0xFF), address);
  return 0;
}

// Only the low byte of the value is stored. A busy part and a differing read-back are both
// retried, and both end as -1.
int32_t MwEepromWriteByte(uint32_t address, uint32_t value) {
  for (uint32_t attempt = 0; attempt < kWriteAttempts; ++attempt) {
    if (WriteAttempt(address, static_cast<uint8_t>(value)) == 0) return 0;
    HrTimerWaitUs(kRetryPauseUs);
  }
  return -1;
}
