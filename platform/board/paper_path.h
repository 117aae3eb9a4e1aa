// The paper path on the feed-line scale (print lines of 1/300 inch): where
// the paper's leading edge is, moved by the paper-feed stepper. The stepper
// moves in quarter micro-steps; a full step at current level 1 moves the
// paper 1 / (pulses per line) lines, the level-1 pulses per line being the
// roller's integer part plus millionths (the printer's two pulses-per-line
// settings, 2 and 563568 by default).
#pragma once

#include <cstdint>

namespace board {

class PaperPath {
 public:
  static constexpr int kQuartersPerStep = 4;

  // Test API.
  void SetPulsesPerLine(uint32_t integer_part, uint32_t millionths) {
    const double lines = LeadingEdge();
    pulses_per_line_ = integer_part + millionths / 1000000.0;
    SetLeadingEdge(lines);
  }
  double PulsesPerLine() const { return pulses_per_line_; }
  double LeadingEdge() const { return edge_quarters_ / (kQuartersPerStep * pulses_per_line_); }
  void SetLeadingEdge(double lines) { edge_quarters_ = lines * kQuartersPerStep * pulses_per_line_; }
  // A jammed paper does not follow the feed roller.
  void Jam(bool jammed) { jammed_ = jammed; }
  bool Jammed() const { return jammed_; }

  // The feed roller turned by signed quarter micro-steps.
  void Feed(int32_t quarters) {
    if (!jammed_) edge_quarters_ += quarters;
  }

 private:
  double pulses_per_line_ = 2.563568;
  double edge_quarters_ = 0.0;
  bool jammed_ = false;
};

}  // namespace board
