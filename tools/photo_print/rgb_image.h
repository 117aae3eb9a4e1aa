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

// What a path holds that is no regular file: "a folder", "a FIFO", "a
// socket" or "a device"; empty for a regular file or nothing at all.
std::string NonRegularKind(const std::string& path);

// Reads a PNG of any colour type and depth as 8-bit sRGB, as a viewer shows
// it: through its ICC profile (iCCP), else its gamma (gAMA) unless it says
// sRGB, else its values taken as sRGB, whatever their depth (a 16-bit file
// gives what its 8-bit twin gives); transparency laid on white. An empty
// image and `error` set (naming the file) when it cannot, at once for a
// path that is no regular file.
RgbImage ReadPng(const std::string& path, std::string* error);
// Writes the image as an 8-bit RGB PNG; false with `error` when it cannot.
bool WritePng(const std::string& path, const RgbImage& image, std::string* error);

}  // namespace photoprint
