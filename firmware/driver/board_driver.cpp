#include "firmware/driver/board_driver.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "firmware/driver/memory_map.h"
#include "firmware/driver/pwm_driver.h"
#include "firmware/driver/rftag_driver.h"
#include "firmware/driver/soc_services.h"
#include "firmware/driver/spi_driver.h"
#include "firmware/driver/usb_driver.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

FW_RAM uint32_t g_BoardWindows[kBoardWindowCount];

namespace {

constexpr uint32_t kCodes = kBspCodeRftagWriteTwoBlocks + 1;
constexpr uint32_t kMaxBlockWords = 16;
constexpr uint32_t kStagingBytes = 4096;
constexpr uint32_t kEndMark = 0xFFFFFFFF;

// Indices into g_BoardWindows.
enum EWindow : uint32_t {
  kWinNor,
  kWinSdram,
  kWinGpio,
  kWinFpga,
  kWinFpgaRegisters,
  kWinFpgaHead,
  kWinFpga2,
  kWinFpga3,
  kWinSharedRam,
};

constexpr uint32_t kWindowBases[kBoardWindowCount] = {0x60000000, 0xC0000000, 0x01E26000, 0x64000000, 0x64000070,
                                                      0x64010000, 0x64020000, 0x64030000, 0x80013000};

// Bus ranges of the bounded accesses, in the order they are tested; the
// window copies use the first two only, the block transfers SDRAM only.
struct SBusRange {
  uint32_t ulStart;
  uint32_t ulSize;
  EWindow eWindow;
};

const SBusRange kBusRanges[] = {
    {0x60000000, 0x00800000, kWinNor},           {kSdramBase, kSdramSize, kWinSdram},
    {0x80013000, 0x00001000, kWinSharedRam},     {0x01E26000, 0x00000100, kWinGpio},
    {0x64000070, 0x00000010, kWinFpgaRegisters},
};
constexpr uint32_t kAllRanges = 5;
constexpr uint32_t kFlashAndSdram = 2;
const SBusRange& kNor = kBusRanges[0];
const SBusRange& kSdram = kBusRanges[1];

struct SDriverHandles {
  uint32_t ulUsb;
  uint32_t ulSpi;
  uint32_t ulPwm;
  uint32_t ulRftag;
};

// Shared by the block-transfer and window codes: callers must not interleave them.
struct SBlockTransfer {
  uint32_t ulSdram;
  uint32_t ulRows;
  uint32_t ulBytesPerRow;
  uint32_t ulKept;
  uint32_t ulStride;
};

struct SWindowRequest {
  uint32_t ulAddress;
  uint32_t ulLength;
};

FW_RAM SDriverHandles g_DriverHandles;
FW_RAM SBlockTransfer g_BlockTransfer;
FW_RAM SWindowRequest g_WindowRequest;
FW_RAM uint8_t g_aucStaging[kStagingBytes];

template <class T>
T* HostPointer(BspWord word) {
  return reinterpret_cast<T*>(word);
}

uint32_t Low32(BspWord word) { return static_cast<uint32_t>(word); }

bool InRange(const SBusRange& r, uint32_t address, uint64_t length) {
  return InBusRange(r.ulStart, r.ulSize, address, length);
}

// The range among the first `count` that holds `length` bytes at `address`.
const SBusRange* FindRange(uint32_t address, uint64_t length, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (InRange(kBusRanges[i], address, length)) return &kBusRanges[i];
  }
  return nullptr;
}

// Each window maps its bus addresses onto themselves through its base.
uint32_t Translate(const SBusRange& range, uint32_t address) {
  return g_BoardWindows[range.eWindow] + (address - range.ulStart);
}

// Loads and stores: plain memory where the bus has it, else registers.
uint32_t Load(uint32_t address, unsigned width) {
  if (const void* memory = board::BusToHost(address, width)) {
    uint32_t value = 0;
    std::memcpy(&value, memory, width);
    return value;
  }
  switch (width) {
    case 1: return board::RegRead8(address);
    case 2: return board::RegRead16(address);
    default: return board::RegRead32(address);
  }
}

void Store(uint32_t address, unsigned width, uint32_t value) {
  if (void* memory = board::BusToHost(address, width)) {
    std::memcpy(memory, &value, width);
    return;
  }
  switch (width) {
    case 1: board::RegWrite8(address, static_cast<uint8_t>(value)); break;
    case 2: board::RegWrite16(address, static_cast<uint16_t>(value)); break;
    default: board::RegWrite32(address, value); break;
  }
}

