#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tools/photo_print/rgb_image.h"

namespace photoprint {
namespace {

constexpr png_byte kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

// What libpng's message means for the reader of photo_print: its reader
// ends at the file's end with a bare "Read Error".
std::string Damage(const char* message) {
  if (std::strcmp(message, "Read Error") == 0) return "the file ends before its image does (cut short?)";
  return std::string("a damaged PNG: ") + message;
}

}  // namespace

RgbImage ReadPng(const std::string& path, std::string* error) {
  errno = 0;
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  png_byte signature[sizeof kSignature] = {};
  if (!file) {
    *error = path + ": " + std::strerror(errno);
    return {};
  }
  if (std::fread(signature, 1, sizeof signature, file.get()) != sizeof signature ||
      std::memcmp(signature, kSignature, sizeof signature) != 0) {
    *error = path + ": no PNG file (it does not begin as one)";
    return {};
  }
  std::rewind(file.get());
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&png, file.get())) {
    *error = path + ": " + Damage(png.message);
    return {};
  }
  if (uint64_t{png.width} * png.height > kMostPhotoPixels) {
    *error = path + ": a photo of " + std::to_string(png.width) + " x " + std::to_string(png.height) +
             " pixels is larger than photo_print can read (at most " + std::to_string(kMostPhotoPixels / 1000000) +
             " million pixels)";
    png_image_free(&png);
    return {};
  }
  png.format = PNG_FORMAT_RGB;
  RgbImage image(png.width, png.height);
  const png_color white = {0xFF, 0xFF, 0xFF};
  if (!png_image_finish_read(&png, &white, image.rgb.data(), 0, nullptr)) {
    *error = path + ": " + Damage(png.message);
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
