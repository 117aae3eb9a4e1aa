/*
 * Models the print head's control block: registers and tables the processor writes, a pulse
 * generator that warms the head, and a line clock that burns the words sent through the line
 * window. WriteRegister starts and stops bursts and the line clock, whose events on cpu_ then
 * carry them on. LoadWord and LoadWords fill line_; Burn turns it into joules for thermal_ and,
 * while recording, into an entry in burnt_; RequestLine pulses the pin that asks for more. Burst
 * heat goes to thermal_ as a power, line heat as separate deposits.
 */
#include "platform/board/head_fpga.h"

#include <algorithm>
#include <cstring>

#include "platform/board/fpga.h"
#include "platform/board/gpio.h"
#include "platform/board/head_supply.h"
#include "platform/board/head_thermal.h"
#include "platform/board/paper_path.h"

namespace board {
namespace {

constexpr uint32_t kPulseControl = 0x06;
constexpr uint32_t kBankControl = 0x08;
constexpr uint32_t kSideOffset = 0x0A;
constexpr uint32_t kLatch = 0x0C;
constexpr uint32_t kPulseCount = 0x10;
constexpr uint32_t kPulsePeriod = 0x14;   // and 0x16
constexpr uint32_t kPulseOffTime = 0x18;  // and 0x1A
constexpr uint32_t kWidth = 0x2C;
constexpr uint32_t kLineTime = 0x30;  // and 0x32
constexpr uint32_t kPlaneLines = 0x34;
constexpr uint32_t kStrobe = 0x36;

constexpr uint16_t kPulseStart = 1u << 0;
constexpr uint16_t kPulseEnable = 1u << 2;
constexpr uint16_t kBurstOver = 1u << 3;
constexpr uint16_t kSideOffsetMask = 0x1FFF;
constexpr uint16_t kStrapBit = 1u << 1;

// 60 MHz ticks and 20 ns units to nanoseconds.
vcpu::Nanos TicksToNanos(uint64_t ticks) { return ticks * 50 / 3; }
constexpr vcpu::Nanos kLineTimeUnit = 20;

constexpr double kFullDot = 65535.0;

}  // namespace

HeadFpga::HeadFpga(vcpu::Cpu& cpu, Fpga& fpga, Gpio& gpio, PaperPath& paper, HeadSupply& supply, HeadThermal& thermal)
    : cpu_(cpu), fpga_(fpga), gpio_(gpio), paper_(paper), supply_(supply), thermal_(thermal) {
  fpga_.AttachHeadBlock(this);
  gpio_.OnLevelChange(kHeadOutputPin, [this](bool) { UpdateHeating(); });
  supply_.OnChange([this] { UpdateHeating(); });
  // The tables and the line buffer have no initial values of their own, so this call is what
  // zeroes them.
  Reset();
}

void HeadFpga::Reset() {
  cpu_.Cancel(burst_end_);
  cpu_.Cancel(line_tick_);
  regs_.clear();
  for (auto& bank : dot_table_) bank.fill(0);
  table480_.fill(0);
  table266_.fill(0);
  positions_.fill(0);
  side_offset_ = 0;
  bursting_ = false;
  burst_over_ = false;
  line_buffer_.fill(0);
  // While recording, line_ still points into the record. With held_ on the zeroed buffer and
  // loaded_ 0, the next HoldLine fills that line with zeros wherever no new word arrived.
  held_ = line_buffer_.data();
  loaded_ = 0;
  plane_lines_ = 0;
  run_pending_ = true;
  UpdateHeating();
}

uint16_t HeadFpga::Register(uint32_t offset) const {
  auto it = regs_.find(offset & ~1u);
  return it == regs_.end() ? 0 : it->second;
}

// The low half sits at low_offset and the high half one word later: 0x1234 and 0x0001 give
// 0x00011234.
uint32_t HeadFpga::Pair(uint32_t low_offset) const {
  return Register(low_offset) | static_cast<uint32_t>(Register(low_offset + 2)) << 16;
}

uint16_t* HeadFpga::TableWord(uint32_t offset) {
  // Offset 0x10006 falls in the window at 0x10000 with index 3; an index past the table's end
  // gives nullptr, which reads as 0 and drops writes.
  const uint32_t index = (offset % kTableWindow) / 2;
  switch (offset / kTableWindow * kTableWindow) {
    case kDotTable: return index < kDots ? &dot_table_[Register(kBankControl) & 1][index] : nullptr;
    case kTable480: return index < table480_.size() ? &table480_[index] : nullptr;
    case kTable266: return index < table266_.size() ? &table266_[index] : nullptr;
    case kPositionTable: return index < kPositions ? &positions_[index] : nullptr;
    default: return nullptr;
  }
}

uint32_t HeadFpga::Read(uint32_t offset, unsigned /*width*/) {
  offset &= ~1u;
  if (offset >= kTableWindow) {
    const uint16_t* word = TableWord(offset);
    return word ? *word : 0;
  }
  if (offset == kPulseControl) return Register(offset) | (burst_over_ ? kBurstOver : 0);
  return Register(offset);
}

void HeadFpga::Write(uint32_t offset, uint32_t value, unsigned /*width*/) {
  offset &= ~1u;
  const uint16_t v = static_cast<uint16_t>(value);
  if (offset >= kTableWindow) {
    if (uint16_t* word = TableWord(offset)) *word = v;
    return;
  }
  WriteRegister(offset, v);
}

void HeadFpga::WriteRegister(uint32_t offset, uint16_t v) {
  const uint16_t old = Register(offset);
  switch (offset) {
    case kPulseControl:
      regs_[offset] = v & ~kBurstOver;  // the status bit is the block's
      // A burst needs a rising start bit with enable set: 0x04 then 0x05 starts one, but a second
      // 0x05 does nothing until bit 0 has been written 0.
      if (!(v & kPulseEnable)) {
        StopBurst();
      } else if ((v & kPulseStart) && !(old & kPulseStart)) {
        StartBurst();
      }
      return;
    case kLatch:
      if ((v & 1) && !(old & 1)) side_offset_ = Register(kSideOffset) & kSideOffsetMask;
      break;
    case kPlaneLines:
      // Must run before loaded_ is zeroed, because loaded_ tells HoldLine which words arrived and
      // which still have to come from held_.
      HoldLine();
      plane_lines_ = 0;
      loaded_ = 0;
      run_pending_ = true;
      break;
    case kStrobe:
      if ((v & 1) && !(old & 1)) {
        StartLineClock();
      } else if (!(v & 1)) {
        cpu_.Cancel(line_tick_);
      }
      break;
    default: break;
  }
  regs_[offset] = v;
}

void HeadFpga::SetHeadTypeStrap(bool strap) { fpga_.SetInputs(Fpga::kStatus, kStrapBit, strap ? kStrapBit : 0); }

// ---- the pulse generator ----

bool HeadFpga::HeadOutputOn() const { return gpio_.Level(kHeadOutputPin); }

// Uses the voltage the supply is heading for, not its present output, matching OnChange, which
// fires only when that target moves. At 30 V a dot takes 900 / 5100, about 0.176 W.
double HeadFpga::DotWatts() const {
  const double volts = supply_.SettledMillivolts() / 1000.0;
  return volts * volts / kDotOhms;
}

void HeadFpga::StartBurst() {
  cpu_.Cancel(burst_end_);
  ++bursts_started_;
  burst_over_ = false;
  bursting_ = true;
  // The 64-bit product keeps a 16-bit count times a 32-bit period from overflowing: 100 pulses of
  // 6000 ticks are 600000 ticks, or 10 ms.
  const uint64_t ticks = static_cast<uint64_t>(Register(kPulseCount)) * Pair(kPulsePeriod);
  burst_end_ = cpu_.ScheduleIn(TicksToNanos(ticks), [this] {
    burst_end_ = vcpu::EventId();
    bursting_ = false;
    burst_over_ = true;
    UpdateHeating();
  });
  UpdateHeating();
}

// burst_over_ is left alone, so a burst cut short does not report that it ran out.
void HeadFpga::StopBurst() {
  cpu_.Cancel(burst_end_);
  bursting_ = false;
  UpdateHeating();
}

// A burst heats every dot for the on-time of each pulse while the head
// output is on.
void HeadFpga::UpdateHeating() {
  const uint32_t period = Pair(kPulsePeriod);
  const uint32_t off_time = Pair(kPulseOffTime);
  double watts = 0.0;
  // The comparison keeps the unsigned subtraction below from wrapping and rules out a division by
  // a zero period. A period of 6000 with 4500 off heats for a quarter of the time.
  if (bursting_ && HeadOutputOn() && period > off_time) {
    watts = kDots * DotWatts() * (period - off_time) / period;
  }
  thermal_.SetHeating(watts);
}

// ---- lines ----

void HeadFpga::LineWindow::Write(uint32_t, uint32_t value, unsigned) { head_.LoadWord(static_cast<uint16_t>(value)); }

void HeadFpga::LineWindow::WritePort(uint32_t, const uint8_t* words, uint32_t count, unsigned width, int32_t stride) {
  head_.LoadWords(words, count, width, stride);
}

void HeadFpga::LoadWord(uint16_t word) {
  if (loaded_ < kDots) line_[loaded_++] = word;
}

void HeadFpga::LoadWords(const uint8_t* words, uint32_t count, unsigned width, int32_t stride) {
  // Words beyond the line's end are dropped: with 1900 loaded and 64 offered, 20 are taken.
  const uint32_t taken = loaded_ < kDots ? std::min<uint32_t>(count, kDots - loaded_) : 0;
  if (width == 2 && stride == 2) {
    // A line laid out word after word: the host is little-endian like the bus.
    std::memcpy(&line_[loaded_], words, size_t{taken} * 2);
    loaded_ += taken;
    return;
  }
  for (uint32_t i = 0; i < taken; ++i, words += stride) {
    // A one-byte transfer gives a word with a zero high byte; for wider ones the copy takes the
    // low half.
    uint16_t word = *words;
    if (width > 1) std::memcpy(&word, words, 2);  // the host is little-endian like the bus
    line_[loaded_ + i] = word;
  }
  loaded_ += taken;
}

vcpu::Nanos HeadFpga::LineTime() const { return Pair(kLineTime) * kLineTimeUnit; }

// The strobe asks for the first line at once; the head burns one line time
// later, and so on each line time while the strobe stays on.
void HeadFpga::StartLineClock() {
  cpu_.Cancel(line_tick_);
  RequestLine();
  // A line time of 0 schedules nothing, as the tick would otherwise repeat without time moving on.
  if (LineTime() > 0) line_tick_ = cpu_.ScheduleIn(LineTime(), [this] { OnLineClock(); });
}

// Each line time the head takes the line loaded, if any, and asks for the
// next one while it burns: with nothing loaded the paper passes unprinted.
void HeadFpga::OnLineClock() {
  line_tick_ = vcpu::EventId();
  // Once the plane has burnt its lines the clock keeps asking, but a loaded line stays in the
  // buffer until register 0x34 is written.
  if (loaded_ > 0 && plane_lines_ < Register(kPlaneLines)) Burn();
  RequestLine();
  if (LineTime() > 0) line_tick_ = cpu_.ScheduleIn(LineTime(), [this] { OnLineClock(); });
}

void HeadFpga::Burn() {
  HoldLine();
  // Kept in a local because line_ moves on to the next record line below, before the dots are
  // summed.
  const uint16_t* words = line_;
  const uint16_t width = Register(kWidth);
  const bool underrun = loaded_ < kDots;
  if (recording_) {
    uint32_t plane = 0;
    MasterRead(kPlaneWord, 4, &plane);
    burnt_.push_back(BurntLine{LineWords(words), plane, width, side_offset_, paper_.LeadingEdgeAt(cpu_.Now()),
                               supply_.OutputMillivolts(), cpu_.Now(), underrun});
    // The tables are copied at a plane's first burn only; later lines join the same run.
    // RecordBurntLines sets run_pending_, so runs_ is not empty when back() is used.
    if (run_pending_) {
      run_pending_ = false;
      runs_.push_back(PlaneRun{plane, width, side_offset_, table480_, table266_, {}, 0});
    }
    runs_.back().lines.push_back(burnt_.size() - 1);
    if (underrun) ++runs_.back().underruns;
    line_ = NextLineWords();  // the record's line stays as it burnt; the next one arrives beside it
  }
  loaded_ = 0;
  ++plane_lines_;

  const vcpu::Nanos line_time = LineTime();
  double joules = 0.0;
  if (HeadOutputOn()) {
    double dots = 0.0;
    // Dots pushed past the head's end add no heat: side offset 100 with width 1900 reaches 1820
    // dots. A full line of 65535 words at 30 V for 1 ms gives about 0.34 J.
    ForEachHeadDot(words, width, side_offset_, [&dots](size_t, uint16_t word) { dots += word / kFullDot; });
    joules = dots * DotWatts() * static_cast<double>(line_time) / vcpu::kSecond;
  }
  // The heat lands when the line time ends, with the joules fixed now, so later changes of voltage
  // or output do not alter it.
  cpu_.ScheduleIn(line_time, [this, joules] { thermal_.Deposit(joules); });
}

// Without a record both pointers are equal and the old words are already in place. Otherwise, if
// 1900 words arrived, the last 20 are copied from the line before.
void HeadFpga::HoldLine() {
  if (line_ == held_) return;
  std::copy(held_ + loaded_, held_ + kDots, line_ + loaded_);
  held_ = line_;
}

void HeadFpga::RecordBurntLines() {
  // The line buffer back in its own words, then the words under way at the
  // record's first line.
  HoldLine();
  // The current words must leave the record first, since its first block is about to be reused.
  if (line_ != line_buffer_.data()) std::copy(line_, line_ + kDots, line_buffer_.begin());
  held_ = line_buffer_.data();
  burnt_.clear();
  runs_.clear();
  run_pending_ = true;
  recording_ = true;
  line_ = NextLineWords();
  std::copy(held_, held_ + loaded_, line_);
}

uint16_t* HeadFpga::NextLineWords() {
  const size_t line = burnt_.size();
  const size_t block = line / kLinesPerBlock;
  if (block == word_blocks_.size()) word_blocks_.emplace_back(new uint16_t[kLinesPerBlock * kDots]);
  return word_blocks_[block].get() + line % kLinesPerBlock * kDots;
}

void HeadFpga::RequestLine() {
  // The pin rises from an event of its own, not inside the register write or clock tick that
  // asked.
  cpu_.ScheduleIn(0, [this] {
    gpio_.SetInput(kLineDonePin, true);
    cpu_.ScheduleIn(kLineDonePulse, [this] { gpio_.SetInput(kLineDonePin, false); });
  });
}

std::vector<uint16_t> HeadFpga::HeadDots(const BurntLine& line) {
  std::vector<uint16_t> dots(kDots, 0);
  ForEachHeadDot(line.words.begin(), line.width, line.side_offset,
                 [&dots](size_t dot, uint16_t word) { dots[dot] = word; });
  return dots;
}

uint32_t HeadFpga::Underruns() const {
  uint32_t count = 0;
  for (const PlaneRun& run : runs_) count += run.underruns;
  return count;
}

std::vector<std::vector<uint16_t>> HeadFpga::PlaneLines(uint32_t plane) const {
  std::vector<std::vector<uint16_t>> lines;
  for (const BurntLine& burnt : burnt_) {
    if (burnt.plane != plane) continue;
    // Width 0 counts as a full line here, whereas ForEachHeadDot reaches no dots with it.
    const size_t width = burnt.width == 0 || burnt.width > kDots ? kDots : burnt.width;
    lines.emplace_back(burnt.words.begin(), burnt.words.begin() + static_cast<std::ptrdiff_t>(width));
  }
  return lines;
}

}  // namespace board
