// Megapixels per second of every host pipeline stage on a 6 x 4 inch page
// (1844 x 1240 RGB, photo-like), each beside a plain loop of the same
// arithmetic on the same image; and one page through the whole pipeline
// beside the image-processing library that turns it into printer data.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/sdk/colour_adjustment.h"
#include "host/sdk/image_pipeline.h"
#include "host/sdk/library_bindings.h"
#include "tests/host/colormatch/test_profiles.h"
#include "tests/host/sdk/pipeline_parts.h"
#include "tests/platform/imageproc/ipp_block.h"

namespace {

using sdktest::Bytes;

constexpr uint16_t kWidth = 1844;
constexpr uint16_t kHeight = 1240;
constexpr size_t kPixels = size_t{kWidth} * kHeight;
constexpr size_t kRow = size_t{kWidth} * 3;

// The photo is made on the first call and shared by the benchmarks from then on. Callers touch it
// before their timed loop, so its making is not measured; nobody may write to it.
const Bytes& Photo() {
  static const Bytes photo = sdktest::PhotoImage(kWidth, kHeight);
  return photo;
}

const std::string kSrgb = colormatch_test::SystemProfile("sRGB.icc");
const std::string kWide = colormatch_test::SystemProfile("compatibleWithAdobeRGB1998.icc");

// Weights are in hundredths and each kernel sums to 100 (220 - 120 here, 200 - 100 for the cross),
// so a flat area keeps its level.
const int32_t kKernel3x3[9] = {-10, -20, -10, -20, 220, -20, -10, -20, -10};
const int32_t kCross[9] = {0, -25, 0, -25, 200, -25, 0, -25, 0};
constexpr int32_t kPhotoThreshold = 10;  // levels: grain stays, edges are sharpened

void CountMegapixels(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(double(state.iterations()) * kPixels / 1e6, benchmark::Counter::kIsRate);
}

// Answers success and leaves the size alone, so the pipeline takes the whole block as sent and no
// copy of it is timed.
int SendNowhere(uint8_t*, DWORD*, SdkResultCode* rc) {
  *rc = 0;
  return 1;
}

// The pipeline's parts with a sending step that takes every block.
struct Parts : sdktest::PipelineParts {
  // A second pipeline beside the inherited one, over the same settings, page and binding. The base
  // class is built before this member, so the references it takes are already valid.
  sdk::ImagePipeline quiet{settings, page, colorMatch, &SendNowhere};

