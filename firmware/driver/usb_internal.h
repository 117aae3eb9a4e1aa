// Inside the USB device driver: the controller's registers, the register and
// endpoint helpers, and what its three parts (operations and endpoints, DMA
// and interrupts, control transfers) share.
#pragma once

#include <cstdint>

// ---- USB0 registers ----
constexpr uint32_t kUsbCtrlr = 0x01E00004;
constexpr uint32_t kUsbMode = 0x01E00010;
constexpr uint32_t kUsbIntClr = 0x01E00028;
constexpr uint32_t kUsbIntMskSet = 0x01E00030;
constexpr uint32_t kUsbIntMasked = 0x01E00038;
constexpr uint32_t kUsbEoi = 0x01E0003C;
constexpr uint32_t kUsbGenRndisSz2 = 0x01E00054;
constexpr uint32_t kUsbFaddr = 0x01E00400;
constexpr uint32_t kUsbPower = 0x01E00401;
constexpr uint32_t kUsbIntrTxE = 0x01E00406;
constexpr uint32_t kUsbIntrRxE = 0x01E00408;
constexpr uint32_t kUsbIntrUsbE = 0x01E0040A;
constexpr uint32_t kUsbIndex = 0x01E0040E;
constexpr uint32_t kUsbTestMode = 0x01E0040F;
constexpr uint32_t kUsbCsr0 = 0x01E00412;  // with INDEX 0
constexpr uint32_t kUsbCount0 = 0x01E00418;
constexpr uint32_t kUsbFifo0 = 0x01E00420;  // endpoint n's FIFO at +4 n
constexpr uint32_t kUsbDevCtl = 0x01E00460;

// POWER bits.
constexpr uint8_t kUsbPowerHsMode = 1u << 4;
constexpr uint8_t kUsbPowerSoftConn = 1u << 6;

// TESTMODE bits.
constexpr uint8_t kUsbTestSe0Nak = 1u << 0;
constexpr uint8_t kUsbTestJ = 1u << 1;
constexpr uint8_t kUsbTestK = 1u << 2;
constexpr uint8_t kUsbTestPacket = 1u << 3;

// The 512-byte host command buffer in the shared RAM.
constexpr uint32_t kUsbCommandBuffer = 0x8001FC00;
constexpr uint32_t kUsbCommandBufferSize = 512;

// Endpoint directions of the helpers.
constexpr uint32_t kUsbTx = 0;
constexpr uint32_t kUsbRx = 1;

// The bulk endpoints' FIFOs hold 512 bytes per packet buffer.
constexpr uint32_t kUsbBulkFifoSize = 512;

// ---- register helpers: every access of the driver goes through them ----
int32_t UsbRead8(uint32_t address, uint8_t* value);
int32_t UsbRead16(uint32_t address, uint16_t* value);
int32_t UsbRead32(uint32_t address, uint32_t* value);
int32_t UsbWrite8(uint32_t address, uint8_t value);
int32_t UsbWrite16(uint32_t address, uint16_t value);
int32_t UsbWrite32(uint32_t address, uint32_t value);
// Read into a local copy, clear and set bits, write the whole register back.
void UsbModify8(uint32_t address, uint8_t clear, uint8_t set);
void UsbModify16(uint32_t address, uint16_t clear, uint16_t set);
void UsbModify32(uint32_t address, uint32_t clear, uint32_t set);

// Kernel milliseconds, and a busy wait on them (the application task that
// connects must not sleep).
uint32_t UsbNowMs();
void UsbWaitMs(uint32_t ms);

// ---- endpoint helpers (usb_driver.cpp) ----
int32_t UsbEp0ReadPacket(uint8_t* buffer, uint32_t capacity, uint32_t* count);
int32_t UsbEp0WriteFifo(const uint8_t* data, uint32_t length);
int32_t UsbEp0Serviced(uint32_t data_end);
int32_t UsbEp0PacketReady(uint32_t data_end);
int32_t UsbEp0Stall();
int32_t UsbEp0ClearStall();
int32_t UsbEp0SentStall(uint32_t* sent);
int32_t UsbEp0SetupEnd(uint32_t* setup_end);
int32_t UsbEp0ServiceSetupEnd();
int32_t UsbEp0Flush();
int32_t UsbHaltEndpoint(uint32_t endpoint);
int32_t UsbClearHalt(uint32_t endpoint);
int32_t UsbHaltStatus(uint32_t endpoint, uint32_t* halted);
int32_t UsbFlushFifo(uint32_t endpoint, uint32_t direction);
int32_t UsbSetMaxPacket(uint32_t endpoint, uint32_t direction, uint32_t size);
int32_t UsbSetBulkMaxPacket(uint32_t size);
int32_t UsbSetFunctionAddress(uint32_t address);
uint32_t UsbIsHighSpeed();
// Registers of endpoint 1-4 that need no INDEX.
uint32_t UsbTxMaxPacketReg(uint32_t endpoint);
uint32_t UsbTxCsrReg(uint32_t endpoint);
uint32_t UsbRxCsrReg(uint32_t endpoint);

// ---- DMA and interrupts (usb_dma.cpp) ----
int32_t UsbDmaSetup();
int32_t UsbInterruptSetup();
int32_t UsbInterruptDisable();
int32_t UsbStartBulkReceive(uint32_t destination, uint32_t length);
// 1 while a bulk receive runs, else 0; 255 once after a receive was abandoned.
uint32_t UsbBulkBusy();
int32_t UsbPollService(uint32_t* ready);
int32_t UsbReadCommand(uint8_t* buffer, uint16_t* length);
int32_t UsbDmaEnable(uint32_t endpoint, uint32_t direction);
int32_t UsbDmaDisable(uint32_t endpoint, uint32_t direction);
int32_t UsbEnableRxInterrupt(uint32_t endpoint);
int32_t UsbDisableRxInterrupt(uint32_t endpoint);
int32_t UsbEnableTxInterrupt(uint32_t endpoint);
int32_t UsbDisableTxInterrupt(uint32_t endpoint);
// USB events: 0 VBUS error, 1 session request, 2 disconnect, 3 connect,
// 4 SOF, 5 reset, 6 resume, 7 suspend.
int32_t UsbEnableUsbEvent(uint32_t event);
int32_t UsbDisableUsbEvent(uint32_t event);

// ---- control transfers (usb_ep0.cpp) ----
// Flushes the EP0 FIFO and returns to idle; -1.
int32_t UsbEp0Reset();
// Resets a control transfer that has sat in its data or status stage for
// more than 0.5 s.
void UsbEp0Watchdog();
