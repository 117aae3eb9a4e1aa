// The serial NOR flash on SPI port 1: 4 MiB, 64 KiB sectors, 256-byte
// pages, with the standard command set the firmware uses (write enable and
// disable, read status, sector erase, page program, fast read). Erasing sets
// every bit of a sector; programming only clears bits. Both take their time
// in virtual time with the status register's busy bit set, and the write
// enable latch clears when they end. The contents live in the state
// directory, as the chip holds them at each moment.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/board/spi_slave.h"
#include "platform/board/state_files.h"
#include "platform/cpu/vcpu.h"

namespace board {

class SpiNorFlash : public SpiSlave {
 public:
  static constexpr uint32_t kSize = 4u << 20;
  static constexpr uint32_t kSectorSize = 64u << 10;
  static constexpr uint32_t kPageSize = 256;
  static constexpr vcpu::Nanos kEraseTime = 150 * vcpu::kMilli;
  static constexpr vcpu::Nanos kPageTime = 700 * vcpu::kMicro;

  static constexpr uint8_t kStatusBusy = 1u << 0;
  static constexpr uint8_t kStatusWriteEnabled = 1u << 1;

  // file: where the contents persist (empty: nothing persists); a stored
  // file of another size is refused (StateError).
  SpiNorFlash(vcpu::Cpu& cpu, std::string file);
  // The board lost power or was reset: an operation in progress is cut off
  // half-way, the write enable latch and a frame are forgotten.
  void Reset();
  // Runs before each erase or program reaches the contents.
  void BeforeStore(std::function<void()> hook) { image_.BeforeChange(std::move(hook)); }

  void Select(bool selected) override;
  uint8_t Exchange(uint8_t mosi) override;

  // True when the contents came from the state file (false: a new chip,
  // erased).
  bool Restored() const { return image_.Restored(); }

  // ---- test API ----
  std::vector<uint8_t> Contents(uint32_t address, uint32_t count) const;
  // Puts bytes into the array as if programmed long ago.
  void Load(uint32_t address, const std::vector<uint8_t>& bytes);
  bool Busy() const { return operation_ != Operation::kNone; }
  uint8_t Status() const;
  uint32_t Erases() const { return erases_; }
  uint32_t PagePrograms() const { return page_programs_; }
  // Data bytes the fast reads have delivered.
  uint64_t BytesRead() const { return bytes_read_; }

  // ---- faults ----
  // The next `count` erases run their time but leave the sector as it was.
  void FailNextErases(uint32_t count) { failing_erases_ = count; }
  // The next `count` page programs run their time but leave every second
  // byte of the page unprogrammed.
  void FailNextPrograms(uint32_t count) { failing_programs_ = count; }
  // While stuck, an operation that has run its time does not finish: the
  // busy bit stays set until it is released.
  void StickBusy(bool stuck);
  // The busy bit sticks from the operation after the next `count` ones.
  void StickBusyAfterOperations(uint32_t count) {
    stick_armed_ = true;
    operations_before_stick_ = count;
  }
  // After `count` more erases and page programs, the next one is cut off
  // half-way and the power fails (`power_cut` runs; the board wires it to
  // its reset): an erase leaves the first half of its sector (128 pages)
  // erased, a program the first half of its page programmed.
  void CutPowerAfterOperations(uint32_t count) {
    power_cut_armed_ = true;
    cut_counts_erases_ = true;
    operations_before_cut_ = count;
  }
  // The same, counting page programs only.
  void CutPowerAfterPagePrograms(uint32_t count) {
    CutPowerAfterOperations(count);
    cut_counts_erases_ = false;
  }
  // True while an armed cut has not happened yet.
  bool PowerCutArmed() const { return power_cut_armed_; }
  void OnPowerCut(std::function<void()> power_cut) { power_cut_ = std::move(power_cut); }
  // A bit error in the array: the byte's bits in `mask` change.
  void FlipBits(uint32_t address, uint8_t mask);

 private:
  enum class Operation { kNone, kErase, kProgram };

  void EndFrame();
  void StartErase(uint32_t address);
  void StartProgram(uint32_t address);
  // Starts the operation's time, or cuts the power when the cut is due.
  void Run(vcpu::Nanos duration);
  void OperationTimeUp();
  // Ends the operation in progress; `cut` leaves it half done.
  void Finish(bool cut);
  void Erase(uint32_t first, uint32_t count);
  void Program(uint32_t first, uint32_t count);

  vcpu::Cpu& cpu_;
  StateImage image_;

  // The frame under way: its command, address and byte count.
  bool selected_ = false;
  uint8_t command_ = 0;
  uint32_t frame_bytes_ = 0;
  uint32_t address_ = 0;
  uint8_t page_buffer_[kPageSize];
  bool page_touched_[kPageSize];

  bool write_enabled_ = false;
  Operation operation_ = Operation::kNone;
  uint32_t operation_address_ = 0;
  vcpu::EventId operation_end_;
  bool stuck_ = false;
  bool overdue_ = false;  // the operation ran its time while stuck

  uint32_t failing_erases_ = 0;
  uint32_t failing_programs_ = 0;
  bool power_cut_armed_ = false;
  bool cut_counts_erases_ = true;
  uint32_t operations_before_cut_ = 0;
  bool stick_armed_ = false;
  uint32_t operations_before_stick_ = 0;
  std::function<void()> power_cut_;

  uint32_t erases_ = 0;
  uint32_t page_programs_ = 0;
  uint64_t bytes_read_ = 0;
};

}  // namespace board
