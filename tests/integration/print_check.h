// What the end-to-end print tests check of a page the printer in this
// process printed: the photo they send, the planes the head burnt, the
// status codes the printer went through and the counters the page moved.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/board/head_fpga.h"
#include "platform/cpu/vcpu.h"
#include "protocol/usb_protocol.h"

namespace printcheck {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kWidth = 1844;

// The photo, kWidth wide, from line firstLine of an endless pattern: every
// channel runs through all 256 densities, each in its own direction, so a
// plane taking the wrong channel or line shows.
Bytes MakeImage(uint32_t height, uint32_t firstLine = 0);

// Samples the printer status code every 50 us of virtual time, in the
// printer's own thread, and keeps each change.
class StatusRecorder {
 public:
  explicit StatusRecorder(vcpu::Cpu& cpu) : cpu_(cpu) {}
  // Both with the printer paused.
  void Start() { Sample(); }
  void Stop() { cpu_.Cancel(event_); }
  std::vector<uint32_t> Take();

 private:
  void Sample();
  vcpu::Cpu& cpu_;
  vcpu::EventId event_;
  std::mutex mutex_;
  std::vector<uint32_t> codes_;
};

// A page's status codes from its start to ready: 0x61, 0x63 to 0x69, then
// 0x6A, 0x6B or 0x70, 0x6C and 0x00.
void ExpectPageStatusCodes(const std::vector<uint32_t>& codes);

// Each colour plane the head burnt, line by line, is tone[255 - channel] of
// the image (yellow from blue, magenta green, cyan red), then white for the
// extra lines; the overcoat is tone[255]. The tone tables are those of the
// image-processing block the printer sent for the page.
void ExpectPlanesMatch(const board::HeadFpga& head, const Bytes& image, uint16_t height,
                       const uint8_t block[kIppBlockBytes]);

// The printer's own counters a page moves.
struct Counts {
  uint32_t cut, mainte_inches, head_inches, roll_units, roll_inches, occur, skipped;
};
Counts ReadCounts();

// What a page of `units` print units (four inches each) moved, between the
// status replies the host read before and after it and the printer's
// counters: a page with its two cuts plus `extraCuts`; on the 5360 "L-Slit"
// and "R-Slit" grow only when that blade slit the page.
struct PageCounts {
  uint32_t units;
  bool leftSlit;
  bool rightSlit;
  uint32_t extraCuts;
};
void ExpectCounted(const SStatusReply& start, const SStatusReply& end, const Counts& before, const Counts& after,
                   const PageCounts& page);

}  // namespace printcheck
