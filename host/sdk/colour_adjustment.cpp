/*
 * Adjusts an 8-bit RGB image in place from a short parameter record, read from a file or handed
 * over in memory. The record is parsed into params_ and range-checked before the steps run: gamma,
 * brightness and contrast, then the ICC match, then saturation and the channel curves, and last
 * the sharpening. The constructor builds tables indexed by level or by step + 20, so the pixel
 * loops mostly look up, add and shift. The range check is what keeps the step indexes inside their
 * tables.
 */
#include "host/sdk/colour_adjustment.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "host/sdk/file_reader.h"

namespace sdk {
namespace {

constexpr int32_t kStepLimit = 20;
constexpr int32_t kMaxLuma = 255 * 128;  // Y in 1/128 level
constexpr uint16_t kMinGamma = 30;
constexpr uint16_t kMaxGamma = 300;
constexpr uint16_t kMinSharpenSize = 25;
constexpr uint16_t kMaxSharpenSize = 325;
constexpr uint8_t kMaxSharpenLevel = 20;
constexpr uint8_t kStepOn = 1;

// Index 0 is step -20 and index 40 is step 20; index 20 holds 1.0, so step 0 gets the exponent 1.
constexpr float kChannelGamma[ColorAdjustEngine::kSteps] = {
    0.30f, 0.34f, 0.37f, 0.41f, 0.44f, 0.48f, 0.51f, 0.55f, 0.58f, 0.62f, 0.65f, 0.69f, 0.72f, 0.76f,
    0.79f, 0.83f, 0.86f, 0.90f, 0.93f, 0.97f, 1.0f,  1.1f,  1.2f,  1.35f, 1.4f,  1.5f,  1.6f,  1.7f,
    1.8f,  1.9f,  2.0f,  2.1f,  2.2f,  2.35f, 2.4f,  2.5f,  2.6f,  2.7f,  2.8f,  2.9f,  3.0f};

int32_t Round(double v) { return int32_t(std::lround(v)); }

void FillLevels(int32_t (&table)[kLutEntries], double coefficient) {
  for (uint32_t v = 0; v < kLutEntries; ++v) table[v] = Round(coefficient * 128 * v);
}

uint8_t Clamp(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

// The levels of the brightness and contrast step, clamped by lookup: Y' stays
// below 2^26 and each chroma term within 2^25 of 0 (in 1/2^17 level), so every
// level lies well within kLevelReach of 0..255.
constexpr int32_t kLevelReach = 1024;
constexpr auto kClampedLevels = [] {
  std::array<uint8_t, 2 * kLevelReach + 256> table{};
  for (int32_t i = 0; i < int32_t(table.size()); ++i) {
    const int32_t level = i - kLevelReach;
    table[size_t(i)] = uint8_t(level < 0 ? 0 : level > 255 ? 255 : level);
  }
  return table;
}();

// Packed Y, Cb and Cr (see the engine's packed tables).
constexpr int kChromaShift = 21;
// Three fields of 21 bits fit in 64. The largest field sum is 32,768 + 16,320 = 49,088, far below
// 2^21, so adding packed entries never carries into the next field.
constexpr uint64_t kChromaMask = (uint64_t{1} << kChromaShift) - 1;
constexpr int32_t kChromaBias = 32768;  // above every part's reach of 16,320

// One output level from its sum in 1/2^17 level: the rounding half, the
// chroma's bias times its factor and the table's reach fold into one constant.
template <int32_t kChromaFactor>
inline uint8_t OutputLevel(int32_t biasedSum) {
  // The reach of 1024 levels keeps the sum positive for the unsigned shift and is also the table's
  // index offset. Grey 128 at step 0 has luma 16,399 x 1024 = 16,792,576; with the half and the
  // reach added it shifts down to 1152, which the table maps to 128.
  constexpr int32_t kFolded = 65536 - kChromaBias * kChromaFactor + (kLevelReach << 17);
  return kClampedLevels[uint32_t(biasedSum + kFolded) >> 17];
}

// The step on a line: kLighter when the brightness offset is not negative (Y
// then only meets the upper limit), kNegativeLuma when the contrast line can
// fall below 0 (a positive step).
template <bool kLighter, bool kNegativeLuma>
void BrightnessContrastLine(const uint64_t* fromRed, const uint64_t* fromGreen, const uint64_t* fromBlue, uint8_t* line,
                            uint32_t width, int32_t offset, int32_t multiplier, int32_t addend) {
  for (uint32_t x = 0; x < width; ++x, line += kRgbBytes) {
    const uint64_t parts = fromRed[line[0]] + fromGreen[line[1]] + fromBlue[line[2]];
    const int32_t y = int32_t(parts & kChromaMask);
    const int32_t cb = int32_t((parts >> kChromaShift) & kChromaMask);  // + kChromaBias
    const int32_t cr = int32_t(parts >> (2 * kChromaShift));            // + kChromaBias
    // White sums to 9,789 + 19,160 + 3,721 = 32,670, a little above kMaxLuma, so Y is capped even
    // at offset 0. The darker branch caps before it subtracts, so that white loses the full
    // offset.
    const int32_t lit = kLighter ? std::min(y + offset, kMaxLuma) : std::max(std::min(y, kMaxLuma) + offset, 0);
    // At contrast step 20 the line is 1434 Y - 6,710,886, negative for greys up to about level 36;
    // those become 0 before chroma is added.
    const int32_t luma = kNegativeLuma ? std::max(lit * multiplier + addend, 0) : lit * multiplier + addend;
    line[0] = OutputLevel<1436>(cr * 1436 + luma);
    line[1] = OutputLevel<-352 - 731>(luma - cb * 352 - cr * 731);
    line[2] = OutputLevel<1814>(cb * 1814 + luma);
  }
}

bool IsStep(int8_t v) { return v >= -kStepLimit && v <= kStepLimit; }

uint16_t BigEndian16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Division by multiplication: for numerators below 2^17 and divisors up to
// 1020, n x ceil(2^27 / d) >> 27 is exactly n / d.
constexpr uint32_t kReciprocalShift = 27;
constexpr uint32_t kMaxDivisor = 1020;
// Rounding the reciprocal up adds an excess below d, so under 2^10; times a numerator below 2^17
// it stays under 2^27, too little to reach the next integer.
constexpr auto kReciprocals = [] {
  std::array<uint32_t, kMaxDivisor + 1> table{};
  for (uint32_t d = 1; d <= kMaxDivisor; ++d) table[d] = ((1u << kReciprocalShift) + d - 1) / d;
  return table;
}();

// n / d rounded half away from zero, for |n| up to 65,280 and d up to 510;
// 0 for a zero divisor.
int32_t RoundedDivide(int32_t n, int32_t d) {
  if (d == 0) return 0;
  // The floor of (2|n| + d) / 2d rounds a half up: 5 / 2 becomes 12 / 4 = 3, and -5 / 2 becomes
  // -3. The largest numerator, 2 x 65,280 + 510 = 131,070, is just inside the reciprocals' limit
  // of 2^17.
  const uint64_t twice = uint64_t(2 * std::abs(n) + d);
  const int32_t magnitude = int32_t((twice * kReciprocals[2 * d]) >> kReciprocalShift);
  return n < 0 ? -magnitude : magnitude;
}

// One channel of an HSL colour back in RGB: t the upper and m the lower
// level, h the channel's hue angle.
inline int32_t HueToLevel(int32_t m, int32_t t, int32_t h) {
  if (h < 0)
    h += 360;
  else if (h >= 360)
    h -= 360;
  // 17/1024 stands in for 1/60: at 30 degrees between m = 0 and t = 200 the level is (200 x 30 x
  // 17 + 512) >> 10 = 100.
  if (h < 60) return m + (((t - m) * h * 17 + 512) >> 10);
  if (h < 180) return t;
  if (h < 240) return m + (((t - m) * (240 - h) * 17 + 512) >> 10);
  return m;
}

// Byte c of each pixel through the table.
template <uint32_t c>
void MapChannel(uint8_t* line, uint32_t width, const uint8_t* table) {
  uint8_t* pixels = line;
  uint32_t x = 0;
  for (; x + kWordPixels <= width; x += kWordPixels, pixels += kWordPixels * kRgbBytes) {
    const PixelWords words(pixels);
#pragma GCC unroll 8
    for (uint32_t q = c; q < kWordPixels * kRgbBytes; q += kRgbBytes) pixels[q] = table[words.Byte(q)];
  }
  for (uint8_t* v = pixels + c; x < width; ++x, v += kRgbBytes) *v = table[*v];
}

}  // namespace

ColorAdjustEngine::ColorAdjustEngine(SharpenFilter& sharpen, ImagePipeline& pipeline, ColorMatchBinding& colorMatch)
    : sharpen_(sharpen), pipeline_(pipeline), colorMatch_(colorMatch) {
  FillLevels(yFromRed_, 0.2999);
  FillLevels(yFromGreen_, 0.587);
  FillLevels(yFromBlue_, 0.114);
  FillLevels(cbFromRed_, 0.1687);
  FillLevels(cbFromGreen_, 0.3313);
  FillLevels(crFromGreen_, 0.4187);
  FillLevels(crFromBlue_, 0.0813);
  FillLevels(half_, 0.5);
  const auto pack = [](int32_t y, int32_t cbPart, int32_t crPart) {
    return uint64_t(y) | uint64_t(cbPart) << kChromaShift | uint64_t(crPart) << (2 * kChromaShift);
  };
  constexpr int32_t kPartBias = kChromaBias / 2;  // each negative part carries half of the bias
  // Parts to be subtracted are stored as 16,384 minus the part. The largest is 13,666, so no field
  // goes negative and borrows from its neighbour, and the two halves add up to kChromaBias.
  for (uint32_t v = 0; v < kLutEntries; ++v) {
    packedFromRed_[v] = pack(yFromRed_[v], kPartBias - cbFromRed_[v], half_[v]);
    packedFromGreen_[v] = pack(yFromGreen_[v], kPartBias - cbFromGreen_[v], kPartBias - crFromGreen_[v]);
    packedFromBlue_[v] = pack(yFromBlue_[v], half_[v], kPartBias - crFromBlue_[v]);
  }
  for (int32_t s = -kStepLimit; s <= kStepLimit; ++s) {
    const int32_t i = s + kStepLimit;
    // Brighter steps are larger than darker ones: step 20 adds 4,224 / 128 = 33 levels, step -20
    // takes off 25.
    brightnessOffset_[i] = s < 0 ? 160 * s : Round(211.2 * s);
    saturationFactor_[i] = Round(1024 + 19.2 * s);
    // The contrast line turns about level 128: at Y = 16,384 the change of slope, 20.48 s x
    // 16,384, cancels the addend, so mid-grey stays where it is.
    contrast_[i] = {Round(1024 + 20.48 * s), Round(-335544.32 * s)};
    channelGamma_[i] = kChannelGamma[i];
  }
}

int ColorAdjustEngine::AdjustWithFile(const char* parameterFile, const char* inputProfile, const char* outputProfile,
                                      uint16_t width, uint16_t height, uint8_t* image, SdkResultCode* rc) {
  return Adjust(parameterFile, true, inputProfile, outputProfile, width, height, image, rc);
}

int ColorAdjustEngine::AdjustWithRecord(const void* record, const char* inputProfile, const char* outputProfile,
                                        uint16_t width, uint16_t height, uint8_t* image, SdkResultCode* rc) {
  return Adjust(record, false, inputProfile, outputProfile, width, height, image, rc);
}

// source is a path or a record, depending on fromFile. Bad dimensions are refused before params_
// changes, and a failed load returns before the image is touched. Once the steps run the result is
// 1, so the ICC step can report only through rc.
int ColorAdjustEngine::Adjust(const void* source, bool fromFile, const char* inputProfile, const char* outputProfile,
                              uint16_t width, uint16_t height, uint8_t* image, SdkResultCode* rc) {
  if (image == nullptr || width == 0 || height == 0 || width > kMaxAdjustWidth) {
    *rc = SDK_RC_BAD_ARGUMENT;
    return 0;
  }
  const int loaded = fromFile ? LoadColorAdjustFile(static_cast<const char*>(source), rc)
                              : LoadColorAdjustBlock(static_cast<const uint8_t*>(source), rc);
  if (!loaded) return 0;
  RunColorAdjustment(inputProfile, outputProfile, width, height, image, rc);
  return 1;
}

int ColorAdjustEngine::LoadColorAdjustFile(const char* path, SdkResultCode* rc) {
  FileReader file;
  if (file.Open(path) != 0) {
    *rc = SDK_RC_FILE;
    return 0;
  }
  uint8_t record[kColorAdjustRecordBytes];
  // The first byte is the record's own length and is checked before the rest is read. A short file
  // or a wrong length gives SDK_RC_BAD_ARGUMENT; SDK_RC_FILE means that the file did not open.
  if (file.ReadExact(record, 1) != 0 || record[0] != kColorAdjustRecordBytes ||
      file.ReadExact(record + 1, kColorAdjustRecordBytes - 1) != 0) {
    *rc = SDK_RC_BAD_ARGUMENT;
    return 0;
  }
  return LoadColorAdjustBlock(record, rc);
}

// The fields are stored even when a range check fails.
int ColorAdjustEngine::LoadColorAdjustBlock(const uint8_t* record, SdkResultCode* rc) {
  *rc = SDK_RC_BAD_ARGUMENT;
  if (record == nullptr || record[0] != kColorAdjustRecordBytes) return 0;
  ColorAdjustParams& p = params_;
  p.iccStep = record[1];
  p.intent = record[2];
  p.adjustment = record[3];
  p.gamma = BigEndian16(record + 4);
  // Steps are signed bytes: 0xEC is -20 and passes the check below, 0xEB is -21 and fails it.
  p.brightness = int8_t(record[6]);
  p.contrast = int8_t(record[7]);
  p.saturation = int8_t(record[8]);
  for (int c = 0; c < 3; ++c) p.channel[c] = int8_t(record[9 + c]);
  p.sharpening = record[12];
  p.sharpenSize = BigEndian16(record + 13);
  p.sharpenLevel = record[15];
  const bool inRange = p.gamma >= kMinGamma && p.gamma <= kMaxGamma && IsStep(p.brightness) && IsStep(p.contrast) &&
                       IsStep(p.saturation) && IsStep(p.channel[0]) && IsStep(p.channel[1]) && IsStep(p.channel[2]) &&
                       p.sharpenSize >= kMinSharpenSize && p.sharpenSize <= kMaxSharpenSize &&
                       p.sharpenLevel <= kMaxSharpenLevel;
  if (!inRange) return 0;
  *rc = SDK_RC_OK;
  return 1;
}

void ColorAdjustEngine::RunColorAdjustment(const char* inputProfile, const char* outputProfile, uint16_t width,
                                           uint16_t height, uint8_t* image, SdkResultCode* rc) {
  const ColorAdjustParams& p = params_;
  const size_t lineBytes = size_t(width) * kRgbBytes;
  const bool adjust = p.adjustment == kStepOn;
  if (adjust) {
    uint8_t gamma[kLutEntries];
    MakeGamma(p.gamma, gamma, nullptr, nullptr);
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* line = image + y * lineBytes;
      ApplyGamma(line, width, gamma);
      ApplyBrightnessContrast(line, width, p.brightness, p.contrast);
    }
  }
  // The match takes the whole image, so the work by line is split into a pass before it and a pass
  // after it.
  if (p.iccStep == kStepOn) ColorAdjustIccStep(inputProfile, outputProfile, width, height, image, rc);
  if (adjust) {
    uint8_t channels[3][kLutEntries];
    for (int c = 0; c < 3; ++c) BuildChannelLut(p.channel[c], channels[c]);
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* line = image + y * lineBytes;
      // Step 0 is skipped because the way through HSL and back is not exact: 255, 0, 0 would
      // return as 255, 1, 1.
      if (p.saturation != 0) ApplySaturation(line, width, p.saturation);
      for (uint32_t c = 0; c < 3; ++c) ApplyChannelLut(line, width, c + 1, channels[c]);
    }
  }
  if (p.sharpening == kStepOn) Sharpen(image, width, height, p.sharpenLevel, p.sharpenSize);
}

