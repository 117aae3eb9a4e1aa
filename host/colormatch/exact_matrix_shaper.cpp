#include "host/colormatch/exact_matrix_shaper.h"

#include <lcms2_plugin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace colormatch {
namespace {

constexpr int kChannels = 3;
constexpr int kLevels = 256;
constexpr uint32_t kTopCode = kLevels - 1;

// Linear values in fixed point: 1.0, a channel's full range, is kOne.
constexpr int kFractionBits = 24;
constexpr int32_t kOne = int32_t{1} << kFractionBits;
// Far beyond any colour a profile pair reaches, and within 32 bits as three summed parts.
constexpr double kLinearLimit = 32.0;

// The output range [0, 1] in cells. A cell holds the code of its first value
// and, when the next code begins inside it, the offset where it does; a cell
// with several code steps (a steep curve) is marked and searched.
constexpr int kCellBits = 11;
constexpr int kCells = 1 << kCellBits;
constexpr int kCellShift = kFractionBits - kCellBits;
constexpr uint32_t kCodeMask = 0xFF;
constexpr int kStepShift = 8;
constexpr uint32_t kStepMask = 0x7FFF;
constexpr uint32_t kNoStep = uint32_t{1} << (kCellShift + 1);  // beyond every offset in a cell
constexpr uint32_t kSeveralSteps = uint32_t{1} << 31;
static_assert(kNoStep <= kStepMask, "the no-step mark fits the offset field");

// Where the output curve of one channel reaches each 8-bit code.
struct OutputSteps {
  int32_t steps[kTopCode];  // steps[v]: the least linear value whose output rounds above v
  uint32_t cells[kCells];
};

struct Tables {
  // Per input channel and level, its part of the linear value of each output
  // channel (the fourth keeps the rows aligned).
  int32_t parts[kChannels][kLevels][4];
  OutputSteps outputs[kChannels];
};

// y = matrix x + offset.
struct Affine {
  double matrix[kChannels][kChannels] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double offset[kChannels] = {};

