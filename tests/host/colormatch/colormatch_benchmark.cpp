// Megapixels per second of the match call against Little CMS's bare 8-bit
// transform of the same page image. The library does not let Little CMS
// sample a profile with lookup tables into a coarser table of its own, so
// the unoptimised transform is its measure there.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <string>
#include <vector>

#include "host/colormatch/colormatch.h"
#include "tests/host/colormatch/test_profiles.h"

namespace {

using colormatch_test::MadeProfiles;
using colormatch_test::SystemProfile;

// A 6 x 4 inch page at 300 dpi.
constexpr int32_t kWidth = 1844;
// With 1844 columns this makes 2,286,560 pixels, so one RGB page takes 6,859,680 bytes.
constexpr int32_t kHeight = 1240;

std::vector<uint8_t> PageImage() { return colormatch_test::NoiseImage(static_cast<size_t>(kWidth) * kHeight * 3); }

// Profile paths and the output's samples per pixel. The source has to be an RGB profile, because
// both benchmark bodies hand over input of three bytes per pixel without asking.
struct Pair {
  std::string source;
  std::string destination;
  int32_t outComponents;
};

Pair SrgbToCmyk() { return {SystemProfile("sRGB.icc"), MadeProfiles::Get().cmyk, 4}; }
Pair SrgbToAdobe() { return {SystemProfile("sRGB.icc"), SystemProfile("compatibleWithAdobeRGB1998.icc"), 3}; }

// Call it after the timing loop, when the iteration count is final. The counter holds the
// megapixels of the whole run, and kIsRate divides them by the measured time: ten iterations give
// about 22.87 megapixels before that division.
void CountMegapixels(benchmark::State& state) {
  state.counters["MP/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

void MatchPixelMap(benchmark::State& state, Pair (*pair)()) {
  const Pair p = pair();
  // Null beforehand, because a failed open leaves the handle as it was. The world build refuses a
  // null profile, so its one check covers both opens.
  SDKCMProfileRef source = nullptr;
  SDKCMProfileRef destination = nullptr;
  SDKCMOpenProfile(p.source.c_str(), &source);
  SDKCMOpenProfile(p.destination.c_str(), &destination);
  if (SDKCMCreateColorWorld(0, &source, 0, &destination, nullptr) != kSDKCMWorld) {
    state.SkipWithError("no colour world");
    return;
  }
  // The world outlives the profiles it was built from, so they can go before the timing starts.
  SDKCMCloseProfile(&source);
  SDKCMCloseProfile(&destination);

  std::vector<uint8_t> in = PageImage();
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * p.outComponents);
  const SDKCMPixelMap inMap{kWidth, kHeight, 3, kWidth * 3, in.data()};
  SDKCMPixelMap outMap{kWidth, kHeight, p.outComponents, kWidth * p.outComponents, out.data()};
  for (auto _ : state) {
    // The status is kept alive here and the written samples by the clobber below, so the compiler
    // cannot drop the work as unused.
    benchmark::DoNotOptimize(SDKCMMatchPixelMap(kSDKCMWorld, &inMap, &outMap));
    benchmark::ClobberMemory();
  }
  SDKCMDisposeColorWorld(kSDKCMWorld);
  CountMegapixels(state);
}

// With flags 0 Little CMS may replace the profile pipeline by a faster precomputed form;
// cmsFLAGS_NOOPTIMIZE makes it evaluate the pipeline for the pixels themselves.
void LittleCmsBare(benchmark::State& state, Pair (*pair)(), cmsUInt32Number flags) {
  const Pair p = pair();
  cmsHPROFILE source = cmsOpenProfileFromFile(p.source.c_str(), "r");
  cmsHPROFILE destination = cmsOpenProfileFromFile(p.destination.c_str(), "r");
  cmsHTRANSFORM transform = cmsCreateTransform(
      source, TYPE_RGB_8, destination, p.outComponents == 4 ? TYPE_CMYK_8 : TYPE_RGB_8, INTENT_PERCEPTUAL, flags);
  cmsCloseProfile(source);
  cmsCloseProfile(destination);
  if (transform == nullptr) {
    state.SkipWithError("no transform");
    return;
  }

  const std::vector<uint8_t> in = PageImage();
  std::vector<uint8_t> out(static_cast<size_t>(kWidth) * kHeight * p.outComponents);
  for (auto _ : state) {
    cmsDoTransform(transform, in.data(), out.data(), static_cast<cmsUInt32Number>(kWidth) * kHeight);
    benchmark::ClobberMemory();
  }
  cmsDeleteTransform(transform);
  CountMegapixels(state);
}

// The pair goes in as a function, so its profiles are looked up or made when the benchmark runs,
// not when it is registered at start-up.
BENCHMARK_CAPTURE(MatchPixelMap, srgb_to_cmyk, SrgbToCmyk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LittleCmsBare, srgb_to_cmyk, SrgbToCmyk, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LittleCmsBare, srgb_to_cmyk_unoptimised, SrgbToCmyk, cmsFLAGS_NOOPTIMIZE)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MatchPixelMap, srgb_to_adobe, SrgbToAdobe)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LittleCmsBare, srgb_to_adobe, SrgbToAdobe, 0)->Unit(benchmark::kMillisecond);

}  // namespace
