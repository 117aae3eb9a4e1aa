/*
 * Models DMA channels as one timed event per frame. Trigger latches an event in er_, StartFrame
 * takes it and schedules the end of the frame, and FinishFrame then moves the data, steps the
 * parameter set and calls Complete, which may link a new set and trigger another channel. The data
 * thus moves at the end of the frame time, with the set as it stands then. busy_ covers a channel
 * from StartFrame to the end of FinishFrame and keeps its frames one after another.
 */
#include "platform/board/edma.h"

#include <algorithm>
#include <cstring>

namespace board {
namespace {

constexpr uint32_t kEmr = 0x0300;
constexpr uint32_t kEmcr = 0x0308;
constexpr uint32_t kEr = 0x1000;
constexpr uint32_t kEcr = 0x1008;
constexpr uint32_t kEsr = 0x1010;
constexpr uint32_t kIer = 0x1050;
constexpr uint32_t kIeCr = 0x1058;
constexpr uint32_t kIesr = 0x1060;
constexpr uint32_t kIpr = 0x1068;
constexpr uint32_t kIcr = 0x1070;
constexpr uint32_t kParamBase = 0x4000;

constexpr uint32_t kOptAbSync = 1u << 2;
constexpr uint32_t kOptTcIntEn = 1u << 20;
constexpr uint32_t kOptItcIntEn = 1u << 21;
constexpr uint32_t kOptTcChEn = 1u << 22;
constexpr uint32_t kOptItcChEn = 1u << 23;
constexpr uint32_t kNullLink = 0xFFFF;
constexpr vcpu::Nanos kMinFrameTime = 50;

uint32_t Tcc(uint32_t opt) { return (opt >> 12) & 0x3F; }
// The cast sign-extends, so indexes can step backwards: 0xFFFE becomes -2.
int32_t Low16(uint32_t word) { return static_cast<int16_t>(word & 0xFFFF); }
int32_t High16(uint32_t word) { return static_cast<int16_t>(word >> 16); }

}  // namespace

Edma::Edma(vcpu::Cpu& cpu) : cpu_(cpu) { Reset(); }

void Edma::Reset() {
  for (uint32_t ch = 0; ch < kChannels; ++ch) {
    cpu_.Cancel(frame_event_[ch]);
    busy_[ch] = false;
  }
  std::memset(param_, 0, sizeof param_);
  er_ = emr_ = ipr_ = ier_ = 0;
  faults_ = 0;
  stalled_frames_ = 0;
}

void Edma::Stall(bool stalled) {
  stalled_ = stalled;
  if (stalled) return;
  // StartFrame merely schedules its end, so a chained frame started here adds no bit to
  // stalled_frames_ before it is cleared.
  for (uint32_t ch = 0; ch < kChannels; ++ch) {
    if (stalled_frames_ >> ch & 1) FinishFrame(ch);
  }
  stalled_frames_ = 0;
}

void Edma::Trigger(uint32_t channel) {
  const uint32_t bit = 1u << channel;
  // er_ holds one waiting event per channel, so a busy channel can queue one more frame; a further
  // trigger is recorded as missed in emr_.
  if (er_ & bit) {
    emr_ |= bit;  // the previous event has not been serviced yet
    return;
  }
  er_ |= bit;
  if (!busy_[channel]) StartFrame(channel);
}

void Edma::StartFrame(uint32_t channel) {
  er_ &= ~(1u << channel);
  busy_[channel] = true;
  const ParamSet& set = param_[channel];
  const uint64_t bytes = static_cast<uint64_t>(set.a_b_cnt & 0xFFFF) * (set.a_b_cnt >> 16);
  // At 200 MB/s a byte takes 5 ns: ACNT 4 by BCNT 256 is 1024 bytes and 5120 ns. Frames under 10
  // bytes, empty ones included, take the 50 ns minimum.
  vcpu::Nanos time = bytes * vcpu::kSecond / kBytesPerSecond;
  if (time < kMinFrameTime) time = kMinFrameTime;
  frame_event_[channel] = cpu_.ScheduleIn(time, [this, channel] {
    frame_event_[channel] = vcpu::EventId();
    if (stalled_) {
      stalled_frames_ |= 1u << channel;
    } else {
      FinishFrame(channel);
    }
  });
}

namespace {

// The bytes a frame's arrays cover on one side, [*first, *first + *length);
// false when they wrap around the bus.
bool FrameSpan(uint32_t base, int32_t bidx, uint32_t acnt, uint32_t bcnt, uint32_t* first, uint32_t* length) {
  // Needs bcnt of at least 1, which FinishFrame checks first. For base 0x1000, bidx -4, acnt 4 and
  // bcnt 3, last is -8, so the span starts at 0xFF8 and is 12 bytes long.
  const int64_t last = static_cast<int64_t>(bidx) * (bcnt - 1);
  const int64_t low = base + std::min<int64_t>(0, last);
  const int64_t high = base + std::max<int64_t>(0, last) + acnt;
  if (low < 0 || high > (int64_t{1} << 32)) return false;
  *first = static_cast<uint32_t>(low);
  *length = static_cast<uint32_t>(high - low);
  return true;
}

// Memory words in the host's order, little-endian like the bus.
uint32_t LoadWord(const uint8_t* at, unsigned width) {
  if (width == 4) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
  }
  if (width == 2) {
    uint16_t value;
    std::memcpy(&value, at, 2);
    return value;
  }
  return *at;
}

void StoreWord(uint8_t* at, uint32_t value, unsigned width) {
  if (width == 4) {
    std::memcpy(at, &value, 4);
  } else if (width == 2) {
    const uint16_t half = static_cast<uint16_t>(value);
    std::memcpy(at, &half, 2);
  } else {
    *at = static_cast<uint8_t>(value);
  }
}

uint32_t ReadAt(const MasterTarget& from, uint32_t offset, unsigned width) {
  return from.host ? LoadWord(from.host + offset, width) : from.device->Read(from.offset + offset, width);
}

void WriteAt(const MasterTarget& to, uint32_t offset, uint32_t value, unsigned width) {
  if (to.host) {
    StoreWord(to.host + offset, value, width);
  } else {
    to.device->Write(to.offset + offset, value, width);
  }
}

}  // namespace

