#include "firmware/driver/board_port.h"

#include "firmware/driver/hrtimer.h"
#include "platform/cpu/bus.h"
#include "platform/cpu/cpu.h"
#include "platform/kernel/crt.h"

FW_RAM FP g_IntHandlerTable[kMaxIntNum];

namespace {

// First-level translation table: 4096 one-megabyte sections, flat mapping.
constexpr uint32_t kSections = 4096;
constexpr uint32_t kUncached = 0xC12;
constexpr uint32_t kWriteBack = 0xC1E;
constexpr uint32_t kFirstCachedSection = 0xC00;  // 0xC0000000
constexpr uint32_t kCachedSections = 8;          // the first 8 MiB of SDRAM

// Console port (UART1) registers.
constexpr uint32_t kUart1Thr = 0x01D0C000;
constexpr uint32_t kUart1Ier = 0x01D0C004;
constexpr uint32_t kUart1Fcr = 0x01D0C008;
constexpr uint32_t kUart1Lcr = 0x01D0C00C;
constexpr uint32_t kUart1Lsr = 0x01D0C014;
constexpr uint32_t kUart1Dll = 0x01D0C020;
constexpr uint32_t kUart1Dlh = 0x01D0C024;
constexpr uint32_t kLsrThrEmpty = 1u << 5;
constexpr uint32_t kLcrDivisorLatch = 1u << 7;
constexpr uint32_t kBaudDivisor = 81;  // 115200 baud
// A character leaves in under 0.1 ms; a transmitter that stays busy this
// many polls is broken and the character is dropped.
constexpr uint32_t kConsolePollLimit = 100000;

// Interrupt controller.
constexpr uint32_t kAintcGer = 0xFFFEE010;
constexpr uint32_t kAintcEsr1 = 0xFFFEE300;
constexpr uint32_t kAintcCmr0 = 0xFFFEE400;
constexpr uint32_t kAintcHier = 0xFFFEF500;

// Watchdog timer.
constexpr uint32_t kWdTim12 = 0x01C21C10;
constexpr uint32_t kWdTim34 = 0x01C21C14;
constexpr uint32_t kWdPrd12 = 0x01C21C18;
constexpr uint32_t kWdPrd34 = 0x01C21C1C;
constexpr uint32_t kWdTcr = 0x01C21C20;
constexpr uint32_t kWdTgcr = 0x01C21C24;
constexpr uint32_t kWdWdtcr = 0x01C21C28;

struct SConsolePort {
  uint32_t ulRbrThr, ulIer, ulFcr, ulLcr, ulLsr, ulDll, ulDlh;
};

// Ports 1 and 2 are both UART1.
const SConsolePort kConsolePorts[2] = {
    {kUart1Thr, kUart1Ier, kUart1Fcr, kUart1Lcr, kUart1Lsr, kUart1Dll, kUart1Dlh},
    {kUart1Thr, kUart1Ier, kUart1Fcr, kUart1Lcr, kUart1Lsr, kUart1Dll, kUart1Dlh},
};

FW_RAM uint32_t g_ulConsolePort;  // index into kConsolePorts

void BuildTranslationTable() {
  uint32_t* table = board::BusPtr<uint32_t>(kTranslationTable);
  for (uint32_t i = 0; i < kSections; ++i) {
    const bool cached = i >= kFirstCachedSection && i < kFirstCachedSection + kCachedSections;
    table[i] = i << 20 | (cached ? kWriteBack : kUncached);
  }
}

void OpenConsolePort(const SConsolePort& port) {
  board::RegWrite32(port.ulIer, 0);
  board::RegWrite32(port.ulFcr, 6);
  board::RegWrite32(port.ulLcr, 3 | kLcrDivisorLatch);
  board::RegWrite32(port.ulDll, kBaudDivisor);
  board::RegWrite32(port.ulDlh, 0);
  board::RegWrite32(port.ulLcr, 3);
}

void PutRaw(char c) {
  const SConsolePort& port = kConsolePorts[g_ulConsolePort];
  for (uint32_t polls = 0; !(board::RegRead32(port.ulLsr) & kLsrThrEmpty); ++polls) {
    if (polls >= kConsolePollLimit) return;
  }
  board::RegWrite32(port.ulRbrThr, static_cast<uint8_t>(c));
}

}  // namespace

void BoardSysInitialize() {
  BuildTranslationTable();
  g_ulConsolePort = 0;
  OpenConsolePort(kConsolePorts[g_ulConsolePort]);
  board::RegSetBits32(kAintcGer, 1u << 0);
  board::RegSetBits32(kAintcHier, 1u << 1);
}

void BoardSysExit() {
  syslog(LOG_EMERG, "End Kernel.....!");
  HrTimerStop();
  board::RegWrite32(kWdTgcr, 11);
  board::RegSetBits32(kWdTcr, 1u << 6);
  board::RegWrite32(kWdWdtcr, 0xDA7E4000);
  board::RegWrite32(kWdTim12, 0);
  board::RegWrite32(kWdTim34, 0);
  board::RegWrite32(kWdPrd12, 0);
  board::RegWrite32(kWdPrd34, 0);
  WatchdogReset(0);
}

void WatchdogReset(uint32_t /*unused*/) {
  board::RegWrite32(kWdTgcr, 8);
  board::RegSetBits32(kWdTgcr, 3);
  board::RegWrite32(kWdTim12, 0);
  board::RegWrite32(kWdTim34, 0);
  board::RegWrite32(kWdPrd12, 0);
  board::RegWrite32(kWdPrd34, 0);
  board::RegSetBits32(kWdTcr, 1u << 6);
  board::RegSetBits32(kWdWdtcr, 1u << 14);
  board::RegWrite32(kWdWdtcr, 0xA5C64000);
  board::RegWrite32(kWdWdtcr, 0xDA7E4000);
  for (;;) board::RegRead32(kWdWdtcr);  // the watchdog resets the board
}

void BoardDefineInterrupt(INHNO inhno, FP handler) {
  const uint32_t event = inhno & 0xFF;
  const uint32_t channel = (inhno >> 16) & 0xFF;
  if (event >= kMaxIntNum) {
    syslog(LOG_EMERG, "%s:%u: Assertion `%s' failed.", __FILE__, __LINE__, "event < MAX_INT_NUM");
    CpuHalt("interrupt definition of an event above 94");
  }
  g_IntHandlerTable[event] = handler;
  const uint32_t cmr = kAintcCmr0 + (event & ~3u);
  const uint32_t shift = (event & 3) * 8;
  board::RegWrite32(cmr, (board::RegRead32(cmr) & ~(0xFFu << shift)) | channel << shift);
  board::RegWrite32(kAintcEsr1 + (event / 32) * 4, 1u << (event % 32));
}

void BoardPutChar(char c) {
  if (c == '\n') PutRaw('\r');
  PutRaw(c);
}

void IsrConsoleUart() {}
void IsrUart2() {}
