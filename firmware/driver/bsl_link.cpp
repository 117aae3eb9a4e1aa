/*
 * Talks to a microcontroller's serial boot loader over UART0 to unlock it and to write, read or
 * erase its memory. BslUartInit must come first, since it powers the UART and sets its format and
 * speed. The block operations and the unlock all go through Command, which synchronises, sends a
 * checksummed frame and polls for the answer. Nothing uses interrupts; time limits rely on the
 * kernel's system time, while fixed pauses use the high-resolution timer. Results are 0 or a
 * negative code.
 */
#include "firmware/driver/bsl_link.h"

#include <cstring>

#include "firmware/driver/hrtimer.h"
#include "firmware/driver/memory_map.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/itron.h"

namespace {

constexpr uint32_t kMspAddressSpace = 0x10000;  // the chip's 16-bit addresses

// UART0, 32-bit registers.
constexpr uint32_t kRbrThr = 0x01C42000;
constexpr uint32_t kIer = 0x01C42004;
constexpr uint32_t kFcr = 0x01C42008;
constexpr uint32_t kLcr = 0x01C4200C;
constexpr uint32_t kLsr = 0x01C42014;
constexpr uint32_t kDll = 0x01C42020;
constexpr uint32_t kDlh = 0x01C42024;
constexpr uint32_t kPwrEmu = 0x01C42030;

constexpr uint32_t kPwrEmuResets = 1u << 13 | 1u << 14;  // transmitter and receiver running
constexpr uint32_t kIerAll = 0x0F;
constexpr uint32_t kLcrFormat = 0x7F;  // word length, stop bits, parity, stick parity, break
// 0x1B in all: eight data bits, parity enabled and even, and one stop bit because bit 2 stays
// clear.
constexpr uint32_t kLcr8E1 = 0x03 | 1u << 3 | 1u << 4;
constexpr uint32_t kLcrDivisorLatch = 1u << 7;
// 977 in decimal, written as two bytes: 0x03 to the high latch and 0xD1 to the low one.
constexpr uint32_t kDivisor = 0x03D1;  // 9600 baud
constexpr uint32_t kLsrDataReady = 1u << 0;
// The test accepts either bit, so an empty holding register is enough even while the previous
// character is still being shifted out.
constexpr uint32_t kLsrTransmitterFree = 1u << 5 | 1u << 6;

// UART0 power: module 9 of power and sleep controller 0, domain 0.
constexpr uint32_t kUart0Module = 9;
constexpr uint32_t kStateDisabled = 2;
constexpr uint32_t kStateEnabled = 3;

constexpr SYSTIM kAnswerLimitMs = 1000;
constexpr uint32_t kTransmitWaits = 4;

// Loader framing.
constexpr uint8_t kHeader = 0x80;
constexpr uint8_t kAck = 0x90;
constexpr uint8_t kRxPassword = 0x10;
constexpr uint8_t kRxData = 0x12;
constexpr uint8_t kTxData = 0x14;
constexpr uint8_t kEraseSegment = 0x16;
constexpr uint32_t kFrameHead = 8;
constexpr uint32_t kChecksumBytes = 2;
// Four bytes come before the data and two after it, so reading 16 bytes means waiting for 22.
constexpr uint32_t kReadAnswerExtra = 4 + kChecksumBytes;  // header, a byte, n, n ... checksum
constexpr uint32_t kEraseWaitMs = 500;

SYSTIM NowMs() {
  SYSTIM now = 0;
  get_tim(&now);
  return now;
}

void WaitMsOnCounter(uint32_t ms) {
  for (uint32_t i = 0; i < ms; ++i) HrTimerWaitUs(1000);
}

// Clears before it sets, so a bit given in both masks ends up set.
void Modify(uint32_t address, uint32_t clear, uint32_t set) {
  board::RegWrite32(address, (board::RegRead32(address) & ~clear) | set);
}

// The power and sleep controller's module state change.
struct SPscRegisters {
  uint32_t ulPtcmd, ulPtstat, ulMdstat, ulMdctl;
};
constexpr SPscRegisters kPsc[2] = {{0x01C10120, 0x01C10128, 0x01C10800, 0x01C10A00},
                                   {0x01E27120, 0x01E27128, 0x01E27800, 0x01E27A00}};
constexpr uint32_t kModuleState = 0x1F;
constexpr SYSTIM kPscLimitMs = 500;

// Tests the condition before the clock, so a condition already met never times out. The system
// time must be advancing, or a condition that stays false would loop forever.
template <class Condition>
bool WaitUntil(Condition condition) {
  const SYSTIM start = NowMs();
  while (!condition()) {
    if (NowMs() - start > kPscLimitMs) return false;
  }
  return true;
}

// Waits out a transition already running in the domain, returns early if the module has the state,
// and otherwise requests it and waits for completion. Module registers are four bytes apart:
// module 9 of controller 0 has its status at 0x01C10824 and its control at 0x01C10A24.
int32_t SetModuleState(uint32_t controller, uint32_t module, uint32_t domain, uint32_t state) {
  const SPscRegisters& psc = kPsc[controller];
  const uint32_t mdstat = psc.ulMdstat + 4 * module;
  const uint32_t domain_bit = 1u << domain;
  auto transition_done = [&] { return !(board::RegRead32(psc.ulPtstat) & domain_bit); };
  if (!WaitUntil(transition_done)) return -1;
  if ((board::RegRead32(mdstat) & kModuleState) == state) return 0;
  Modify(psc.ulMdctl + 4 * module, kModuleState, state);
  // The control register only holds the wanted state; this command starts the transition, so it
  // has to come second.
  Modify(psc.ulPtcmd, 0, domain_bit);
  if (!WaitUntil(transition_done)) return -1;
  return WaitUntil([&] { return (board::RegRead32(mdstat) & kModuleState) == state; }) ? 0 : -1;
}

// Polls for `count` bytes within 1000 ms: 0, or -2.
int32_t ReceiveBytes(uint8_t* bytes, uint32_t count) {
  // The limit covers the whole count, not each byte. It is checked only when no byte is waiting,
  // so data already received is still collected after the limit.
  const SYSTIM start = NowMs();
  uint32_t received = 0;
  while (received < count) {
    if (BslReceiveByte(&bytes[received]) == 0) {
      ++received;
    } else if (NowMs() - start > kAnswerLimitMs) {
      return -2;
    }
  }
  return 0;
}

// The chip maker's checksum: the complements of the XOR of the bytes at even
// and at odd positions.
void Checksum(const uint8_t* bytes, uint32_t count, uint8_t* low, uint8_t* high) {
  // Erasing at 0x1000 sends 80 16 04 04 00 10 02 A5. The even positions XOR to 0x86 and the odd
  // ones to 0xA7, giving checksum bytes 0x79 and 0x58.
  uint8_t even = 0;
  uint8_t odd = 0;
  for (uint32_t i = 0; i < count; i += 2) even ^= bytes[i];
  for (uint32_t i = 1; i < count; i += 2) odd ^= bytes[i];
  *low = static_cast<uint8_t>(~even);
  *high = static_cast<uint8_t>(~odd);
}

// One command after a synchronisation. The answer is one acknowledgement
// byte, or for a read `answer_count` data bytes in a frame of their own.
int32_t Command(uint8_t command, uint32_t address, uint8_t low, uint8_t high, const uint8_t* data, uint32_t data_count,
                uint8_t* answer_data, uint32_t answer_count) {
  // Any synchronisation failure becomes -1; a failure after this point is -2, so callers can tell
  // the two stages apart.
  if (BslSync() != 0) return -1;
  // Sized for the largest block, so data_count must not exceed kBslMaxBlock; the block functions
  // check this before calling.
  uint8_t frame[kFrameHead + kBslMaxBlock + kChecksumBytes];
  // Counts the two address bytes, the low and high fields and the data, but not the first four
  // bytes or the checksum: 16 data bytes give 20. The frame carries it twice.
  const uint8_t length = static_cast<uint8_t>(4 + data_count);
  const uint8_t head[kFrameHead] = {
      kHeader, command, length, length, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), low, high};
  std::memcpy(frame, head, kFrameHead);
  if (data_count > 0) std::memcpy(frame + kFrameHead, data, data_count);
  const uint32_t size = kFrameHead + data_count;
  Checksum(frame, size, &frame[size], &frame[size + 1]);
  for (uint32_t i = 0; i < size + kChecksumBytes; ++i) {
    if (BslSendByte(frame[i]) != 0) return -2;
  }
  // A null answer_data selects the one-byte acknowledgement; any byte other than kAck counts as
  // failure.
  if (answer_data == nullptr) {
    uint8_t ack = 0;
    return ReceiveBytes(&ack, 1) == 0 && ack == kAck ? 0 : -2;
  }
  uint8_t answer[kBslMaxBlock + kReadAnswerExtra];
  const uint32_t answer_size = answer_count + kReadAnswerExtra;
  // Expects a complete data frame. If the loader replies with a single byte instead, this waits
  // out the full time limit before returning -2.
  if (ReceiveBytes(answer, answer_size) != 0 || answer[0] != kHeader) return -2;
  uint8_t check_low = 0;
  uint8_t check_high = 0;
  Checksum(answer, answer_size - kChecksumBytes, &check_low, &check_high);
  if (check_low != answer[answer_size - 2] || check_high != answer[answer_size - 1]) return -2;
  // Copied only after the checksum matches, so the caller's buffer is unchanged on failure.
  std::memcpy(answer_data, answer + 4, answer_count);
  return 0;
}

}  // namespace