  Parts() {
    page.printWidth = kWidth;
    page.printHeight = kHeight;
    // Tables that really change the data: first-set red is inverted, first-set green squared (128
    // becomes 64), second-set blue squeezed to 64..191. The second set matters to later stages:
    // benchmarks that time one stage alone reset it.
    for (int v = 0; v < 256; ++v) {
      settings.firstLuts.red[v] = uint8_t(255 - v);
      settings.firstLuts.green[v] = uint8_t(v * v / 255);
      settings.secondLuts.blue[v] = uint8_t(v / 2 + 64);
    }
  }
  bool BuildWorld() {
    SdkResultCode rc;
    return quiet.BuildColourWorld(kSrgb.c_str(), kWide.c_str(), 0, &rc) == 1;
  }
  // One page through the stage the settings choose.
  void Process(uint8_t* data) {
    // The stage is chosen from the settings as they are now, so changes to them must come before
    // this call. It is part of the timed work.
    quiet.SelectMode();
    // The size goes in by pointer and a sending step may change it, so it is set anew for each
    // page.
    DWORD size = DWORD(kPixels * 3);
    SdkResultCode rc;
    benchmark::DoNotOptimize(quiet.Process(data, &size, &rc));
  }
};

// Runs step on a fresh copy of the page each time; only the step is timed.
template <class Step>
void InPlace(benchmark::State& state, Step step) {
  // Sizes the working buffer and, on the first use, has the photo made before timing starts.
  Bytes page = Photo();
  for (auto _ : state) {
    // Without a fresh copy an in-place step would run on its own output, and data-dependent work
    // such as edge tests would change from one iteration to the next. The copy stays out of the
    // measured time.
    state.PauseTiming();
    std::memcpy(page.data(), Photo().data(), page.size());
    state.ResumeTiming();
    step(page.data());
    benchmark::ClobberMemory();
  }
  CountMegapixels(state);
}

// ---- lookup tables --------------------------------------------------------------------------

void LutSet(benchmark::State& state) {
  Parts parts;
  Bytes out(Photo().size());
  for (auto _ : state) {
    // Reads the shared photo and writes elsewhere, so no fresh copy is needed per iteration.
    parts.quiet.ApplyLuts(out.data(), Photo().data(), kPixels, sdk::LutChoice::kFirst);
    benchmark::ClobberMemory();
  }
  CountMegapixels(state);
}

void LutSetReference(benchmark::State& state) {
  // The same red and green curves that Parts puts in the first set; blue, which Parts leaves
  // alone, is the identity here.
  uint8_t table[3][256];
  for (int v = 0; v < 256; ++v)
    table[0][v] = uint8_t(255 - v), table[1][v] = uint8_t(v * v / 255), table[2][v] = uint8_t(v);
  Bytes out(Photo().size());
  for (auto _ : state) {
    const uint8_t* in = Photo().data();
    // i counts bytes and moves one pixel at a time, each channel going through its own table.
    for (size_t i = 0; i < kPixels * 3; i += 3) {
      out[i] = table[0][in[i]];
      out[i + 1] = table[1][in[i + 1]];
      out[i + 2] = table[2][in[i + 2]];
    }
    benchmark::ClobberMemory();
  }
  CountMegapixels(state);
}

// ---- MTF ------------------------------------------------------------------------------------

void Mtf(benchmark::State& state, const int32_t* kernel) {
  Parts parts;
  // Parts gives the second set a blue curve, which would follow the kernel in this stage. It is
  // reset because MtfReference does no lookup. No colour world is built either.
  parts.settings.secondLuts.Reset();
  parts.settings.mtf.Set(kernel);
  Bytes page = Photo();  // the stage reads its block and writes a new one
  for (auto _ : state) parts.Process(page.data());
  CountMegapixels(state);
}

// The page with a white pixel all round, then the kernel over it.
void MtfReference(benchmark::State& state, const int32_t* k, bool corners) {
  // One extra pixel on each side makes a row (1844 + 2) x 3 = 5538 bytes. The page's first byte
  // then lies at 5538 + 3 = 5541, and the kernel needs no border cases.
  const size_t paddedRow = (kWidth + 2) * 3;
  Bytes padded(paddedRow * (kHeight + 2), 255);
  for (size_t y = 0; y < kHeight; ++y) std::memcpy(&padded[(y + 1) * paddedRow + 3], &Photo()[y * kRow], kRow);
  Bytes out(Photo().size());
  for (auto _ : state) {
    for (size_t y = 0; y < kHeight; ++y) {
      // a, m and b are the rows above, at and below the output row. The padding shifts the page
      // down by one, so padded row y is the page's row y - 1.
      const uint8_t* a = &padded[y * paddedRow + 3];
      const uint8_t* m = a + paddedRow;
      const uint8_t* b = m + paddedRow;
      uint8_t* o = &out[y * kRow];
      for (ptrdiff_t j = 0; j < ptrdiff_t(kRow); ++j) {
        // Neighbours of the same channel are 3 bytes apart. At j = 0 the left one is the white
        // border, and so is the right one for the last pixel.
        int64_t s = int64_t(k[1]) * a[j] + int64_t(k[3]) * m[j - 3] + int64_t(k[4]) * m[j] + int64_t(k[5]) * m[j + 3] +
                    int64_t(k[7]) * b[j];
        if (corners) {
          s +=
              int64_t(k[0]) * a[j - 3] + int64_t(k[2]) * a[j + 3] + int64_t(k[6]) * b[j - 3] + int64_t(k[8]) * b[j + 3];
        }
        // Takes the hundredths out again and limits the result. With the cross, a flat 100 gives
        // 10000 / 100 = 100; with one white neighbour it gives (20000 - 25 x 555) / 100 = 61.
        o[j] = uint8_t(std::clamp<int64_t>(s / 100, 0, 255));
      }
    }
    benchmark::ClobberMemory();
  }
  CountMegapixels(state);
}

// ---- colour matching --------------------------------------------------------------------------

void IccStage(benchmark::State& state) {
  Parts parts;
  // Leaves the second set's curve out, since IccReference converts colours and nothing else.
  parts.settings.secondLuts.Reset();
  // Process would have no world to convert with, so a failure ends the benchmark as skipped
  // instead of timing something else.
  if (!parts.BuildWorld()) return state.SkipWithError("no colour world");
  InPlace(state, [&](uint8_t* page) { parts.Process(page); });
}

void IccReference(benchmark::State& state) {
  cmsHPROFILE source = cmsOpenProfileFromFile(kSrgb.c_str(), "r");
  cmsHPROFILE destination = cmsOpenProfileFromFile(kWide.c_str(), "r");
  // The profiles can be closed before the result is tested, because the transform no longer
  // depends on them.
  cmsHTRANSFORM transform = cmsCreateTransform(source, TYPE_RGB_8, destination, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  cmsCloseProfile(source);
  cmsCloseProfile(destination);
  if (transform == nullptr) return state.SkipWithError("no transform");
  // Input and output have the same pixel format, which lets the page be converted in place.
  InPlace(state, [&](uint8_t* page) { cmsDoTransform(transform, page, page, cmsUInt32Number(kPixels)); });
  cmsDeleteTransform(transform);
}

// ---- unsharp mask ---------------------------------------------------------------------------

void UnsharpMask(benchmark::State& state, int32_t threshold) {
  Parts parts;
  // Radius and edge rule are the filter's own; only the threshold and the strength, 150 percent,
  // are passed in.
  InPlace(state, [&](uint8_t* page) { parts.adjust.Sharpen(page, kWidth, kHeight, uint32_t(threshold), 150); });
}

// The page with its edge pixels repeated twice all round; edges, then the
// 25-sample mean of every byte near one.
void UnsharpMaskReference(benchmark::State& state, int32_t threshold) {
  // Two extra pixels on each side: (1844 + 4) x 3 = 5544 bytes a row, enough for a 5 x 5 window
  // centred on any page pixel.
  const ptrdiff_t row = (kWidth + 4) * 3;
  std::vector<uint8_t> padded(size_t(row) * (kHeight + 4));
  for (int y = -2; y < kHeight + 2; ++y) {
    // Clamping repeats the border: rows -2 and -1 take row 0, rows 1240 and 1241 take row 1239.
    // Columns work the same way.
    const int sy = std::clamp(y, 0, kHeight - 1);
    for (int x = -2; x < kWidth + 2; ++x) {
      const int sx = std::clamp(x, 0, kWidth - 1);
      std::memcpy(&padded[(y + 2) * row + (x + 2) * 3], &Photo()[(size_t(sy) * kWidth + sx) * 3], 3);
    }
  }
  // Marks outside the page stay 0, so the first row and column can look up and left without a
  // special case.
  std::vector<uint8_t> edge(size_t(row) * (kHeight + 4), 0);
  Bytes out(Photo().size());
  // The strength in 256ths: 150 percent is 384.
  const int32_t strength = 150 * 256 / 100;
  for (auto _ : state) {
    for (ptrdiff_t y = 0; y < kHeight; ++y) {
      for (ptrdiff_t j = 0; j < ptrdiff_t(kRow); ++j) {
        // Skips two padded rows and two pixels (6 bytes) to reach byte j of page row y.
        const ptrdiff_t i = (y + 2) * row + 6 + j;
        const int c = padded[i];
        // A byte is an edge when it differs from one of its four neighbours by more than the
        // threshold. With 10, a difference of 10 does not count; with 0, the smallest difference
        // does.
        edge[i] = std::abs(padded[i - row] - c) > threshold || std::abs(padded[i - 3] - c) > threshold ||
                  std::abs(padded[i + 3] - c) > threshold || std::abs(padded[i + row] - c) > threshold;
      }
    }
    for (ptrdiff_t y = 0; y < kHeight; ++y) {
      for (ptrdiff_t j = 0; j < ptrdiff_t(kRow); ++j) {
        const ptrdiff_t i = (y + 2) * row + 6 + j;
        const int c = padded[i];
        int v = c;
        // An edge also covers the byte to its right and the one below it, as each byte looks at
        // its own mark and those to the left and above.
        if (edge[i] | edge[i - 3] | edge[i - row]) {
          int sum = 0;
          for (ptrdiff_t dy = -2; dy <= 2; ++dy) {
            for (ptrdiff_t dx = -2; dx <= 2; ++dx) sum += padded[i + dy * row + dx * 3];
          }
          // Pushes the byte away from the mean. For c = 100 and a sum of 2250 the mean is 90, so
          // 10 x 384 >> 8 = 15 is added, giving 115.
          v = std::clamp(c + (((c - sum / 25) * strength) >> 8), 0, 255);
        }
        out[y * kRow + j] = uint8_t(v);
      }
    }
    benchmark::ClobberMemory();
  }
  CountMegapixels(state);
}

// ---- colour-adjustment steps ------------------------------------------------------------------

template <class Step>
void PerLine(benchmark::State& state, Step step) {
  // The step works on one row, but the time covers all 1240 rows of a page, so the figures compare
  // with the whole-page references.
  InPlace(state, [&](uint8_t* page) {
    for (size_t y = 0; y < kHeight; ++y) step(page + y * kRow);
  });
}

void BrightnessContrast(benchmark::State& state) {
  Parts parts;
  // The same steps, 7 and -9, are worked into the constants of the reference.
  PerLine(state, [&](uint8_t* line) { parts.adjust.ApplyBrightnessContrast(line, kWidth, 7, -9); });
}

void BrightnessContrastReference(benchmark::State& state) {
  // Luma and chroma weights times 128, looked up instead of multiplied. half is the chroma weight
  // 0.5 in the same scale.
  int32_t yr[256], yg[256], yb[256], cbr[256], cbg[256], crg[256], crb[256], half[256];
  for (int v = 0; v < 256; ++v) {
    yr[v] = int32_t(std::lround(0.2999 * 128 * v)), yg[v] = int32_t(std::lround(0.587 * 128 * v));
    yb[v] = int32_t(std::lround(0.114 * 128 * v)), cbr[v] = int32_t(std::lround(0.1687 * 128 * v));
    cbg[v] = int32_t(std::lround(0.3313 * 128 * v)), crg[v] = int32_t(std::lround(0.4187 * 128 * v));
    crb[v] = int32_t(std::lround(0.0813 * 128 * v)), half[v] = 64 * v;
  }
  // For step 7 the brightness offset is 1478, in 128ths of a level.
  const int32_t offset = int32_t(std::lround(211.2 * 7));
  // 1024 would leave contrast unchanged; step -9 gives 840. The addend pivots the change on mid
  // grey: 16384 (level 128) loses in the product what the addend gives back, apart from rounding.
  const int32_t multiplier = int32_t(std::lround(1024 - 20.48 * 9));
  const int32_t addend = int32_t(std::lround(335544.32 * 9));
  auto clamp = [](int32_t v) { return uint8_t(std::clamp(v, 0, 255)); };
  InPlace(state, [&](uint8_t* p) {
    for (size_t i = 0; i < kPixels * 3; i += 3) {
      // The three channels are read before any is written, since the results replace them in
      // place.
      const uint8_t r = p[i], g = p[i + 1], b = p[i + 2];
      // The rounded weights can pass full scale: white gives 9789 + 19160 + 3721 = 32670, while
      // 255 x 128 is 32640.
      int32_t y = std::min(yr[r] + yg[g] + yb[b], 32640);
      const int32_t cb = half[b] - cbr[r] - cbg[g];
      const int32_t cr = half[r] - crg[g] - crb[b];
      y = std::clamp(y + offset, 0, 32640);
      const int32_t l = std::max(y * multiplier + addend, 0);
      // Luma carries 7 fraction bits and the factors 10, hence the shift by 17; 65536 is half a
      // unit for rounding. 1436 / 1024 is the usual 1.402 for red from Cr.
      p[i] = clamp((cr * 1436 + l + 65536) >> 17);
      p[i + 1] = clamp((l - cb * 352 - cr * 731 + 65536) >> 17);
      p[i + 2] = clamp((cb * 1814 + l + 65536) >> 17);
    }
  });
}

void Saturation(benchmark::State& state) {
  Parts parts;
  PerLine(state, [&](uint8_t* line) { parts.adjust.ApplySaturation(line, kWidth, 12); });
}

// Divides and rounds halves away from zero, with d positive: 5 / 2 gives 3 and -5 / 2 gives -3.
int32_t Rounded(int32_t n, int32_t d) {
  const int32_t m = (2 * std::abs(n) + d) / (2 * d);
  return n < 0 ? -m : m;
}

// One channel from the low value m, the high value t and a hue in degrees. A single wrap is enough
// because callers pass -120 to 479. 17 / 1024 stands in for 1 / 60: m = 50, t = 150, h = 30 gives
// 50 + (51512 >> 10) = 100.
int32_t Hue(int32_t m, int32_t t, int32_t h) {
  if (h < 0)
    h += 360;
  else if (h >= 360)
    h -= 360;
  if (h < 60) return m + (((t - m) * h * 17 + 512) >> 10);
  if (h < 180) return t;
  if (h < 240) return m + (((t - m) * (240 - h) * 17 + 512) >> 10);
  return m;
}

void SaturationReference(benchmark::State& state) {
  // 1024 keeps the saturation; step 12 gives 1254, about 1.22 times.
  const int32_t factor = int32_t(std::lround(1024 + 19.2 * 12));
  auto clamp = [](int32_t v) { return uint8_t(std::clamp(v, 0, 255)); };
  InPlace(state, [&](uint8_t* p) {
    for (size_t i = 0; i < kPixels * 3; i += 3) {
      const int32_t r = p[i], g = p[i + 1], b = p[i + 2];
      const int32_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
      const int32_t l = (mx + mn + 1) >> 1;
      int32_t s = 0, h = 0;
      // Only for unequal channels: then neither d nor the divisors sum and 510 - sum can be 0.
      // Greys keep saturation and hue at 0.
      if (mx != mn) {
        const int32_t d = mx - mn, sum = mx + mn;
        s = Rounded(d * 256, l <= 128 ? sum : 510 - sum);
        // These are separate tests, so on a tie the later channel decides. Red and blue both
        // highest gives -60 first and then 300, the same hue.
        if (r == mx) h = Rounded((g - b) * 60, d);
        if (g == mx) h = Rounded((b - r) * 60, d) + 120;
        if (b == mx) h = Rounded((r - g) * 60, d) + 240;
        if (h < 0)
          h += 360;
        else if (h >= 360)
          h -= 360;
      }
      // A full 256 would grow to 313, so the result is held at 255.
      const int32_t s2 = std::clamp((s * factor) >> 10, 0, 255);
      // Without saturation the hue has no effect and all three channels take the lightness.
      if (s2 == 0) {
        p[i] = p[i + 1] = p[i + 2] = clamp(l);
        continue;
      }
      // t is the high value and m mirrors it about the lightness. For l = 100 and s2 = 128, t =
      // 38528 >> 8 = 150 and m = 50. The other form, from 128 up, keeps t within range.
      const int32_t t = l >= 128 ? l + s2 - ((l * s2 + 128) >> 8) : (l * (s2 + 256) + 128) >> 8;
      const int32_t m = 2 * l - t;
      p[i] = clamp(Hue(m, t, h + 120));
      p[i + 1] = clamp(Hue(m, t, h));
      p[i + 2] = clamp(Hue(m, t, h - 120));
    }
  });
}

void ChannelGamma(benchmark::State& state) {
  Parts parts;
  uint8_t tables[3][256];
  const int32_t steps[3] = {-7, 4, 13};
  // Tables are built once outside the timing, as in the reference, whose factors 0.55, 1.4 and
  // 2.35 belong to these three steps.
  for (int c = 0; c < 3; ++c) parts.adjust.BuildChannelLut(steps[c], tables[c]);
  PerLine(state, [&](uint8_t* line) {
    // Channels are numbered from 1 in this call, and each one is a separate pass over the line.
    for (uint32_t c = 0; c < 3; ++c) parts.adjust.ApplyChannelLut(line, kWidth, c + 1, tables[c]);
  });
}

void ChannelGammaReference(benchmark::State& state) {
  uint8_t tables[3][256];
  const double factors[3] = {0.55, 1.4, 2.35};
  for (int c = 0; c < 3; ++c) {
    // The exponent is 1 / factor and the result is cut, not rounded: 128 with 1.4 gives 155.86,
    // stored as 155. 0 and 255 stay as they are.
    for (int v = 0; v < 256; ++v) tables[c][v] = uint8_t(std::pow(v / 255.0, 1 / factors[c]) * 255);
  }
  InPlace(state, [&](uint8_t* p) {
    for (size_t i = 0; i < kPixels * 3; i += 3) {
      p[i] = tables[0][p[i]];
      p[i + 1] = tables[1][p[i + 1]];
      p[i + 2] = tables[2][p[i + 2]];
    }
  });
}

// ---- the whole page ---------------------------------------------------------------------------

// The write road's share: the first set, then the MTF stage followed by the
// second set and colour matching.
void WholePipeline(benchmark::State& state) {
  // The second set keeps the curve Parts gave it, so here the lookup after the kernel is part of
  // the measured work.
  Parts parts;
  parts.settings.mtf.Set(kKernel3x3);
  if (!parts.BuildWorld()) return state.SkipWithError("no colour world");
  InPlace(state, [&](uint8_t* page) {
    // Mode first, then the first set in place, then the stage: the order that StartPage and Print
    // follow in PipelineParts.
    parts.quiet.SelectMode();
    parts.quiet.ApplyLuts(page, page, kPixels, sdk::LutChoice::kFirst);
    DWORD size = DWORD(kPixels * 3);
    SdkResultCode rc;
    benchmark::DoNotOptimize(parts.quiet.Process(page, &size, &rc));
  });
}

// The image-processing library turning the page into printer data.
void ImageProcessingLibrary(benchmark::State& state) {
  sdk::ImageProcBinding ip;
  if (!sdk::ImageProcLink::Bind(ip)) return state.SkipWithError("no image-processing library");
  const Bytes block = imageproc_test::Block({imageproc_test::PlainLayout(kHeight)});
  // Fields not set below stay zero.
  PrintCommandParams params{};
  params.ucPrintId = 1;
  params.usCopies = 1;
  params.usWidth = kWidth;
  params.usHeight = kHeight;
  DWORD size = 0;
  // The library works out the output size from the page size and the block, so the buffer can only
  // be allocated after this call.
  if (!sdk::ImageProcLink::GetMemorySize(ip, &size, kWidth, kHeight, block.data()))
    return state.SkipWithError("page size refused");
  Bytes data(size);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        sdk::ImageProcLink::ImageProc(ip, data.data(), Photo().data(), kWidth, kHeight, block.data(), &params));
    benchmark::ClobberMemory();
  }
  sdk::ImageProcLink::Unbind(ip);
  CountMegapixels(state);
}

