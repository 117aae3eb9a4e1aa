#include "platform/board/spi.h"

namespace board {
namespace {

constexpr uint32_t kGcr0 = 0x00;
constexpr uint32_t kGcr1 = 0x04;
constexpr uint32_t kInt0 = 0x08;
constexpr uint32_t kLvl = 0x0C;
constexpr uint32_t kPc0 = 0x14;
constexpr uint32_t kDat1 = 0x3C;
constexpr uint32_t kBuf = 0x40;
constexpr uint32_t kDelay = 0x48;
constexpr uint32_t kFmt0 = 0x50;

constexpr uint32_t kGcr0OutOfReset = 1u << 0;
constexpr uint32_t kGcr1Master = 3u << 0;
constexpr uint32_t kGcr1Enable = 1u << 24;
constexpr uint32_t kDat1CsHold = 1u << 28;
constexpr uint32_t kBufRxEmpty = 1u << 31;
constexpr uint32_t kBufRxOverrun = 1u << 30;
constexpr uint32_t kBufTxFull = 1u << 29;

}  // namespace

SpiController::SpiController(vcpu::Cpu& cpu) : cpu_(cpu) { Reset(); }

void SpiController::Reset() {
  cpu_.Cancel(shift_event_);
  cpu_.ClearMark(this);
  if (selected_ && slave_) slave_->Select(false);
  gcr0_ = gcr1_ = int0_ = lvl_ = pc0_ = dat1_ = delay_ = 0;
  ready_ = false;
  SetFormat(0);
  buf_ = kBufRxEmpty;
  shifting_ = selected_ = false;
}

void SpiController::SetReady() {
  ready_ = (gcr0_ & kGcr0OutOfReset) && (gcr1_ & kGcr1Master) == kGcr1Master && (gcr1_ & kGcr1Enable);
}

void SpiController::SetFormat(uint32_t fmt0) {
  fmt0_ = fmt0;
  uint32_t bits = fmt0 & 0x1F;
  if (bits < 2) bits = 8;
  const uint64_t prescale = ((fmt0 >> 8) & 0xFF) + 1;
  word_time_ = bits * prescale * 1000000000ull / kModuleClockHz;
}

void SpiController::SelectSlave() {
  selected_ = true;
  if (slave_) slave_->Select(true);
}

[[gnu::always_inline]] inline void SpiController::StartShift(uint32_t dat1) {
  if (!selected_) SelectSlave();
  shifting_ = true;
  shift_word_ = dat1;
  // The word's end is the CPU's mark rather than an event: a frame's words
  // go without touching the event queue.
  if (!cpu_.SetMark(cpu_.Now() + word_time_, &EndShiftAt, this)) ScheduleEnd();
}

// Another device holds the mark: the word ends by an event. Out of line, so
// that the usual word's start stays short.
void SpiController::ScheduleEnd() {
  shift_event_ = cpu_.ScheduleIn(word_time_, [this] { EndShift(); });
}

void SpiController::EndShift() {
  shift_event_ = vcpu::EventId();
  shifting_ = false;
  const uint8_t in = slave_ ? slave_->Exchange(static_cast<uint8_t>(shift_word_)) : 0xFF;  // MISO idles high
  // The word lands in the buffer; one still there (not empty) is overrun,
  // the flag just below the empty one.
  static_assert(kBufRxOverrun == kBufRxEmpty >> 1, "the overrun flag follows the empty one");
  buf_ = (buf_ & kBufTxFull) | (~buf_ & kBufRxEmpty) >> 1 | in;
  if (!(shift_word_ & kDat1CsHold)) {
    selected_ = false;
    if (slave_) slave_->Select(false);
  }
  if (buf_ & kBufTxFull) ShiftNext();
}

void SpiController::ShiftNext() {
  buf_ &= ~kBufTxFull;
  StartShift(tx_buffer_);
}

uint32_t SpiController::Read(uint32_t offset, unsigned /*width*/) {
  if (offset == kBuf) {
    // The polled register, every word: ahead of the others.
    const uint32_t value = buf_;
    buf_ = (buf_ | kBufRxEmpty) & ~kBufRxOverrun;  // reading the buffer empties it
    return value;
  }
  switch (offset) {
    case kGcr0: return gcr0_;
    case kGcr1: return gcr1_;
    case kInt0: return int0_;
    case kLvl: return lvl_;
    case kPc0: return pc0_;
    case kDat1: return dat1_;
    case kDelay: return delay_;
    case kFmt0: return fmt0_;
    default: return 0;
  }
}

bool SpiController::ReadStands(uint32_t offset, uint32_t value) const {
  // A read of an empty buffer finds no overrun flag to clear.
  return offset == kBuf && (value & kBufRxEmpty);
}

void SpiController::Write(uint32_t offset, uint32_t value, unsigned /*width*/) {
  if (offset == kDat1) {
    // Every word: ahead of the others.
    dat1_ = value;
    if (!ready_) return;
    if (!shifting_) {
      StartShift(value);
    } else {
      buf_ |= kBufTxFull;  // a second word before the first left overwrites the buffer
      tx_buffer_ = value;
    }
    return;
  }
  switch (offset) {
    case kGcr0:
      if (!(value & kGcr0OutOfReset)) {
        Reset();  // the controller's reset clears every register and ends a frame
      } else {
        gcr0_ = value;
        SetReady();
      }
      break;
    case kGcr1:
      gcr1_ = value;
      SetReady();
      break;
    case kInt0: int0_ = value; break;
    case kLvl: lvl_ = value; break;
    case kPc0: pc0_ = value; break;
    case kDelay: delay_ = value; break;
    case kFmt0: SetFormat(value); break;
    default: break;
  }
}

}  // namespace board
