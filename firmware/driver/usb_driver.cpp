// The USB device driver's operations, the controller's bring-up, the
// endpoint layout and the register-level helpers of its endpoints.
#include "firmware/driver/usb_driver.h"

#include "firmware/driver/driver_handle.h"
#include "firmware/driver/syscfg_regs.h"
#include "firmware/driver/usb_internal.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/itron.h"

namespace {

// System configuration and power of USB0.
constexpr uint32_t kCfgChip2 = 0x01C14184;
constexpr uint32_t kPsc1Ptcmd = 0x01E27120;
constexpr uint32_t kPsc1Ptstat = 0x01E27128;
constexpr uint32_t kPsc1Mdstat1 = 0x01E27804;
constexpr uint32_t kPsc1Mdctl1 = 0x01E27A04;
constexpr uint32_t kPscGo = 1u << 0;
constexpr uint32_t kPscStateMask = 0x1F;
constexpr uint32_t kPscEnable = 3;

// CFGCHIP2 fields of the USB0 PHY.
constexpr uint32_t kPhyClockGood = 1u << 17;
constexpr uint32_t kPhyReset = 1u << 15;
constexpr uint32_t kOtgModeMask = 3u << 13;
constexpr uint32_t kPhyClockMux = 1u << 11;
constexpr uint32_t kPhyPowerDown = 1u << 10;
constexpr uint32_t kOtgPowerDown = 1u << 9;
constexpr uint32_t kDataPolarity = 1u << 8;
constexpr uint32_t kPhyPllOn = 1u << 6;
constexpr uint32_t kSessionEndEnable = 1u << 5;
constexpr uint32_t kVbusDetectEnable = 1u << 4;
constexpr uint32_t kRefFreqMask = 0xF;
constexpr uint32_t kRefFreq24MHz = 2;

constexpr uint32_t kCtrlrReset = 1u << 0;
constexpr uint8_t kPowerEnableSuspend = 1u << 0;
constexpr uint8_t kPowerSuspend = 1u << 1;
constexpr uint8_t kPowerHsEnable = 1u << 5;
constexpr uint8_t kDevCtlVbusMask = 3u << 3;

// Indexed FIFO configuration registers.
constexpr uint32_t kTxFifoSz = 0x01E00462;
constexpr uint32_t kRxFifoSz = 0x01E00463;
constexpr uint32_t kTxFifoAddr = 0x01E00464;
constexpr uint32_t kRxFifoAddr = 0x01E00466;
constexpr uint8_t kFifoDoubleBuffer = 1u << 4;
constexpr uint8_t kFifoSizeMask = 0xF;
constexpr uint8_t kFifoSize512 = 6;
constexpr uint16_t kFifoAddrMask = 0x1FFF;

// Endpoint n's registers outside the indexed window; they need no INDEX,
// which the interrupt handler sets to 0 whenever it runs.
constexpr uint32_t kEndpointRegs = 0x01E00500;
constexpr uint32_t kEndpointStride = 0x10;
constexpr uint32_t kTxMaxP = 0x0;
constexpr uint32_t kTxCsr = 0x2;
constexpr uint32_t kRxMaxP = 0x4;
constexpr uint32_t kRxCsr = 0x6;
constexpr uint16_t kMaxPacketMask = 0x7FF;

// CSR0.
constexpr uint16_t kCsr0RxPktRdy = 1u << 0;
constexpr uint16_t kCsr0TxPktRdy = 1u << 1;
constexpr uint16_t kCsr0SentStall = 1u << 2;
constexpr uint16_t kCsr0DataEnd = 1u << 3;
constexpr uint16_t kCsr0SetupEnd = 1u << 4;
constexpr uint16_t kCsr0SendStall = 1u << 5;
constexpr uint16_t kCsr0ServRxPktRdy = 1u << 6;
constexpr uint16_t kCsr0ServSetupEnd = 1u << 7;
constexpr uint16_t kCsr0Flush = 1u << 8;
constexpr uint8_t kCount0Mask = 0x7F;

// TXCSR. TXPKTRDY is set only to send a packet: every other change clears it
// from the value written, where a 0 does nothing (as in CSR0).
constexpr uint16_t kTxPktRdy = 1u << 0;
constexpr uint16_t kTxFifoNotEmpty = 1u << 1;
constexpr uint16_t kTxUnderrun = 1u << 2;
constexpr uint16_t kTxFlush = 1u << 3;
constexpr uint16_t kTxSendStall = 1u << 4;
constexpr uint16_t kTxSentStall = 1u << 5;
constexpr uint16_t kTxClrDataTog = 1u << 6;
constexpr uint16_t kTxDmaMode = 1u << 10;
constexpr uint16_t kTxFrcDataTog = 1u << 11;
constexpr uint16_t kTxDmaEn = 1u << 12;
constexpr uint16_t kTxModeTx = 1u << 13;
constexpr uint16_t kTxIso = 1u << 14;

// RXCSR.
constexpr uint16_t kRxPktRdy = 1u << 0;
constexpr uint16_t kRxOverrun = 1u << 2;
constexpr uint16_t kRxFlush = 1u << 4;
constexpr uint16_t kRxSendStall = 1u << 5;
constexpr uint16_t kRxSentStall = 1u << 6;
constexpr uint16_t kRxClrDataTog = 1u << 7;
constexpr uint16_t kRxDmaMode = 1u << 11;
constexpr uint16_t kRxDisNyet = 1u << 12;
constexpr uint16_t kRxDmaEn = 1u << 13;
constexpr uint16_t kRxIso = 1u << 14;

constexpr uint32_t kBringUpTimeoutMs = 10000;
constexpr uint32_t kPhyResetMs = 1000;
constexpr uint32_t kDisconnectWaitMs = 1500;
constexpr uint32_t kPacketTimeoutMs = 10000;
constexpr uint32_t kTxPollMs = 2;
constexpr uint32_t kMaxFunctionAddress = 127;
constexpr uint32_t kFirstEndpoint = 1;
constexpr uint32_t kLastEndpoint = 4;

// FIFO start addresses of endpoints 1-4 in units of 8 bytes.
constexpr uint16_t kFifoStart[kLastEndpoint + 1] = {0, 8, 136, 264, 392};

bool IsEndpoint(uint32_t endpoint) { return endpoint >= kFirstEndpoint && endpoint <= kLastEndpoint; }

uint32_t EndpointReg(uint32_t endpoint, uint32_t reg) { return kEndpointRegs + kEndpointStride * endpoint + reg; }

// Open configures endpoint 1 TX and endpoint 2 RX double-buffered.
bool DoubleBuffered(uint32_t endpoint, uint32_t direction) {
  return (endpoint == 1 && direction == kUsbTx) || (endpoint == 2 && direction == kUsbRx);
}

// Waits until (register & mask) == value; false after the time-out.
bool WaitReg32(uint32_t address, uint32_t mask, uint32_t value, uint32_t timeout_ms) {
  const uint32_t start = UsbNowMs();
  for (;;) {
    uint32_t reg = 0;
    UsbRead32(address, &reg);
    if ((reg & mask) == value) return true;
    if (UsbNowMs() - start > timeout_ms) return false;
  }
}

// USB0's own power-up with the driver's 10 s limits on every step.
bool PowerUpModule() {
  if (!WaitReg32(kPsc1Ptstat, kPscGo, 0, kBringUpTimeoutMs)) return false;
  UsbModify32(kPsc1Mdctl1, 0, kPscEnable);
  UsbModify32(kPsc1Ptcmd, 0, kPscGo);
  return WaitReg32(kPsc1Ptstat, kPscGo, 0, kBringUpTimeoutMs) &&
         WaitReg32(kPsc1Mdstat1, kPscStateMask, kPscEnable, kBringUpTimeoutMs);
}

bool ResetController() {
  UsbModify32(kUsbCtrlr, 0, kCtrlrReset);
  return WaitReg32(kUsbCtrlr, kCtrlrReset, 0, kBringUpTimeoutMs);
}

bool StartPhy() {
  UsbModify32(kCfgChip2, 0, kPhyReset);
  UsbWaitMs(kPhyResetMs);
  UsbModify32(kCfgChip2, kPhyReset, 0);
  UsbModify32(kCfgChip2, kOtgModeMask, 0);
  UsbModify32(kCfgChip2, kPhyPowerDown, 0);
  UsbModify32(kCfgChip2, kOtgPowerDown, 0);
  UsbModify32(kCfgChip2, 0, kDataPolarity);
  UsbModify32(kCfgChip2, 0, kSessionEndEnable);
  UsbModify32(kCfgChip2, 0, kVbusDetectEnable);
  UsbModify32(kCfgChip2, kRefFreqMask, kRefFreq24MHz);
  UsbModify32(kCfgChip2, 0, kPhyClockMux);
  UsbModify32(kCfgChip2, 0, kPhyPllOn);
  return WaitReg32(kCfgChip2, kPhyClockGood, kPhyClockGood, kBringUpTimeoutMs);
}

int32_t BringUpController() {
  UnlockSyscfg();
  const bool ok = PowerUpModule() && ResetController() && StartPhy();
  if (ok) UsbModify8(kUsbPower, 0, kPowerHsEnable | kPowerSuspend | kPowerEnableSuspend);
  LockSyscfg();
  return ok ? 0 : -1;
}

int32_t ConfigureEndpoint(uint32_t endpoint, uint32_t direction) {
  if (!IsEndpoint(endpoint) || direction > kUsbRx) return -1;
  const bool tx = direction == kUsbTx;
  UsbWrite8(kUsbIndex, static_cast<uint8_t>(endpoint));
  const uint32_t fifo_size = tx ? kTxFifoSz : kRxFifoSz;
  UsbModify8(fifo_size, 0, kFifoDoubleBuffer);
  UsbModify8(fifo_size, kFifoSizeMask, kFifoSize512);
  UsbModify16(tx ? kTxFifoAddr : kRxFifoAddr, kFifoAddrMask, kFifoStart[endpoint]);
  UsbSetMaxPacket(endpoint, direction, kUsbBulkFifoSize);
  if (tx) {
    const uint32_t csr = EndpointReg(endpoint, kTxCsr);
    UsbFlushFifo(endpoint, kUsbTx);
    UsbModify16(csr, kTxPktRdy, kTxClrDataTog);
    UsbModify16(csr, kTxPktRdy | kTxDmaMode, 0);
    UsbModify16(csr, kTxPktRdy | kTxFrcDataTog, 0);
    UsbModify16(csr, kTxPktRdy | kTxDmaEn, 0);
    UsbModify16(csr, kTxPktRdy, kTxModeTx);
    UsbModify16(csr, kTxPktRdy | kTxIso, 0);
  } else {
    const uint32_t csr = EndpointReg(endpoint, kRxCsr);
    UsbModify16(csr, kRxPktRdy, 0);
    UsbModify16(csr, kRxOverrun, 0);
    UsbFlushFifo(endpoint, kUsbRx);
    UsbModify16(csr, kRxSendStall, 0);
    UsbModify16(csr, kRxSentStall, 0);
    UsbModify16(csr, 0, kRxClrDataTog);
    UsbModify16(csr, kRxDmaMode, 0);
    UsbModify16(csr, kRxDisNyet, 0);
    UsbModify16(csr, kRxDmaEn, 0);
    UsbModify16(csr, kRxIso, 0);
  }
  return 0;
}

int32_t ConfigureEndpoints() {
  if (ConfigureEndpoint(1, kUsbTx) != 0) return -1;
  return ConfigureEndpoint(2, kUsbRx);
}

int32_t Disconnect() {
  UsbModify8(kUsbPower, kUsbPowerSoftConn, 0);
  UsbWaitMs(kDisconnectWaitMs);  // the host sees the device gone
  return 0;
}

int32_t Connect() {
  Disconnect();
  UsbModify8(kUsbPower, 0, kUsbPowerSoftConn);
  return 0;
}

// Loads a packet into the endpoint's FIFO, whole words first.
void WriteFifo(uint32_t endpoint, const uint8_t* data, uint32_t length) {
  const uint32_t fifo = kUsbFifo0 + 4 * endpoint;
  uint32_t i = 0;
  for (; i + 4 <= length; i += 4) {
    UsbWrite32(fifo, static_cast<uint32_t>(data[i]) | static_cast<uint32_t>(data[i + 1]) << 8 |
                         static_cast<uint32_t>(data[i + 2]) << 16 | static_cast<uint32_t>(data[i + 3]) << 24);
  }
  for (; i < length; ++i) UsbWrite8(fifo, data[i]);
}

// Sends on a bulk IN endpoint, one max-packet piece at a time; the time-out
// is per packet.
int32_t BulkSend(uint32_t endpoint, const uint8_t* data, uint32_t length) {
  if ((data == nullptr && length > 0) || !IsEndpoint(endpoint)) return -2;
  uint16_t max_packet = 0;
  UsbRead16(UsbTxMaxPacketReg(endpoint), &max_packet);
  max_packet &= kMaxPacketMask;
  if (length == 0) return 0;
  if (max_packet == 0) return -2;
  const uint32_t csr = UsbTxCsrReg(endpoint);
  for (uint32_t offset = 0; offset < length;) {
    const uint32_t piece = length - offset < max_packet ? length - offset : max_packet;
    WriteFifo(endpoint, data + offset, piece);
    UsbModify16(csr, kTxUnderrun, kTxPktRdy);
    const uint32_t start = UsbNowMs();
    for (;;) {
      uint16_t status = 0;
      UsbRead16(csr, &status);
      uint8_t devctl = 0;
      UsbRead8(kUsbDevCtl, &devctl);
      if (UsbNowMs() - start > kPacketTimeoutMs || (devctl & kDevCtlVbusMask) == 0) {
        UsbFlushFifo(endpoint, kUsbTx);
        return -2;
      }
      if (!(status & kTxPktRdy)) break;
      dly_tsk(kTxPollMs);
    }
    offset += piece;
  }
  return 0;
}

// Whether bulk IN packets wait in the FIFO for the host to read them.
uint32_t BulkSendPending() {
  uint16_t status = 0;
  UsbRead16(UsbTxCsrReg(1), &status);
  return (status & kTxFifoNotEmpty) ? 1 : 0;
}

}  // namespace

