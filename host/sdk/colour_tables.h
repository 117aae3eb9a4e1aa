// The settings of the host image pipeline that a printer context keeps: two
// sets of per-channel lookup tables, the sharpening kernel, and the gamma
// curve the tables are usually made from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sdk {

constexpr uint32_t kLutEntries = 256;
constexpr uint32_t kRgbBytes = 3;  // a pixel: red, green, blue

// Eight pixels' bytes read as three words: lookup loops are bound by their
// loads, and this takes one load for eight bytes.
constexpr uint32_t kWordPixels = 8;
struct PixelWords {
  explicit PixelWords(const uint8_t* pixels) {
    std::memcpy(&first, pixels, sizeof first);
    std::memcpy(&second, pixels + 8, sizeof second);
    std::memcpy(&third, pixels + 16, sizeof third);
  }
  // Byte i of the 24, i known when compiled: the word stays in a register.
  uint8_t Byte(uint32_t i) const { return uint8_t((i < 8 ? first : i < 16 ? second : third) >> (8 * (i % 8))); }
  uint64_t first, second, third;
};
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel bytes are read as little-endian words");

// One table per channel.
struct LutSet {
  uint8_t red[kLutEntries];
  uint8_t green[kLutEntries];
  uint8_t blue[kLutEntries];

  void Reset();  // every entry its own index
  bool IsIdentity() const;
  // out and in may be the same buffer.
  void Apply(uint8_t* out, const uint8_t* in, size_t pixels) const;
};

// The 3 x 3 kernel of the MTF stage in hundredths, rows above, centre, below.
constexpr uint32_t kKernelCoefficients = 9;
constexpr uint32_t kCornerCoefficients = 0x145;  // bits of K0, K2, K6, K8

struct MtfKernel {
  int32_t k[kKernelCoefficients] = {0, 0, 0, 0, 100, 0, 0, 0, 0};
  uint32_t on = 0;
  uint32_t mask = 0;  // bit k set when Kk is not 0

  // Takes the nine coefficients (NULL: the identity); the identity leaves
  // the stage off, anything else (all zeros too) turns it on.
  void Set(const int32_t* kernel);
};

struct PipelineSettings {
  PipelineSettings() { ResetLuts(); }
  void ResetLuts();

  LutSet firstLuts;             // applied by the write road before the stages
  LutSet secondLuts;            // the LUT stage, and before colour matching
  uint32_t firstSetActive = 0;  // the sets' state at the last page start
  uint32_t secondSetActive = 0;
  MtfKernel mtf;
  uint32_t pageLines = 0;  // image lines of the page the stages have taken
};

// pow(i, e) / pow(255, e) x 255, truncated and limited to 0..255.
uint8_t GammaValue(uint32_t i, double exponent);
// Fills each table given (256 entries) with the curve of exponent
// (gamma & 0xFFFF) / 100; NULL tables are skipped.
void MakeGamma(uint32_t gamma, uint8_t* table1, uint8_t* table2, uint8_t* table3);

}  // namespace sdk
