// The board driver: one entry, BoardIoctl, with numbered service codes, and
// the typed wrappers the rest of the firmware calls.
#pragma once

#include <cstdint>

// Argument-block words that carry a host pointer are pointer-sized in the
// host build; bus addresses and values stay 32-bit.
typedef uintptr_t BspWord;

// A 32-bit result or value in an argument word, and back.
inline BspWord ToBspWord(int32_t value) { return static_cast<BspWord>(static_cast<uint32_t>(value)); }
inline int32_t FromBspWord(BspWord word) { return static_cast<int32_t>(static_cast<uint32_t>(word)); }

// Window bases filled by OpenDrivers: NOR, SDRAM, GPIO, FPGA registers, FPGA
// register window, head FPGA, FPGA windows 2 and 3, shared RAM.
constexpr uint32_t kBoardWindowCount = 9;
extern uint32_t g_BoardWindows[kBoardWindowCount];

// Service codes of BoardIoctl, each named after its wrapper.
constexpr uint32_t kBspCodeInitBoard = 0;
constexpr uint32_t kBspCodeConfigFpga = 1;
constexpr uint32_t kBspCodeIrqEnable = 16;
constexpr uint32_t kBspCodeIrqDisable = 17;
constexpr uint32_t kBspCodeNop18 = 18;
constexpr uint32_t kBspCodeNop19 = 19;
constexpr uint32_t kBspCodeGpioSet = 32;
constexpr uint32_t kBspCodeGpioClear = 33;
constexpr uint32_t kBspCodeGpioRead = 34;
constexpr uint32_t kBspCodeUsbPoll = 35;
constexpr uint32_t kBspCodeUsbStartBulkReceive = 36;
constexpr uint32_t kBspCodeUsbIsBulkBusy = 37;
constexpr uint32_t kBspCodeUsbConnect = 38;
constexpr uint32_t kBspCodeUsbDisconnect = 39;
constexpr uint32_t kBspCodeUsbReadCommand = 40;
constexpr uint32_t kBspCodeUsbSend = 41;
constexpr uint32_t kBspCodeUsbSetDescriptor = 42;
constexpr uint32_t kBspCodeUsbOpen = 43;
constexpr uint32_t kBspCodeUsbClose = 44;
constexpr uint32_t kBspCodeUsbIsSendPending = 45;
constexpr uint32_t kBspCodeUsbDropSend = 46;
constexpr uint32_t kBspCodeEepromReadByte = 48;
constexpr uint32_t kBspCodeEepromWriteByte = 49;
constexpr uint32_t kBspCodeGetTick = 64;
constexpr uint32_t kBspCodeFpgaWrite = 80;
constexpr uint32_t kBspCodeFpgaRead = 81;
constexpr uint32_t kBspCodeFpgaHeadWrite = 82;
constexpr uint32_t kBspCodeFpgaHeadRead = 83;
constexpr uint32_t kBspCodeFpgaWin2Write = 84;
constexpr uint32_t kBspCodeFpgaWin2Read = 85;
constexpr uint32_t kBspCodeFpgaWin3Write = 86;
constexpr uint32_t kBspCodeFpgaWin3Read = 87;
constexpr uint32_t kBspCodeDspCacheOff = 98;
constexpr uint32_t kBspCodeDspLoadStart = 99;
constexpr uint32_t kBspCodeDspStop = 101;
constexpr uint32_t kBspCodeWrite8 = 128;
constexpr uint32_t kBspCodeRead8 = 129;
constexpr uint32_t kBspCodeWrite16 = 130;
constexpr uint32_t kBspCodeRead16 = 131;
constexpr uint32_t kBspCodeWrite32 = 132;
constexpr uint32_t kBspCodeRead32 = 133;
constexpr uint32_t kBspCodeSetBlockTransfer = 134;
constexpr uint32_t kBspCodeReadBlock2D = 135;
constexpr uint32_t kBspCodeWriteBlock2D = 136;
constexpr uint32_t kBspCodeSetWindow = 137;
constexpr uint32_t kBspCodeReadWindow = 138;
constexpr uint32_t kBspCodeWriteWindow = 139;
constexpr uint32_t kBspCodeNorRawSequence = 144;
constexpr uint32_t kBspCodeNorEraseSector = 145;
constexpr uint32_t kBspCodeNorProgram = 146;
constexpr uint32_t kBspCodeNorRead = 147;
constexpr uint32_t kBspCodeSpiTransfer = 162;
constexpr uint32_t kBspCodePwmConfigure = 178;
constexpr uint32_t kBspCodePwmSetClockDivider = 179;
constexpr uint32_t kBspCodeRftagInit = 192;
constexpr uint32_t kBspCodeRftagPowerDown = 193;
constexpr uint32_t kBspCodeRftagInventory = 196;
constexpr uint32_t kBspCodeRftagReadBlock = 197;
constexpr uint32_t kBspCodeRftagWriteBlock = 198;
constexpr uint32_t kBspCodeRftagLockBlock = 199;
constexpr uint32_t kBspCodeRftagGetBlockStatus = 200;
constexpr uint32_t kBspCodeRftagWriteTwoBlocks = 202;