void CopyFromBus(uint8_t* to, uint32_t from, uint32_t length) {
  if (const void* memory = board::BusToHost(from, length)) {
    std::memcpy(to, memory, length);
    return;
  }
  for (uint32_t i = 0; i < length; ++i) to[i] = board::RegRead8(from + i);
}

void CopyToBus(uint32_t to, const uint8_t* from, uint32_t length) {
  if (void* memory = board::BusToHost(to, length)) {
    std::memcpy(memory, from, length);
    return;
  }
  for (uint32_t i = 0; i < length; ++i) board::RegWrite8(to + i, from[i]);
}

uint32_t KernelTime() {
  SYSTIM now = 0;
  get_tim(&now);
  return now;
}

// ---- services: each works on its copy `w` of the block's leading words;
// `block` is the caller's block, for the bytes beyond them ----

void RunInitBoard(BspWord* w, uint8_t*) { w[0] = ToBspWord(InitBoardRegisters()); }

void RunConfigFpga(BspWord* w, uint8_t* block) {
  syslog(LOG_EMERG, "fpga config start\n");
  const uint32_t length = Low32(w[0]);
  const uint8_t* bytes =
      w[2] != 0 ? static_cast<const uint8_t*>(board::BusToHost(Low32(w[1]), length)) : block + 4 * sizeof(BspWord);
  w[3] = ToBspWord(FpgaConfigure(bytes, length));
}

void RunIrqEnable(BspWord* w, uint8_t*) { GpioIrqArm(Low32(w[0])); }
void RunIrqDisable(BspWord* w, uint8_t*) { GpioIrqDisarm(Low32(w[0])); }
void RunNop(BspWord*, uint8_t*) {}

void RunGpioSet(BspWord* w, uint8_t*) { w[1] = ToBspWord(GpioSetPin(Low32(w[0]))); }
void RunGpioClear(BspWord* w, uint8_t*) { w[1] = ToBspWord(GpioClearPin(Low32(w[0]))); }

void RunGpioRead(BspWord* w, uint8_t*) {
  uint32_t level = 0;
  const int32_t result = GpioReadPin(Low32(w[0]), &level);
  if (result == 0) w[1] = level;
  w[2] = ToBspWord(result);
}

void RunUsbPoll(BspWord* w, uint8_t*) {
  uint32_t ready = 0;
  w[1] = ToBspWord(usb_driver_poll(g_DriverHandles.ulUsb, &ready));
  w[0] = ready;
}

void RunUsbStartBulkReceive(BspWord* w, uint8_t*) { w[2] = ToBspWord(usb_driver_ioctl(g_DriverHandles.ulUsb, 3, w)); }
void RunUsbIsBulkBusy(BspWord* w, uint8_t*) { w[1] = ToBspWord(usb_driver_ioctl(g_DriverHandles.ulUsb, 2, w)); }
void RunUsbConnect(BspWord* w, uint8_t*) { w[0] = ToBspWord(usb_driver_ioctl(g_DriverHandles.ulUsb, 0, w)); }
void RunUsbDisconnect(BspWord* w, uint8_t*) { w[0] = ToBspWord(usb_driver_ioctl(g_DriverHandles.ulUsb, 1, w)); }

void RunUsbReadCommand(BspWord* w, uint8_t*) {
  usb_driver_read(g_DriverHandles.ulUsb, HostPointer<uint8_t>(w[1]), HostPointer<uint16_t>(w[0]));
}

void RunUsbSend(BspWord* w, uint8_t*) {
  w[2] = ToBspWord(usb_driver_write(g_DriverHandles.ulUsb, HostPointer<const uint8_t>(w[1]), Low32(w[0])));
}

void RunUsbIsSendPending(BspWord* w, uint8_t*) { w[1] = ToBspWord(usb_driver_ioctl(g_DriverHandles.ulUsb, 5, w)); }
void RunUsbDropSend(BspWord* w, uint8_t*) { w[0] = ToBspWord(usb_driver_ioctl(g_DriverHandles.ulUsb, 6, w)); }