bool Edma::MoveFrame(const ParamSet& set) {
  const uint32_t acnt = set.a_b_cnt & 0xFFFF;
  const uint32_t bcnt = set.a_b_cnt >> 16;
  // The widest access that divides ACNT: 8 bytes go as words, 6 as halfwords, 7 as single bytes.
  const unsigned width = acnt % 4 == 0 ? 4 : acnt % 2 == 0 ? 2 : 1;
  const int32_t src_bidx = Low16(set.src_dst_bidx);
  const int32_t dst_bidx = High16(set.src_dst_bidx);
  // Where each side of the frame lies in one memory or one device, it is
  // resolved once instead of at every word.
  uint32_t src_first = 0, src_length = 0, dst_first = 0, dst_length = 0;
  if (FrameSpan(set.src, src_bidx, acnt, bcnt, &src_first, &src_length) &&
      FrameSpan(set.dst, dst_bidx, acnt, bcnt, &dst_first, &dst_length)) {
    const MasterTarget from = MasterResolve(src_first, src_length);
    const MasterTarget to = MasterResolve(dst_first, dst_length);
    if ((from.host || from.device) && (to.host || to.device)) {
      const bool contiguous = src_bidx == static_cast<int32_t>(acnt) && dst_bidx == static_cast<int32_t>(acnt);
      // memcpy requires separate ranges. Overlapping ones go through the row loop below, whose
      // ascending order lets later reads see words already written.
      if (contiguous && from.host && to.host &&
          (to.host + dst_length <= from.host || from.host + src_length <= to.host)) {
        std::memcpy(to.host, from.host, src_length);
        return true;
      }
      if (from.host && to.device && dst_bidx == 0 && acnt == width) {
        // One word a row into one register: a port's stream.
        to.device->WritePort(to.offset + (set.dst - dst_first), from.host + (set.src - src_first), bcnt, width,
                             src_bidx);
        return true;
      }
      for (uint32_t b = 0; b < bcnt; ++b) {
        // Offsets into the resolved span, in wrapping 32-bit arithmetic. With src 0x1000, src_bidx
        // -4 and three rows, src_first is 0xFF8, so row 0 reads at offset 8 and row 2 at offset 0.
        const uint32_t src = set.src + static_cast<uint32_t>(src_bidx * static_cast<int32_t>(b)) - src_first;
        const uint32_t dst = set.dst + static_cast<uint32_t>(dst_bidx * static_cast<int32_t>(b)) - dst_first;
        for (uint32_t a = 0; a < acnt; a += width) WriteAt(to, dst + a, ReadAt(from, src + a, width), width);
      }
      return true;
    }
  }
  // Reached when a side wraps or does not resolve as one span: each word finds its own target. A
  // failure midway leaves the words before it written.
  for (uint32_t b = 0; b < bcnt; ++b) {
    const uint32_t src = set.src + static_cast<uint32_t>(Low16(set.src_dst_bidx) * static_cast<int32_t>(b));
    const uint32_t dst = set.dst + static_cast<uint32_t>(High16(set.src_dst_bidx) * static_cast<int32_t>(b));
    for (uint32_t a = 0; a < acnt; a += width) {
      uint32_t value = 0;
      if (!MasterRead(src + a, width, &value) || !MasterWrite(dst + a, value, width)) return false;
    }
  }
  return true;
}