int32_t BoardIoctl(uint32_t handle, uint32_t code, BspWord* block);
int32_t BoardDriverIoctl(uint32_t code, BspWord* block);
// Fills g_BoardWindows, then opens the USB, SPI, PWM and RFID drivers.
int32_t OpenDrivers();
// The first step of OpenDrivers alone.
void FillBoardWindows();

// ---- board set-up and FPGA configuration ----
int32_t BspInitBoard();
// block: {byte length, source bus address, source flag, result}; with the
// flag 0 the bytes follow these four words in the block.
int32_t BspConfigFpga(BspWord* block);

// ---- GPIO ----
int32_t BspIrqEnable(uint32_t input);
int32_t BspIrqDisable(uint32_t input);
int32_t BspNop18(uint32_t argument);
int32_t BspNop19(uint32_t argument);
int32_t BspGpioSet(uint32_t pin);
int32_t BspGpioClear(uint32_t pin);
int32_t BspGpioRead(uint32_t pin, uint32_t* level);

// ---- USB device ----
// 1 when a command packet waits, 0 when none, or the driver's failure.
int32_t BspUsbPoll();
int32_t BspUsbStartBulkReceive(uint32_t address, uint32_t length);
int32_t BspUsbIsBulkBusy(uint32_t* busy);
int32_t BspUsbConnect();
int32_t BspUsbDisconnect();
int32_t BspUsbReadCommand(uint8_t* buffer, uint16_t* length);
// 0 when every byte went out, else the driver's failure (time-out, cable loss).
int32_t BspUsbSend(const uint8_t* data, uint32_t length);
// Whether what BspUsbSend sent still waits, unread, for the host: 1 or 0.
int32_t BspUsbIsSendPending();
// Drops what BspUsbSend sent that the host has not read.
int32_t BspUsbDropSend();
int32_t BspUsbSetDescriptor(uint32_t index, const uint8_t* data, uint32_t length);
int32_t BspUsbOpen();
int32_t BspUsbClose();

// ---- Microwire EEPROM ----
int32_t BspEepromReadByte(uint32_t address, uint8_t* value);
int32_t BspEepromWriteByte(uint32_t address, uint32_t value);

// The clock and FPGA wrappers are inline: one of them runs for every clock
// read and every FPGA access.

// ---- time ----
inline uint32_t BspGetTick() {
  BspWord block[1] = {};
  BoardIoctl(0, kBspCodeGetTick, block);
  return static_cast<uint32_t>(block[0]);
}

// ---- FPGA register windows (offsets from 0x64000000, 0x64010000,
// 0x64020000, 0x64030000) ----
// A window's write or read code with its block: {offset, value, result}.
inline int32_t BspFpgaWriteBy(uint32_t code, uint32_t offset, uint32_t value) {
  BspWord block[3] = {offset, value, 0};
  BoardIoctl(0, code, block);
  return FromBspWord(block[2]);
}

inline int32_t BspFpgaReadBy(uint32_t code, uint32_t offset, uint16_t* value) {
  BspWord block[3] = {offset, 0, 0};
  BoardIoctl(0, code, block);
  *value = static_cast<uint16_t>(block[1]);
  return FromBspWord(block[2]);
}