void RunUsbSetDescriptor(BspWord* w, uint8_t*) { w[3] = ToBspWord(usb_driver_ioctl(g_DriverHandles.ulUsb, 4, w)); }
void RunUsbOpen(BspWord* w, uint8_t*) { w[0] = ToBspWord(usb_driver_open(&g_DriverHandles.ulUsb)); }
void RunUsbClose(BspWord* w, uint8_t*) { w[0] = ToBspWord(usb_driver_close(g_DriverHandles.ulUsb)); }

void RunEepromReadByte(BspWord* w, uint8_t*) {
  uint8_t value = 0;
  w[2] = ToBspWord(MwEepromReadByte(Low32(w[0]) & 0xFFFF, &value));
  w[1] = value;
}

void RunEepromWriteByte(BspWord* w, uint8_t*) {
  w[2] = ToBspWord(MwEepromWriteByte(Low32(w[0]) & 0xFFFF, Low32(w[1]) & 0xFFFF));
}

void RunGetTick(BspWord* w, uint8_t*) { w[0] = KernelTime(); }

template <EWindow Window>
void RunFpgaWrite(BspWord* w, uint8_t*) {
  board::RegWrite16(kWindowBases[Window] + Low32(w[0]), static_cast<uint16_t>(w[1]));
  w[2] = 0;
}

template <EWindow Window>
void RunFpgaRead(BspWord* w, uint8_t*) {
  w[1] = board::RegRead16(kWindowBases[Window] + Low32(w[0]));
  w[2] = 0;
}

// Copies the three sections that follow the block's eight words to their
// destinations in 32-bit words and starts the DSP at the boot address.
int32_t LoadAndStartDsp(const BspWord* w, const uint8_t* block) {
  struct SSection {
    BspWord uDestination;
    BspWord uLength;
    int32_t lMissing;  // result for a destination outside memory
  };
  const SSection sections[] = {{w[0], w[1], -2}, {w[2], w[3], -3}, {w[5], w[6], -3}};
  const uint8_t* from = block + 8 * sizeof(BspWord);
  for (const SSection& s : sections) {
    const uint32_t bytes = Low32(s.uLength) / 4 * 4;
    void* to = s.uDestination != 0 ? board::BusToHost(Low32(s.uDestination), bytes) : nullptr;
    if (to == nullptr) return s.lMissing;
    std::memcpy(to, from, bytes);
    from += Low32(s.uLength);
  }
  return DspStart(Low32(w[7])) == 0 ? 0 : -4;
}

void RunDspCacheOff(BspWord* w, uint8_t* block) {
  w[4] = ToBspWord(LoadAndStartDsp(w, block));
  DspStop();
}

void RunDspLoadStart(BspWord* w, uint8_t* block) { w[4] = ToBspWord(LoadAndStartDsp(w, block)); }
void RunDspStop(BspWord* w, uint8_t*) { w[0] = ToBspWord(DspStop()); }

template <unsigned Width>
void RunBusWrite(BspWord* w, uint8_t*) {
  const uint32_t address = Low32(w[0]);
  const SBusRange* range = FindRange(address, Width, kAllRanges);
  if (range) Store(Translate(*range, address), Width, Low32(w[1]));
  w[2] = ToBspWord(range ? 0 : -1);
}

template <unsigned Width>
void RunBusRead(BspWord* w, uint8_t*) {
  const uint32_t address = Low32(w[0]);
  const SBusRange* range = FindRange(address, Width, kAllRanges);
  if (range) w[1] = Load(Translate(*range, address), Width);
  w[2] = ToBspWord(range ? 0 : -1);
}

void RunSetBlockTransfer(BspWord* w, uint8_t*) {
  g_BlockTransfer = {Low32(w[0]), Low32(w[1]), Low32(w[2]), Low32(w[3]), Low32(w[4])};
}

// The transfer's byte count when it fits the staging buffer and every row
// lies in SDRAM, else 0.
uint32_t BlockTransferBytes() {
  const SBlockTransfer& t = g_BlockTransfer;
  const uint64_t total = uint64_t{t.ulRows} * t.ulBytesPerRow;
  if (total == 0 || total > kStagingBytes) return 0;
  const uint64_t span = uint64_t{t.ulRows - 1} * t.ulStride + t.ulBytesPerRow;
  return InRange(kSdram, t.ulSdram, span) ? static_cast<uint32_t>(total) : 0;
}

