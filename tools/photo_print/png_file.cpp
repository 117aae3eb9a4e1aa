#include <fcntl.h>
#include <lcms2.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "tools/photo_print/rgb_image.h"

namespace photoprint {
namespace {

constexpr png_byte kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A file's gamma is shown as on a display of this gamma, the sRGB curve's
// near twin: a file of gamma 1/2.2 shows its values as they are.
constexpr double kDisplayGamma = 2.2;
constexpr double kMostSample = 65535.0;

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// What libpng's message means for the reader of photo_print: its reader
// ends at the file's end with a bare "Read Error".
std::string Damage(const char* message) {
  if (std::strcmp(message, "Read Error") == 0) return "the file ends before its image does (cut short?)";
  return std::string("a damaged PNG: ") + message;
}

// Opens a photo to read; one that is no regular file is refused by name
// before anything could wait on it.
File OpenPhoto(const std::string& path, std::string* error) {
  const std::string kind = NonRegularKind(path);
  if (!kind.empty()) {
    *error = path + ": not a regular file but " + kind;
    return nullptr;
  }
  errno = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat status;
  if (fd >= 0 && (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
    ::close(fd);
    *error = path + ": not a regular file";
    return nullptr;
  }
  File file(fd >= 0 ? ::fdopen(fd, "rb") : nullptr);
  if (!file) {
    *error = path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
  }
  return file;
}

// A file's pixels as libpng hands them out (gray or RGB, with or without
// alpha, 8 or 16 bits a sample, big-endian) and what its chunks say their
// colour values mean.
struct PngLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  int channels = 0;  // 1 gray, 2 gray and alpha, 3 RGB, 4 RGB and alpha
  int depth = 0;
  bool srgb = false;
  double gamma = 0;              // the gAMA chunk's; 0 without one
  std::vector<uint8_t> profile;  // the iCCP chunk's ICC profile
};

struct PngMessage {
  char text[256] = {};
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* kept = static_cast<PngMessage*>(png_get_error_ptr(png));
  std::snprintf(kept->text, sizeof kept->text, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Reads the file's header, hands its layout to `begin` (which may decline:
// then no pixel is read) and each of its rows, top to bottom, to `row`.
// False, with libpng's message, for a file libpng cannot read. libpng's
// errors jump back into this frame: what needs a destructor is made before.
bool ReadRows(FILE* file, const std::function<bool(const PngLayout&)>& begin,
              const std::function<void(uint32_t, const uint8_t*)>& row, std::string* message) {
  PngMessage error;
  PngLayout layout;
  std::vector<uint8_t> rows;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    *message = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    *message = error.text;
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  // Palettes, small gray depths and a transparent colour become plain
  // samples; gray stays gray (a gray ICC profile wants it so).
  png_set_expand(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  layout.width = png_get_image_width(png, info);
  layout.height = png_get_image_height(png, info);
  layout.channels = png_get_channels(png, info);
  layout.depth = png_get_bit_depth(png, info);
  png_charp name = nullptr;
  png_bytep profile = nullptr;
  png_uint_32 profile_bytes = 0;
  int compression = 0, intent = 0;
  if (png_get_iCCP(png, info, &name, &compression, &profile, &profile_bytes) != 0) {
    layout.profile.assign(profile, profile + profile_bytes);
  }
  layout.srgb = png_get_sRGB(png, info, &intent) != 0;
  double gamma = 0;
  if (png_get_gAMA(png, info, &gamma) != 0) layout.gamma = gamma;
  if (begin(layout)) {
    const size_t row_bytes = png_get_rowbytes(png, info);
    // An interlaced file's rows are whole only after its last pass.
    rows.resize(passes > 1 ? row_bytes * layout.height : row_bytes);
    for (int pass = 0; pass < passes; ++pass) {
      for (uint32_t y = 0; y < layout.height; ++y) {
        uint8_t* bytes = rows.data() + (passes > 1 ? row_bytes * y : 0);
        png_read_row(png, bytes, nullptr);
        if (pass + 1 == passes) row(y, bytes);
      }
    }
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// A sample of a row, 16 bits: an 8-bit one v as v * 257, so that a 16-bit
// file and its 8-bit twin give the same values.
uint16_t Sample(const uint8_t* bytes, size_t index, int depth) {
  return depth == 16 ? static_cast<uint16_t>(bytes[2 * index] << 8 | bytes[2 * index + 1])
                     : static_cast<uint16_t>(bytes[index] * 257);
}

// Turns rows of a file into 8-bit sRGB laid on white, as a viewer shows
// them: through the file's ICC profile, else its gamma unless it says sRGB,
// else as sRGB values (of 8 or 16 bits).
class ToSrgb {
 public:
  explicit ToSrgb(const PngLayout& layout)
      : colours_(layout.channels >= 3 ? 3 : 1), alpha_(layout.channels % 2 == 0), depth_(layout.depth) {
    if (!layout.profile.empty()) transform_ = ProfileTransform(layout.profile);
    if (transform_ != nullptr) {
      samples_.resize(size_t{layout.width} * colours_);
      return;
    }
    const double exponent = !layout.srgb && layout.gamma > 0 ? 1.0 / (layout.gamma * kDisplayGamma) : 1.0;
    tone_.resize(65536);
    for (size_t v = 0; v < tone_.size(); ++v) {
      tone_[v] = static_cast<uint8_t>(std::lround(255.0 * std::pow(v / kMostSample, exponent)));
    }
  }
  ~ToSrgb() {
    if (transform_ != nullptr) cmsDeleteTransform(transform_);
  }
  ToSrgb(const ToSrgb&) = delete;
  ToSrgb& operator=(const ToSrgb&) = delete;

  void Row(const uint8_t* bytes, uint32_t width, uint8_t* rgb) {
    const size_t stride = colours_ + (alpha_ ? 1 : 0);
    if (transform_ != nullptr) {
      for (size_t x = 0; x < width; ++x) {
        for (size_t c = 0; c < colours_; ++c) samples_[x * colours_ + c] = Sample(bytes, x * stride + c, depth_);
      }
      cmsDoTransform(transform_, samples_.data(), rgb, width);
    } else {
      for (size_t x = 0; x < width; ++x) {
        for (size_t c = 0; c < 3; ++c) rgb[x * 3 + c] = tone_[Sample(bytes, x * stride + c % colours_, depth_)];
      }
    }
    if (!alpha_) return;
    for (size_t x = 0; x < width; ++x) {
      const double alpha = Sample(bytes, x * stride + colours_, depth_) / kMostSample;
      for (size_t c = 0; c < 3; ++c) {
        uint8_t& value = rgb[x * 3 + c];
        value = static_cast<uint8_t>(std::lround(value * alpha + 255.0 * (1.0 - alpha)));
      }
    }
  }

 private:
  // From the profile to sRGB; none when the profile cannot be used for
  // these pixels (a viewer then shows them as sRGB).
  cmsHTRANSFORM ProfileTransform(const std::vector<uint8_t>& profile) const {
    const cmsHPROFILE source = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    if (source == nullptr) return nullptr;
    const cmsColorSpaceSignature space = colours_ == 3 ? cmsSigRgbData : cmsSigGrayData;
    cmsHTRANSFORM transform = nullptr;
    if (cmsGetColorSpace(source) == space) {
      const cmsHPROFILE srgb = cmsCreate_sRGBProfile();
      transform = cmsCreateTransform(source, colours_ == 3 ? TYPE_RGB_16 : TYPE_GRAY_16, srgb, TYPE_RGB_8,
                                     INTENT_PERCEPTUAL, 0);
      cmsCloseProfile(srgb);
    }
    cmsCloseProfile(source);
    return transform;
  }

  size_t colours_;
  bool alpha_;
  int depth_;
  std::vector<uint8_t> tone_;  // a 16-bit sample's 8-bit sRGB value
  cmsHTRANSFORM transform_ = nullptr;
  std::vector<uint16_t> samples_;  // a row's colour samples for the transform
};

}  // namespace

std::string NonRegularKind(const std::string& path) {
  struct stat status;
  if (::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return std::string();
  if (S_ISDIR(status.st_mode)) return "a folder";
  if (S_ISFIFO(status.st_mode)) return "a FIFO";
  if (S_ISSOCK(status.st_mode)) return "a socket";
  return "a device";
}

RgbImage ReadPng(const std::string& path, std::string* error) {
  const File file = OpenPhoto(path, error);
  if (!file) return {};
  png_byte signature[sizeof kSignature] = {};
  if (std::fread(signature, 1, sizeof signature, file.get()) != sizeof signature ||
      std::memcmp(signature, kSignature, sizeof signature) != 0) {
    *error = path + ": no PNG file (it does not begin as one)";
    return {};
  }
  std::rewind(file.get());
  RgbImage image;
  std::unique_ptr<ToSrgb> colour;
  std::string damage;
  const auto begin = [&](const PngLayout& layout) {
    if (uint64_t{layout.width} * layout.height > kMostPhotoPixels) {
      *error = path + ": a photo of " + std::to_string(layout.width) + " x " + std::to_string(layout.height) +
               " pixels is larger than " PHOTO_PRINT_NAME " can read (at most " +
               std::to_string(kMostPhotoPixels / 1000000) + " million pixels)";
      return false;
    }
    image = RgbImage(layout.width, layout.height);
    colour = std::make_unique<ToSrgb>(layout);
    return true;
  };
  const auto row = [&](uint32_t y, const uint8_t* bytes) { colour->Row(bytes, image.width, image.Pixel(0, y)); };
  if (!ReadRows(file.get(), begin, row, &damage)) {
    *error = path + ": " + Damage(damage.c_str());
    return {};
  }
  if (!colour) return {};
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