// Replaces the context's colour world, so later pages match with it (or
// without one after a failure); a failed match leaves the image as it was.
void ColorAdjustEngine::ColorAdjustIccStep(const char* inputProfile, const char* outputProfile, uint16_t width,
                                           uint16_t height, uint8_t* image, SdkResultCode* rc) {
  // Without any profile the current colour world stays and the pixels are not matched. A single
  // null profile is still handed to the build.
  if (inputProfile == nullptr && outputProfile == nullptr) {
    *rc = SDK_RC_OK;
    return;
  }
  pipeline_.BuildColourWorld(inputProfile, outputProfile, params_.intent, rc);
  ColorMatchLink::MatchPixels(colorMatch_, image, width, height, image);
}

void ColorAdjustEngine::ApplyGamma(uint8_t* line, uint32_t width, const uint8_t table[kLutEntries]) const {
  for (uint32_t i = 0; i < width * kRgbBytes; ++i) line[i] = table[line[i]];
}

void ColorAdjustEngine::ApplyBrightnessContrast(uint8_t* pixels, uint32_t width, int32_t brightness,
                                                int32_t contrast) const {
  // Step 0 of either is the identity of its formula: offset 0 keeps Y, which
  // lies in 0..32,640 already, and 1024 Y + 0 is never negative.
  const int32_t offset = brightnessOffset_[brightness + kStepLimit];
  const int32_t multiplier = contrast_[contrast + kStepLimit].multiplier;
  const int32_t addend = contrast_[contrast + kStepLimit].addend;
  // Choosing one of four versions for the line keeps tests of the step's sign out of the pixel
  // loop. Only a positive contrast step has a negative addend.
  const auto line = offset >= 0
                        ? (addend < 0 ? BrightnessContrastLine<true, true> : BrightnessContrastLine<true, false>)
                        : (addend < 0 ? BrightnessContrastLine<false, true> : BrightnessContrastLine<false, false>);
  line(packedFromRed_, packedFromGreen_, packedFromBlue_, pixels, width, offset, multiplier, addend);
}