void RunReadBlock2D(BspWord*, uint8_t* block) {
  const uint32_t total = BlockTransferBytes();
  if (total == 0) return;
  const SBlockTransfer& t = g_BlockTransfer;
  for (uint32_t row = 0; row < t.ulRows; ++row) {
    CopyFromBus(g_aucStaging + row * t.ulBytesPerRow, Translate(kSdram, t.ulSdram + row * t.ulStride), t.ulBytesPerRow);
  }
  std::memcpy(block, g_aucStaging, total);
}

void RunWriteBlock2D(BspWord*, uint8_t* block) {
  const uint32_t total = BlockTransferBytes();
  if (total == 0) return;
  const SBlockTransfer& t = g_BlockTransfer;
  std::memcpy(g_aucStaging, block, total);
  for (uint32_t row = 0; row < t.ulRows; ++row) {
    CopyToBus(Translate(kSdram, t.ulSdram + row * t.ulStride), g_aucStaging + row * t.ulBytesPerRow, t.ulBytesPerRow);
  }
}

void RunSetWindow(BspWord* w, uint8_t*) { g_WindowRequest = {Low32(w[0]), Low32(w[1])}; }

void RunReadWindow(BspWord*, uint8_t* block) {
  const SWindowRequest& r = g_WindowRequest;
  if (const SBusRange* range = FindRange(r.ulAddress, r.ulLength, kFlashAndSdram)) {
    CopyFromBus(block, Translate(*range, r.ulAddress), r.ulLength);
  }
}

void RunWriteWindow(BspWord*, uint8_t* block) {
  const SWindowRequest& r = g_WindowRequest;
  if (const SBusRange* range = FindRange(r.ulAddress, r.ulLength, kFlashAndSdram)) {
    CopyToBus(Translate(*range, r.ulAddress), block, r.ulLength);
  }
}

// Command sequences of the NOR flash: all pairs are stored, or none when
// the end mark is missing or an address lies outside the flash.
void RunNorRawSequence(BspWord* w, uint8_t* block) {
  uint32_t end = 0;
  while (end < kMaxBlockWords && Low32(w[end]) != kEndMark) end += 2;
  if (end >= kMaxBlockWords) return;
  for (uint32_t i = 0; i < end; i += 2) {
    if (!InRange(kNor, Low32(w[i]), 2)) return;
  }
  for (uint32_t i = 0; i < end; i += 2)
    board::RegWrite16(Translate(kNor, Low32(w[i])), static_cast<uint16_t>(w[i + 1]));
  const BspWord now = KernelTime();
  std::memcpy(block + end * sizeof(BspWord), &now, sizeof now);
}

void RunNorEraseSector(BspWord* w, uint8_t*) { w[1] = ToBspWord(NorEraseSector(Low32(w[0])) < 0 ? -1 : 0); }

void RunNorProgram(BspWord* w, uint8_t*) {
  w[3] = ToBspWord(NorProgram(Low32(w[1]), HostPointer<const uint16_t>(w[2]), Low32(w[0])));
}

void RunNorRead(BspWord* w, uint8_t*) {
  w[3] = ToBspWord(NorRead(HostPointer<uint16_t>(w[2]), Low32(w[1]), Low32(w[0])));
}

void RunSpiTransfer(BspWord* w, uint8_t*) {
  w[0] = ToBspWord(spi_driver_transfer(Low32(w[1]), Low32(w[2]), HostPointer<const uint8_t>(w[3]), Low32(w[4]),
                                       HostPointer<uint8_t>(w[5]), Low32(w[6])));
}

template <uint32_t Control>
void RunPwm(BspWord* w, uint8_t*) {
  w[0] = ToBspWord(pwm_driver_ioctl(g_DriverHandles.ulPwm, Control, w + 1));
}

template <uint32_t Control>
void RunRftag(BspWord* w, uint8_t*) {
  w[0] = ToBspWord(rftag_driver_ioctl(g_DriverHandles.ulRftag, Control, w + 1));
}

// ---- the dispatch table ----

struct SService {
  uint8_t ucWordsIn;   // leading words copied in
  uint8_t ucWordsOut;  // leading words copied back
  void (*pfnRun)(BspWord* w, uint8_t* block);
  // Set for a service that reads no word past its words in, writes none past
  // its words out and every one between the two: on the caller's block it
  // does what it does on the copy. The register and clock codes, called for
  // every FPGA access and clock read, run so.
  bool bOnBlock = false;
};

