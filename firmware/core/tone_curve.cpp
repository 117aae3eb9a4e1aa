/*
 * Keeps the replaceable tone curves in flash and prepares curves for printing. A change to flash
 * assembles a complete block in the staging area from the current copy's mirror, writes it over
 * the other copy, and switches the setting only after that copy checks. LoadToneCurves has to run
 * first: it fills the mirrors, rebuilds the copies if needed and loads the work buffers. For a
 * print, PreparePrintToneCurves fills m_aausPrintCurves from the table data, so LoadTable must
 * have run, and InterpolateToneCurves then applies them.
 */
#include "firmware/core/tone_curve.h"

#include <algorithm>
#include <cstring>

#include "firmware/base/model.h"
#include "firmware/core/num_text.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/program_image.h"
#include "firmware/core/ribbon_tag.h"
#include "firmware/core/status_items.h"
#include "firmware/core/table_data.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/spi_flash.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CToneCurveStore, g_cToneCurveStore);

namespace {

constexpr char kModelText[] = "VB5310          VERROR...orz";
constexpr uint32_t kModelTextLength = 16;
constexpr char kVersion1[] = "00";
constexpr char kVersion2[] = "02";
constexpr uint32_t kCurvesBytes = kToneCurves * kToneCurveBytes;  // 0x9000
constexpr uint32_t kPageArea = 0x6400000;                         // the two page-buffer banks
constexpr uint32_t kFpgaWatchdogControl = 0x64000072;
constexpr uint32_t kCurveTypes = 4;
constexpr uint32_t kCurveNumbers = 6;
constexpr uint32_t kLowDensityEnd = 31;  // entries 1-30 get the flat correction

enum EToneCurveState : uint32_t { kStateDefault = 0, kStateFlash = 1, kStateRam = 2 };

// The current copy: 0 A, 1 B.
uint32_t CurrentCopy() {
  int32_t copy = 0;
  SettingByNumber(kSettingToneCurveNo)->Get(&copy);
  return copy == 1 ? 1 : 0;
}
uint32_t MirrorOf(uint32_t copy) { return copy == 0 ? kToneCurveMirrorA : kToneCurveMirrorB; }
uint32_t FlashOf(uint32_t copy) { return copy == 0 ? kToneCurveFlashA : kToneCurveFlashB; }
SToneCurveBlock* Block(uint32_t copy) { return board::BusPtr<SToneCurveBlock>(MirrorOf(copy)); }
uint16_t* WorkBuffer(uint32_t index) {
  return static_cast<uint16_t*>(board::BusToHost(kToneCurveWorkBuffers + index * kToneCurveBytes, kToneCurveBytes));
}

void ReloadMirrors() {
  for (uint32_t copy = 0; copy < 2; ++copy) SpiFlashRead(Block(copy), FlashOf(copy), sizeof(SToneCurveBlock));
}

int32_t CheckBlock(uint32_t copy) {
  const SToneCurveBlock& block = *Block(copy);
  if (std::memcmp(block.acModel, kModelText, kModelTextLength) != 0) return -1;
  // The checksum runs over the mirror, so ReloadMirrors must follow a flash write before the
  // result says anything about the flash.
  if (VerifyImageChecksum(MirrorOf(copy), kCurvesBytes, block.usChecksum, kChecksumSourceMemory) != 0) return -2;
  if (ParseHex(block.acVersion1, 2) == 0 && ParseHex(block.acVersion2, 2) < 2) return -4;
  return 0;
}

// Items 22 to 27 stand for curve numbers 1 to 6 and hold two bits for each of the four types.
// Index 20 is type 3, number 3: item 24, bits 6 and 7. The mask keeps the other types' bits.
void SetToneCurveState(uint32_t index, uint32_t state) {
  const uint32_t item = 22 + index % kCurveNumbers;
  const uint32_t shift = 2 * (index / kCurveNumbers);
  const uint32_t value = (GetStatusItem(item) & ~(3u << shift)) | (state & 3) << shift;
  SetStatusItem(item, value, 1);
}

void BuildToneCurveTrailer(SToneCurveBlock* block) {
  std::memset(block->aucUnused, 0xFF, sizeof block->aucUnused);
  std::memcpy(block->acModel, kModelText, kModelTextLength);
  std::memcpy(block->acVersion1, kVersion1, 2);
  std::memcpy(block->acVersion2, kVersion2, 2);
  // Sums the staging area itself, whichever block is passed, so the block must be the staging one
  // and its curves must already be in place.
  ComputeImageChecksum(kToneCurveStaging, kCurvesBytes, &block->usChecksum, kChecksumSourceMemory);
}

// Writes the current copy with one curve replaced (null: by the default
// ramp) into the other copy and makes that one current once it reads back
// sound. The flash write's result, or -1 when the written copy does not
// check.
int32_t CommitToneCurve(uint32_t index, const uint16_t* curve, uint16_t replaced) {
  const uint32_t current = CurrentCopy();
  const uint32_t target = 1 - current;
  SToneCurveBlock& staging = *board::BusPtr<SToneCurveBlock>(kToneCurveStaging);
  const SToneCurveBlock& source = *Block(current);
  std::memcpy(staging.aausCurves, source.aausCurves, kCurvesBytes);
  uint16_t* new_curve = staging.aausCurves[index];
  // Word 300 is level 44 of the second plane and gets 44 * 64 = 2816 by default;
  // InterpolateToneCurves divides by 64 again, so the ramp picks out print-curve entry 44 exactly.
  for (uint32_t word = 0; word < kToneCurveWords; ++word) {
    // The default: the input level in 6-bit fixed point, in every plane.
    new_curve[word] = curve != nullptr ? curve[word] : static_cast<uint16_t>(word % kToneCurveEntries * 64);
  }
  std::memcpy(staging.ausReplaced, source.ausReplaced, sizeof staging.ausReplaced);
  staging.ausReplaced[index] = replaced;
  BuildToneCurveTrailer(&staging);

  // Only the other copy is erased and written, so a power cut or failed write here leaves the
  // current copy and the setting as they were.
  int32_t result = SpiFlashErase(FlashOf(target));
  if (result == 0) result = SpiFlashWrite(FlashOf(target), &staging, sizeof staging);
  if (result != 0) return result;
  ReloadMirrors();
  // Only a copy that reads back sound replaces the current one.
  if (CheckBlock(target) != 0) return -1;
  SettingByNumber(kSettingToneCurveNo)->Set(static_cast<int32_t>(target));
  return 0;
}

// Subtracting on the constant side avoids a wrap of offset + length; the highest offset accepted
// is 0x63FFA00.
bool CurveInPageArea(uint32_t offset) { return offset <= kPageArea - kToneCurveBytes; }

const uint16_t* DownloadedCurve(uint32_t offset) {
  return static_cast<const uint16_t*>(board::BusToHost(kDownloadBuffer + offset, kToneCurveBytes));
}

// Drops the fraction; callers add 0.5 first or pass whole numbers.
int32_t Clamp16(double value) { return static_cast<int32_t>(std::min(std::max(value, 0.0), 65535.0)); }

}  // namespace

