// The typed wrappers: each builds its argument block, calls the board
// driver and turns the block's words into its results.
#include <cstring>

#include "firmware/driver/board_driver.h"
#include "platform/cpu/bus.h"

namespace {

constexpr uint32_t kMaxIrqInput = 8;
constexpr uint32_t kDirectLimit = 0xFFFFFF;  // addresses reached without the driver

// Accepts a block of N words but does not pass N on. The driver gets only the code and a pointer,
// so each wrapper has to size and order its array to suit the code it sends.
template <size_t N>
void Call(uint32_t code, BspWord (&block)[N]) {
  BoardIoctl(0, code, block);
}

// Carries a pointer through a block word. BspWord has to be an integer wide enough for a pointer,
// or this cast does not compile; the pointer's constness is lost on the way.
BspWord Word(const void* pointer) { return reinterpret_cast<BspWord>(pointer); }

// Reads one T, either from host memory or through the driver. On failure it returns -1 and leaves
// *value as it was.
template <class T>
int32_t BusRead(uint32_t code, uint32_t address, T* value) {
  // Only the start address is compared: 0xFFFFFF still takes the direct path, while 0x1000000 is
  // the first address to go through the driver. BusToHost gets the size of T as well and answers
  // null when it cannot map the access.
  if (address <= kDirectLimit) {
    const void* memory = board::BusToHost(address, sizeof(T));
    if (memory == nullptr) return -1;
    // Copying bytes avoids dereferencing a T pointer that may be misaligned for the host.
    std::memcpy(value, memory, sizeof(T));
    return 0;
  }
  BspWord block[3] = {address, 0, 0};
  Call(code, block);
  // Word 2 is the status and word 1 the data. The data is narrowed to T only once the status is
  // known to be 0.
  if (block[2] != 0) return -1;
  *value = static_cast<T>(block[1]);
  return 0;
}

// Mirrors BusRead's choice of path, but on the driver path it returns the driver's own status word
// instead of reducing a failure to -1.
template <class T>
int32_t BusWrite(uint32_t code, uint32_t address, T value) {
  if (address <= kDirectLimit) {
    void* memory = board::BusToHost(address, sizeof(T));
    if (memory == nullptr) return -1;
    std::memcpy(memory, &value, sizeof(T));
    return 0;
  }
  BspWord block[3] = {address, value, 0};
  Call(code, block);
  return FromBspWord(block[2]);
}

// The interrupt codes and the two no-ops take an input number; the wrappers
// refuse one above 8.
int32_t IrqCall(uint32_t code, uint32_t input) {
  if (input > kMaxIrqInput) return -1;
  // The block has no status word, so a 0 from IrqCall says only that the input was in range (0 to
  // 8) and the driver was called.
  BspWord block[1] = {input};
  Call(code, block);
  return 0;
}

// For codes without arguments: the single word is purely a result. It starts at 0, so it reads as
// 0 unless the driver writes it.
int32_t UsbControl(uint32_t code) {
  BspWord block[1] = {};
  Call(code, block);
  return FromBspWord(block[0]);
}

// Here the result comes first, in word 0, and the arguments follow in words 1 to 3. Callers with
// fewer than three arguments pad with 0 at the end.
int32_t RftagCall(uint32_t code, BspWord a0, BspWord a1, BspWord a2) {
  BspWord block[4] = {0, a0, a1, a2};
  Call(code, block);
  return FromBspWord(block[0]);
}

}  // namespace

int32_t BspInitBoard() {
  BspWord block[1] = {};
  Call(kBspCodeInitBoard, block);
  return FromBspWord(block[0]);
}

// Works in the caller's block, which must hold at least four words. Word 3 is the status and is
// cleared first, so an old value there cannot be taken for this call's result.
int32_t BspConfigFpga(BspWord* block) {
  block[3] = 0;
  BoardIoctl(0, kBspCodeConfigFpga, block);
  return FromBspWord(block[3]);
}

int32_t BspIrqEnable(uint32_t input) { return IrqCall(kBspCodeIrqEnable, input); }
int32_t BspIrqDisable(uint32_t input) { return IrqCall(kBspCodeIrqDisable, input); }
int32_t BspNop18(uint32_t argument) { return IrqCall(kBspCodeNop18, argument); }
int32_t BspNop19(uint32_t argument) { return IrqCall(kBspCodeNop19, argument); }

int32_t BspGpioSet(uint32_t pin) {
  BspWord block[2] = {pin, 0};
  Call(kBspCodeGpioSet, block);
  // The driver's status is reduced to 0 or -1, so callers cannot tell one failure from another.
  return block[1] != 0 ? -1 : 0;
}

int32_t BspGpioClear(uint32_t pin) {
  BspWord block[2] = {pin, 0};
  Call(kBspCodeGpioClear, block);
  return block[1] != 0 ? -1 : 0;
}