void ColorAdjustEngine::ApplySaturation(uint8_t* line, uint32_t width, int32_t saturation) const {
  const int32_t factor = saturationFactor_[saturation + kStepLimit];
  for (uint32_t x = 0; x < width; ++x, line += kRgbBytes) {
    const int32_t r = line[0], g = line[1], b = line[2];
    const int32_t max = std::max({r, g, b});
    const int32_t min = std::min({r, g, b});
    const int32_t lightness = (max + min + 1) >> 1;
    int32_t s = 0;
    int32_t hue = 0;
    if (max != min) {
      const int32_t d = max - min;
      const int32_t sum = max + min;
      // Saturation in 1/256: 255, 0, 0 has lightness 128 and sum 255, which gives 256. The divisor
      // could be 0 only with equal channels, which do not get here.
      s = RoundedDivide(d * 256, lightness <= 128 ? sum : 510 - sum);
      // Where two channels share the maximum, blue goes before green before red.
      if (b == max) {
        hue = RoundedDivide((r - g) * 60, d) + 240;
      } else if (g == max) {
        hue = RoundedDivide((b - r) * 60, d) + 120;
      } else {
        hue = RoundedDivide((g - b) * 60, d);
      }
      if (hue < 0)
        hue += 360;
      else if (hue >= 360)
        hue -= 360;
    }
    const int32_t s2 = std::clamp((s * factor) >> 10, 0, 255);
    if (s2 == 0) {
      line[0] = line[1] = line[2] = Clamp(lightness);
      continue;
    }
    // t and m lie equally far from the lightness. Rounding can carry t past the top: lightness 200
    // with s2 = 255 gives t = 256 and m = 144, hence the clamps below.
    const int32_t t =
        lightness >= 128 ? lightness + s2 - ((lightness * s2 + 128) >> 8) : (lightness * (s2 + 256) + 128) >> 8;
    const int32_t m = 2 * lightness - t;
    line[0] = Clamp(HueToLevel(m, t, hue + 120));
    line[1] = Clamp(HueToLevel(m, t, hue));
    line[2] = Clamp(HueToLevel(m, t, hue - 120));
  }
}