// ---------------------------------------------------------------- helpers --

int32_t UsbRead8(uint32_t address, uint8_t* value) {
  *value = board::RegRead8(address);
  return 0;
}

int32_t UsbRead16(uint32_t address, uint16_t* value) {
  *value = board::RegRead16(address);
  return 0;
}

int32_t UsbRead32(uint32_t address, uint32_t* value) {
  *value = board::RegRead32(address);
  return 0;
}

int32_t UsbWrite8(uint32_t address, uint8_t value) {
  board::RegWrite8(address, value);
  return 0;
}

int32_t UsbWrite16(uint32_t address, uint16_t value) {
  board::RegWrite16(address, value);
  return 0;
}

int32_t UsbWrite32(uint32_t address, uint32_t value) {
  board::RegWrite32(address, value);
  return 0;
}

void UsbModify8(uint32_t address, uint8_t clear, uint8_t set) {
  uint8_t value = 0;
  UsbRead8(address, &value);
  UsbWrite8(address, static_cast<uint8_t>((value & ~clear) | set));
}

void UsbModify16(uint32_t address, uint16_t clear, uint16_t set) {
  uint16_t value = 0;
  UsbRead16(address, &value);
  UsbWrite16(address, static_cast<uint16_t>((value & ~clear) | set));
}