int32_t LoadToneCurves() {
  ReloadMirrors();
  if (CheckToneCurveBlock() != 0) {
    // Every reset writes a whole block into the other copy and switches to
    // it; the 25th leaves both copies holding all 24 default curves.
    for (uint32_t index = 0; index < kToneCurves; ++index) ResetToneCurve(index);
    ResetToneCurve(kToneCurves - 1);
  } else {
    const SToneCurveBlock& block = *Block(CurrentCopy());
    for (uint32_t index = 0; index < kToneCurves; ++index) {
      SetToneCurveState(index, block.ausReplaced[index] == 1 ? kStateFlash : kStateDefault);
    }
  }
  // Comes after a possible rebuild, since the resets change which copy is current and do not load
  // the work buffers.
  for (uint32_t index = 0; index < kToneCurves; ++index) {
    CopyToneCurveToBuffer(index, MirrorOf(CurrentCopy()) + index * kToneCurveBytes);
  }
  return 0;
}

int32_t CheckToneCurveBlock() { return CheckBlock(CurrentCopy()); }

// Code 0x43 has type 2 and number 3 and gives index 2 * 6 + 3 - 1 = 14.
int32_t ToneCurveIndexFromCode(uint8_t code, uint32_t* index) {
  const uint32_t type = code >> 5;
  const uint32_t number = code & 0x1F;
  if (type >= kCurveTypes || number == 0 || number > kCurveNumbers) return -1;
  *index = type * kCurveNumbers + number - 1;
  return 0;
}

