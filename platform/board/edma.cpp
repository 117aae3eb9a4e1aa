#include "platform/board/edma.h"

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
  for (uint32_t ch = 0; ch < kChannels; ++ch) {
    if (stalled_frames_ >> ch & 1) FinishFrame(ch);
  }
  stalled_frames_ = 0;
}

void Edma::Trigger(uint32_t channel) {
  const uint32_t bit = 1u << channel;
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

bool Edma::MoveFrame(const ParamSet& set) {
  const uint32_t acnt = set.a_b_cnt & 0xFFFF;
  const uint32_t bcnt = set.a_b_cnt >> 16;
  const unsigned width = acnt % 4 == 0 ? 4 : acnt % 2 == 0 ? 2 : 1;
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
    set.ccnt = (set.ccnt & 0xFFFF0000) | ((set.ccnt - 1) & 0xFFFF);
    final_frame = (set.ccnt & 0xFFFF) == 0;
  }
  Complete(channel, final_frame);
  busy_[channel] = false;
  if (er_ >> channel & 1) StartFrame(channel);
}

void Edma::Complete(uint32_t channel, bool final_frame) {
  const uint32_t opt = param_[channel].opt;
  const uint32_t tcc = Tcc(opt);
  if (final_frame) {
    const uint32_t link = param_[channel].link_bcntrld & 0xFFFF;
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
    case kIesr: ier_ |= value; break;
    case kIeCr: ier_ &= ~value; break;
    case kIcr: ipr_ &= ~value; break;
    default: break;
  }
}

}  // namespace board