void UsbModify32(uint32_t address, uint32_t clear, uint32_t set) {
  uint32_t value = 0;
  UsbRead32(address, &value);
  UsbWrite32(address, (value & ~clear) | set);
}

uint32_t UsbNowMs() {
  SYSTIM now = 0;
  get_tim(&now);
  return now;
}

void UsbWaitMs(uint32_t ms) {
  const uint32_t start = UsbNowMs();
  while (UsbNowMs() - start < ms) {
  }
}

uint32_t UsbTxMaxPacketReg(uint32_t endpoint) { return EndpointReg(endpoint, kTxMaxP); }
uint32_t UsbTxCsrReg(uint32_t endpoint) { return EndpointReg(endpoint, kTxCsr); }
uint32_t UsbRxCsrReg(uint32_t endpoint) { return EndpointReg(endpoint, kRxCsr); }

int32_t UsbEp0ReadPacket(uint8_t* buffer, uint32_t capacity, uint32_t* count) {
  *count = 0;
  UsbWrite8(kUsbIndex, 0);
  uint16_t csr = 0;
  UsbRead16(kUsbCsr0, &csr);
  if (!(csr & kCsr0RxPktRdy)) return -1;
  uint8_t received = 0;
  UsbRead8(kUsbCount0, &received);
  received &= kCount0Mask;
  const uint32_t n = received < capacity ? received : capacity;
  for (uint32_t i = 0; i < n; ++i) UsbRead8(kUsbFifo0, &buffer[i]);
  *count = n;
  return 0;
}

