// The board driver: one entry, BoardIoctl, with numbered service codes, and
// the typed wrappers the rest of the firmware calls.
#pragma once

#include <cstdint>

// Argument-block words that carry a host pointer are pointer-sized in the
// host build; bus addresses and values stay 32-bit.
typedef uintptr_t BspWord;

// Window bases filled by OpenDrivers: NOR, SDRAM, GPIO, FPGA registers, FPGA
// register window, head FPGA, FPGA windows 2 and 3, shared RAM.
constexpr uint32_t kBoardWindowCount = 9;
extern uint32_t g_BoardWindows[kBoardWindowCount];

int32_t BoardIoctl(uint32_t handle, uint32_t code, BspWord* block);
int32_t BoardDriverIoctl(uint32_t code, BspWord* block);
int32_t OpenDrivers();

uint32_t BspGetTick();
int32_t BspIrqEnable(uint32_t input);
int32_t BspIrqDisable(uint32_t input);
int32_t BspUsbPoll();
int32_t BspUsbStartBulkReceive(uint32_t address, uint32_t length);
int32_t BspUsbIsBulkBusy(uint32_t* busy);
int32_t BspUsbConnect();
int32_t BspUsbDisconnect();
int32_t BspUsbReadCommand(uint8_t* buffer, uint16_t* length);
int32_t BspUsbSend(const uint8_t* data, uint32_t length);
int32_t BspUsbSetDescriptor(uint32_t index, const uint8_t* data, uint32_t length);
int32_t BspUsbClose();
int32_t BspEepromReadByte(uint32_t address, uint8_t* value);
int32_t BspEepromWriteByte(uint32_t address, uint32_t value);
int32_t BspDspStop();
int32_t BspFpgaWrite(uint32_t offset, uint32_t value);
int32_t BspFpgaRead(uint32_t offset, uint16_t* value);
int32_t BspFpgaHeadWrite(uint32_t offset, uint32_t value);
int32_t BspFpgaHeadRead(uint32_t offset, uint16_t* value);
int32_t BspFpgaWin2Write(uint32_t offset, uint32_t value);
int32_t BspFpgaWin2Read(uint32_t offset, uint16_t* value);
int32_t BspFpgaWin3Write(uint32_t offset, uint32_t value);
int32_t BspFpgaWin3Read(uint32_t offset, uint16_t* value);