int32_t GetToneCurveAddress(uint32_t source, uint32_t index, uint32_t* address) {
  if (index >= kToneCurves) return -1;
  switch (source) {
    // This address serves only until the next successful commit, which makes the other mirror the
    // current one.
    case kToneCurveSourceFlash: *address = MirrorOf(CurrentCopy()) + index * kToneCurveBytes; return 0;
    case kToneCurveSourceRam: *address = kToneCurveWorkBuffers + index * kToneCurveBytes; return 0;
    default: return -1;
  }
}

int32_t ReadToneCurve(uint32_t source, uint32_t index, uint16_t* destination) {
  uint32_t address = 0;
  if (GetToneCurveAddress(source, index, &address) != 0) return -1;
  if (source == kToneCurveSourceRam) {
    std::memcpy(destination, WorkBuffer(index), kToneCurveBytes);
    return 0;
  }
  for (uint32_t word = 0; word < kToneCurveWords; ++word) BspRead16(address + 2 * word, &destination[word]);
  return 0;
}

int32_t CopyToneCurveToBuffer(uint32_t index, uint32_t source) {
  if (index >= kToneCurves) return -1;
  const void* curve = board::BusToHost(source, kToneCurveBytes);
  if (curve == nullptr) return -1;
  std::memcpy(WorkBuffer(index), curve, kToneCurveBytes);
  return 0;
}

int32_t UploadToneCurve(uint32_t index, uint32_t offset) {
  if (index >= kToneCurves || !CurveInPageArea(offset)) return -1;
  CopyToneCurveToBuffer(index, kDownloadBuffer + offset);
  // Flash is untouched: the next LoadToneCurves puts the stored curve back into the buffer.
  SetToneCurveState(index, kStateRam);
  return 0;
}

int32_t DownloadToneCurve(uint32_t index, uint32_t offset) {
  if (index >= kToneCurves || !CurveInPageArea(offset)) return -1;
  // Flash goes first: if the commit fails, the work buffer and the state item still belong to the
  // earlier curve.
  if (CommitToneCurve(index, DownloadedCurve(offset), 1) != 0) return -1;
  if (CopyToneCurveToBuffer(index, kDownloadBuffer + offset) != 0) return -2;
  SetToneCurveState(index, kStateFlash);
  return 0;
}

int32_t ResetToneCurve(uint32_t index) {
  if (index >= kToneCurves) return -1;
  // The watchdog is disabled for the length of the flash erase and write; the control register
  // goes back to 0 whatever the commit returns.
  g_FpgaReg.Write(kFpgaWatchdogControl, kFpgaWatchdogDisable);
  const int32_t result = CommitToneCurve(index, nullptr, 0);
  g_FpgaReg.Write(kFpgaWatchdogControl, 0);
  SetToneCurveState(index, kStateDefault);
  return result;
}

int32_t SelectPrintToneCurve(uint32_t* index, uint32_t kind, uint32_t layout) {
  uint32_t type = 1;
  if (layout > 1) {
    type = 2;
  } else if (kind == 0) {
    type = 0;
  } else if (kind == 3) {
    type = 3;
  }
  // A tag result of 0xFFFFFFFF wraps to 0 here; that and numbers above 6 fall back to number 1.
  // Kind 3, layout 0 and a tag result of 2 give index 3 * 6 + 3 - 1 = 20.
  uint32_t number = RibbonTagToneCurve() + 1;
  if (number == 0 || number > kCurveNumbers) number = 1;
  *index = type * kCurveNumbers + number - 1;
  return 0;
}

int32_t PreparePrintToneCurves(uint32_t kind, uint32_t layout) {
  uint32_t sets[4] = {};
  // The finish of 1 has no effect on the colours: it bears only on the overcoat set, sets[3],
  // which is not used here.
  SelectTableSetsByHead(sets, kind, 1, layout);
  int32_t low = 0, minor = 0;
  SettingByNumber(kSettingYmcLow)->Get(&low);
  SettingByNumber(kSettingYmcLowMinor)->Get(&minor);
  // For low 95 and minor 3 the factor is 95.3 (percent) or 953 (thousandths), the unit
  // LowDensityCurve expects for the model.
  const double factor = kModel.bLowDensityPercent ? low + minor / 10.0 : 10 * low + minor;
  for (uint32_t plane = 0; plane < 3; ++plane) {
    uint32_t address = 0;
    if (GetTableItemAddress(sets[plane], 2, &address) != 0) return -1;
    uint16_t curve[kToneCurveEntries];
    for (uint32_t i = 0; i < kToneCurveEntries; ++i) BspRead16(address + 2 * i, &curve[i]);
    LowDensityCurve(curve, g_cToneCurveStore.m_aausPrintCurves[plane], factor);
  }
  return 0;
}

