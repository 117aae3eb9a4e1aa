// The host image pipeline: what a page's image goes through before the
// image-processing library turns it into printer data. At page start one
// stage is chosen for the page (MTF sharpening, colour matching, or the
// second lookup-table set); each block of whole print rows then runs through
// it in place and goes on to the sending step.
#pragma once

#include <windows.h>

#include <cstdint>

#include "host/sdk/VB5310upgrade.h"
#include "host/sdk/colour_tables.h"
#include "host/sdk/library_bindings.h"
#include "host/sdk/page_settings.h"

namespace sdk {

enum PipelineMode : uint8_t { kPipelinePassThrough = 0, kPipelineMtf = 1, kPipelineIcc = 2, kPipelineLut = 3 };

enum class LutChoice { kFirst, kSecond };

// The sending step every processed block ends in: 1 and rc 0 when the block
// went out, else 0 with the code (and *size 0).
using PipelineOutput = int (*)(uint8_t* data, DWORD* size, SdkResultCode* rc);

constexpr uint32_t kMaxMtfWidth = 8194;

class ImagePipeline {
 public:
  // The stages work on rows of the page's print width (the write road puts
  // the image into white rows of that width) and count its print height.
  ImagePipeline(PipelineSettings& settings, const PageSettings& page, ColorMatchBinding& colorMatch,
                PipelineOutput output);
  ImagePipeline(const ImagePipeline&) = delete;
  ImagePipeline& operator=(const ImagePipeline&) = delete;

  // Page start: chooses the page's stage (MTF over ICC over LUT over pass-
  // through), stores whether each set differs from identity and starts the
  // page's line count.
  void SelectMode();
  PipelineMode Mode() const { return mode_; }

  void ApplyLuts(uint8_t* out, const uint8_t* in, size_t pixels, LutChoice set) const;

  // Runs a block of whole rows (a partial row at the end passes unchanged)
  // through the page's stage, then hands it to the sending step: 1 and rc 0,
  // else the failing stage's or sending step's 0 and code.
  int Process(uint8_t* data, DWORD* size, SdkResultCode* rc);

  // Stores the six tables (NULL: identity), then builds the colour world
  // from the two profiles; no world exists when both paths are NULL. The
  // tables stay even when the world fails.
  int SetIccTable(const char* inputProfile, const char* outputProfile, uint16_t intent, const uint8_t* const tables[6],
                  SdkResultCode* rc);
  // Builds the colour world from the two profiles (RGB to RGB), with the
  // second set as its table block.
  int BuildColourWorld(const char* inputProfile, const char* outputProfile, uint32_t intent, SdkResultCode* rc);

 private:
  uint32_t RowBytes() const { return uint32_t(page_.printWidth) * kRgbBytes; }
  uint32_t WholeRows(DWORD size) const;
  void MatchColours(uint8_t* data, DWORD size);
  void MapSecondSet(uint8_t* data, DWORD size);
  int ProcessMtf(uint8_t* data, DWORD* size, SdkResultCode* rc);
  void WhitenWindow();
  void TakeMtfRow(const uint8_t* row);
  void FilterMtfRow(uint8_t* out) const;

  PipelineSettings& settings_;
  const PageSettings& page_;
  ColorMatchBinding& colorMatch_;
  const PipelineOutput output_;
  PipelineMode mode_ = kPipelinePassThrough;

  // The MTF window: one white margin pixel, a row, one white margin pixel;
  // every byte as a float, which holds it exactly.
  static constexpr uint32_t kWindowRowValues = (kMaxMtfWidth + 2) * 4;
  float window_[3][kWindowRowValues];
  float* above_ = window_[0];
  float* centre_ = window_[1];
  float* below_ = window_[2];
};

}  // namespace sdk
