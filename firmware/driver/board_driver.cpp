#include "firmware/driver/board_driver.h"

#include <cstring>

#include "firmware/driver/driver_handle.h"
#include "firmware/driver/pwm_driver.h"
#include "firmware/driver/rftag_driver.h"
#include "firmware/driver/spi_driver.h"
#include "firmware/driver/usb_driver.h"
#include "platform/board/bus.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

namespace {

constexpr uint32_t kLastCode = 202;
constexpr uint32_t kFpgaBase = 0x64000000;
constexpr uint32_t kFpgaHeadBase = 0x64010000;
constexpr uint32_t kFpgaWin2Base = 0x64020000;
constexpr uint32_t kFpgaWin3Base = 0x64030000;

// One service: how many leading words of the caller's block it reads and how
// many it hands back, and what it does on its own copy.
struct SService {
  uint32_t ulWordsIn;
  uint32_t ulWordsOut;
  void (*pfnRun)(BspWord* w);
};

void RunGetTick(BspWord* w) {
  SYSTIM now = 0;
  get_tim(&now);
  w[0] = now;
}

template <uint32_t Base>
void RunFpgaWrite(BspWord* w) {
  board::RegWrite16(Base + static_cast<uint32_t>(w[0]), static_cast<uint16_t>(w[1]));
  w[2] = 0;
}

template <uint32_t Base>
void RunFpgaRead(BspWord* w) {
  w[1] = board::RegRead16(Base + static_cast<uint32_t>(w[0]));
  w[2] = 0;
}

// The USB device driver's operations behind codes 35 to 42.
void RunUsbPoll(BspWord* w);
void RunUsbStartBulkReceive(BspWord* w);
void RunUsbIsBulkBusy(BspWord* w);
void RunUsbConnect(BspWord* w);
void RunUsbDisconnect(BspWord* w);
void RunUsbRead(BspWord* w);
void RunUsbWrite(BspWord* w);
void RunUsbSetDescriptor(BspWord* w);

const SService* Lookup(uint32_t code) {
  static const SService kGetTick{1, 1, RunGetTick};
  static const SService kFpgaWrite{2, 3, RunFpgaWrite<kFpgaBase>};
  static const SService kFpgaRead{1, 3, RunFpgaRead<kFpgaBase>};
  static const SService kHeadWrite{2, 3, RunFpgaWrite<kFpgaHeadBase>};
  static const SService kHeadRead{1, 3, RunFpgaRead<kFpgaHeadBase>};
  static const SService kWin2Write{2, 3, RunFpgaWrite<kFpgaWin2Base>};
  static const SService kWin2Read{1, 3, RunFpgaRead<kFpgaWin2Base>};
  static const SService kWin3Write{2, 3, RunFpgaWrite<kFpgaWin3Base>};
  static const SService kWin3Read{1, 3, RunFpgaRead<kFpgaWin3Base>};
  static const SService kUsbPoll{0, 1, RunUsbPoll};
  static const SService kUsbStartBulkReceive{2, 3, RunUsbStartBulkReceive};
  static const SService kUsbIsBulkBusy{2, 2, RunUsbIsBulkBusy};
  static const SService kUsbConnect{1, 1, RunUsbConnect};
  static const SService kUsbDisconnect{1, 1, RunUsbDisconnect};
  static const SService kUsbRead{2, 0, RunUsbRead};
  static const SService kUsbWrite{2, 0, RunUsbWrite};
  static const SService kUsbSetDescriptor{4, 4, RunUsbSetDescriptor};
  switch (code) {
    case 35: return &kUsbPoll;
    case 36: return &kUsbStartBulkReceive;
    case 37: return &kUsbIsBulkBusy;
    case 38: return &kUsbConnect;
    case 39: return &kUsbDisconnect;
    case 40: return &kUsbRead;
    case 41: return &kUsbWrite;
    case 42: return &kUsbSetDescriptor;
    case 64: return &kGetTick;
    case 80: return &kFpgaWrite;
    case 81: return &kFpgaRead;
    case 82: return &kHeadWrite;
    case 83: return &kHeadRead;
    case 84: return &kWin2Write;
    case 85: return &kWin2Read;
    case 86: return &kWin3Write;
    case 87: return &kWin3Read;
    default: return nullptr;
  }
}

constexpr uint32_t kMaxBlockWords = 32;

struct SDriverHandles {
  uint32_t ulUsb;
  uint32_t ulSpi;
  uint32_t ulPwm;
  uint32_t ulRftag;
};

FW_RAM SDriverHandles g_DriverHandles;

void RunUsbPoll(BspWord* w) {
  uint32_t ready = 0;
  usb_driver_poll(g_DriverHandles.ulUsb, &ready);
  w[0] = ready;
}

void RunUsbStartBulkReceive(BspWord* w) {
  BspWord args[2] = {w[0], w[1]};
  w[2] = static_cast<BspWord>(usb_driver_ioctl(g_DriverHandles.ulUsb, 3, args));
}

void RunUsbIsBulkBusy(BspWord* w) {
  BspWord args[1] = {0};
  w[1] = static_cast<BspWord>(usb_driver_ioctl(g_DriverHandles.ulUsb, 2, args));
  w[0] = args[0];
}

void RunUsbConnect(BspWord* w) { w[0] = static_cast<BspWord>(usb_driver_ioctl(g_DriverHandles.ulUsb, 0, nullptr)); }
void RunUsbDisconnect(BspWord* w) {
  w[0] = static_cast<BspWord>(usb_driver_ioctl(g_DriverHandles.ulUsb, 1, nullptr));
}

void RunUsbRead(BspWord* w) {
  usb_driver_read(g_DriverHandles.ulUsb, reinterpret_cast<uint8_t*>(w[1]), reinterpret_cast<uint16_t*>(w[0]));
}

void RunUsbWrite(BspWord* w) {
  usb_driver_write(g_DriverHandles.ulUsb, reinterpret_cast<const uint8_t*>(w[1]), static_cast<uint32_t>(w[0]));
}

void RunUsbSetDescriptor(BspWord* w) {
  BspWord args[3] = {w[0], w[1], w[2]};
  w[3] = static_cast<BspWord>(usb_driver_ioctl(g_DriverHandles.ulUsb, 4, args));
}

}  // namespace