void Edma::FinishFrame(uint32_t channel) {
  ParamSet& set = param_[channel];
  // An empty set moves nothing and doesn't count as a fault; it completes as a final frame, with
  // its interrupt, chain and link.
  const bool dummy = (set.a_b_cnt & 0xFFFF) == 0 || (set.a_b_cnt >> 16) == 0 || set.ccnt == 0;
  if (!dummy && (!(set.opt & kOptAbSync) || !MoveFrame(set))) {
    ++faults_;
    busy_[channel] = false;
    return;
  }
  bool final_frame = true;
  if (!dummy) {
    set.src += static_cast<uint32_t>(Low16(set.src_dst_cidx));
    set.dst += static_cast<uint32_t>(High16(set.src_dst_cidx));
    // The upper half of the word is kept. A count of 2 leaves 1 after the first frame, an
    // intermediate completion, and 0 after the second, the final one.
    set.ccnt = (set.ccnt & 0xFFFF0000) | ((set.ccnt - 1) & 0xFFFF);
    final_frame = (set.ccnt & 0xFFFF) == 0;
  }
  // busy_ is still set here, so a set that chains to its own channel just latches the event; the
  // check at the end then starts the next frame.
  Complete(channel, final_frame);
  busy_[channel] = false;
  if (er_ >> channel & 1) StartFrame(channel);
}

void Edma::Complete(uint32_t channel, bool final_frame) {
  // Taken before the link overwrites the set, since the flags and code belong to the transfer that
  // just ended.
  const uint32_t opt = param_[channel].opt;
  const uint32_t tcc = Tcc(opt);
  if (final_frame) {
    const uint32_t link = param_[channel].link_bcntrld & 0xFFFF;
    // A link is the register offset of a set: 0x4020 gives set 1. One outside the 128 sets is
    // treated as the null link.
    if (link == kNullLink || link < kParamBase || (link - kParamBase) / sizeof(ParamSet) >= kParamSets) {
      param_[channel] = ParamSet{};
      param_[channel].link_bcntrld = kNullLink;
    } else {
      param_[channel] = param_[(link - kParamBase) / sizeof(ParamSet)];
    }
  }
  if (opt & (final_frame ? kOptTcIntEn : kOptItcIntEn)) ipr_ |= 1u << tcc;
  if ((opt & (final_frame ? kOptTcChEn : kOptItcChEn)) && tcc < kChannels) {
    Trigger(tcc);
  }
}

uint32_t Edma::Read(uint32_t offset, unsigned /*width*/) {
  if (offset >= kParamBase && offset < kParamBase + sizeof param_) {
    uint32_t word = 0;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(param_) + ((offset - kParamBase) & ~3u), 4);
    return word;
  }
  switch (offset) {
    case kEmr: return emr_;
    case kEr: return er_;
    case kIer: return ier_;
    case kIpr: return ipr_;
    default: return 0;
  }
}

void Edma::Write(uint32_t offset, uint32_t value, unsigned /*width*/) {
  if (offset >= kParamBase && offset < kParamBase + sizeof param_) {
    std::memcpy(reinterpret_cast<uint8_t*>(param_) + ((offset - kParamBase) & ~3u), &value, 4);
    return;
  }
  switch (offset) {
    case kEmcr: emr_ &= ~value; break;
    case kEcr: er_ &= ~value; break;
    case kEsr:
      for (uint32_t ch = 0; ch < kChannels; ++ch) {
        if (value >> ch & 1) Trigger(ch);
      }
      break;
    // The enable bits are kept for reading back; Complete sets ipr_ without consulting them.
    case kIesr: ier_ |= value; break;
    case kIeCr: ier_ &= ~value; break;
    case kIcr: ipr_ &= ~value; break;
    default: break;
  }
}

}  // namespace board
