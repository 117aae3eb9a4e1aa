// The controller's CPPI 4.1 DMA and queue manager, as far as bulk OUT uses
// them: receive channel 1 serves endpoint 2, takes host packet descriptors
// from its free-descriptor queue, fills their buffers from the host's packets
// and pushes them to its completion queue. Descriptors and buffers live in
// the board's memory; the queues are the model's own.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/board/usb0.h"

namespace board {
namespace {

constexpr uint32_t kRxChannelRegs = 0x1800;  // channel n at +0x20 n
constexpr uint32_t kChannelStride = 0x20;
constexpr uint32_t kRxGcr = 0x08;
constexpr uint32_t kRxHpcrA = 0x0C;
constexpr uint32_t kRxHpcrB = 0x10;
constexpr uint32_t kSchedCtrl = 0x2000;
constexpr uint32_t kSchedTable = 0x2800;
constexpr uint32_t kStarvation = 0x4020;  // FDBSC0-3
constexpr uint32_t kLram0Base = 0x4080;
constexpr uint32_t kLram0Size = 0x4084;
constexpr uint32_t kPend0 = 0x4090;
constexpr uint32_t kPend1 = 0x4094;
constexpr uint32_t kRegion0Base = 0x5010;
constexpr uint32_t kRegion0Ctrl = 0x5014;
constexpr uint32_t kQueueRegs = 0x6000;  // queue n at +16 n
constexpr uint32_t kQueueStride = 0x10;
constexpr uint32_t kCtrlD = 0x0C;

constexpr uint32_t kChannelEnable = 1u << 31;
constexpr uint32_t kChannelTeardown = 1u << 30;
constexpr uint32_t kQueueNumber = 0xFFF;
constexpr uint32_t kSchedEnable = 1u << 31;
constexpr uint32_t kSchedRx = 0x80;
constexpr uint32_t kDescriptorAddress = ~0x1Fu;
constexpr uint32_t kDescriptorBytes = 32;
constexpr int kBulkOutChannel = 1;  // receive channel n serves endpoint n + 1
constexpr int kBulkOutEp = 2;
constexpr uint32_t kRndisMode = 3;

}  // namespace

void Usb0::ResetDma() {
  rx_desc_.reset();
  for (int ch = 0; ch < kRxChannels; ++ch) rxgcr_[ch] = rxhpcra_[ch] = rxhpcrb_[ch] = 0;
  sched_ctrl_ = 0;
  for (uint32_t& word : sched_words_) word = 0;
  lram0_base_ = lram0_size_ = 0;
  region_base_ = region_ctrl_ = 0;
  for (auto& queue : queues_) queue.clear();
  for (uint8_t& count : starvation_) count = 0;
}

uint32_t Usb0::ReadDma(uint32_t offset) {
  if (offset >= kRxChannelRegs && offset < kRxChannelRegs + kRxChannels * kChannelStride) {
    const int ch = static_cast<int>((offset - kRxChannelRegs) / kChannelStride);
    switch ((offset - kRxChannelRegs) % kChannelStride) {
      case kRxGcr: return rxgcr_[ch];
      case kRxHpcrA: return rxhpcra_[ch];
      case kRxHpcrB: return rxhpcrb_[ch];
      default: return 0;
    }
  }
  if (offset >= kSchedTable && offset < kSchedTable + sizeof sched_words_)
    return sched_words_[(offset - kSchedTable) / 4];
  if (offset >= kQueueRegs && offset < kQueueRegs + kQueues * kQueueStride) {
    if ((offset - kQueueRegs) % kQueueStride != kCtrlD) return 0;
    return PopQueue(static_cast<int>((offset - kQueueRegs) / kQueueStride));
  }
  if (offset == kStarvation) {  // read to clear; queues 0-3 are counted
    uint32_t counts = 0;
    for (int q = 0; q < 4; ++q) counts |= static_cast<uint32_t>(starvation_[q]) << (8 * q);
    for (uint8_t& count : starvation_) count = 0;
    return counts;
  }
  switch (offset) {
    case kSchedCtrl: return sched_ctrl_;
    case kLram0Base: return lram0_base_;
    case kLram0Size: return lram0_size_;
    case kPend0:
    case kPend1: {
      const int first = offset == kPend0 ? 0 : 32;
      uint32_t pending = 0;
      for (int q = 0; q < 32; ++q) {
        if (!queues_[first + q].empty()) pending |= 1u << q;
      }
      return pending;
    }
    case kRegion0Base: return region_base_;
    case kRegion0Ctrl: return region_ctrl_;
    default: return 0;
  }
}

void Usb0::WriteDma(uint32_t offset, uint32_t value) {
  if (offset >= kRxChannelRegs && offset < kRxChannelRegs + kRxChannels * kChannelStride) {
    const int ch = static_cast<int>((offset - kRxChannelRegs) / kChannelStride);
    switch ((offset - kRxChannelRegs) % kChannelStride) {
      case kRxGcr:
        rxgcr_[ch] = value;
        if (ch == kBulkOutChannel && (value & kChannelTeardown)) TearDownRx();
        break;
      case kRxHpcrA: rxhpcra_[ch] = value; break;
      case kRxHpcrB: rxhpcrb_[ch] = value; break;
      default: break;
    }
  } else if (offset >= kSchedTable && offset < kSchedTable + sizeof sched_words_) {
    sched_words_[(offset - kSchedTable) / 4] = value;
  } else if (offset >= kQueueRegs && offset < kQueueRegs + kQueues * kQueueStride) {
    if ((offset - kQueueRegs) % kQueueStride == kCtrlD)
      PushQueue(static_cast<int>((offset - kQueueRegs) / kQueueStride), value);
  } else {
    switch (offset) {
      case kSchedCtrl: sched_ctrl_ = value; break;
      case kLram0Base: lram0_base_ = value; break;
      case kLram0Size: lram0_size_ = value; break;
      case kRegion0Base: region_base_ = value; break;
      case kRegion0Ctrl: region_ctrl_ = value; break;
      default: break;
    }
  }
  PumpRx();
}

// ---------------------------------------------------------------- queues --

bool Usb0::DescriptorInRegion(uint32_t address) const {
  const uint32_t count = 32u << (region_ctrl_ & 7);
  const uint32_t size = 32u << ((region_ctrl_ >> 8) & 0xF);
  const uint32_t first_index = (region_ctrl_ >> 16) & 0x3FFF;
  if (region_base_ == 0 || address < region_base_) return false;
  const uint32_t offset = address - region_base_;
  if (offset % size != 0 || offset / size >= count) return false;
  // Every descriptor of the region has its entry in linking RAM region 0.
  const uint32_t entries = lram0_size_ & 0x3FFF;
  return first_index + count <= entries && BusToHost(lram0_base_, entries * 4) != nullptr;
}

bool Usb0::DescriptorOwned(uint32_t address) const {
  if (rx_desc_ && rx_desc_->address == address) return true;
  for (const auto& queue : queues_) {
    for (uint32_t value : queue) {
      if ((value & kDescriptorAddress) == address) return true;
    }
  }
  return false;
}

uint32_t* Usb0::DescriptorWords(uint32_t address) {
  return static_cast<uint32_t*>(BusToHost(address, kDescriptorBytes));
}

void Usb0::PushQueue(int queue, uint32_t value) {
  const uint32_t address = value & kDescriptorAddress;
  char text[96];
  if (!DescriptorInRegion(address) || !DescriptorWords(address)) {
    std::snprintf(text, sizeof text, "queue manager: descriptor 0x%08X outside its memory regions", address);
    Fault(text);
  }
  if (DescriptorOwned(address)) {
    std::snprintf(text, sizeof text, "queue manager: descriptor 0x%08X pushed while it is queued", address);
    Fault(text);
  }
  queues_[queue].push_back(value);
  UpdateLine();
}

uint32_t Usb0::PopQueue(int queue) {
  if (queues_[queue].empty()) return 0;
  const uint32_t value = queues_[queue].front();
  queues_[queue].pop_front();
  UpdateLine();
  return value;
}

// ---------------------------------------------------------------- receive DMA --

bool Usb0::SchedulerServesRx(int channel) const {
  if (!(sched_ctrl_ & kSchedEnable)) return false;
  const uint32_t last = sched_ctrl_ & 0xFF;
  for (uint32_t i = 0; i <= last && i / 4 < 64; ++i) {
    const uint32_t entry = (sched_words_[i / 4] >> (8 * (i % 4))) & 0xFF;
    if ((entry & kSchedRx) && static_cast<int>(entry & 0x1F) == channel) return true;
  }
  return false;
}

bool Usb0::RxDmaReady() const {
  const uint16_t csr = ep_[kBulkOutEp].rx_csr;
  return (csr & (1u << 13)) && !(csr & (1u << 5)) && (rxgcr_[kBulkOutChannel] & kChannelEnable) &&
         SchedulerServesRx(kBulkOutChannel);
}

// Set up to take a transfer of many packets into one buffer.
bool Usb0::RxArmedForTransfer() const {
  const int free_queue = static_cast<int>(rxhpcra_[kBulkOutChannel] & kQueueNumber);
  return RxDmaReady() && RndisMode() && (rx_desc_ || (free_queue < kQueues && !queues_[free_queue].empty()));
}

bool Usb0::RndisMode() const { return ((mode_ >> (16 + 4 * (kBulkOutEp - 1))) & 3) == kRndisMode; }

bool Usb0::TakeRxDescriptor() {
  const int free_queue = static_cast<int>(rxhpcra_[kBulkOutChannel] & kQueueNumber);
  if (free_queue >= kQueues) Fault("receive channel 1: free-descriptor queue out of range");
  const uint32_t value = PopQueue(free_queue);
  if (value == 0) {
    if (free_queue < 4 && starvation_[free_queue] < 255) ++starvation_[free_queue];
    return false;  // no descriptor: the host is NAKed
  }
  const uint32_t address = value & kDescriptorAddress;
  const uint32_t* words = DescriptorWords(address);
  const uint32_t buffer = words[4];
  const uint32_t length = words[3];
  if (BusToHost(buffer, length) == nullptr) {
    char text[96];
    std::snprintf(text, sizeof text, "receive DMA: buffer 0x%08X+%u outside memory", buffer, length);
    Fault(text);
  }
  uint32_t limit = length;
  const uint32_t rndis_size = rndis_size_[kBulkOutEp - 1] & 0x1FFFF;
  if (RndisMode() && rndis_size != 0) limit = std::min(limit, rndis_size);
  rx_desc_ = RxDescriptor{value, address, buffer, limit, 0};
  return true;
}

void Usb0::CompleteRxDescriptor() {
  const RxDescriptor desc = *rx_desc_;
  rx_desc_.reset();
  DescriptorWords(desc.address)[3] = desc.filled;
  const int completion_queue = static_cast<int>(rxgcr_[kBulkOutChannel] & kQueueNumber);
  if (completion_queue >= kQueues) Fault("receive channel 1: completion queue out of range");
  PushQueue(completion_queue, desc.value);
}

// Teardown: the descriptor being filled goes to the completion queue with
// what it holds, and the channel stops.
void Usb0::TearDownRx() {
  if (rx_desc_) CompleteRxDescriptor();
  rxgcr_[kBulkOutChannel] &= ~(kChannelEnable | kChannelTeardown);
}

// Moves the host's bulk OUT bytes into descriptor buffers as they arrive.
// In transparent mode a descriptor completes at the end of each packet; in
// generic RNDIS mode when its buffer is full or a short packet ends the
// transfer. A packet larger than the room left goes on in the next buffer.
void Usb0::PumpRx() {
  rx_starved_ = false;
  while (rx_ && RxDmaReady()) {
    if (!rx_desc_ && !TakeRxDescriptor()) break;
    OutTransfer& t = *rx_;
    RxDescriptor& d = *rx_desc_;
    const uint64_t max_packet = std::max<uint64_t>(1, RxMaxPacket(kBulkOutEp));
    const uint64_t packet_end = std::min(t.length, (t.offset / max_packet + 1) * max_packet);
    const uint64_t until = RndisMode() ? t.length : packet_end;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(until - t.offset, d.limit - d.filled));
    size_t got = 0;
    if (!cable_->BulkOutRead(t.id, BusToHost(d.buffer + d.filled, static_cast<uint32_t>(want)), want, &got)) {
      rx_.reset();  // the host gave up: the rest is dropped
      break;
    }
    if (want > 0 && got == 0) {
      rx_starved_ = true;  // the host has not sent them yet
      break;
    }
    d.filled += static_cast<uint32_t>(got);
    t.offset += got;
    const bool transfer_done = t.offset == t.length;
    const bool packet_done = transfer_done || t.offset % max_packet == 0;
    const bool short_packet = transfer_done && (t.length == 0 || t.length % max_packet != 0);
    if (d.filled == d.limit || (packet_done && (!RndisMode() || short_packet))) CompleteRxDescriptor();
    if (transfer_done) {
      rx_.reset();
      PumpCable();  // the cable's next transfer
    }
  }
  UpdateHostWait();
}

[[noreturn]] void Usb0::Fault(const std::string& what) {
  std::fprintf(stderr, "board: USB0 %s\n", what.c_str());
  cpu_.RequestStop(vcpu::StopReason::kHalt, "USB0 " + what);
  cpu_.CheckStop();
  throw vcpu::CpuStop{vcpu::StopReason::kHalt};
}

}  // namespace board
