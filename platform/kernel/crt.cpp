#include "platform/kernel/crt.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Bounds of the firmware RAM section, provided by the linker.
extern "C" {
extern unsigned char __start_fw_ram[] __attribute__((weak));
extern unsigned char __stop_fw_ram[] __attribute__((weak));
}

namespace crt {
namespace {

// Copied byte by byte through volatile pointers, past the sanitizer: the
// section holds the redzones between the variables too.
__attribute__((no_sanitize("address"))) void CopyBytes(volatile unsigned char* to, const volatile unsigned char* from,
                                                       size_t n) {
  for (size_t i = 0; i < n; ++i) to[i] = from[i];
}

std::vector<unsigned char>& Image() {
  static std::vector<unsigned char> image;
  return image;
}

size_t SectionSize() { return __start_fw_ram ? static_cast<size_t>(__stop_fw_ram - __start_fw_ram) : 0; }

// The image is taken when the program loads, before any firmware code runs.
const bool g_image_taken = [] {
  std::vector<unsigned char>& image = Image();
  image.resize(SectionSize());
  if (!image.empty()) CopyBytes(image.data(), __start_fw_ram, image.size());
  return true;
}();

}  // namespace

void InitFirmwareRam() {
  const std::vector<unsigned char>& image = Image();
  if (!image.empty()) CopyBytes(__start_fw_ram, image.data(), image.size());
}

}  // namespace crt