void ColorAdjustEngine::BuildChannelLut(int32_t step, uint8_t table[kLutEntries]) const {
  const double exponent = 1.0 / channelGamma_[step + kStepLimit];
  for (uint32_t i = 0; i < kLutEntries; ++i) {
    // The cast drops the fraction: step 20 has gamma 3.0 and takes level 32 to 127.67, stored as
    // 127. Levels 0 and 255 stay at every step.
    table[i] = Clamp(int32_t(std::pow(i / 255.0, exponent) * 255.0));
  }
}

void ColorAdjustEngine::ApplyChannelLut(uint8_t* line, uint32_t width, uint32_t channel,
                                        const uint8_t table[kLutEntries]) const {
  // Channels count from 1, for byte 0 of the pixel; another number changes nothing.
  switch (channel) {
    case 1: return MapChannel<0>(line, width, table);
    case 2: return MapChannel<1>(line, width, table);
    case 3: return MapChannel<2>(line, width, table);
  }
}

void ColorAdjustEngine::Sharpen(uint8_t* image, uint32_t width, uint32_t height, uint32_t level, uint32_t size) {
  // The filter is configured for this image before it is validated. If either call refuses, the
  // image stays unsharpened and no result code is written.
  if (!sharpen_.Configure(int32_t(level), size, width, height, kRgbBytes) || !sharpen_.Validate()) return;
  sharpen_.Run(image, image, size_t(width) * kRgbBytes, height);
}

}  // namespace sdk