FW_RAM uint32_t g_BoardWindows[kBoardWindowCount];

int32_t OpenDrivers() {
  static const uint32_t kWindows[kBoardWindowCount] = {0x60000000, 0xC0000000, 0x01E26000,
                                                       0x64000000, 0x64000070, 0x64010000,
                                                       0x64020000, 0x64030000, 0x80013000};
  for (uint32_t i = 0; i < kBoardWindowCount; ++i) g_BoardWindows[i] = kWindows[i];

  struct SOpen {
    int32_t (*pfnOpen)(uint32_t*);
    uint32_t* pulHandle;
    const char* pszError;
  };
  const SOpen opens[] = {
      {usb_driver_open, &g_DriverHandles.ulUsb, "usb_driver_open error"},
      {spi_driver_open, &g_DriverHandles.ulSpi, "spi_driver_open error"},
      {pwm_driver_open, &g_DriverHandles.ulPwm, "pwm_driver_open error"},
      {rftag_driver_open, &g_DriverHandles.ulRftag, "rftag_driver_open error"},
  };
  for (const SOpen& open : opens) {
    const int32_t result = open.pfnOpen(open.pulHandle);
    if (result != 0) {
      syslog(LOG_EMERG, "%s", open.pszError);
      return result;
    }
  }
  return 0;
}

int32_t BoardIoctl(uint32_t /*handle*/, uint32_t code, BspWord* block) {
  BoardDriverIoctl(code, block);
  return 0;
}

int32_t BoardDriverIoctl(uint32_t code, BspWord* block) {
  const SService* service = code <= kLastCode ? Lookup(code) : nullptr;
  if (service == nullptr) {
    syslog(LOG_EMERG, "Ioctl: Command=Undefine\n");
    return 0;
  }
  BspWord copy[kMaxBlockWords] = {};
  std::memcpy(copy, block, service->ulWordsIn * sizeof(BspWord));
  service->pfnRun(copy);
  std::memcpy(block, copy, service->ulWordsOut * sizeof(BspWord));
  return 0;
}

uint32_t BspGetTick() {
  BspWord block[1] = {};
  BoardIoctl(0, 64, block);
  return static_cast<uint32_t>(block[0]);
}

int32_t BspIrqEnable(uint32_t input) {
  if (input > 8) return -1;
  BspWord block[1] = {input};
  BoardIoctl(0, 16, block);
  return 0;
}

