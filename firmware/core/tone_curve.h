// The tone-curve store: 24 curves that the host can replace, kept as one
// block in two flash copies written alternately (the setting "TonecurveNo."
// tells the current one), mirrored in RAM, and copied into one RAM work
// buffer per curve that the print path reads. At print time the curve for
// the ribbon and job is chosen and combined with the table data's density
// curves.
#pragma once

#include <cstdint>

#include "protocol/usb_protocol.h"  // kToneCurveBytes: one curve, as the host reads it

constexpr uint32_t kToneCurves = 24;
constexpr uint32_t kToneCurveEntries = 256;  // per plane
constexpr uint32_t kToneCurveWords = 3 * kToneCurveEntries;
static_assert(kToneCurveBytes == 2 * kToneCurveWords, "a curve is 768 words");
constexpr uint32_t kToneCurveFlashA = 0x360000;
constexpr uint32_t kToneCurveFlashB = 0x370000;
constexpr uint32_t kToneCurveMirrorA = 0xC7E80000;
constexpr uint32_t kToneCurveMirrorB = 0xC7E89200;
constexpr uint32_t kToneCurveWorkBuffers = 0xC7E92400;  // 24 x 1536 bytes
constexpr uint32_t kToneCurveStaging = 0xC7E9B400;      // a block being assembled

constexpr uint32_t kToneCurveSourceFlash = 1;  // the current copy's mirror
constexpr uint32_t kToneCurveSourceRam = 2;    // the work buffers

struct SToneCurveBlock {
  uint16_t aausCurves[kToneCurves][kToneCurveWords];  // yellow, magenta, cyan planes
  char acModel[16];
  char acVersion1[2];
  char acVersion2[2];
  uint16_t ausReplaced[kToneCurves];  // 1 once the host wrote the curve to flash
  uint8_t aucUnused[442];
  uint16_t usChecksum;  // of the curves
};
static_assert(sizeof(SToneCurveBlock) == 0x9200, "tone-curve block layout");

// The store's own RAM: the three density-corrected curves of the print
// being set up (its blocks and buffers lie in SDRAM).
class CToneCurveStore {
 public:
  uint16_t m_aausPrintCurves[3][kToneCurveEntries];
};
extern CToneCurveStore& g_cToneCurveStore;

// Start-up: loads the current copy, rebuilding both copies from the default
// curves when it does not check. 0.
int32_t LoadToneCurves();
// The current copy's check: 0, -1 (model text), -2 (checksum), -4 (version).
int32_t CheckToneCurveBlock();

// Type in bits 7-5, number in bits 4-0: index type x 6 + number - 1, or -1
// for a type above 3 or a number outside 1 to 6.
int32_t ToneCurveIndexFromCode(uint8_t code, uint32_t* index);
// -1 for another source or an index above 23.
int32_t GetToneCurveAddress(uint32_t source, uint32_t index, uint32_t* address);
int32_t ReadToneCurve(uint32_t source, uint32_t index, uint16_t* destination);
// Loads a curve's work buffer from 768 words at an address; -1 for an index
// above 23.
int32_t CopyToneCurveToBuffer(uint32_t index, uint32_t source);
// The host's curve at an offset in the download buffer, into the work
// buffer only (state 2), or into flash and the work buffer (state 1). -1
// for an index above 23 or a curve reaching past the page area; the flash
// write -1 when the commit failed (then -2 when the work buffer could not
// be loaded).
int32_t UploadToneCurve(uint32_t index, uint32_t offset);
int32_t DownloadToneCurve(uint32_t index, uint32_t offset);
// The default ramp into flash (state 0); the commit's result, -1 for an
// index above 23.
int32_t ResetToneCurve(uint32_t index);

// The curve of a print by the job's kind and layout and the ribbon's tag.
int32_t SelectPrintToneCurve(uint32_t* index, uint32_t kind, uint32_t layout);
// The three colour planes' density curves of the job's table sets,
// corrected by "YMC Low": 0, or -1 when a set has no curve.
int32_t PreparePrintToneCurves(uint32_t kind, uint32_t layout);
// Applies the print curves to a tone curve (768 words each).
void InterpolateToneCurves(uint16_t* output, const uint16_t* input);
// One plane's image-processing tone table (256 words) by the factor x.
void BuildIppToneTables(double factor, const uint16_t* input, uint16_t* output);
// The low-density correction of a 256-entry curve by the density factor
// (model 5360: 1000 is unity; model 5310: percent, 100 is unity).
void LowDensityCurve(const uint16_t* input, uint16_t* output, double factor);
