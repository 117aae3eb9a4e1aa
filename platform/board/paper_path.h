// The paper path on the feed-line scale (print lines of 1/300 inch). The
// paper is a web pulled from the roll: its leading edge is moved by the
// paper-feed stepper, and its tail is the roll's end, the web's length
// behind the edge. The cutter cuts the web at the cut line; the piece cut
// off lies ahead of the web, which pushes it on as it feeds, until the
// piece leaves the printer past the exit line (the model 5310, without a
// slitter, drops every piece at once). Feeding back leaves the pieces where
// they are. The slitter's roller, closed on the paper, carries the pieces
// that reach past its line on by itself; the web it only slips on, as the
// feed roller holds it. Strips cut off by the slitters can stick in the path:
// they lie where they stuck until freed, and are not kept in the state
// directory (a fault, as a block is).
//
// A person threads paper from a new roll by putting its leading edge into
// the path, and takes the paper out again: the web with its roll, and every
// piece and strip left in the path. Without a web the feed roller turns on
// nothing. Feeding back winds the web back onto the roll: its edge goes back
// and the paper behind it is the roll's again.
//
// The stepper moves in quarter micro-steps; a full step at current level 1
// moves the paper 1 / (pulses per line) lines, the level-1 pulses per line
// being the roller's integer part plus millionths (the printer's two
// pulses-per-line settings, 2 and 563568 by default). The motor's rotor runs
// through each step over the step's pulse period, so at speed the paper
// moves evenly between the positions its steps reach.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/cpu/vcpu.h"

namespace board {

class PaperPath {
 public:
  static constexpr int kQuartersPerStep = 4;
  static constexpr double kExitLine = 68444.0;
  static constexpr double kMmPerLine = 25.4 / 300.0;
  // A new roll holds what the printer takes a full roll to hold: 97,186 mm
  // of paper 0.188 mm thick wound on a 59 mm core, some 163.5 mm across
  // (some 890 6x4s).
  static constexpr double kNewRollMm = 97186.0;
  static constexpr double kNewRollLines = kNewRollMm / kMmPerLine;

  // A piece cut off the web: from its tail to its head.
  struct Piece {
    double tail;
    double head;
    double Lines() const { return head - tail; }
    double Mm() const { return Lines() * kMmPerLine; }
  };

  // `keep_pieces_left`: the pieces out of the printer are kept for
  // PiecesLeft.
  PaperPath(int model, bool keep_pieces_left) : drops_pieces_(model == 5310), keep_pieces_left_(keep_pieces_left) {}

  // Test API.
  void SetPulsesPerLine(uint32_t integer_part, uint32_t millionths);
  double PulsesPerLine() const { return pulses_per_line_; }
  // The web's leading edge; setting it moves the whole web (a hand pulling
  // the paper through).
  double LeadingEdge() const { return edge_quarters_ / (kQuartersPerStep * pulses_per_line_); }
  void SetLeadingEdge(double lines) { edge_quarters_ = lines * kQuartersPerStep * pulses_per_line_; }
  // The paper left from the leading edge to the roll's end (0: no web).
  double WebLength() const { return web_length_; }
  void SetWebLength(double lines) { web_length_ = lines < 0.0 ? 0.0 : lines; }
  bool HasWeb() const { return web_length_ > 0.0; }
  // A person threads a roll's web with its leading edge at a line, or takes
  // the paper out: the web and whatever lies or sticks in the path.
  void Insert(double edge, double web_length = kNewRollLines);
  void TakeOut();
  // No web, and nothing lies or sticks in the path.
  bool Empty() const { return !HasWeb() && pieces_.empty() && strips_.empty(); }
  double Tail() const { return LeadingEdge() - web_length_; }
  const std::vector<Piece>& Pieces() const { return pieces_; }
  void SetPieces(std::vector<Piece> pieces) { pieces_ = std::move(pieces); }
  // A strip stuck over [tail, head]; freed strips become loose pieces.
  void StickStrip(double tail, double head) { strips_.push_back(Piece{tail, head}); }
  void FreeStrips();
  const std::vector<Piece>& StuckStrips() const { return strips_; }
  // Cuts made, and the pieces that left the printer, the first out first
  // (empty unless kept).
  uint32_t Cuts() const { return cuts_; }
  const std::vector<Piece>& PiecesLeft() const { return pieces_left_; }
  uint32_t PiecesOut() const { return static_cast<uint32_t>(pieces_left_.size()); }
  // Whether any paper lies over a line (a sensor's).
  bool PaperAt(double line) const;

  // Faults. A jammed paper does not follow the feed roller; a block at a
  // line stops the leading edge there; slipping paper moves only that
  // fraction of the roller's travel.
  void Jam(bool jammed) { jammed_ = jammed; }
  bool Jammed() const { return jammed_; }
  void BlockAt(double line) {
    blocked_ = true;
    block_line_ = line;
  }
  void Unblock() { blocked_ = false; }
  void SetSlip(double fraction) { follow_ = fraction; }

  // Called before the paper moves (to bring the cutter up to the moment).
  void OnBeforeFeed(std::function<void()> hook) { before_feed_ = std::move(hook); }
  // While this holds, another roller grips the web and the feed roller
  // turns under it without moving it.
  void HeldWhile(std::function<bool()> held) { held_ = std::move(held); }
  // Told where the leading edge went at each feed (what lies on the paper
  // under the head goes with it).
  void OnFed(std::function<void(double from, double to)> listener) { on_fed_ = std::move(listener); }
  // The feed roller turned by signed quarter micro-steps: at once, or as a
  // motor step that starts at `at` and takes `takes`. The paper counts as
  // there at once (sensors, cutter, pieces); only LeadingEdgeAt follows it
  // through the step.
  void Feed(int32_t quarters);
  void Feed(int32_t quarters, vcpu::Nanos at, vcpu::Nanos takes);
  // Where the leading edge is at a moment, partway through the roller's step
  // in progress: where what the head burns at that moment lands.
  double LeadingEdgeAt(vcpu::Nanos now) const;
  // The blade crossed the web at a line.
  void Cut(double line);
  // A roller at `line` turned by signed quarter micro-steps, at the feed
  // roller's lines per step: the loose pieces reaching past it move.
  void Carry(double line, int32_t quarters);

 private:
  void PushPieces(double from, double to);
  void DropPiecesOut();

  bool drops_pieces_;
  bool keep_pieces_left_;
  double pulses_per_line_ = 2.563568;
  double edge_quarters_ = 0.0;
  double web_length_ = kNewRollLines;
  std::vector<Piece> pieces_;  // by position, the nearest to the web first
  std::vector<Piece> strips_;
  uint32_t cuts_ = 0;
  std::vector<Piece> pieces_left_;
  bool jammed_ = false;
  bool blocked_ = false;
  double block_line_ = 0.0;
  double follow_ = 1.0;
  std::function<void()> before_feed_;
  std::function<bool()> held_;
  std::function<void(double from, double to)> on_fed_;
  // The last motor step: the edge it started from and reached, and when.
  double step_from_ = 0.0;
  double step_to_ = 0.0;
  vcpu::Nanos step_at_ = 0;
  vcpu::Nanos step_takes_ = 0;
};

}  // namespace board
