// The colour adjustment of an application's RGB image in its own memory:
// gamma, brightness and contrast, ICC matching, saturation, per-channel
// gamma and the unsharp mask, steered by a 16-byte parameter record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/sdk/VB5310upgrade.h"
#include "host/sdk/colour_tables.h"
#include "host/sdk/image_pipeline.h"
#include "host/sdk/library_bindings.h"
#include "host/sdk/sharpen_filter.h"

namespace sdk {

// The parameter record: 16 bytes, u16 fields big-endian.
constexpr uint32_t kColorAdjustRecordBytes = 16;
// Lines are addressed with 16-bit byte offsets: 3 x width fits 65,535.
constexpr uint32_t kMaxAdjustWidth = 21845;

struct ColorAdjustParams {
  uint8_t iccStep = 0;     // 1: run the ICC step
  uint8_t intent = 0;      // of the ICC step
  uint8_t adjustment = 0;  // 1: run gamma, brightness, contrast, saturation, channel gamma
  uint16_t gamma = 100;    // hundredths, 30..300
  int8_t brightness = 0;   // steps -20..20, as the four below
  int8_t contrast = 0;
  int8_t saturation = 0;
  int8_t channel[3] = {};      // red, green, blue
  uint8_t sharpening = 0;      // 1: run the unsharp mask
  uint16_t sharpenSize = 100;  // gain in percent, 25..325
  uint8_t sharpenLevel = 0;    // edge threshold in levels, 0..20
};

class ColorAdjustEngine {
 public:
  static constexpr int32_t kSteps = 41;  // -20..20

  ColorAdjustEngine(SharpenFilter& sharpen, ImagePipeline& pipeline, ColorMatchBinding& colorMatch);
  ColorAdjustEngine(const ColorAdjustEngine&) = delete;
  ColorAdjustEngine& operator=(const ColorAdjustEngine&) = delete;

  // Loads the record (from a file, or 16 bytes in memory), then adjusts the
  // image of width x height RGB pixels in place. 1 after a successful load
  // (rc then tells only the ICC step's outcome); 0 and 1005 when the file
  // does not open, 1006 for a wrong record or image, the image untouched.
  int AdjustWithFile(const char* parameterFile, const char* inputProfile, const char* outputProfile, uint16_t width,
                     uint16_t height, uint8_t* image, SdkResultCode* rc);
  int AdjustWithRecord(const void* record, const char* inputProfile, const char* outputProfile, uint16_t width,
                       uint16_t height, uint8_t* image, SdkResultCode* rc);

  // The steps, each on one line of width pixels.
  void ApplyGamma(uint8_t* line, uint32_t width, const uint8_t table[kLutEntries]) const;
  void ApplyBrightnessContrast(uint8_t* line, uint32_t width, int32_t brightness, int32_t contrast) const;
  void ApplySaturation(uint8_t* line, uint32_t width, int32_t saturation) const;
  // The channel's curve for its step: lighter above 0, darker below.
  void BuildChannelLut(int32_t step, uint8_t table[kLutEntries]) const;
  // channel: 1 red, 2 green, 3 blue.
  void ApplyChannelLut(uint8_t* line, uint32_t width, uint32_t channel, const uint8_t table[kLutEntries]) const;
  // The unsharp mask over the whole image; images it cannot take stay as they are.
  void Sharpen(uint8_t* image, uint32_t width, uint32_t height, uint32_t level, uint32_t size);

 private:
  int Adjust(const void* source, bool fromFile, const char* inputProfile, const char* outputProfile, uint16_t width,
             uint16_t height, uint8_t* image, SdkResultCode* rc);
  int LoadColorAdjustFile(const char* path, SdkResultCode* rc);
  int LoadColorAdjustBlock(const uint8_t* record, SdkResultCode* rc);
  void RunColorAdjustment(const char* inputProfile, const char* outputProfile, uint16_t width, uint16_t height,
                          uint8_t* image, SdkResultCode* rc);
  void ColorAdjustIccStep(const char* inputProfile, const char* outputProfile, uint16_t width, uint16_t height,
                          uint8_t* image, SdkResultCode* rc);

  SharpenFilter& sharpen_;
  ImagePipeline& pipeline_;
  ColorMatchBinding& colorMatch_;
  ColorAdjustParams params_;

  // Luma and chroma parts of each level, in 1/128 level.
  int32_t yFromRed_[kLutEntries];
  int32_t yFromGreen_[kLutEntries];
  int32_t yFromBlue_[kLutEntries];
  int32_t cbFromRed_[kLutEntries];
  int32_t cbFromGreen_[kLutEntries];
  int32_t crFromGreen_[kLutEntries];
  int32_t crFromBlue_[kLutEntries];
  int32_t half_[kLutEntries];  // Cb from blue and Cr from red
  // The same parts of each input channel's level packed, so that one sum of
  // three words gives Y, Cb and Cr: Y in bits 0-20, Cb + kChromaBias in bits
  // 21-41, Cr + kChromaBias from bit 42 (every part non-negative, no carry).
  uint64_t packedFromRed_[kLutEntries];
  uint64_t packedFromGreen_[kLutEntries];
  uint64_t packedFromBlue_[kLutEntries];
  int32_t brightnessOffset_[kSteps];  // 1/128 level
  int32_t saturationFactor_[kSteps];  // 1/1024
  struct ContrastLine {
    int32_t multiplier;  // 1/1024
    int32_t addend;      // 1/2^17 level
  } contrast_[kSteps];
  float channelGamma_[kSteps];
};

}  // namespace sdk
