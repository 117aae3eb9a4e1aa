#include "firmware/driver/rftag_driver.h"

#include <cstring>

#include "firmware/driver/driver_handle.h"
#include "firmware/driver/hrtimer.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

FW_RAM uint8_t g_ucRftagIsoControl = 2;

namespace {

// GPIO registers of the reader bus. Single lines change through the set and
// clear registers, so no change by another task or an interrupt between a
// read and a write of the data register gets lost.
constexpr uint32_t kDir01 = 0x01E26010;
constexpr uint32_t kSet01 = 0x01E26018;
constexpr uint32_t kClr01 = 0x01E2601C;
constexpr uint32_t kIn01 = 0x01E26020;
constexpr uint32_t kSet67 = 0x01E26090;
constexpr uint32_t kClr67 = 0x01E26094;
constexpr uint32_t kDir8 = 0x01E260B0;
constexpr uint32_t kSet8 = 0x01E260B8;
constexpr uint32_t kClr8 = 0x01E260BC;
constexpr uint32_t kIn8 = 0x01E260C0;

// Data line n: its register pair and bit (D5 is on bank 8, the others on
// banks 0/1).
struct SDataLine {
  bool bBank8;
  uint32_t ulMask;
};
constexpr SDataLine kDataLines[8] = {
    {false, 1u << 6},  {false, 1u << 25}, {false, 1u << 26}, {false, 1u << 27},
    {false, 1u << 28}, {true, 1u << 7},   {false, 1u << 29}, {false, 1u << 30},
};
constexpr uint32_t kDataMask01 = 1u << 6 | 0x3Fu << 25;
constexpr uint32_t kDataMask8 = 1u << 7;
constexpr uint32_t kClock = 1u << 14;    // bank 8
constexpr uint32_t kEnable = 1u << 3;    // bank 6
constexpr uint32_t kIrqLine = 1u << 13;  // bank 8

constexpr uint32_t kStepWaitUs = 30;
constexpr uint32_t kUsPerMs = 1000;

// Reader registers and commands.
constexpr uint8_t kRegChipStatus = 0x00;
constexpr uint8_t kRegIsoControl = 0x01;
constexpr uint8_t kRegNoResponseWait = 0x07;
constexpr uint8_t kRegReceiveWait = 0x08;
constexpr uint8_t kRegIrqStatus = 0x0C;
constexpr uint8_t kRegFifoStatus = 0x1C;
constexpr uint8_t kReadFlag = 0x40;
constexpr uint8_t kFifoReadContinuous = 0x7F;
constexpr uint8_t kResetFifo = 0x8F;
constexpr uint8_t kTransmitWithCrc = 0x91;
constexpr uint8_t kWriteTxLength = 0x3D;  // continuous write from register 0x1D

constexpr uint8_t kIrqErrors = 0x1F;
constexpr uint8_t kIrqReceived = 0x40;
constexpr uint32_t kIrqPasses = 10;
constexpr SYSTIM kIrqPassMs = 9;
constexpr uint32_t kFifoStatusReads = 10;

constexpr uint32_t kUidBytes = 8;
constexpr uint32_t kBlockBytes = 4;
constexpr uint32_t kMaxFrame = 5 + 12;  // commands, length, and the longest request

// ---- bus steps, each followed by the settling wait ----

void Settle() { HrTimerWaitUs(kStepWaitUs); }

void WaitMsOnCounter(uint32_t ms) { HrTimerWaitUs(ms * kUsPerMs); }

void Clock(bool high) {
  board::RegWrite32(high ? kSet8 : kClr8, kClock);
  Settle();
}

bool DataLinesAreInputs() { return board::RegRead32(kDir01) & kDataMask01; }

void SetDataDirection(bool inputs) {
  const uint32_t dir01 = board::RegRead32(kDir01);
  board::RegWrite32(kDir01, inputs ? dir01 | kDataMask01 : dir01 & ~kDataMask01);
  const uint32_t dir8 = board::RegRead32(kDir8);
  board::RegWrite32(kDir8, inputs ? dir8 | kDataMask8 : dir8 & ~kDataMask8);
}

// D: the byte on the data lines as outputs.
void Put(uint8_t value) {
  if (DataLinesAreInputs()) SetDataDirection(false);
  for (uint32_t bit = 0; bit < 8; ++bit) {
    const SDataLine& line = kDataLines[bit];
    const bool high = value >> bit & 1;
    board::RegWrite32(line.bBank8 ? (high ? kSet8 : kClr8) : (high ? kSet01 : kClr01), line.ulMask);
  }
  Settle();
}

void Input() {
  SetDataDirection(true);
  Settle();
}

// R: the byte the reader drives on the data lines.
uint8_t Get() {
  if (!DataLinesAreInputs()) SetDataDirection(true);
  const uint32_t in01 = board::RegRead32(kIn01);
  const uint32_t in8 = board::RegRead32(kIn8);
  uint8_t value = 0;
  for (uint32_t bit = 0; bit < 8; ++bit) {
    const SDataLine& line = kDataLines[bit];
    if ((line.bBank8 ? in8 : in01) & line.ulMask) value |= static_cast<uint8_t>(1u << bit);
  }
  Settle();
  return value;
}

void Start() {
  Clock(false);
  Put(0x00);
  Clock(true);
  Put(0xFF);
  Clock(false);
  Put(0x00);
}

void ClockOut(uint8_t value) {
  Put(value);
  Clock(true);
  Clock(false);
}

// The end of a continuous access: all ones and back to zero with the clock low.
void ContinuousStop() {
  Put(0x00);
  Clock(false);
  Put(0xFF);
  Put(0x00);
  Clock(false);
}

void WriteRegister(uint8_t reg, uint8_t value) {
  Start();
  ClockOut(reg);
  ClockOut(value);
  Put(0x00);
  Put(0xFF);
  Clock(true);
  Put(0x00);
  Clock(false);
}

uint8_t ReadRegister(uint8_t reg) {
  Start();
  ClockOut((reg & 31) | kReadFlag);
  Input();
  Clock(true);
  const uint8_t value = Get();
  Clock(false);
  Put(0xFF);
  Clock(true);
  Put(0x00);
  Clock(false);
  return value;
}

void WriteContinuous(const uint8_t* bytes, uint32_t count) {
  Start();
  for (uint32_t i = 0; i < count; ++i) {
    Put(bytes[i]);
    Clock(true);
    Clock(false);
    Put(0x00);
  }
  ContinuousStop();
}

void ReadFifo(uint8_t* bytes, uint32_t count) {
  Start();
  ClockOut(kFifoReadContinuous);
  Input();
  for (uint32_t i = 0; i < count; ++i) {
    Clock(true);
    bytes[i] = Get();
    Clock(false);
  }
  ContinuousStop();
}

// ---- the reader ----

void InitReader() {
  const uint8_t settings[][2] = {
      {kRegChipStatus, 0x20},
      {kRegIsoControl, g_ucRftagIsoControl},
      {kRegNoResponseWait, 0x2F},
      {kRegReceiveWait, 0x1F},
  };
  board::RegWrite32(kClr67, kEnable);
  WaitMsOnCounter(1);
  board::RegWrite32(kSet67, kEnable);
  WaitMsOnCounter(10);
  for (const auto& setting : settings) {
    WriteRegister(setting[0], setting[1]);
    ReadRegister(setting[0]);  // read back; not examined
  }
  WaitMsOnCounter(20);
}

SYSTIM NowMs() {
  SYSTIM now = 0;
  get_tim(&now);
  return now;
}

// Waits for the answer's interrupt: 0 (an answer, or no verdict after all
// passes) or -1 (a reader error).
int32_t WaitForAnswer() {
  for (uint32_t pass = 0; pass < kIrqPasses; ++pass) {
    const SYSTIM start = NowMs();
    bool raised = false;
    while (!(raised = board::RegRead32(kIn8) & kIrqLine)) {
      if (NowMs() - start > kIrqPassMs) break;
    }
    if (!raised) continue;
    const uint8_t status = ReadRegister(kRegIrqStatus);
    if (status & kIrqErrors) return -1;
    if (status & kIrqReceived) return 0;
  }
  return 0;
}

// 0 when the FIFO holds `count` bytes.
int32_t CheckFifo(uint32_t count) {
  for (uint32_t i = 0; i < kFifoStatusReads; ++i) {
    if ((ReadRegister(kRegFifoStatus) & 0x0F) == count - 1) return 0;
  }
  return -1;
}

void SendRequest(const uint8_t* request, uint32_t count) {
  uint8_t frame[kMaxFrame] = {kResetFifo, kTransmitWithCrc, kWriteTxLength, 0x00, static_cast<uint8_t>(count << 4)};
  std::memcpy(frame + 5, request, count);
  WriteContinuous(frame, 5 + count);
}

// A request with an answer of `head` dropped bytes (response flags, DSFID)
// and `data` bytes returned; one attempt per retry.
int32_t Query(const uint8_t* request, uint32_t count, uint32_t head, uint32_t data, uint8_t* out, uint32_t retries) {
  for (uint64_t attempt = 0; attempt <= retries; ++attempt) {
    if (attempt > 0) InitReader();
    SendRequest(request, count);
    if (WaitForAnswer() != 0 || CheckFifo(head + data) != 0) continue;
    uint8_t dropped[2];
    uint8_t answer[kUidBytes + 1];  // one byte beyond the answer is read and dropped
    ReadFifo(dropped, head);
    ReadFifo(answer, data + 1);
    std::memcpy(out, answer, data);
    return 0;
  }
  InitReader();
  return -1;
}

int32_t Inventory(uint8_t* uid, uint32_t retries) {
  const uint8_t request[] = {0x26, 0x01, 0x00};
  return Query(request, sizeof request, 2, kUidBytes, uid, retries);
}

int32_t ReadBlock(uint8_t block, uint8_t* data, uint32_t retries) {
  const uint8_t request[] = {0x02, 0x20, block};
  return Query(request, sizeof request, 1, kBlockBytes, data, retries);
}

int32_t BlockStatus(uint8_t first, uint8_t* status, uint32_t retries) {
  const uint8_t request[] = {0x02, 0x2C, first, 0x03};
  return Query(request, sizeof request, 1, kBlockBytes, status, retries);
}

bool BlockHolds(uint8_t block, const uint8_t* expected) {
  uint8_t data[kBlockBytes];
  return ReadBlock(block, data, 0) == 0 && std::memcmp(data, expected, kBlockBytes) == 0;
}

// A request that changes the tag, then its check; one attempt per retry.
template <class Check>
int32_t Change(const uint8_t* request, uint32_t count, uint32_t retries, Check check) {
  for (uint64_t attempt = 0; attempt <= retries; ++attempt) {
    if (attempt > 0) InitReader();
    SendRequest(request, count);
    WaitMsOnCounter(10);
    if (WaitForAnswer() != 0) continue;
    WaitMsOnCounter(10);
    if (check()) return 0;
  }
  InitReader();
  return -1;
}

int32_t WriteBlock(uint8_t block, const uint8_t* data, uint32_t retries) {
  uint8_t request[3 + kBlockBytes] = {0x42, 0x21, block};
  std::memcpy(request + 3, data, kBlockBytes);
  return Change(request, sizeof request, retries, [&] {
    uint8_t first[kBlockBytes];
    ReadBlock(block, first, 0);  // the first read settles the tag; only the second counts
    return BlockHolds(block, data);
  });
}

int32_t LockBlock(uint8_t block, uint32_t retries) {
  const uint8_t request[] = {0x40, 0x22, block};
  return Change(request, sizeof request, retries, [&] {
    uint8_t status[kBlockBytes];
    return BlockStatus(block & 0xFC, status, 0) == 0 && status[block & 3] != 0;
  });
}

int32_t WriteTwoBlocks(uint8_t block, const uint8_t* data, uint32_t retries) {
  uint8_t request[4 + 2 * kBlockBytes] = {0x42, 0xA2, 0x07, block};
  std::memcpy(request + 4, data, 2 * kBlockBytes);
  return Change(request, sizeof request, retries, [&] {
    return BlockHolds(block, data) && BlockHolds(static_cast<uint8_t>(block + 1), data + kBlockBytes);
  });
}

template <class T>
T* Pointer(BspWord word) {
  return reinterpret_cast<T*>(word);
}

uint8_t Block(BspWord word) { return static_cast<uint8_t>(word); }

uint32_t Count(BspWord word) { return static_cast<uint32_t>(word); }

}  // namespace