inline int32_t BspFpgaWrite(uint32_t offset, uint32_t value) {
  return BspFpgaWriteBy(kBspCodeFpgaWrite, offset, value);
}
inline int32_t BspFpgaRead(uint32_t offset, uint16_t* value) { return BspFpgaReadBy(kBspCodeFpgaRead, offset, value); }
inline int32_t BspFpgaHeadWrite(uint32_t offset, uint32_t value) {
  return BspFpgaWriteBy(kBspCodeFpgaHeadWrite, offset, value);
}
inline int32_t BspFpgaHeadRead(uint32_t offset, uint16_t* value) {
  return BspFpgaReadBy(kBspCodeFpgaHeadRead, offset, value);
}
inline int32_t BspFpgaWin2Write(uint32_t offset, uint32_t value) {
  return BspFpgaWriteBy(kBspCodeFpgaWin2Write, offset, value);
}
inline int32_t BspFpgaWin2Read(uint32_t offset, uint16_t* value) {
  return BspFpgaReadBy(kBspCodeFpgaWin2Read, offset, value);
}
inline int32_t BspFpgaWin3Write(uint32_t offset, uint32_t value) {
  return BspFpgaWriteBy(kBspCodeFpgaWin3Write, offset, value);
}
inline int32_t BspFpgaWin3Read(uint32_t offset, uint16_t* value) {
  return BspFpgaReadBy(kBspCodeFpgaWin3Read, offset, value);
}

// ---- DSP ----
// block: {destination 1, length 1, destination 2, length 2, result,
// destination 3, length 3, boot address}, followed by the three sections.
int32_t BspDspCacheOff(BspWord* block);
int32_t BspDspLoadStart(BspWord* block);
int32_t BspDspStop();

// ---- bounded bus access: NOR, SDRAM, shared RAM at 0x80013000, GPIO
// registers, FPGA registers 0x64000070-7F; an address up to 0xFFFFFF is
// reached directly. -1 and no access outside them. ----
int32_t BspRead8(uint32_t address, uint8_t* value);
int32_t BspRead16(uint32_t address, uint16_t* value);
int32_t BspRead32(uint32_t address, uint32_t* value);
int32_t BspWrite8(uint32_t address, uint8_t value);
int32_t BspWrite16(uint32_t address, uint16_t value);
int32_t BspWrite32(uint32_t address, uint32_t value);

// ---- two-dimensional SDRAM transfer through a 4096-byte staging buffer:
// the rows travel back to back in the caller's buffer ----
int32_t BspSetBlockTransfer(uint32_t sdram, uint32_t rows, uint32_t bytes_per_row, uint32_t kept, uint32_t stride);
int32_t BspReadBlock2D(void* rows);
int32_t BspWriteBlock2D(const void* rows);

// ---- window copies from and to NOR or SDRAM; request: {bus address,
// length in bytes} ----
int32_t BspSetWindow(const uint32_t* request);
int32_t BspReadWindow(void* destination);
int32_t BspWriteWindow(const void* source);

// ---- parallel NOR flash ----
// block: up to seven pairs {NOR bus address, 16-bit value} ended by the
// address 0xFFFFFFFF, which the driver replaces with the millisecond time.
int32_t BspNorRawSequence(BspWord* block);
int32_t BspNorEraseSector(uint32_t address);
int32_t BspNorProgram(uint32_t length, uint32_t address, const uint16_t* source);
int32_t BspNorRead(uint32_t length, uint32_t address, uint16_t* destination);

// ---- SPI, PWM, RFID reader ----
int32_t BspSpiTransfer(uint32_t port, uint32_t write_count, const uint8_t* write_buffer, uint32_t read_count,
                       uint8_t* read_buffer, uint32_t end_flag);
int32_t BspPwmConfigure(uint32_t module, uint32_t output, uint32_t period, uint32_t duty);
int32_t BspPwmSetClockDivider(uint32_t module, uint32_t divider);
int32_t BspRftagInit();
int32_t BspRftagPowerDown();
int32_t BspRftagInventory(uint8_t* uid, uint32_t retries);
int32_t BspRftagReadBlock(uint32_t block, uint8_t* data, uint32_t retries);
int32_t BspRftagWriteBlock(uint32_t block, const uint8_t* data, uint32_t retries);
int32_t BspRftagLockBlock(uint32_t block, uint32_t retries);
int32_t BspRftagGetBlockStatus(uint32_t first_block, uint8_t* status, uint32_t retries);
int32_t BspRftagWriteTwoBlocks(uint32_t first_block, const uint8_t* data, uint32_t retries);
