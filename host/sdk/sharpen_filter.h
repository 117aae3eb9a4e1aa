// The unsharp mask of the colour adjustment. A byte is an edge when it
// differs from its upper, left, right or lower neighbour in the same channel
// by more than the threshold; an edge byte, and the bytes right of and below
// it, move away from the mean of the 5 x 5 bytes of their channel around
// them by the strength. Missing neighbours repeat the image's edge pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sdk {

class SharpenFilter {
 public:
  static constexpr uint32_t kMaxWidth = 8192;

  SharpenFilter() = default;
  SharpenFilter(const SharpenFilter&) = delete;
  SharpenFilter& operator=(const SharpenFilter&) = delete;

  // Threshold in levels, size the gain in percent; width 1..8192, height at
  // least 1, pixels of 1, 3 or 4 bytes. 1 when the geometry fits.
  int Configure(int32_t threshold, uint32_t size, uint32_t width, uint32_t height, uint32_t pixelSize);
  int Validate() const;
  // Filters the image's rows (stride bytes apart) into out, which may be in:
  // output row y is image row y.
  void Run(const uint8_t* in, uint8_t* out, size_t stride, uint32_t lines);

 private:
  static constexpr uint32_t kWindowRows = 5;
  static constexpr uint32_t kRowBytes = (kMaxWidth + 4) * 4;  // two margin pixels each side

  uint32_t ProcessLine(const uint8_t* line);
  bool Step(const uint8_t* line);
  void FillRow(uint8_t* row, const uint8_t* line) const;
  void FilterCentreRow();
  template <class SumOf25>
  void SharpenMarked(SumOf25 sumOf25);
  uint32_t Margin() const { return 2 * pixelSize_; }
  uint16_t ColumnSum(size_t i) const {
    return uint16_t(window_[0][i] + window_[1][i] + window_[2][i] + window_[3][i] + window_[4][i]);
  }
  uint32_t LineBytes() const { return width_ * pixelSize_; }

  // Newest first: row 0 is two rows below the centre row 2.
  uint8_t rows_[kWindowRows][kRowBytes];
  uint8_t* window_[kWindowRows] = {rows_[0], rows_[1], rows_[2], rows_[3], rows_[4]};
  // Edge flags of the centre row and of the row before it.
  uint8_t flags_[2][kRowBytes];
  uint8_t* edges_ = flags_[0];
  uint8_t* edgesAbove_ = flags_[1];
  uint8_t marked_[kRowBytes];       // bytes of the centre row to sharpen
  uint16_t columnSums_[kRowBytes];  // of the five window rows

  uint32_t counter_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t pixelSize_ = 0;
  int32_t threshold_ = 0;
  int32_t strength_ = 0;  // in 1/256
  uint8_t* out_ = nullptr;
};

}  // namespace sdk
