#include "firmware/driver/board_port.h"

#include "firmware/driver/hrtimer.h"
#include "firmware/driver/soc_services.h"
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

constexpr uint32_t kLsrDataReady = 1u << 0;
constexpr uint32_t kIerReceive = 1u << 0;
constexpr uint32_t kIerTransmit = 1u << 1;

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

// SDRAM self-refresh: the DDR controller's SDRCR, its module in power and
// sleep controller 1, and the PLL controller 1 divider that clocks it.
constexpr uint32_t kDdrSdrcr = 0xB000000C;
constexpr uint32_t kSdrcrLowPower = 1u << 31;
constexpr uint32_t kSdrcrClockStop = 1u << 30;
constexpr uint32_t kSdrcrPowerDown = 1u << 23;  // clear: self-refresh
constexpr uint32_t kDdrPsc = 1;
constexpr uint32_t kDdrModule = 6;
constexpr uint32_t kDdrDomain = 0;
constexpr uint32_t kModuleDisabled = 2;
constexpr uint32_t kModuleEnabled = 3;
constexpr uint32_t kPll1Div1 = 0x01E1A118;
constexpr uint32_t kDividerEnable = 1u << 15;
// The controller's time to enter self-refresh (the printer counts a loop of
// 200).
constexpr uint32_t kSelfRefreshEntryUs = 3;

struct SConsolePort {
  uint32_t ulRbrThr, ulIer, ulFcr, ulLcr, ulLsr, ulDll, ulDlh;
};

// Ports 1 and 2 are both UART1.
const SConsolePort kConsolePorts[kSerialPorts] = {
    {kUart1Thr, kUart1Ier, kUart1Fcr, kUart1Lcr, kUart1Lsr, kUart1Dll, kUart1Dlh},
    {kUart1Thr, kUart1Ier, kUart1Fcr, kUart1Lcr, kUart1Lsr, kUart1Dll, kUart1Dlh},
};

FW_RAM uint32_t g_ulConsolePort;  // index into kConsolePorts

// Where the IRQ stub goes on: the kernel's interrupt entry.
FW_RAM CpuVector g_KernelIrqEntry;
// Set while the sleep routine keeps the SDRAM in self-refresh, so that the
// IRQ stub brings it back before the kernel's entry runs. (On the printer the
// stub knows it by the stack the routine runs on in internal RAM; host code
// keeps its frames on the host's stack.)
FW_RAM uint32_t g_ulSdramAsleep;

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

void LeaveSelfRefresh() {
  board::RegSetBits32(kPll1Div1, kDividerEnable);
  PscSetModuleState(kDdrPsc, kDdrModule, kDdrDomain, kModuleEnabled);
  board::RegClearBits32(kDdrSdrcr, kSdrcrClockStop);
  board::RegClearBits32(kDdrSdrcr, kSdrcrLowPower);
  g_ulSdramAsleep = 0;
}

// The IRQ exception's entry: the SDRAM out of self-refresh first when the
// interrupt wakes the sleep routine, then the kernel's interrupt entry.
void SleepAwareIrqEntry() {
  if (g_ulSdramAsleep) LeaveSelfRefresh();
  g_KernelIrqEntry();
}

}  // namespace

void BoardSysInitialize() {
  BuildTranslationTable();
  g_KernelIrqEntry = CpuIrqVector();
  CpuSetIrqVector(SleepAwareIrqEntry);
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

// ---- serial-port layer ----

// A port's control block.
struct SSerialPort {
  const SConsolePort* pDescriptor;
  VP_INT lDriverRecord;  // the kernel serial driver's record of the port
  uint32_t ulOpened;
};

namespace {

FW_RAM SSerialPort g_SerialPorts[kSerialPorts];

// The UART interrupt enables of a callback.
uint32_t CallbackBits(uint32_t callback) {
  return callback == kSioTransmitCallback ? kIerTransmit : callback == kSioReceiveCallback ? kIerReceive : 0;
}

}  // namespace

void SioInitialize() {
  for (uint32_t i = 0; i < kSerialPorts; ++i) g_SerialPorts[i] = SSerialPort{&kConsolePorts[i], 0, 0};
}

SSerialPort* SioOpenPort(ID portid, VP_INT driver_record) {
  if (portid < 1 || static_cast<uint32_t>(portid) > kSerialPorts) return nullptr;
  SSerialPort& port = g_SerialPorts[portid - 1];
  OpenConsolePort(*port.pDescriptor);
  port.lDriverRecord = driver_record;
  port.ulOpened = 1;
  return &port;
}

void SioClosePort(SSerialPort* port) { port->ulOpened = 0; }

bool SioPortIsOpen(ID portid) {
  return portid >= 1 && static_cast<uint32_t>(portid) <= kSerialPorts && g_SerialPorts[portid - 1].ulOpened != 0;
}

bool SioSendChar(SSerialPort* port, char c) {
  if (!(board::RegRead32(port->pDescriptor->ulLsr) & kLsrThrEmpty)) return false;
  board::RegWrite32(port->pDescriptor->ulRbrThr, static_cast<uint8_t>(c));
  return true;
}

int32_t SioReceiveChar(SSerialPort* port) {
  if (!(board::RegRead32(port->pDescriptor->ulLsr) & kLsrDataReady)) return -1;
  return board::RegRead32(port->pDescriptor->ulRbrThr) & 0xFF;
}

void SioEnableCallback(SSerialPort* port, uint32_t callback) {
  board::RegSetBits32(port->pDescriptor->ulIer, CallbackBits(callback));
}

void SioDisableCallback(SSerialPort* port, uint32_t callback) {
  board::RegClearBits32(port->pDescriptor->ulIer, CallbackBits(callback));
}

void SioEnableCallbacks(SSerialPort* port) {
  board::RegSetBits32(port->pDescriptor->ulIer, kIerTransmit | kIerReceive);
}

void SioDisableCallbacks(SSerialPort* port) {
  board::RegClearBits32(port->pDescriptor->ulIer, kIerTransmit | kIerReceive);
}

// ---- sleep ----

void SleepInInternalRam() {
  board::RegClearBits32(kDdrSdrcr, kSdrcrPowerDown);
  board::RegSetBits32(kDdrSdrcr, kSdrcrLowPower);
  board::RegSetBits32(kDdrSdrcr, kSdrcrClockStop);
  HrTimerWaitUs(kSelfRefreshEntryUs);
  PscSetModuleState(kDdrPsc, kDdrModule, kDdrDomain, kModuleDisabled);
  board::RegClearBits32(kPll1Div1, kDividerEnable);
  g_ulSdramAsleep = 1;
  CpuWaitForInterrupt();
}