  // This map followed by the stage's.
  void Then(const _cmsStageMatrixData& stage) {
    Affine next;
    for (int i = 0; i < kChannels; ++i) {
      next.offset[i] = stage.Offset != nullptr ? stage.Offset[i] : 0.0;
      for (int k = 0; k < kChannels; ++k) next.offset[i] += stage.Double[i * kChannels + k] * offset[k];
      for (int j = 0; j < kChannels; ++j) {
        next.matrix[i][j] = 0.0;
        for (int k = 0; k < kChannels; ++k) next.matrix[i][j] += stage.Double[i * kChannels + k] * matrix[k][j];
      }
    }
    *this = next;
  }
};

bool IsStage(const cmsStage* stage, cmsStageSignature type) {
  return stage != nullptr && cmsStageType(stage) == type && cmsStageInputChannels(stage) == kChannels &&
         cmsStageOutputChannels(stage) == kChannels;
}

cmsToneCurve* const* CurvesOf(const cmsStage* stage) {
  return static_cast<const _cmsStageToneCurvesData*>(cmsStageData(stage))->TheCurves;
}

int32_t Fixed(double linear) { return int32_t(std::lround(std::clamp(linear, -kLinearLimit, kLinearLimit) * kOne)); }

void FillParts(cmsToneCurve* const* curves, const Affine& map, Tables* tables) {
  for (int k = 0; k < kChannels; ++k) {
    for (int level = 0; level < kLevels; ++level) {
      const double linear = cmsEvalToneCurveFloat(curves[k], float(level) / float(kTopCode));
      int32_t* part = tables->parts[k][level];
      for (int c = 0; c < kChannels; ++c) part[c] = Fixed(map.matrix[c][k] * linear + (k == 0 ? map.offset[c] : 0.0));
      part[3] = 0;
    }
  }
}

// The curve as 8-bit output: 0 at 0, 255 at 1 and never falling in between,
// so that values outside [0, 1] round as the ends do; false for any other.
bool FillSteps(const cmsToneCurve* curve, OutputSteps* out) {
  const auto output = [curve](int32_t linear) {
    return double(cmsEvalToneCurveFloat(curve, float(linear) / float(kOne))) * kTopCode;
  };
  if (output(0) >= 0.5 || output(kOne) < kTopCode - 0.5) return false;
  constexpr int32_t kProbe = kOne >> 16;
  double previous = output(0);
  for (int32_t linear = kProbe; linear <= kOne; linear += kProbe) {
    const double now = output(linear);
    if (now < previous) return false;
    previous = now;
  }
  for (uint32_t v = 0; v < kTopCode; ++v) {
    const double rounding = v + 0.5;
    int32_t below = 0;
    int32_t at = kOne;
    while (at - below > 1) {
      const int32_t middle = below + (at - below) / 2;
      (output(middle) >= rounding ? at : below) = middle;
    }
    out->steps[v] = v == 0 ? at : std::max(at, out->steps[v - 1]);
  }
  for (int cell = 0; cell < kCells; ++cell) {
    const int32_t first = cell << kCellShift;
    const int32_t last = cell == kCells - 1 ? kOne : first + (int32_t{1} << kCellShift) - 1;
    uint32_t code = 0;
    while (code < kTopCode && out->steps[code] <= first) ++code;
    uint32_t next = code;
    while (next < kTopCode && out->steps[next] <= last) ++next;
    const uint32_t step = next == code ? kNoStep : uint32_t(out->steps[code] - first);
    out->cells[cell] = code | step << kStepShift | (next - code > 1 ? kSeveralSteps : 0);
  }
  return true;
}

// Tables of a pipeline of curves, matrices and curves; nothing for any other.
std::unique_ptr<Tables> TablesOf(const cmsPipeline* pipeline) {
  const cmsStage* first = cmsPipelineGetPtrToFirstStage(pipeline);
  const cmsStage* last = cmsPipelineGetPtrToLastStage(pipeline);
  if (first == last || !IsStage(first, cmsSigCurveSetElemType) || !IsStage(last, cmsSigCurveSetElemType))
    return nullptr;
  Affine map;
  for (const cmsStage* stage = cmsStageNext(first); stage != last; stage = cmsStageNext(stage)) {
    if (!IsStage(stage, cmsSigMatrixElemType)) return nullptr;
    map.Then(*static_cast<const _cmsStageMatrixData*>(cmsStageData(stage)));
  }
  std::unique_ptr<Tables> tables(new (std::nothrow) Tables);
  if (!tables) return nullptr;
  FillParts(CurvesOf(first), map, tables.get());
  cmsToneCurve* const* outputs = CurvesOf(last);
  for (int c = 0; c < kChannels; ++c) {
    if (!FillSteps(outputs[c], &tables->outputs[c])) return nullptr;
  }
  return tables;
}

inline uint8_t Encode(const OutputSteps& out, int32_t linear) {
  linear = std::clamp(linear, 0, kOne);
  const int32_t cell = std::min(linear >> kCellShift, kCells - 1);
  const uint32_t entry = out.cells[cell];
  uint32_t code = entry & kCodeMask;
  if (entry & kSeveralSteps) {
    while (code < kTopCode && linear >= out.steps[code]) ++code;
    return uint8_t(code);
  }
  return uint8_t(code + (uint32_t(linear - (cell << kCellShift)) >= ((entry >> kStepShift) & kStepMask) ? 1 : 0));
}

// Whole pixels are read before they are written: in place is fine.
void Transform(_cmstransform_struct* transform, const void* in, void* out, cmsUInt32Number pixels,
               cmsUInt32Number lines, const cmsStride* stride) {
  const auto& t = *static_cast<const Tables*>(_cmsGetTransformUserData(transform));
  for (cmsUInt32Number line = 0; line < lines; ++line) {
    const uint8_t* source = static_cast<const uint8_t*>(in) + size_t(line) * stride->BytesPerLineIn;
    uint8_t* target = static_cast<uint8_t*>(out) + size_t(line) * stride->BytesPerLineOut;
    for (cmsUInt32Number p = 0; p < pixels; ++p, source += kChannels, target += kChannels) {
      const int32_t* red = t.parts[0][source[0]];
      const int32_t* green = t.parts[1][source[1]];
      const int32_t* blue = t.parts[2][source[2]];
      const int32_t linear0 = red[0] + green[0] + blue[0];
      const int32_t linear1 = red[1] + green[1] + blue[1];
      const int32_t linear2 = red[2] + green[2] + blue[2];
      target[0] = Encode(t.outputs[0], linear0);
      target[1] = Encode(t.outputs[1], linear1);
      target[2] = Encode(t.outputs[2], linear2);
    }
  }
}

void FreeTables(cmsContext, void* tables) { delete static_cast<Tables*>(tables); }

cmsBool Factory(_cmsTransform2Fn* transform, void** userData, _cmsFreeUserDataFn* freeUserData, cmsPipeline** lut,
                cmsUInt32Number* inputFormat, cmsUInt32Number* outputFormat, cmsUInt32Number* flags) {
  if (*inputFormat != TYPE_RGB_8 || *outputFormat != TYPE_RGB_8 || (*flags & cmsFLAGS_NOOPTIMIZE)) return FALSE;
  std::unique_ptr<Tables> tables = TablesOf(*lut);
  if (!tables) return FALSE;
  *transform = Transform;
  *userData = tables.release();
  *freeUserData = FreeTables;
  return TRUE;
}

}  // namespace

cmsContext CreateExactMatrixShaperContext() {
  static cmsPluginTransform plugin = {};
  plugin.base.Magic = cmsPluginMagicNumber;
  plugin.base.ExpectedVersion = 2080;  // the factory of whole lines with their strides
  plugin.base.Type = cmsPluginTransformSig;
  plugin.factories.xform = Factory;
  return cmsCreateContext(&plugin, nullptr);
}

bool IsExactMatrixShaper(cmsHTRANSFORM transform) {
  return _cmsGetTransformUserData(static_cast<_cmstransform_struct*>(transform)) != nullptr;
}

}  // namespace colormatch