int32_t BslUartInit() {
  // Transmitter and receiver are held in reset while the module is switched off and on and then
  // configured; they are released last.
  Modify(kPwrEmu, kPwrEmuResets, 0);
  int32_t result = SetModuleState(0, kUart0Module, 0, kStateDisabled);
  HrTimerWaitUs(100);
  // Skipped if switching off failed. The register setup below runs either way, and the failure is
  // still returned.
  if (result == 0) result = SetModuleState(0, kUart0Module, 0, kStateEnabled);
  Modify(kIer, kIerAll, 0);
  board::RegWrite32(kFcr, 0);  // FIFOs off
  Modify(kLcr, kLcrFormat | kLcrDivisorLatch, kLcr8E1);
  // On a 16550-type UART this bit gives access to the divisor latches, so it is set just for the
  // two divisor writes and cleared again before any data moves.
  Modify(kLcr, 0, kLcrDivisorLatch);
  board::RegWrite32(kDlh, kDivisor >> 8);
  board::RegWrite32(kDll, kDivisor & 0xFF);
  Modify(kLcr, kLcrDivisorLatch, 0);
  Modify(kPwrEmu, 0, kPwrEmuResets);
  return result;
}

// Writes first and waits afterwards, so on success the transmitter can take the next byte. A stuck
// transmitter costs four waits of about a second each before -1.
int32_t BslSendByte(uint8_t byte) {
  board::RegWrite32(kRbrThr, byte);
  for (uint32_t wait = 0; wait < kTransmitWaits; ++wait) {
    const SYSTIM start = NowMs();
    while (NowMs() - start <= kAnswerLimitMs) {
      if (board::RegRead32(kLsr) & kLsrTransmitterFree) return 0;
    }
  }
  return -1;
}

