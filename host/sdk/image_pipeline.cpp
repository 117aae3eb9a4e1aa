#include "host/sdk/image_pipeline.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace sdk {
namespace {

constexpr uint32_t kMargin = kRgbBytes;  // one white pixel each side of a window row
constexpr uint32_t kWorldTables = 5;
constexpr int32_t kKernelUnit = 100;
constexpr float kWhite = 255.0f;

// Floats compute a kernel exactly while every sum stays below 2^23: each sum
// is then a whole number held exactly, and its quotient by 100 lies closer
// to the next whole number than its rounding error, so truncation matches
// integer division. Larger kernels take 64-bit integers.
constexpr int64_t kExactFloatSums = int64_t{1} << 23;

bool FloatsAreExact(const int32_t* k) {
  int64_t reach = 0;
  for (uint32_t i = 0; i < kKernelCoefficients; ++i) reach += std::abs(int64_t{k[i]}) * 255;
  return reach < kExactFloatSums;
}

// One output row of the MTF kernel over the rows above, at and below it
// (each with its margin pixels before and after), summed in Sum. The cross
// kernel (no corner coefficient) takes five products instead of nine.
template <bool kCorners, typename Sum>
void FilterRow(const int32_t* kernel, const float* a, const float* m, const float* b, uint8_t* out, uint32_t bytes) {
  const Sum k0 = Sum(kernel[0]), k1 = Sum(kernel[1]), k2 = Sum(kernel[2]), k3 = Sum(kernel[3]), k4 = Sum(kernel[4]),
            k5 = Sum(kernel[5]), k6 = Sum(kernel[6]), k7 = Sum(kernel[7]), k8 = Sum(kernel[8]);
  constexpr ptrdiff_t d = kMargin;  // the neighbour pixel's same channel
  for (ptrdiff_t j = 0; j < ptrdiff_t(bytes); ++j) {
    Sum sum = k1 * Sum(a[j]) + k3 * Sum(m[j - d]) + k4 * Sum(m[j]) + k5 * Sum(m[j + d]) + k7 * Sum(b[j]);
    if (kCorners) sum += k0 * Sum(a[j - d]) + k2 * Sum(a[j + d]) + k6 * Sum(b[j - d]) + k8 * Sum(b[j + d]);
    // Clamping before the truncation of a float quotient gives what truncating first would.
    const Sum v = std::clamp(sum / Sum(kKernelUnit), Sum(0), Sum(255));
    out[j] = uint8_t(int32_t(v));
  }
}

}  // namespace

ImagePipeline::ImagePipeline(PipelineSettings& settings, const PageSettings& page, ColorMatchBinding& colorMatch,
                             PipelineOutput output)
    : settings_(settings), page_(page), colorMatch_(colorMatch), output_(output) {
  WhitenWindow();
}

void ImagePipeline::SelectMode() {
  const bool secondActive = !settings_.secondLuts.IsIdentity();
  mode_ = kPipelinePassThrough;
  if (secondActive) mode_ = kPipelineLut;
  if (colorMatch_.bound && colorMatch_.world != 0) mode_ = kPipelineIcc;
  if (settings_.mtf.on && page_.printWidth <= kMaxMtfWidth) mode_ = kPipelineMtf;
  settings_.firstSetActive = settings_.firstLuts.IsIdentity() ? 0 : 1;
  settings_.secondSetActive = secondActive ? 1 : 0;
  settings_.pageLines = 0;
}

void ImagePipeline::ApplyLuts(uint8_t* out, const uint8_t* in, size_t pixels, LutChoice set) const {
  (set == LutChoice::kFirst ? settings_.firstLuts : settings_.secondLuts).Apply(out, in, pixels);
}

uint32_t ImagePipeline::WholeRows(DWORD size) const { return RowBytes() == 0 ? 0 : size / RowBytes(); }

int ImagePipeline::Process(uint8_t* data, DWORD* size, SdkResultCode* rc) {
  switch (mode_) {
    case kPipelineMtf: return ProcessMtf(data, size, rc);
    case kPipelineIcc: MatchColours(data, *size); break;
    case kPipelineLut: MapSecondSet(data, *size); break;
    case kPipelinePassThrough: settings_.pageLines += WholeRows(*size); break;
  }
  return output_(data, size, rc);
}

void ImagePipeline::MapSecondSet(uint8_t* data, DWORD size) {
  settings_.secondLuts.Apply(data, data, size_t(WholeRows(size)) * page_.printWidth);
}

// A conversion the library refuses leaves the block as it is.
void ImagePipeline::MatchColours(uint8_t* data, DWORD size) {
  if (settings_.secondSetActive) MapSecondSet(data, size);
  ColorMatchLink::MatchPixels(colorMatch_, data, page_.printWidth, uint16_t(WholeRows(size)), data);
}

