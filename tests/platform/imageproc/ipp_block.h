// Image-processing blocks as the printer sends them, for the tests of the
// image-processing library and of the SDK's binding to it.
#pragma once

#include <cstdint>
#include <vector>

#include "protocol/usb_protocol.h"

namespace imageproc_test {

// The job's part of a block.
struct Job {
  SIppLayout layout;
  uint16_t copies = 1;
  bool combinedPage = false;  // the block then carries the plane tables
  uint8_t extendLines = 0;    // 0: the job asks for no extra lines
};

// The layout of a plain sheet of that height.
SIppLayout PlainLayout(uint16_t height);
// A panorama of two or three panels.
SIppLayout PanoramaLayout(uint16_t first, uint16_t second, uint16_t third, uint16_t overcoatFirst,
                          uint16_t overcoatSecond, uint16_t overcoatThird);

// Entry i of plane p's tone table.
constexpr uint16_t ToneOf(uint32_t plane, uint32_t density) { return uint16_t(plane * 1000 + density); }
// Byte i of plane p's plane table (blocks of the combined-page queue).
constexpr uint8_t PlaneTableByteOf(uint32_t plane, uint32_t i) { return uint8_t(plane * 7 + i); }

// The block, exactly as long as the printer announces it.
std::vector<uint8_t> Block(const Job& job);

}  // namespace imageproc_test