struct SCodeService {
  uint32_t ulCode;
  SService sService;
};

// The 2-D block and window copies and the NOR raw sequence move their
// variable-sized data between the caller's block and the bus themselves.
constexpr SCodeService kServices[] = {
    {kBspCodeInitBoard, {0, 1, RunInitBoard}},
    {kBspCodeConfigFpga, {4, 4, RunConfigFpga}},
    {kBspCodeIrqEnable, {1, 0, RunIrqEnable}},
    {kBspCodeIrqDisable, {1, 0, RunIrqDisable}},
    {kBspCodeNop18, {0, 0, RunNop}},
    {kBspCodeNop19, {0, 0, RunNop}},
    {kBspCodeGpioSet, {1, 2, RunGpioSet, true}},
    {kBspCodeGpioClear, {1, 2, RunGpioClear, true}},
    {kBspCodeGpioRead, {4, 3, RunGpioRead, true}},
    {kBspCodeUsbPoll, {0, 2, RunUsbPoll}},
    {kBspCodeUsbStartBulkReceive, {2, 3, RunUsbStartBulkReceive}},
    {kBspCodeUsbIsBulkBusy, {2, 2, RunUsbIsBulkBusy}},
    {kBspCodeUsbConnect, {1, 1, RunUsbConnect}},
    {kBspCodeUsbDisconnect, {1, 1, RunUsbDisconnect}},
    {kBspCodeUsbReadCommand, {2, 0, RunUsbReadCommand}},
    {kBspCodeUsbSend, {2, 3, RunUsbSend}},
    {kBspCodeUsbSetDescriptor, {4, 4, RunUsbSetDescriptor}},
    {kBspCodeUsbOpen, {1, 1, RunUsbOpen}},
    {kBspCodeUsbClose, {1, 1, RunUsbClose}},
    {kBspCodeUsbIsSendPending, {0, 2, RunUsbIsSendPending}},
    {kBspCodeUsbDropSend, {1, 1, RunUsbDropSend}},
    {kBspCodeEepromReadByte, {2, 3, RunEepromReadByte}},
    {kBspCodeEepromWriteByte, {2, 3, RunEepromWriteByte}},
    {kBspCodeGetTick, {1, 1, RunGetTick, true}},
    {kBspCodeFpgaWrite, {2, 3, RunFpgaWrite<kWinFpga>, true}},
    {kBspCodeFpgaRead, {2, 3, RunFpgaRead<kWinFpga>, true}},
    {kBspCodeFpgaHeadWrite, {2, 3, RunFpgaWrite<kWinFpgaHead>, true}},
    {kBspCodeFpgaHeadRead, {2, 3, RunFpgaRead<kWinFpgaHead>, true}},
    {kBspCodeFpgaWin2Write, {2, 3, RunFpgaWrite<kWinFpga2>, true}},
    {kBspCodeFpgaWin2Read, {2, 3, RunFpgaRead<kWinFpga2>, true}},
    {kBspCodeFpgaWin3Write, {2, 3, RunFpgaWrite<kWinFpga3>, true}},
    {kBspCodeFpgaWin3Read, {2, 3, RunFpgaRead<kWinFpga3>, true}},
    {kBspCodeDspCacheOff, {8, 8, RunDspCacheOff}},
    {kBspCodeDspLoadStart, {8, 8, RunDspLoadStart}},
    {kBspCodeDspStop, {0, 1, RunDspStop}},
    {kBspCodeWrite8, {2, 3, RunBusWrite<1>}},
    {kBspCodeRead8, {1, 3, RunBusRead<1>}},
    {kBspCodeWrite16, {2, 3, RunBusWrite<2>}},
    {kBspCodeRead16, {1, 3, RunBusRead<2>}},
    {kBspCodeWrite32, {2, 3, RunBusWrite<4>}},
    {kBspCodeRead32, {1, 3, RunBusRead<4>}},
    {kBspCodeSetBlockTransfer, {5, 0, RunSetBlockTransfer}},
    {kBspCodeReadBlock2D, {0, 0, RunReadBlock2D}},
    {kBspCodeWriteBlock2D, {0, 0, RunWriteBlock2D}},
    {kBspCodeSetWindow, {2, 0, RunSetWindow}},
    {kBspCodeReadWindow, {0, 0, RunReadWindow}},
    {kBspCodeWriteWindow, {0, 0, RunWriteWindow}},
    {kBspCodeNorRawSequence, {16, 0, RunNorRawSequence}},
    {kBspCodeNorEraseSector, {1, 2, RunNorEraseSector}},
    {kBspCodeNorProgram, {3, 4, RunNorProgram}},
    {kBspCodeNorRead, {3, 4, RunNorRead}},
    {kBspCodeSpiTransfer, {7, 7, RunSpiTransfer}},
    {kBspCodePwmConfigure, {5, 5, RunPwm<0>}},
    {kBspCodePwmSetClockDivider, {3, 3, RunPwm<1>}},
    {kBspCodeRftagInit, {1, 1, RunRftag<0>}},
    {kBspCodeRftagPowerDown, {1, 1, RunRftag<1>}},
    {kBspCodeRftagInventory, {3, 2, RunRftag<17>}},
    {kBspCodeRftagReadBlock, {4, 3, RunRftag<18>}},
    {kBspCodeRftagWriteBlock, {4, 3, RunRftag<19>}},
    {kBspCodeRftagLockBlock, {3, 2, RunRftag<20>}},
    {kBspCodeRftagGetBlockStatus, {4, 3, RunRftag<21>}},
    {kBspCodeRftagWriteTwoBlocks, {4, 3, RunRftag<23>}},
};

