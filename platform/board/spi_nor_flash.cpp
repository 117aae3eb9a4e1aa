/*
 * Models the flash as a state machine fed one byte at a time: Exchange gathers a frame's command,
 * address and data, and releasing the chip select makes EndFrame decide whether an erase or
 * program starts. Run schedules the operation's end, and Finish then changes the image and clears
 * the operation. Until then the image holds its old bytes, and a program's data waits in the page
 * buffer.
 */
#include "platform/board/spi_nor_flash.h"

#include <algorithm>

namespace board {
namespace {

constexpr uint8_t kWriteEnable = 0x06;
constexpr uint8_t kWriteDisable = 0x04;
constexpr uint8_t kReadStatus = 0x05;
constexpr uint8_t kSectorErase = 0xD8;
constexpr uint8_t kPageProgram = 0x02;
constexpr uint8_t kFastRead = 0x0B;

constexpr uint32_t kAddressBytes = 3;
constexpr uint8_t kIdle = 0xFF;  // the data-out line floats high

}  // namespace

SpiNorFlash::SpiNorFlash(vcpu::Cpu& cpu, std::string file) : cpu_(cpu), image_(cpu, std::move(file), kSize, 0xFF) {}

void SpiNorFlash::Reset() {
  if (operation_ != Operation::kNone) Finish(true);
  selected_ = false;
  write_enabled_ = false;
}

uint8_t SpiNorFlash::Status() const {
  return static_cast<uint8_t>((Busy() ? kStatusBusy : 0) | (write_enabled_ ? kStatusWriteEnabled : 0));
}

void SpiNorFlash::Select(bool selected) {
  if (selected == selected_) return;
  // EndFrame reads the command, byte count and address, so it runs before they are cleared.
  if (!selected) EndFrame();
  selected_ = selected;
  command_ = 0;
  frame_bytes_ = 0;
  address_ = 0;
}

uint8_t SpiNorFlash::Exchange(uint8_t mosi) {
  if (!selected_) return kIdle;
  const uint32_t index = frame_bytes_++;
  if (index == 0) {
    command_ = mosi;
    // A running program takes its data from the page buffer only in Finish, so a frame sent
    // meanwhile must not clear it.
    if (command_ == kPageProgram && !Busy()) {
      std::fill(std::begin(page_buffer_), std::end(page_buffer_), 0xFF);
      std::fill(std::begin(page_touched_), std::end(page_touched_), false);
    }
    return kIdle;
  }
  if (command_ == kReadStatus) return Status();
  if (Busy()) return kIdle;  // only the status answers while an operation runs
  if (index <= kAddressBytes) {
    // High byte first, wrapped to the 4 MiB array: 0x52, 0x34, 0x56 give 0x123456.
    address_ = (address_ << 8 | mosi) & (kSize - 1);
    return kIdle;
  }
  switch (command_) {
    case kPageProgram: {
      // Data beyond the page's end wraps to its start.
      const uint32_t offset = (address_ + index - kAddressBytes - 1) % kPageSize;
      // From address 0x1FE the first data byte (index 4) goes to offset 0xFE, the third (index 6)
      // to 0.
      page_buffer_[offset] = mosi;
      page_touched_[offset] = true;
      return kIdle;
    }
    case kFastRead: {
      if (index == kAddressBytes + 1) return kIdle;  // the dummy byte
      const uint8_t byte = image_[address_];
      address_ = (address_ + 1) & (kSize - 1);
      ++bytes_read_;
      return byte;
    }
    default: return kIdle;
  }
}

void SpiNorFlash::EndFrame() {
  if (Busy()) return;
  switch (command_) {
    case kWriteEnable:
      // The latch changes only if the frame was the command byte alone.
      if (frame_bytes_ == 1) write_enabled_ = true;
      break;
    case kWriteDisable:
      if (frame_bytes_ == 1) write_enabled_ = false;
      break;
    case kSectorErase:
      if (frame_bytes_ == 1 + kAddressBytes && write_enabled_) StartErase(address_);
      break;
    case kPageProgram:
      if (frame_bytes_ > 1 + kAddressBytes && write_enabled_) StartProgram(address_);
      break;
    default: break;
  }
}

void SpiNorFlash::StartErase(uint32_t address) {
  operation_ = Operation::kErase;
  operation_address_ = address & ~(kSectorSize - 1);
  Run(kEraseTime);
}

void SpiNorFlash::StartProgram(uint32_t address) {
  operation_ = Operation::kProgram;
  operation_address_ = address & ~(kPageSize - 1);
  Run(kPageTime);
}

void SpiNorFlash::Run(vcpu::Nanos duration) {
  // The count is tested before it drops: armed with 2, two operations pass and the third sticks.
  if (stick_armed_ && operations_before_stick_-- == 0) {
    stick_armed_ = false;
    stuck_ = true;
  }
  // Tested ahead of the countdown below, so an erase that does not count leaves it unchanged.
  const bool counted = operation_ == Operation::kProgram || cut_counts_erases_;
  if (power_cut_armed_ && counted && operations_before_cut_-- == 0) {
    power_cut_armed_ = false;
    // Finishing first leaves no operation pending, so a Reset called from the callback does not
    // cut it again.
    Finish(true);
    if (power_cut_) power_cut_();
    return;
  }
  operation_end_ = cpu_.ScheduleIn(duration, [this] { OperationTimeUp(); });
}

void SpiNorFlash::OperationTimeUp() {
  operation_end_ = vcpu::EventId();
  if (stuck_) {
    overdue_ = true;
  } else {
    Finish(false);
  }
}

void SpiNorFlash::Finish(bool cut) {
  // Reset can come before the time is up; the scheduled end must not fire afterwards.
  cpu_.Cancel(operation_end_);
  overdue_ = false;
  if (operation_ == Operation::kErase) {
    ++erases_;
    // A cut goes ahead of an injected failure and does not use one up.
    if (cut) {
      Erase(operation_address_, kSectorSize / 2);
    } else if (failing_erases_ > 0) {
      --failing_erases_;
    } else {
      Erase(operation_address_, kSectorSize);
    }
  } else if (operation_ == Operation::kProgram) {
    ++page_programs_;
    if (cut) {
      Program(0, kPageSize / 2);
    } else if (failing_programs_ > 0) {
      --failing_programs_;
      // Only even offsets are programmed.
      for (uint32_t i = 0; i < kPageSize; i += 2) Program(i, 1);
    } else {
      Program(0, kPageSize);
    }
  }
  operation_ = Operation::kNone;
  write_enabled_ = false;
}

void SpiNorFlash::Erase(uint32_t first, uint32_t count) { std::fill_n(image_.Change() + first, count, 0xFF); }

void SpiNorFlash::Program(uint32_t first, uint32_t count) {
  uint8_t* page = image_.Change() + operation_address_;
  for (uint32_t i = first; i < first + count; ++i) {
    // Programming 0x3C over 0xF0 leaves 0x30; bytes the frame never sent stay as they were.
    if (page_touched_[i]) page[i] &= page_buffer_[i];
  }
}

void SpiNorFlash::StickBusy(bool stuck) {
  stuck_ = stuck;
  // If the time is not up yet, the scheduled end still finishes the operation.
  if (!stuck && overdue_) Finish(false);
}

std::vector<uint8_t> SpiNorFlash::Contents(uint32_t address, uint32_t count) const {
  if (address >= kSize) return {};
  count = std::min(count, kSize - address);
  std::vector<uint8_t> bytes(count);
  for (uint32_t i = 0; i < count; ++i) bytes[i] = image_[address + i];
  return bytes;
}

void SpiNorFlash::Load(uint32_t address, const std::vector<uint8_t>& bytes) {
  if (address >= kSize) return;
  const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(bytes.size()), kSize - address);
  image_.Load(address, bytes.data(), count);
}

void SpiNorFlash::FlipBits(uint32_t address, uint8_t mask) {
  if (address >= kSize) return;
  image_.Change()[address] ^= mask;
}

}  // namespace board