int32_t UsbEp0WriteFifo(const uint8_t* data, uint32_t length) {
  if (data == nullptr && length > 0) return -1;
  UsbWrite8(kUsbIndex, 0);
  for (uint32_t i = 0; i < length; ++i) UsbWrite8(kUsbFifo0, data[i]);
  return 0;
}

namespace {

// Sets CSR0 bits. TXPKTRDY is written only to send a packet: a 1 read back
// from a packet still waiting would send the FIFO again after a flush.
int32_t SetCsr0(uint16_t bits) {
  UsbWrite8(kUsbIndex, 0);
  UsbModify16(kUsbCsr0, kCsr0TxPktRdy, bits);
  return 0;
}

}  // namespace

int32_t UsbEp0Serviced(uint32_t data_end) { return SetCsr0(kCsr0ServRxPktRdy | (data_end ? kCsr0DataEnd : 0)); }
int32_t UsbEp0PacketReady(uint32_t data_end) { return SetCsr0(kCsr0TxPktRdy | (data_end ? kCsr0DataEnd : 0)); }
int32_t UsbEp0Stall() { return SetCsr0(kCsr0SendStall); }
int32_t UsbEp0ServiceSetupEnd() { return SetCsr0(kCsr0ServSetupEnd); }
int32_t UsbEp0Flush() { return SetCsr0(kCsr0Flush); }

