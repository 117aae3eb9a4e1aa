/*
 * Builds 256-entry lookup tables, maps RGB pixels through them and takes over the sharpening
 * kernel. A fresh LutSet holds no defined values until Reset, which PipelineSettings calls for
 * both its sets. MakeGamma then overwrites single tables with a curve, and Apply replaces each
 * channel byte by its entry. IsIdentity tells whether Apply would change nothing.
 */
#include "host/sdk/colour_tables.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace sdk {
namespace {

constexpr uint32_t kIdentityMask = 1u << 4;  // only the centre
constexpr int32_t kIdentityCentre = 100;

void FillIdentity(uint8_t (&table)[kLutEntries]) {
  for (uint32_t i = 0; i < kLutEntries; ++i) table[i] = uint8_t(i);
}

bool IsIdentityTable(const uint8_t (&table)[kLutEntries]) {
  for (uint32_t i = 0; i < kLutEntries; ++i) {
    if (table[i] != i) return false;
  }
  return true;
}

}  // namespace

void LutSet::Reset() {
  FillIdentity(red);
  FillIdentity(green);
  FillIdentity(blue);
}

bool LutSet::IsIdentity() const { return IsIdentityTable(red) && IsIdentityTable(green) && IsIdentityTable(blue); }

void LutSet::Apply(uint8_t* out, const uint8_t* in, size_t pixels) const {
  size_t p = 0;
  // Eight pixels are read before any is written, so out may be in.
  for (; p + kWordPixels <= pixels; p += kWordPixels, in += kWordPixels * kRgbBytes, out += kWordPixels * kRgbBytes) {
    const PixelWords words(in);
#pragma GCC unroll 8
    for (uint32_t i = 0; i < kWordPixels * kRgbBytes; i += kRgbBytes) {
      out[i] = red[words.Byte(i)];
      out[i + 1] = green[words.Byte(i + 1)];
      out[i + 2] = blue[words.Byte(i + 2)];
    }
  }
  // The last pixels % 8 go singly, for example 3 of 19, since PixelWords reads a full 24 bytes and
  // would run past the buffer.
  for (; p < pixels; ++p, in += kRgbBytes, out += kRgbBytes) {
    const uint8_t r = red[in[0]];
    const uint8_t g = green[in[1]];
    const uint8_t b = blue[in[2]];
    out[0] = r;
    out[1] = g;
    out[2] = b;
  }
}

void MtfKernel::Set(const int32_t* kernel) {
  *this = MtfKernel{};
  if (kernel == nullptr) return;
  uint32_t given = 0;
  for (uint32_t i = 0; i < kKernelCoefficients; ++i) {
    if (kernel[i] != 0) given |= 1u << i;
  }
  // A lone centre of 100 keeps the stage off, while a lone 90 turns it on.
  if (given != kIdentityMask || kernel[4] != kIdentityCentre) {
    std::memcpy(k, kernel, sizeof k);
    on = 1;
  }
  mask = given;
}

void PipelineSettings::ResetLuts() {
  firstLuts.Reset();
  secondLuts.Reset();
}

// With exponent 2, level 128 gives 128 x 128 / 255 = 64.25, stored as 64.
uint8_t GammaValue(uint32_t i, double exponent) {
  const double v = std::pow(double(i), exponent) / std::pow(255.0, exponent) * 255.0;
  // The negated test also catches NaN, which huge exponents give as infinity over infinity.
  if (!(v > 0)) return 0;
  if (v > 255) return 255;
  return uint8_t(v);
}

void MakeGamma(uint32_t gamma, uint8_t* table1, uint8_t* table2, uint8_t* table3) {
  const double exponent = (gamma & 0xFFFF) / 100.0;
  for (uint32_t i = 0; i < kLutEntries; ++i) {
    const uint8_t v = GammaValue(i, exponent);
    for (uint8_t* table : {table1, table2, table3}) {
      if (table != nullptr) table[i] = v;
    }
  }
}

}  // namespace sdk
