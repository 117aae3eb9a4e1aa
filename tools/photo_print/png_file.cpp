#include <png.h>

#include <cstring>

#include "tools/photo_print/rgb_image.h"

namespace photoprint {

RgbImage ReadPng(const std::string& path, std::string* error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    *error = path + ": " + png.message;
    return {};
  }
  png.format = PNG_FORMAT_RGB;
  RgbImage image(png.width, png.height);
  const png_color white = {0xFF, 0xFF, 0xFF};
  if (!png_image_finish_read(&png, &white, image.rgb.data(), 0, nullptr)) {
    *error = path + ": " + png.message;
    png_image_free(&png);
    return {};
  }
  return image;
}

bool WritePng(const std::string& path, const RgbImage& image, std::string* error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr)) {
    *error = path + ": " + png.message;
    return false;
  }
  return true;
}

}  // namespace photoprint