int32_t UsbEp0ClearStall() {
  UsbWrite8(kUsbIndex, 0);
  UsbModify16(kUsbCsr0, kCsr0TxPktRdy | kCsr0SendStall | kCsr0SentStall, 0);
  return 0;
}

int32_t UsbEp0SentStall(uint32_t* sent) {
  UsbWrite8(kUsbIndex, 0);
  uint16_t csr = 0;
  UsbRead16(kUsbCsr0, &csr);
  *sent = (csr & kCsr0SentStall) ? 1 : 0;
  return 0;
}

int32_t UsbEp0SetupEnd(uint32_t* setup_end) {
  UsbWrite8(kUsbIndex, 0);
  uint16_t csr = 0;
  UsbRead16(kUsbCsr0, &csr);
  *setup_end = (csr & kCsr0SetupEnd) ? 1 : 0;
  return 0;
}

int32_t UsbHaltEndpoint(uint32_t endpoint) {
  if (!IsEndpoint(endpoint)) return -1;
  if (endpoint == 1) UsbModify16(UsbTxCsrReg(1), kTxPktRdy, kTxSendStall);
  if (endpoint == 2) UsbModify16(UsbRxCsrReg(2), 0, kRxSendStall);
  return 0;
}

int32_t UsbClearHalt(uint32_t endpoint) {
  if (!IsEndpoint(endpoint)) return -1;
  if (endpoint == 1) UsbModify16(UsbTxCsrReg(1), kTxPktRdy | kTxSendStall | kTxSentStall, kTxClrDataTog);
  if (endpoint == 2) UsbModify16(UsbRxCsrReg(2), kRxSendStall | kRxSentStall, kRxClrDataTog);
  return 0;
}

int32_t UsbHaltStatus(uint32_t endpoint, uint32_t* halted) {
  *halted = 0;
  if (endpoint != 1 && endpoint != 2) return -1;
  uint16_t csr = 0;
  if (endpoint == 1) {
    UsbRead16(UsbTxCsrReg(1), &csr);
    *halted = (csr & kTxSendStall) ? 1 : 0;
  } else {
    UsbRead16(UsbRxCsrReg(2), &csr);
    *halted = (csr & kRxSendStall) ? 1 : 0;
  }
  return 0;
}

