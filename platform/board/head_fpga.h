// The head FPGA block behind the main FPGA (0x64010000-0x6405FFFF) and the
// head's line window on chip select 5 (0x66000000), with the thermal head of
// 1920 dots it drives.
//
// Control registers (0x00-0x36) read back what was written. Tables: the dot
// table (two banks of 1920 words behind one window at 0x10000, register 0x08
// bit 0 selects the bank the processor reaches), the 480-word table at
// 0x20000, the 266-word table at 0x30000 and the 1024-entry position table
// at 0x40000.
//
// Pulse generator: a rising register 0x06 bit 0 while bit 2 is set starts a
// burst of (0x10) pulses of period 0x14/0x16, each off for 0x18/0x1A of it
// (60 MHz ticks); bit 3 reads 1 once a burst has run out; clearing bit 2
// stops it. While the head output (GPIO bank 0 bit 5) is on, every dot takes
// V^2 / R for the on-time of each pulse.
//
// Lines: the DMA writes a line of 1920 words, one after the other, into the
// line window. The strobe's rising edge (register 0x36 bit 0) asks for the
// first line at once (a pulse on GPIO bank 0 bit 2) and starts the head's
// line clock of the line time 0x30/0x32 (20 ns units). At each line time
// while the strobe stays on, the block takes the line loaded, burns it for
// the line time (each dot energised for its word / 65535 of it) and asks
// for the next one; with nothing loaded it asks all the same and the paper
// passes unprinted. The paper moves under the head meanwhile: a burnt line
// lands where the paper is at that moment, partway through the feed step
// in progress. The first 0x2C words of a line land on the
// head's dots from the side offset that 0x0A holds when 0x0C rises. At most
// register 0x34 lines burn after that register is written (a plane);
// writing it also empties the line buffer.
// A line burnt before its 1920 words arrived is an underrun: the dots past
// the words that arrived burn what the line buffer held. The head keeps a
// record of its burnt lines (and per plane the run of its lines) only once
// a test or a tool asks for one.
//
// The head-type strap on bit 1 of the main FPGA's register 0x04 is the
// head's: 0 on one head type, 1 on the other.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/cpu/bus.h"
#include "platform/cpu/vcpu.h"

namespace board {

class Fpga;
class Gpio;
class HeadSupply;
class HeadThermal;
class PaperPath;

class HeadFpga : public Device {
 public:
  static constexpr uint32_t kBase = 0x64010000;
  static constexpr uint32_t kLineWindowBase = 0x66000000;
  static constexpr uint32_t kLineWindowSize = 0x10000;
  static constexpr uint32_t kDots = 1920;
  static constexpr double kDotOhms = 5100.0;
  static constexpr uint32_t kPlaneWord = 0x80013880;  // shared RAM: the plane being printed

  // Table windows (offsets in the block) and sizes in words.
  static constexpr uint32_t kDotTable = 0x10000;
  static constexpr uint32_t kTable480 = 0x20000;
  static constexpr uint32_t kTable266 = 0x30000;
  static constexpr uint32_t kPositionTable = 0x40000;
  static constexpr uint32_t kTableWindow = 0x10000;
  static constexpr uint32_t kPositions = 1024;

  static constexpr int kLineDonePin = 2;    // GP0[2]
  static constexpr int kHeadOutputPin = 5;  // GP0[5]
  static constexpr vcpu::Nanos kLineDonePulse = vcpu::kMicro;

  // A burnt line's 1920 words where they are kept: in the head's record
  // until the next RecordBurntLines, or wherever a test laid them out.
  class LineWords {
   public:
    LineWords() = default;
    explicit LineWords(const uint16_t* first) : first_(first) {}
    const uint16_t* begin() const { return first_; }
    const uint16_t* end() const { return first_ + kDots; }
    size_t size() const { return kDots; }
    uint16_t operator[](size_t i) const { return first_[i]; }

   private:
    const uint16_t* first_ = nullptr;
  };

  struct BurntLine {
    LineWords words;
    uint32_t plane;        // the shared-RAM plane word
    uint16_t width;        // register 0x2C
    uint16_t side_offset;  // register 0x0A as latched by 0x0C
    double paper_lines;    // the paper's leading edge, in lines
    double millivolts;     // the head supply
    vcpu::Nanos time;
    bool underrun;
  };

  // The lines of one plane: from the first burn after register 0x34 was
  // written, with the tables the head held then.
  struct PlaneRun {
    uint32_t plane;
    uint16_t width;
    uint16_t side_offset;
    std::array<uint16_t, 480> table480;
    std::array<uint16_t, 266> table266;
    std::vector<size_t> lines;  // indices into BurntLines()
    uint32_t underruns;
  };

  HeadFpga(vcpu::Cpu& cpu, Fpga& fpga, Gpio& gpio, PaperPath& paper, HeadSupply& supply, HeadThermal& thermal);
  // The block's configuration is gone: registers, tables and the line
  // buffer read 0. A record of burnt lines goes on.
  void Reset();
  // The line window, for the board's address map.
  Device& line_window() { return line_window_; }

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, uint32_t value, unsigned width) override;