// Each stage is registered right before its reference, which puts the two results next to each
// other.
BENCHMARK(LutSet)->Unit(benchmark::kMillisecond);
BENCHMARK(LutSetReference)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Mtf, 3x3, kKernel3x3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MtfReference, 3x3, kKernel3x3, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Mtf, cross, kCross)->Unit(benchmark::kMillisecond);
// The cross has zero corners, so leaving those four products out gives the same result with less
// work.
BENCHMARK_CAPTURE(MtfReference, cross, kCross, false)->Unit(benchmark::kMillisecond);
BENCHMARK(IccStage)->Unit(benchmark::kMillisecond);
BENCHMARK(IccReference)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(UnsharpMask, photo_threshold, kPhotoThreshold)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(UnsharpMaskReference, photo_threshold, kPhotoThreshold)->Unit(benchmark::kMillisecond);
// At threshold 0 the photo's grain marks edges nearly everywhere, so the 25-sample mean is taken
// for far more bytes than at 10.
BENCHMARK_CAPTURE(UnsharpMask, threshold_0, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(UnsharpMaskReference, threshold_0, 0)->Unit(benchmark::kMillisecond);
BENCHMARK(BrightnessContrast)->Unit(benchmark::kMillisecond);
BENCHMARK(BrightnessContrastReference)->Unit(benchmark::kMillisecond);
BENCHMARK(Saturation)->Unit(benchmark::kMillisecond);
BENCHMARK(SaturationReference)->Unit(benchmark::kMillisecond);
BENCHMARK(ChannelGamma)->Unit(benchmark::kMillisecond);
BENCHMARK(ChannelGammaReference)->Unit(benchmark::kMillisecond);
BENCHMARK(WholePipeline)->Unit(benchmark::kMillisecond);
BENCHMARK(ImageProcessingLibrary)->Unit(benchmark::kMillisecond);

}  // namespace