int32_t UsbFlushFifo(uint32_t endpoint, uint32_t direction) {
  if (!IsEndpoint(endpoint) || direction > kUsbRx) return -1;
  const int times = DoubleBuffered(endpoint, direction) ? 2 : 1;
  for (int i = 0; i < times; ++i) {
    if (direction == kUsbTx) {
      UsbModify16(UsbTxCsrReg(endpoint), kTxPktRdy, kTxFlush);
    } else {
      UsbModify16(UsbRxCsrReg(endpoint), 0, kRxFlush);
    }
  }
  return 0;
}

int32_t UsbSetMaxPacket(uint32_t endpoint, uint32_t direction, uint32_t size) {
  if (!IsEndpoint(endpoint) || direction > kUsbRx) return -1;
  const uint32_t reg = EndpointReg(endpoint, direction == kUsbTx ? kTxMaxP : kRxMaxP);
  UsbModify16(reg, kMaxPacketMask, static_cast<uint16_t>(size & kMaxPacketMask));
  return 0;
}

int32_t UsbSetBulkMaxPacket(uint32_t size) {
  UsbSetMaxPacket(1, kUsbTx, size);
  return UsbSetMaxPacket(2, kUsbRx, size);
}

int32_t UsbSetFunctionAddress(uint32_t address) {
  if (address > kMaxFunctionAddress) return -1;
  UsbModify8(kUsbFaddr, static_cast<uint8_t>(kMaxFunctionAddress), static_cast<uint8_t>(address));
  return 0;
}

uint32_t UsbIsHighSpeed() {
  uint8_t power = 0;
  UsbRead8(kUsbPower, &power);
  return (power & kUsbPowerHsMode) ? 1 : 0;
}

// ---------------------------------------------------------------- operations --

int32_t usb_driver_open(uint32_t* handle) {
  *handle = 0;
  if (BringUpController() != 0) return -1;
  if (ConfigureEndpoints() != 0) return -2;
  if (UsbDmaSetup() != 0) return -3;
  if (UsbInterruptSetup() != 0) return -4;
  *handle = kDriverHandle;
  return 0;
}

int32_t usb_driver_close(uint32_t handle) {
  if (handle != kDriverHandle) return -1;
  if (Disconnect() != 0) return -2;
  if (UsbFlushFifo(1, kUsbTx) != 0 || UsbFlushFifo(2, kUsbRx) != 0) return -3;
  if (UsbInterruptDisable() != 0) return -4;
  return 0;
}

int32_t usb_driver_poll(uint32_t handle, uint32_t* ready) {
  *ready = 0;
  if (handle != kDriverHandle) return -1;
  return UsbPollService(ready) == 0 ? 0 : -2;
}

int32_t usb_driver_read(uint32_t handle, uint8_t* buffer, uint16_t* length) {
  *length = 0;
  if (handle != kDriverHandle) return -1;
  return UsbReadCommand(buffer, length);
}

int32_t usb_driver_write(uint32_t handle, const uint8_t* data, uint32_t length) {
  if (handle != kDriverHandle) return -1;
  return BulkSend(1, data, length);
}

int32_t usb_driver_ioctl(uint32_t handle, uint32_t code, BspWord* args) {
  if (handle != kDriverHandle) return -1;
  switch (code) {
    case 0: return Connect();
    case 1: return Disconnect();
    case 2: args[0] = UsbBulkBusy(); return 0;
    case 3: return UsbStartBulkReceive(static_cast<uint32_t>(args[0]), static_cast<uint32_t>(args[1]));
    case 4:
      return UsbSetDescriptor(static_cast<uint32_t>(args[0]), reinterpret_cast<const uint8_t*>(args[2]),
                              static_cast<uint32_t>(args[1]));
    case 5: args[0] = BulkSendPending(); return 0;
    case 6: return UsbFlushFifo(1, kUsbTx);
    default: return -3;
  }
}
