#include "host/sdk/sharpen_filter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace sdk {
namespace {

constexpr uint32_t kMeanSamples = 25;
constexpr uint32_t kCentre = 2;
constexpr uint32_t kDenseShare = 8;  // a row with more than 1 in 8 bytes marked is dense

bool GeometryFits(uint32_t width, uint32_t height, uint32_t pixelSize) {
  return width != 0 && width <= SharpenFilter::kMaxWidth && height != 0 &&
         (pixelSize == 1 || pixelSize == 3 || pixelSize == 4);
}

}  // namespace

int SharpenFilter::Configure(int32_t threshold, uint32_t size, uint32_t width, uint32_t height, uint32_t pixelSize) {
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

// Dense rows share column sums of the five window rows; sparse rows sum the
// 25 bytes of each marked byte directly.
void SharpenFilter::FilterCentreRow() {
  const size_t p = pixelSize_;
  const size_t n = LineBytes();
  // The row's first byte in each window row and flag line; what is written
  // here is reached through no other pointer.
  const uint8_t* const centre = window_[kCentre] + Margin();
  const uint8_t* const above = window_[kCentre + 1] + Margin();
  const uint8_t* const below = window_[kCentre - 1] + Margin();
  const uint8_t* const left = centre - p;
  const uint8_t* const right = centre + p;
  uint8_t* __restrict const edges = edges_ + Margin();
  const uint8_t* const leftEdges = edges - p;
  const uint8_t* const edgesAbove = edgesAbove_ + Margin();
  uint8_t* __restrict const marked = marked_ + Margin();
  const int32_t t = threshold_;

  for (size_t i = 0; i < n; ++i) {
    const int32_t c = centre[i];
    edges[i] = (std::abs(above[i] - c) > t) | (std::abs(left[i] - c) > t) | (std::abs(right[i] - c) > t) |
               (std::abs(below[i] - c) > t);
  }
  // Its own edge, its left neighbour's or its upper neighbour's.
  uint32_t markedCount = 0;
  for (size_t i = 0; i < n; ++i) {
    marked[i] = edges[i] | leftEdges[i] | edgesAbove[i];
    markedCount += marked[i];
  }
  if (markedCount == 0) {
    std::memcpy(out_, centre, n);
  } else if (markedCount * kDenseShare > n) {
    const uint8_t* const r0 = window_[0];
    const uint8_t* const r1 = window_[1];
    const uint8_t* const r2 = window_[2];
    const uint8_t* const r3 = window_[3];
    const uint8_t* const r4 = window_[4];
    uint16_t* __restrict const sums = columnSums_;
    for (size_t i = 0; i < n + 2 * Margin(); ++i) sums[i] = uint16_t(r0[i] + r1[i] + r2[i] + r3[i] + r4[i]);
    SharpenMarked(
        [sums, p](size_t i) { return sums[i - 2 * p] + sums[i - p] + sums[i] + sums[i + p] + sums[i + 2 * p]; });
  } else {
    SharpenMarked([this, p](size_t i) {
      return ColumnSum(i - 2 * p) + ColumnSum(i - p) + ColumnSum(i) + ColumnSum(i + p) + ColumnSum(i + 2 * p);
    });
  }
}

template <class SumOf25>
void SharpenFilter::SharpenMarked(SumOf25 sumOf25) {
  const uint8_t* const centre = window_[kCentre];
  for (size_t x = 0, i = Margin(); x < LineBytes(); ++x, ++i) {
    const int32_t c = centre[i];
    if (!marked_[i]) {
      out_[x] = uint8_t(c);
      continue;
    }
    const int32_t mean = int32_t(uint32_t(sumOf25(i)) / kMeanSamples);
    out_[x] = uint8_t(std::clamp(c + (((c - mean) * strength_) >> 8), 0, 255));
  }
}

}  // namespace sdk