// Does not block: -1 means that no byte is waiting, and *byte is then untouched.
int32_t BslReceiveByte(uint8_t* byte) {
  if (!(board::RegRead32(kLsr) & kLsrDataReady)) return -1;
  *byte = static_cast<uint8_t>(board::RegRead32(kRbrThr));
  return 0;
}

// Sends the header byte alone and expects kAck back. The results separate a stuck transmitter
// (-1), silence (-2) and a wrong answer (-3); the 2 ms pause precedes the command frame.
int32_t BslSync() {
  if (BslSendByte(kHeader) != 0) return -1;
  uint8_t answer = 0;
  if (ReceiveBytes(&answer, 1) != 0) return -2;
  if (answer != kAck) return -3;
  WaitMsOnCounter(2);
  return 0;
}

// The password must supply kBslPasswordSize bytes; the address and both extra fields are sent as
// 0.
int32_t BslUnlock(const uint8_t* password) {
  const int32_t result = Command(kRxPassword, 0, 0, 0, password, kBslPasswordSize, nullptr, 0);
  WaitMsOnCounter(2);
  return result;
}

int32_t BslWriteBlock(const uint8_t* source, uint32_t count, uint32_t address) {
  // Checked before anything is sent: count bounds the frame buffer, and the whole block must lie
  // within the 16-bit address space, as only two address bytes are transmitted.
  if (count > kBslMaxBlock || !InBusRange(0, kMspAddressSpace, address, count)) return -2;
  const int32_t result = Command(kRxData, address, static_cast<uint8_t>(count), 0, source, count, nullptr, 0);
  WaitMsOnCounter(2);
  return result;
}

int32_t BslReadBlock(uint8_t* destination, uint32_t count, uint32_t address) {
  if (count > kBslMaxBlock || !InBusRange(0, kMspAddressSpace, address, count)) return -2;
  // The count travels in the low field and no data is sent, so the frame's length byte is 4
  // whatever the count.
  const int32_t result = Command(kTxData, address, static_cast<uint8_t>(count), 0, nullptr, 0, destination, count);
  WaitMsOnCounter(2);
  return result;
}

int32_t BslErase(uint32_t address) {
  if (!InBusRange(0, kMspAddressSpace, address, 1)) return -2;
  const int32_t result = Command(kEraseSegment, address, 0x02, 0xA5, nullptr, 0, nullptr, 0);
  // The pause runs after failures as well, so each erase that passes the address check takes at
  // least 500 ms.
  WaitMsOnCounter(kEraseWaitMs);
  return result;
}