int32_t BspIrqDisable(uint32_t input) {
  if (input > 8) return -1;
  BspWord block[1] = {input};
  BoardIoctl(0, 17, block);
  return 0;
}

int32_t BspUsbPoll() {
  BspWord block[1] = {};
  BoardIoctl(0, 35, block);
  return static_cast<int32_t>(block[0]);
}

int32_t BspUsbStartBulkReceive(uint32_t address, uint32_t length) {
  BspWord block[3] = {address, length, 0};
  BoardIoctl(0, 36, block);
  return static_cast<int32_t>(block[2]);
}

int32_t BspUsbIsBulkBusy(uint32_t* busy) {
  BspWord block[2] = {};
  BoardIoctl(0, 37, block);
  *busy = static_cast<uint32_t>(block[0]);
  return static_cast<int32_t>(block[1]);
}

int32_t BspUsbConnect() {
  BspWord block[1] = {};
  BoardIoctl(0, 38, block);
  return static_cast<int32_t>(block[0]);
}

int32_t BspUsbDisconnect() {
  BspWord block[1] = {};
  BoardIoctl(0, 39, block);
  return static_cast<int32_t>(block[0]);
}

int32_t BspUsbReadCommand(uint8_t* buffer, uint16_t* length) {
  BspWord block[2] = {reinterpret_cast<BspWord>(length), reinterpret_cast<BspWord>(buffer)};
  BoardIoctl(0, 40, block);
  return 0;
}

int32_t BspUsbSend(const uint8_t* data, uint32_t length) {
  BspWord block[2] = {length, reinterpret_cast<BspWord>(data)};
  BoardIoctl(0, 41, block);
  return 0;
}

int32_t BspUsbSetDescriptor(uint32_t index, const uint8_t* data, uint32_t length) {
  BspWord block[4] = {index, length, reinterpret_cast<BspWord>(data), 0};
  BoardIoctl(0, 42, block);
  return static_cast<int32_t>(block[3]);
}

int32_t BspUsbClose() {
  BspWord block[1] = {};
  BoardIoctl(0, 44, block);
  return static_cast<int32_t>(block[0]);
}

int32_t BspEepromReadByte(uint32_t address, uint8_t* value) {
  BspWord block[3] = {address, 0, 0};
  BoardIoctl(0, 48, block);
  if (block[2] != 0) return -1;
  *value = static_cast<uint8_t>(block[1]);
  return 0;
}

int32_t BspEepromWriteByte(uint32_t address, uint32_t value) {
  BspWord block[3] = {address, value, 0};
  BoardIoctl(0, 49, block);
  return block[2] != 0 ? -1 : 0;
}

int32_t BspDspStop() {
  BspWord block[1] = {};
  BoardIoctl(0, 101, block);
  return block[0] != 0 ? -1 : 0;
}

namespace {

int32_t FpgaWrite(uint32_t code, uint32_t offset, uint32_t value) {
  BspWord block[3] = {offset, value, 0};
  BoardIoctl(0, code, block);
  return static_cast<int32_t>(block[2]);
}

int32_t FpgaRead(uint32_t code, uint32_t offset, uint16_t* value) {
  BspWord block[3] = {offset, 0, 0};
  BoardIoctl(0, code, block);
  *value = static_cast<uint16_t>(block[1]);
  return static_cast<int32_t>(block[2]);
}

}  // namespace

int32_t BspFpgaWrite(uint32_t offset, uint32_t value) { return FpgaWrite(80, offset, value); }
int32_t BspFpgaRead(uint32_t offset, uint16_t* value) { return FpgaRead(81, offset, value); }
int32_t BspFpgaHeadWrite(uint32_t offset, uint32_t value) { return FpgaWrite(82, offset, value); }
int32_t BspFpgaHeadRead(uint32_t offset, uint16_t* value) { return FpgaRead(83, offset, value); }
int32_t BspFpgaWin2Write(uint32_t offset, uint32_t value) { return FpgaWrite(84, offset, value); }
int32_t BspFpgaWin2Read(uint32_t offset, uint16_t* value) { return FpgaRead(85, offset, value); }
int32_t BspFpgaWin3Write(uint32_t offset, uint32_t value) { return FpgaWrite(86, offset, value); }
int32_t BspFpgaWin3Read(uint32_t offset, uint16_t* value) { return FpgaRead(87, offset, value); }