// Word 1 returns the level and word 2 the status; *level is written only on success.
int32_t BspGpioRead(uint32_t pin, uint32_t* level) {
  BspWord block[4] = {pin, 0, 0, 0};
  Call(kBspCodeGpioRead, block);
  if (block[2] != 0) return -1;
  *level = static_cast<uint32_t>(block[1]);
  return 0;
}

int32_t BspUsbPoll() {
  BspWord block[2] = {};
  Call(kBspCodeUsbPoll, block);
  const int32_t result = FromBspWord(block[1]);
  // A nonzero status in word 1 takes precedence over the value in word 0. Words {5, 0} give 5,
  // words {5, -1} give -1.
  return result != 0 ? result : FromBspWord(block[0]);
}

int32_t BspUsbStartBulkReceive(uint32_t address, uint32_t length) {
  BspWord block[3] = {address, length, 0};
  Call(kBspCodeUsbStartBulkReceive, block);
  return FromBspWord(block[2]);
}

// Unlike BspGpioRead, this stores *busy whatever the status is, so check the return value before
// using it.
int32_t BspUsbIsBulkBusy(uint32_t* busy) {
  BspWord block[2] = {};
  Call(kBspCodeUsbIsBulkBusy, block);
  *busy = static_cast<uint32_t>(block[0]);
  return FromBspWord(block[1]);
}

int32_t BspUsbConnect() { return UsbControl(38); }
int32_t BspUsbDisconnect() { return UsbControl(39); }

int32_t BspUsbReadCommand(uint8_t* buffer, uint16_t* length) {
  // Both words are pointers, the length's first, which is the reverse of the parameter order. With
  // no status word in the block, the function returns 0 regardless of what the driver did.
  BspWord block[2] = {Word(length), Word(buffer)};
  Call(kBspCodeUsbReadCommand, block);
  return 0;
}

int32_t BspUsbSend(const uint8_t* data, uint32_t length) {
  BspWord block[3] = {length, Word(data), 0};
  Call(kBspCodeUsbSend, block);
  return FromBspWord(block[2]);
}

// Folds status and value into one result as BspUsbPoll does: word 1 if nonzero, otherwise word 0.
int32_t BspUsbIsSendPending() {
  BspWord block[2] = {};
  Call(kBspCodeUsbIsSendPending, block);
  const int32_t result = FromBspWord(block[1]);
  return result != 0 ? result : FromBspWord(block[0]);
}

int32_t BspUsbDropSend() { return UsbControl(kBspCodeUsbDropSend); }

int32_t BspUsbSetDescriptor(uint32_t index, const uint8_t* data, uint32_t length) {
  BspWord block[4] = {index, length, Word(data), 0};
  Call(kBspCodeUsbSetDescriptor, block);
  return FromBspWord(block[3]);
}

int32_t BspUsbOpen() { return UsbControl(43); }
int32_t BspUsbClose() { return UsbControl(44); }

// Word 1 is cut to its low eight bits, and *value stays untouched when the status in word 2 is
// nonzero.
int32_t BspEepromReadByte(uint32_t address, uint8_t* value) {
  BspWord block[3] = {address, 0, 0};
  Call(kBspCodeEepromReadByte, block);
  if (block[2] != 0) return -1;
  *value = static_cast<uint8_t>(block[1]);
  return 0;
}

int32_t BspEepromWriteByte(uint32_t address, uint32_t value) {
  BspWord block[3] = {address, value, 0};
  Call(kBspCodeEepromWriteByte, block);
  return block[2] != 0 ? -1 : 0;
}

// The caller's block needs at least five words, since the result is read from word 4. That word is
// not cleared here, so the caller's own value comes back unless the driver overwrites it.
int32_t BspDspCacheOff(BspWord* block) {
  BoardIoctl(0, kBspCodeDspCacheOff, block);
  return FromBspWord(block[4]);
}

int32_t BspDspLoadStart(BspWord* block) {
  BoardIoctl(0, kBspCodeDspLoadStart, block);
  return FromBspWord(block[4]);
}

int32_t BspDspStop() {
  BspWord block[1] = {};
  Call(kBspCodeDspStop, block);
  return block[0] != 0 ? -1 : 0;
}

// T is deduced from the value's type, so in these six wrappers the width in the code and the
// parameter type must agree.
int32_t BspRead8(uint32_t address, uint8_t* value) { return BusRead(kBspCodeRead8, address, value); }
int32_t BspRead16(uint32_t address, uint16_t* value) { return BusRead(kBspCodeRead16, address, value); }
int32_t BspRead32(uint32_t address, uint32_t* value) { return BusRead(kBspCodeRead32, address, value); }
int32_t BspWrite8(uint32_t address, uint8_t value) { return BusWrite(kBspCodeWrite8, address, value); }
int32_t BspWrite16(uint32_t address, uint16_t value) { return BusWrite(kBspCodeWrite16, address, value); }
int32_t BspWrite32(uint32_t address, uint32_t value) { return BusWrite(kBspCodeWrite32, address, value); }