int32_t rftag_driver_open(uint32_t* handle) {
  *handle = kDriverHandle;
  return 0;
}

int32_t rftag_driver_ioctl(uint32_t handle, uint32_t code, BspWord* args) {
  if (handle != kDriverHandle) return -1;
  switch (code) {
    case kRftagInit: InitReader(); return 0;
    case kRftagPowerDown: board::RegWrite32(kClr67, kEnable); return 0;
    case kRftagInventory: return Inventory(Pointer<uint8_t>(args[0]), Count(args[1]));
    case kRftagReadBlock: return ReadBlock(Block(args[0]), Pointer<uint8_t>(args[1]), Count(args[2]));
    case kRftagWriteBlock: return WriteBlock(Block(args[0]), Pointer<const uint8_t>(args[1]), Count(args[2]));
    case kRftagLockBlock: return LockBlock(Block(args[0]), Count(args[1]));
    case kRftagBlockStatus: return BlockStatus(Block(args[0]), Pointer<uint8_t>(args[1]), Count(args[2]));
    case kRftagWriteTwoBlocks: return WriteTwoBlocks(Block(args[0]), Pointer<const uint8_t>(args[1]), Count(args[2]));
    default: return -3;
  }
}

uint32_t RftagReadReg(uint32_t reg) { return ReadRegister(static_cast<uint8_t>(reg)); }
