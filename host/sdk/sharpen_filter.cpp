#include "host/sdk/sharpen_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace sdk {
namespace {

constexpr uint32_t kMeanSamples = 25;
constexpr uint32_t kCentre = 2;

bool GeometryFits(uint32_t width, uint32_t height, uint32_t pixelSize) {
  return width != 0 && width <= SharpenFilter::kMaxWidth && height != 0 &&
         (pixelSize == 1 || pixelSize == 3 || pixelSize == 4);
}

}  // namespace

int SharpenFilter::Configure(int32_t threshold, uint32_t size, uint32_t width, uint32_t height,
                             uint32_t pixelSize) {
  counter_ = 0;
  threshold_ = threshold;
  strength_ = int32_t(size * 256 / 100);
  if (!GeometryFits(width, height, pixelSize)) return 0;
  width_ = width;
  height_ = height;
  pixelSize_ = pixelSize;
  return 1;
}

int SharpenFilter::Validate() const { return GeometryFits(width_, height_, pixelSize_) ? 1 : 0; }

void SharpenFilter::Run(const uint8_t* in, uint8_t* out, size_t stride, uint32_t lines) {
  out_ = out;
  for (uint32_t k = 0; k < lines && counter_ < height_; ++k) ProcessLine(in + k * stride);
}

// 0 or 1 output rows, and the last two after the image's last row.
uint32_t SharpenFilter::ProcessLine(const uint8_t* line) {
  uint32_t produced = Step(line) ? 1 : 0;
  ++counter_;
  if (counter_ == height_) {
    for (int flush = 0; flush < 2; ++flush) {
      if (Step(nullptr)) ++produced;
      ++counter_;
    }
  }
  return produced;
}

// The window moves down one row; without a line the last image row repeats.
// From the third row on the centre row is filtered into the output.
bool SharpenFilter::Step(const uint8_t* line) {
  const uint32_t rowBytes = LineBytes() + 2 * Margin();
  if (counter_ == 0) {
    std::memset(flags_, 0, sizeof flags_);
    for (uint8_t* row : window_) FillRow(row, line);
  }
  uint8_t* const oldest = window_[kWindowRows - 1];
  std::copy_backward(window_, window_ + kWindowRows - 1, window_ + kWindowRows);
  window_[0] = oldest;
  std::swap(edges_, edgesAbove_);
  if (line != nullptr) {
    FillRow(window_[0], line);
  } else {
    std::memcpy(window_[0], window_[1], rowBytes);
  }
  if (counter_ < kCentre) return false;
  FilterCentreRow();
  out_ += LineBytes();
  return true;
}

// Two copies of the first pixel, the line, two copies of the last pixel.
void SharpenFilter::FillRow(uint8_t* row, const uint8_t* line) const {
  const uint32_t p = pixelSize_;
  const uint32_t bytes = LineBytes();
  std::memcpy(row + Margin(), line, bytes);
  for (uint32_t m = 0; m < 2; ++m) {
    std::memcpy(row + m * p, line, p);
    std::memcpy(row + Margin() + bytes + m * p, line + bytes - p, p);
  }
}

void SharpenFilter::FilterCentreRow() {
  const uint32_t p = pixelSize_;
  const uint32_t begin = Margin();
  const uint32_t end = begin + LineBytes();
  const uint8_t* const below = window_[kCentre - 1];
  const uint8_t* const centre = window_[kCentre];
  const uint8_t* const above = window_[kCentre + 1];
  const int32_t t = threshold_;

  bool anyEdge = false;
  for (uint32_t i = begin; i < end; ++i) {
    const int32_t c = centre[i];
    const bool edge = std::abs(above[i] - c) > t || std::abs(centre[i - p] - c) > t ||
                      std::abs(centre[i + p] - c) > t || std::abs(below[i] - c) > t;
    edges_[i] = edge;
    anyEdge |= edge;
  }
  const bool anyMarked = anyEdge || std::any_of(edgesAbove_ + begin, edgesAbove_ + end, [](uint8_t f) { return f; });
  if (!anyMarked) {
    std::memcpy(out_, centre + begin, LineBytes());
    return;
  }

  const uint8_t* const r0 = window_[0];
  const uint8_t* const r1 = window_[1];
  const uint8_t* const r3 = window_[3];
  const uint8_t* const r4 = window_[4];
  for (uint32_t i = 0; i < end + Margin(); ++i) columnSums_[i] = uint16_t(r0[i] + r1[i] + centre[i] + r3[i] + r4[i]);

  uint8_t* const out = out_ - begin;
  for (uint32_t i = begin; i < end; ++i) {
    const int32_t c = centre[i];
    // Its own edge, its left neighbour's or its upper neighbour's.
    if (!(edges_[i] | edges_[i - p] | edgesAbove_[i])) {
      out[i] = uint8_t(c);
      continue;
    }
    const uint32_t sum = columnSums_[i - 2 * p] + columnSums_[i - p] + columnSums_[i] + columnSums_[i + p] +
                         columnSums_[i + 2 * p];
    const int32_t mean = int32_t(sum / kMeanSamples);
    const int32_t v = c + (((c - mean) * strength_) >> 8);
    out[i] = uint8_t(std::clamp(v, 0, 255));
  }
}

}  // namespace sdk
