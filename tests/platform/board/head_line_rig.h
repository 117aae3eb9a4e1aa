// Drives the print head models from the test thread as the firmware would:
// head block registers, the head output and supply, and lines sent by DMA
// channel 1 while the paper-feed stepper moves the paper.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/board/board.h"
#include "platform/cpu/bus.h"
#include "tests/platform/board/board_test_support.h"

namespace headrig {

constexpr uint32_t kFpga = 0x64000000;
constexpr uint32_t kGpio01Dir = 0x01E26010;
constexpr uint32_t kGpio01Set = 0x01E26018;
constexpr uint32_t kGpio01Clear = 0x01E2601C;
constexpr uint32_t kGpio8Dir = 0x01E260B0;
constexpr uint32_t kGpio8Set = 0x01E260B8;
constexpr uint32_t kGpio8Clear = 0x01E260BC;
constexpr uint32_t kHeadOutput = 1u << board::HeadFpga::kHeadOutputPin;
constexpr uint32_t kSupplyEnable = 1u << 11;
constexpr uint32_t kLineSource = 0xC0100000;
constexpr uint32_t kLineBytes = 2 * board::HeadFpga::kDots;

inline void Reg(uint32_t offset, uint16_t value) { board::RegWrite16(board::HeadFpga::kBase + offset, value); }
inline void Pair(uint32_t offset, uint32_t value) {
  Reg(offset, value & 0xFFFF);
  Reg(offset + 2, value >> 16);
}
// The GPIO lines of the head output and the supply's enable as outputs.
inline void DriveHeadLines() {
  board::RegWrite32(kGpio01Dir, board::RegRead32(kGpio01Dir) & ~kHeadOutput);
  board::RegWrite32(kGpio8Dir, board::RegRead32(kGpio8Dir) & ~kSupplyEnable);
}
inline void HeadOutput(bool on) { board::RegWrite32(on ? kGpio01Set : kGpio01Clear, kHeadOutput); }
// The supply enabled at a level, settled.
inline void Supply(uint16_t level) {
  board::RegWrite16(kFpga + board::HeadSupply::kLevelRegister, level);
  board::RegWrite32(kGpio8Set, kSupplyEnable);
  boardtest::Spend(2 * vcpu::kMilli);
}

// Line n's words: a pattern that differs from line to line.
inline std::vector<uint16_t> LineWords(uint32_t n) {
  std::vector<uint16_t> words(board::HeadFpga::kDots);
  for (uint32_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(n * 7919 + i * 31);
  return words;
}
inline void PutLine(uint32_t n) {
  const std::vector<uint16_t> words = LineWords(n);
  std::memcpy(board::BusToHost(kLineSource, kLineBytes), words.data(), kLineBytes);
}
// The line at `source`, as the line printer's DMA channel 1 moves it: 15
// frames of 128 words to the fixed window, chained; returns when it is done.
inline void SendLine(uint32_t source) {
  const uint32_t param = 0x01C04000 + 32;
  const uint32_t words[8] = {0x00901004, source, 0x00800002, board::HeadFpga::kLineWindowBase, 2, 0xFFFF, 0x100, 15};
  for (uint32_t i = 0; i < 8; ++i) board::RegWrite32(param + 4 * i, words[i]);
  board::RegWrite32(0x01C01070, 1u << 1);
  board::RegWrite32(0x01C01010, 1u << 1);
  while (!(board::RegRead32(0x01C01068) & (1u << 1))) {
  }
}
// Runs or stops the paper-feed stepper: forward at level 1, a pulse each
// 100 us.
inline void Feed(bool run) {
  board::RegWrite16(kFpga + 0x60, 0x29);
  board::RegWrite16(kFpga + 0x64, 3000);
  board::RegWrite16(kFpga + 0x66, 0);
  board::RegWrite16(kFpga + 0x62, run ? 1 : 2);
  board::RegWrite16(kFpga + 0x62, 0);
}

// A head set up for plane 2 (width 1844, side offset 38, 260 us lines: a
// line of paper is 256 us at the feed's speed; at most 100 lines) with its
// strobe on, counting the lines it reports done.
class LineRig {
 public:
  explicit LineRig(board::Board& b) {
    b.gpio().OnLevelChange(board::HeadFpga::kLineDonePin, [this](bool level) {
      if (level) ++lines_done_;
    });
    DriveHeadLines();
    Supply(700);
    HeadOutput(true);
    *board::BusPtr<uint32_t>(board::HeadFpga::kPlaneWord) = 2;
    Reg(0x2C, 1844);
    Pair(0x30, 13000);
    Reg(0x0A, 0xE000 | 38);
    Reg(0x0C, 0);
    Reg(0x0C, 1);
    Reg(0x0A, 99);  // not latched
    Reg(0x34, 100);
    Reg(0x36, 1);
    boardtest::Spend(2 * vcpu::kMicro);
    lines_done_ = 0;  // the strobe's request for the first line
  }
  uint32_t LinesDone() const { return lines_done_; }
  // Lets the paper move until `count` lines are done (or a time-out).
  void WaitLines(uint32_t count, vcpu::Nanos limit = 20 * vcpu::kMilli) {
    const vcpu::Nanos end = vcpu::TheCpu().Now() + limit;
    while (lines_done_ < count && vcpu::TheCpu().Now() < end) board::RegRead32(0x01C20014);
  }

 private:
  uint32_t lines_done_ = 0;
};

}  // namespace headrig
