/*
 * Moves the web, the loose pieces and the stuck strips along one scale of lines. Feed moves the
 * web's edge, which pushes the pieces ahead of it; Cut turns the web's end into a new piece, and
 * Carry moves pieces without the web. The edge is stored in quarter micro-steps but pieces in
 * lines. Pushing relies on the pieces being ordered by position, so code that adds one must keep
 * that order.
 */
#include "platform/board/paper_path.h"

#include <algorithm>
#include <iterator>

namespace board {

// The stored edge is in motor units, so it is read in lines before the scale changes and set again
// after; otherwise the paper would jump.
void PaperPath::SetPulsesPerLine(uint32_t integer_part, uint32_t millionths) {
  const double lines = LeadingEdge();
  pulses_per_line_ = integer_part + millionths / 1000000.0;
  SetLeadingEdge(lines);
}

bool PaperPath::PaperAt(double line) const {
  // The tail is excluded and the head included, so the line of a fresh cut belongs to the web, not
  // to the piece.
  if (Tail() < line && line <= LeadingEdge()) return true;
  const auto over = [line](const Piece& p) { return p.tail < line && line <= p.head; };
  return std::any_of(pieces_.begin(), pieces_.end(), over) || std::any_of(strips_.begin(), strips_.end(), over);
}

void PaperPath::Insert(double edge, double web_length) {
  SetLeadingEdge(edge);
  SetWebLength(web_length);
}

void PaperPath::TakeOut() {
  web_length_ = 0.0;
  pieces_.clear();
  strips_.clear();
}

void PaperPath::Feed(int32_t quarters, vcpu::Nanos at, vcpu::Nanos takes) {
  step_from_ = LeadingEdge();
  Feed(quarters);
  step_to_ = LeadingEdge();
  step_at_ = at;
  step_takes_ = takes;
}

double PaperPath::LeadingEdgeAt(vcpu::Nanos now) const {
  const double edge = LeadingEdge();
  // Moved since by other means (a cut, a hand), or the step is done.
  if (edge != step_to_ || now < step_at_ || now - step_at_ >= step_takes_) return edge;
  return step_from_ + (step_to_ - step_from_) * static_cast<double>(now - step_at_) / static_cast<double>(step_takes_);
}

void PaperPath::Feed(int32_t quarters) {
  // Runs even if the paper then stays put.
  if (before_feed_) before_feed_();
  if (jammed_ || !HasWeb() || (held_ && held_())) return;
  const double from = LeadingEdge();
  // Four quarters at 2.563568 pulses per line move the edge about 0.39 lines.
  edge_quarters_ += quarters * follow_;
  // Stops only an edge that crosses the block in this feed; one already past it moves freely.
  if (blocked_ && from <= block_line_ && LeadingEdge() > block_line_) SetLeadingEdge(block_line_);
  if (LeadingEdge() > from) PushPieces(from, LeadingEdge());
  if (on_fed_ && LeadingEdge() != from) on_fed_(from, LeadingEdge());
}

// The web's edge went from `from` to `to`: every piece it reached moves on
// ahead of it, and each pushed piece pushes the next one it reaches.
void PaperPath::PushPieces(double from, double to) {
  double front = to;
  for (Piece& p : pieces_) {
    if (p.tail < from) continue;  // behind the web (put there by hand)
    if (p.tail >= front) break;
    // With the web going from 100 to 103, a piece at 101 to 110 moves to 103 to 112, and a next
    // one at 111 then moves by 1.
    const double shift = front - p.tail;
    p.tail += shift;
    p.head += shift;
    front = p.head;
  }
  DropPiecesOut();
}

void PaperPath::DropPiecesOut() {
  const auto out = [](const Piece& p) { return p.tail > kExitLine; };
  // The pieces lie nearest to the web first: the farthest leaves first.
  if (keep_pieces_left_) std::copy_if(pieces_.rbegin(), pieces_.rend(), std::back_inserter(pieces_left_), out);
  pieces_.erase(std::remove_if(pieces_.begin(), pieces_.end(), out), pieces_.end());
}

void PaperPath::Carry(double line, int32_t quarters) {
  const double lines = quarters / (kQuartersPerStep * pulses_per_line_);
  for (Piece& p : pieces_) {
    if (p.head <= line) continue;
    p.tail += lines;
    p.head += lines;
  }
  DropPiecesOut();
}

void PaperPath::FreeStrips() {
  for (const Piece& strip : strips_) {
    // Inserting before the first piece with a greater tail keeps the order by position.
    const auto at = std::find_if(pieces_.begin(), pieces_.end(), [&](const Piece& p) { return p.tail > strip.tail; });
    pieces_.insert(at, strip);
  }
  strips_.clear();
}

void PaperPath::Cut(double line) {
  const double edge = LeadingEdge();
  if (!(Tail() < line && line < edge)) return;
  ++cuts_;
  // Length and edge shrink by the same amount, so the roll's end stays where it was.
  web_length_ -= edge - line;
  SetLeadingEdge(line);
  if (drops_pieces_) {
    if (keep_pieces_left_) pieces_left_.push_back(Piece{line, edge});
    return;
  }
  pieces_.insert(pieces_.begin(), Piece{line, edge});
}

}  // namespace board