  // ---- test API ----
  uint16_t Register(uint32_t offset) const;
  const std::array<uint16_t, kDots>& DotTable(int bank) const { return dot_table_[bank & 1]; }
  const std::array<uint16_t, 480>& Table480() const { return table480_; }
  const std::array<uint16_t, 266>& Table266() const { return table266_; }
  const std::array<uint16_t, kPositions>& PositionTable() const { return positions_; }
  uint16_t LatchedSideOffset() const { return side_offset_; }
  bool Bursting() const { return bursting_; }
  uint32_t BurstsStarted() const { return bursts_started_; }
  void SetHeadTypeStrap(bool strap);
  // From now on every burnt line is kept, with its plane's run; what an
  // earlier record held is dropped. Without it the head keeps no lines.
  void RecordBurntLines();
  // The lines burnt since RecordBurntLines; their words stay until the next.
  const std::vector<BurntLine>& BurntLines() const { return burnt_; }
  // The burnt lines of a plane in order, each cut to its width: what the
  // page held.
  std::vector<std::vector<uint16_t>> PlaneLines(uint32_t plane) const;
  // A burnt line as the head's 1920 dots saw it: its first `width` words
  // from the side offset on, the other dots 0.
  static std::vector<uint16_t> HeadDots(const BurntLine& line);
  const std::vector<PlaneRun>& PlaneRuns() const { return runs_; }
  uint32_t Underruns() const;

 private:
  class LineWindow : public Device {
   public:
    explicit LineWindow(HeadFpga& head) : head_(head) {}
    uint32_t Read(uint32_t, unsigned) override { return 0; }
    void Write(uint32_t offset, uint32_t value, unsigned width) override;
    void WritePort(uint32_t offset, const uint8_t* words, uint32_t count, unsigned width, int32_t stride) override;

   private:
    HeadFpga& head_;
  };

  uint16_t* TableWord(uint32_t offset);
  void WriteRegister(uint32_t offset, uint16_t value);
  uint32_t Pair(uint32_t low_offset) const;
  bool HeadOutputOn() const;
  double DotWatts() const;
  void StartBurst();
  void StopBurst();
  void UpdateHeating();
  void LoadWord(uint16_t word);
  // LoadWord for each word's low half, the i-th at words + i * stride.
  void LoadWords(const uint8_t* words, uint32_t count, unsigned width, int32_t stride);
  vcpu::Nanos LineTime() const;
  void StartLineClock();
  void OnLineClock();
  void Burn();
  // Makes line_ hold all of the line buffer, the words past those that
  // arrived taken from held_.
  void HoldLine();
  // Where the words of the record's next line go.
  uint16_t* NextLineWords();
  // A pulse on GP0[2]: the head wants its next line.
  void RequestLine();
  // Calls fn(dot, word) for each of a line's first `width` words from the
  // side offset on, in order: the dots the line reaches.
  template <class Fn>
  static void ForEachHeadDot(const uint16_t* words, uint16_t width, uint16_t side_offset, Fn fn) {
    const size_t reach = width > kDots ? kDots : width;
    for (size_t i = 0; i < reach && side_offset + i < kDots; ++i) fn(side_offset + i, words[i]);
  }

  vcpu::Cpu& cpu_;
  Fpga& fpga_;
  Gpio& gpio_;
  PaperPath& paper_;
  HeadSupply& supply_;
  HeadThermal& thermal_;
  LineWindow line_window_{*this};

  std::unordered_map<uint32_t, uint16_t> regs_;
  std::array<uint16_t, kDots> dot_table_[2];
  std::array<uint16_t, 480> table480_;
  std::array<uint16_t, 266> table266_;
  std::array<uint16_t, kPositions> positions_;
  uint16_t side_offset_ = 0;

  bool bursting_ = false;
  bool burst_over_ = false;
  uint32_t bursts_started_ = 0;
  vcpu::EventId burst_end_;

  // The line buffer: its first loaded_ words at line_, the rest at held_
  // (the line burnt last). Both are line_buffer_ unless a record is kept:
  // then the words arrive straight in the record's next line.
  std::array<uint16_t, kDots> line_buffer_;
  uint16_t* line_ = line_buffer_.data();
  const uint16_t* held_ = line_buffer_.data();
  uint32_t loaded_ = 0;       // words of the line that arrived
  uint32_t plane_lines_ = 0;  // lines burnt since register 0x34 was written
  vcpu::EventId line_tick_;   // the next line time while the strobe is on
  bool run_pending_ = true;   // the next burn starts a plane run
  bool recording_ = false;
  std::vector<BurntLine> burnt_;
  std::vector<PlaneRun> runs_;
  // The recorded lines' words, kLinesPerBlock lines a block: a block never
  // moves (the lines point into it) and serves again for the next record.
  static constexpr size_t kLinesPerBlock = 256;
  std::vector<std::unique_ptr<uint16_t[]>> word_blocks_;
};

}  // namespace board
