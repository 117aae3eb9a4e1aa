// The parallel NOR flash on the external bus at 0x60000000: 8 MiB on a
// 16-bit bus, 64 KiB sectors, the unlock command set (reset, program, sector
// erase) at half-word addresses 0x555 and 0x2AA, and the toggle-bit status
// (DQ6 changes on every read while an operation runs, DQ5 reports one that
// failed). The contents live in the state directory, as the chip holds them
// at each moment.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/board/state_files.h"
#include "platform/cpu/bus.h"
#include "platform/cpu/vcpu.h"

namespace board {

class NorFlash : public Device {
 public:
  static constexpr uint32_t kBase = 0x60000000;
  static constexpr uint32_t kSize = 8u << 20;
  static constexpr uint32_t kSectorSize = 64u << 10;
  static constexpr vcpu::Nanos kProgramTime = 10 * vcpu::kMicro;
  static constexpr vcpu::Nanos kEraseTime = 100 * vcpu::kMilli;

  // file: where the contents persist (empty: nothing persists); a stored
  // file of another size is refused (StateError).
  NorFlash(vcpu::Cpu& cpu, std::string file);
  // The reset line: back to reading the array, an operation is cut off.
  void Reset();
  // Runs before each program or erase reaches the contents.
  void BeforeStore(std::function<void()> hook) { image_.BeforeChange(std::move(hook)); }

  uint16_t HalfWord(uint32_t offset) const;
  // Test API: puts bytes into the array as if programmed long ago.
  void Load(uint32_t offset, const void* bytes, size_t count);
  bool Busy() const { return busy_; }
  uint32_t Programs() const { return programs_; }
  uint32_t Erases() const { return erases_; }
  // Fault: the next `count` program or erase operations fail; the chip
  // reports the failure (DQ5) and keeps toggling until it is reset.
  void FailNextOperations(uint32_t count) { fail_next_ = count; }

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, uint32_t value, unsigned width) override;

  // Where a command sequence stands.
  enum class Cycle { kRead, kUnlock1, kUnlock2, kProgram, kEraseSetup, kEraseUnlock1, kEraseUnlock2 };

 private:
  uint16_t Status();
  // Starts a program or erase; false when it is to fail.
  bool StartOperation(vcpu::Nanos duration, uint16_t dq7);
  void Program(uint32_t offset, uint16_t value);
  void EraseSector(uint32_t offset);

  vcpu::Cpu& cpu_;
  // A part that was never written holds no array: a new board does not
  // fill 8 MiB it never reads.
  StateImage image_;
  Cycle cycle_ = Cycle::kRead;
  bool busy_ = false;
  bool failed_ = false;
  bool toggle_ = false;
  uint16_t dq7_ = 0;
  uint32_t operation_ = 0;  // numbers the operations, so a cut-off one does not end a later one
  uint32_t fail_next_ = 0;
  uint32_t programs_ = 0;
  uint32_t erases_ = 0;
};

}  // namespace board