// Shifts the curve by the change the factor makes to entry 1, fading to nothing at entry 255. With
// input[1] = 200 and a factor of 90 percent, entries 1 to 31 drop by 20, entry 143 by 10 and entry
// 255 by 0. Entry 0 is copied as it is.
void LowDensityCurve(const uint16_t* input, uint16_t* output, double factor) {
  const int64_t c1 = input[1];
  output[0] = input[0];
  for (uint32_t i = 1; i < kToneCurveEntries; ++i) {
    double corrected = 0;
    if (kModel.bLowDensityPercent) {
      const double d = factor;
      const double t = i < kLowDensityEnd ? c1 * d / 100 : c1 * (d + (100 - d) * (i - kLowDensityEnd) / 224) / 100;
      corrected = input[i] + t - c1 + 0.5;
    } else {
      const int64_t d = static_cast<int64_t>(factor);
      int64_t t = (c1 * d + 500) / 1000;
      if (i >= kLowDensityEnd) {
        int64_t k = (1000 - d) * (i - kLowDensityEnd);
        // Half the divisor is added with the sign of k, so that it rounds alike on both sides of
        // zero; a factor above 1000 makes k negative.
        k = (k < 0 ? k - 112 : k + 112) / 224;
        t = (c1 * (d + k) + 500) / 1000;
      }
      corrected = static_cast<double>(input[i] + t - c1);
    }
    output[i] = static_cast<uint16_t>(Clamp16(corrected));
  }
}

// Reads each input entry as 6-bit fixed point: 2848 is 44.5 and gives the mean of print-curve
// entries 44 and 45. Values from 16320 up use entry 255 alone, as it has no next entry.
// PreparePrintToneCurves must have filled the print curves for this job.
void InterpolateToneCurves(uint16_t* output, const uint16_t* input) {
  for (uint32_t plane = 0; plane < 3; ++plane) {
    const uint16_t* curve = g_cToneCurveStore.m_aausPrintCurves[plane];
    for (uint32_t level = 0; level < kToneCurveEntries; ++level) {
      const uint32_t x = input[plane * kToneCurveEntries + level];
      const uint32_t j = std::min(x / 64, kToneCurveEntries - 1);
      const uint32_t f = x % 64;
      const uint32_t j2 = j == kToneCurveEntries - 1 ? j : j + 1;
      output[plane * kToneCurveEntries + level] = static_cast<uint16_t>(((64 - f) * curve[j] + f * curve[j2]) >> 6);
    }
  }
}

// Copies entries 0 to 165, shifts those from 195 on by factor - 100, and bridges the gap. With
// input[165] = 1000, input[195] = 1290 and factor 110 the step is 10: entry 166 becomes 1010,
// entry 194 becomes 1290 and entry 195 becomes 1300.
void BuildIppToneTables(double factor, const uint16_t* input, uint16_t* output) {
  constexpr uint32_t kRampStart = 166;
  constexpr uint32_t kRampEnd = 195;
  for (uint32_t i = 0; i < kRampStart; ++i) output[i] = input[i];
  for (uint32_t i = kRampEnd; i < kToneCurveEntries; ++i) {
    output[i] = static_cast<uint16_t>(Clamp16(input[i] + (factor - 100) + 0.5));
  }
  // A straight line from the last copied entry towards the first shifted
  // one, in steps of one thirtieth.
  const double low = input[kRampStart - 1];
  const double high = input[kRampEnd] + (factor - 100);
  for (uint32_t i = kRampStart; i < kRampEnd; ++i) {
    output[i] = static_cast<uint16_t>(Clamp16(low + (high - low) / 30 * (i - kRampStart + 1) + 0.5));
  }
}