int32_t BspSetBlockTransfer(uint32_t sdram, uint32_t rows, uint32_t bytes_per_row, uint32_t kept, uint32_t stride) {
  BspWord block[5] = {sdram, rows, bytes_per_row, kept, stride};
  Call(kBspCodeSetBlockTransfer, block);
  return 0;
}

// The caller's buffer itself is passed as the block. No address, row count or row size goes with
// it; BspSetBlockTransfer is the wrapper that hands those over.
int32_t BspReadBlock2D(void* rows) {
  BoardIoctl(0, kBspCodeReadBlock2D, static_cast<BspWord*>(rows));
  return 0;
}

int32_t BspWriteBlock2D(const void* rows) {
  BoardIoctl(0, kBspCodeWriteBlock2D, static_cast<BspWord*>(const_cast<void*>(rows)));
  return 0;
}

int32_t BspSetWindow(const uint32_t* request) {
  // Copied word by word, so the request needs just two 32-bit values whatever the width of
  // BspWord.
  BspWord block[2] = {request[0], request[1]};
  Call(kBspCodeSetWindow, block);
  return 0;
}

// As with the 2D block calls, the buffer takes the place of the block and no size is passed; the
// two request words go through BspSetWindow.
int32_t BspReadWindow(void* destination) {
  BoardIoctl(0, kBspCodeReadWindow, static_cast<BspWord*>(destination));
  return 0;
}

int32_t BspWriteWindow(const void* source) {
  BoardIoctl(0, kBspCodeWriteWindow, static_cast<BspWord*>(const_cast<void*>(source)));
  return 0;
}

int32_t BspNorRawSequence(BspWord* block) {
  BoardIoctl(0, kBspCodeNorRawSequence, block);
  return 0;
}

int32_t BspNorEraseSector(uint32_t address) {
  BspWord block[2] = {address, 0};
  Call(kBspCodeNorEraseSector, block);
  return FromBspWord(block[1]);
}

// Length precedes address both in the parameters and in the block, unlike the bus wrappers, which
// start with the address. The status is the last word.
int32_t BspNorProgram(uint32_t length, uint32_t address, const uint16_t* source) {
  BspWord block[4] = {length, address, Word(source), 0};
  Call(kBspCodeNorProgram, block);
  return FromBspWord(block[3]);
}

int32_t BspNorRead(uint32_t length, uint32_t address, uint16_t* destination) {
  BspWord block[4] = {length, address, Word(destination), 0};
  Call(kBspCodeNorRead, block);
  return FromBspWord(block[3]);
}

int32_t BspSpiTransfer(uint32_t port, uint32_t write_count, const uint8_t* write_buffer, uint32_t read_count,
                       uint8_t* read_buffer, uint32_t end_flag) {
  // Word 0 is reserved for the result. Each count directly precedes its buffer pointer, and both
  // buffers must stay valid during the call.
  BspWord block[7] = {0, port, write_count, Word(write_buffer), read_count, Word(read_buffer), end_flag};
  Call(kBspCodeSpiTransfer, block);
  return FromBspWord(block[0]);
}

int32_t BspPwmConfigure(uint32_t module, uint32_t output, uint32_t period, uint32_t duty) {
  BspWord block[5] = {0, module, output, period, duty};
  Call(kBspCodePwmConfigure, block);
  return FromBspWord(block[0]);
}

int32_t BspPwmSetClockDivider(uint32_t module, uint32_t divider) {
  BspWord block[3] = {0, module, divider};
  Call(kBspCodePwmSetClockDivider, block);
  return FromBspWord(block[0]);
}

int32_t BspRftagInit() { return RftagCall(kBspCodeRftagInit, 0, 0, 0); }
int32_t BspRftagPowerDown() { return RftagCall(kBspCodeRftagPowerDown, 0, 0, 0); }
// The place of retries varies between the tag wrappers: word 2 here and in BspRftagLockBlock, word
// 3 in those that pass both a block number and a buffer.
int32_t BspRftagInventory(uint8_t* uid, uint32_t retries) {
  return RftagCall(kBspCodeRftagInventory, Word(uid), retries, 0);
}

int32_t BspRftagReadBlock(uint32_t block, uint8_t* data, uint32_t retries) {
  return RftagCall(kBspCodeRftagReadBlock, block, Word(data), retries);
}

int32_t BspRftagWriteBlock(uint32_t block, const uint8_t* data, uint32_t retries) {
  return RftagCall(kBspCodeRftagWriteBlock, block, Word(data), retries);
}

int32_t BspRftagLockBlock(uint32_t block, uint32_t retries) {
  return RftagCall(kBspCodeRftagLockBlock, block, retries, 0);
}

int32_t BspRftagGetBlockStatus(uint32_t first_block, uint8_t* status, uint32_t retries) {
  return RftagCall(kBspCodeRftagGetBlockStatus, first_block, Word(status), retries);
}

int32_t BspRftagWriteTwoBlocks(uint32_t first_block, const uint8_t* data, uint32_t retries) {
  return RftagCall(kBspCodeRftagWriteTwoBlocks, first_block, Word(data), retries);
}
