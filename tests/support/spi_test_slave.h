// A device for an SPI port in tests: records every frame (the bytes the
// master sent between select and release) and answers from a script.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/board/spi_slave.h"

namespace fwtest {

class SpiTestSlave : public board::SpiSlave {
 public:
  void Select(bool selected) override {
    if (selected) frames_.emplace_back();
    selected_ = selected;
    ++select_changes_;
  }
  uint8_t Exchange(uint8_t mosi) override {
    if (!selected_) {
      unselected_bytes_.push_back(mosi);
    } else {
      frames_.back().push_back(mosi);
      if (on_byte_) on_byte_(frames_.back().size());
    }
    if (replies_.empty()) return 0x00;
    const uint8_t reply = replies_.front();
    replies_.pop_front();
    return reply;
  }

  // Called in hardware context after each byte of a frame with the frame's
  // byte count (a device that turns busy after a command).
  void OnByte(std::function<void(size_t)> hook) { on_byte_ = std::move(hook); }

  // The bytes clocked in for the next exchanges (0x00 after them).
  void Reply(std::vector<uint8_t> bytes) { replies_.insert(replies_.end(), bytes.begin(), bytes.end()); }
  const std::vector<std::vector<uint8_t>>& frames() const { return frames_; }
  bool selected() const { return selected_; }
  int select_changes() const { return select_changes_; }
  const std::vector<uint8_t>& unselected_bytes() const { return unselected_bytes_; }

 private:
  bool selected_ = false;
  int select_changes_ = 0;
  std::function<void(size_t)> on_byte_;
  std::deque<uint8_t> replies_;
  std::vector<std::vector<uint8_t>> frames_;
  std::vector<uint8_t> unselected_bytes_;
};

}  // namespace fwtest