// Output row y is filtered once row y + 1 is in the window; the page's last
// row gets a white row below it. What the stage does not read (a partial
// row, rows past the page's end) passes on unchanged after the filtered rows.
int ImagePipeline::ProcessMtf(uint8_t* data, DWORD* size, SdkResultCode* rc) {
  const uint32_t width = page_.printWidth;
  if (width == 0 || width > kMaxMtfWidth) {
    *size = 0;
    *rc = SDK_RC_BAD_ARGUMENT;
    return 0;
  }
  const uint32_t rowBytes = RowBytes();
  const uint32_t rows = *size / rowBytes;
  // A block that ends the page yields one row more than it takes.
  std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[size_t(*size) + rowBytes]);
  if (!out) {
    *size = 0;
    *rc = SDK_RC_NO_MEMORY;
    return 0;
  }
  uint32_t line = settings_.pageLines;
  if (line == 0) WhitenWindow();
  uint8_t* next = out.get();
  uint32_t taken = 0;
  while (taken < rows) {
    TakeMtfRow(data + size_t(taken) * rowBytes);
    ++taken;
    if (line >= 1) {
      FilterMtfRow(next);
      next += rowBytes;
    }
    const bool pageEnds = line + 1 == page_.printHeight;
    ++line;
    if (pageEnds) {
      TakeMtfRow(nullptr);
      FilterMtfRow(next);
      next += rowBytes;
      ++line;
      break;
    }
  }
  const DWORD unread = *size - taken * rowBytes;
  std::memcpy(next, data + size_t(taken) * rowBytes, unread);
  DWORD outSize = DWORD(next - out.get()) + unread;

  if (colorMatch_.bound && colorMatch_.world != 0) {
    MatchColours(out.get(), outSize);
  } else if (settings_.secondSetActive) {
    MapSecondSet(out.get(), outSize);
  }
  const int sent = output_(out.get(), &outSize, rc);
  *size = outSize;
  if (!sent) return 0;
  settings_.pageLines = line;
  *rc = SDK_RC_OK;
  return 1;
}

void ImagePipeline::WhitenWindow() { std::fill(&window_[0][0], &window_[0][0] + 3 * kWindowRowValues, kWhite); }

// The window moves down one row; the new row below is the given one between
// white margin pixels, or white when there is none.
void ImagePipeline::TakeMtfRow(const uint8_t* row) {
  float* const oldest = above_;
  above_ = centre_;
  centre_ = below_;
  below_ = oldest;
  const uint32_t rowBytes = RowBytes();
  if (row == nullptr) {
    std::fill(below_, below_ + rowBytes + 2 * kMargin, kWhite);
    return;
  }
  std::fill(below_, below_ + kMargin, kWhite);
  float* const values = below_ + kMargin;
  for (uint32_t i = 0; i < rowBytes; ++i) values[i] = row[i];
  std::fill(values + rowBytes, values + rowBytes + kMargin, kWhite);
}

void ImagePipeline::FilterMtfRow(uint8_t* out) const {
  const MtfKernel& kernel = settings_.mtf;
  const bool corners = (kernel.mask & kCornerCoefficients) != 0;
  const auto filter = FloatsAreExact(kernel.k) ? (corners ? FilterRow<true, float> : FilterRow<false, float>)
                                               : (corners ? FilterRow<true, int64_t> : FilterRow<false, int64_t>);
  filter(kernel.k, above_ + kMargin, centre_ + kMargin, below_ + kMargin, out, RowBytes());
}

int ImagePipeline::SetIccTable(const char* inputProfile, const char* outputProfile, uint16_t intent,
                               const uint8_t* const tables[6], SdkResultCode* rc) {
  settings_.ResetLuts();
  uint8_t* const places[6] = {settings_.firstLuts.red,  settings_.firstLuts.green,  settings_.firstLuts.blue,
                              settings_.secondLuts.red, settings_.secondLuts.green, settings_.secondLuts.blue};
  for (int i = 0; i < 6; ++i) {
    if (tables[i] != nullptr) std::memcpy(places[i], tables[i], kLutEntries);
  }
  ColorMatchLink::DisposeWorld(colorMatch_);
  if (inputProfile == nullptr && outputProfile == nullptr) {
    *rc = SDK_RC_OK;
    return 1;
  }
  return BuildColourWorld(inputProfile, outputProfile, intent, rc);
}

int ImagePipeline::BuildColourWorld(const char* inputProfile, const char* outputProfile, uint32_t intent,
                                    SdkResultCode* rc) {
  ColorMatchLink::SetProfilePaths(colorMatch_, inputProfile, outputProfile);
  uint8_t block[kWorldTables][kLutEntries];
  for (uint32_t i = 0; i < kLutEntries; ++i) block[0][i] = block[4][i] = uint8_t(i);
  std::memcpy(block[1], settings_.secondLuts.red, kLutEntries);
  std::memcpy(block[2], settings_.secondLuts.green, kLutEntries);
  std::memcpy(block[3], settings_.secondLuts.blue, kLutEntries);
  return ColorMatchLink::CreateWorld(colorMatch_, kRgbBytes, kRgbBytes, 0, block, intent, rc);
}

}  // namespace sdk