void RunUndefined(BspWord*, uint8_t*) { syslog(LOG_EMERG, "Ioctl: Command=Undefine\n"); }

// Every code without a service, and the one entry past the last code that
// every code beyond it finds, runs RunUndefined.
constexpr std::array<SService, kCodes + 1> BuildServiceTable() {
  std::array<SService, kCodes + 1> table{};
  for (SService& s : table) s = {0, 0, RunUndefined, true};
  for (const SCodeService& s : kServices) table[s.ulCode] = s.sService;
  return table;
}

constexpr std::array<SService, kCodes + 1> kServiceTable = BuildServiceTable();

// Kept apart from the dispatch: the copy's frame would otherwise be set up
// for every register access and clock read too.
[[gnu::noinline]] void RunOnCopy(const SService& service, BspWord* block) {
  // Unrolled word by word: a block is a few words, where a string copy
  // costs more than it moves.
  const uint32_t in = service.ucWordsIn, out = service.ucWordsOut;
  BspWord copy[kMaxBlockWords];
#pragma GCC unroll 16
  for (uint32_t i = 0; i < kMaxBlockWords; ++i) copy[i] = i < in ? block[i] : 0;
  service.pfnRun(copy, reinterpret_cast<uint8_t*>(block));
#pragma GCC unroll 16
  for (uint32_t i = 0; i < kMaxBlockWords; ++i) {
    if (i < out) block[i] = copy[i];
  }
}

// Runs the code's service on the caller's block or on a copy of its words.
[[gnu::always_inline]] inline void RunService(uint32_t code, BspWord* block) {
  // The clock and the main FPGA window's reads, most calls, are taken
  // before the table and run inline; the table has them as well.
  static_assert(kServiceTable[kBspCodeGetTick].pfnRun == RunGetTick && kServiceTable[kBspCodeGetTick].bOnBlock);
  static_assert(kServiceTable[kBspCodeFpgaRead].pfnRun == RunFpgaRead<kWinFpga> &&
                kServiceTable[kBspCodeFpgaRead].bOnBlock);
  switch (code) {
    case kBspCodeGetTick: RunGetTick(block, reinterpret_cast<uint8_t*>(block)); return;
    case kBspCodeFpgaRead: RunFpgaRead<kWinFpga>(block, reinterpret_cast<uint8_t*>(block)); return;
    default: break;
  }
  const SService& service = kServiceTable[std::min(code, kCodes)];
  if (service.bOnBlock) {
    service.pfnRun(block, reinterpret_cast<uint8_t*>(block));
  } else {
    RunOnCopy(service, block);
  }
}

}  // namespace

void FillBoardWindows() { std::copy_n(kWindowBases, kBoardWindowCount, g_BoardWindows); }

int32_t OpenDrivers() {
  FillBoardWindows();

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
  RunService(code, block);
  return 0;
}

int32_t BoardDriverIoctl(uint32_t code, BspWord* block) {
  RunService(code, block);
  return 0;
}
