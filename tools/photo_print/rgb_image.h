// An 8-bit RGB image, rows top to bottom, three bytes a pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace photoprint {

struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;

  RgbImage() = default;
  RgbImage(uint32_t w, uint32_t h, uint8_t fill = 0xFF) : width(w), height(h), rgb(size_t{w} * h * 3, fill) {}
  uint8_t* Pixel(uint32_t x, uint32_t y) { return &rgb[(size_t{y} * width + x) * 3]; }
  const uint8_t* Pixel(uint32_t x, uint32_t y) const { return &rgb[(size_t{y} * width + x) * 3]; }
};

// The largest photo read, 150 MB as 8-bit RGB: a larger one is refused
// before its pixels are read.
constexpr uint64_t kMostPhotoPixels = 50000000;

// Reads a PNG of any colour type and depth as 8-bit RGB (transparency laid
// on white); an empty image and `error` set (naming the file) when it
// cannot.
RgbImage ReadPng(const std::string& path, std::string* error);
// Writes the image as an 8-bit RGB PNG; false with `error` when it cannot.
bool WritePng(const std::string& path, const RgbImage& image, std::string* error);

}  // namespace photoprint
