// Megapixels per second of the SDK's colour matching (the binding, its lock
// and pixel maps, the library) against Little CMS's bare 8-bit transform of
// the same page image, in place as the image pipeline converts.
#include <benchmark/benchmark.h>
#include <lcms2.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "host/sdk/library_bindings.h"
#include "tests/host/colormatch/test_profiles.h"

namespace {

using colormatch_test::SystemProfile;

// A 6 x 4 inch page at 300 dpi.
constexpr uint16_t kWidth = 1844;
// 1844 x 1240 pixels of three bytes make a 6,859,680-byte page.
constexpr uint16_t kHeight = 1240;

std::vector<uint8_t> PageImage() { return colormatch_test::NoiseImage(size_t{kWidth} * kHeight * 3); }

const std::string kSource = SystemProfile("sRGB.icc");
const std::string kDestination = SystemProfile("compatibleWithAdobeRGB1998.icc");

// The counter holds the pixels of all iterations in millions, about 2.29 per page; kIsRate makes
// the library divide it by the elapsed time.
void CountMegapixels(benchmark::State& state) {
  state.counters["MP/s"] =
      benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

void SdkMatchPixels(benchmark::State& state) {
  ::setenv("WIN32_DLL_PATH", LIBRARY_DIR, 1);
  sdk::ColorMatchBinding cm;
  SdkResultCode rc = 0;
  const bool bound = sdk::ColorMatchLink::Bind(cm);
  sdk::ColorMatchLink::SetProfilePaths(cm, kSource.c_str(), kDestination.c_str());
  // CreateWorld is tried only when the binding succeeded, and it needs the two profile paths set
  // before it.
  if (!bound || !sdk::ColorMatchLink::CreateWorld(cm, 3, 3, 0, nullptr, 0, &rc)) {
    state.SkipWithError("no colour world");
    return;
  }
  // The page is filled once, outside the timing. Since source and destination are the same buffer,
  // each iteration converts the previous one's output; LittleCmsBare does the same, so the two
  // stay comparable.
  std::vector<uint8_t> page = PageImage();
  for (auto _ : state) {
    benchmark::DoNotOptimize(sdk::ColorMatchLink::MatchPixels(cm, page.data(), kWidth, kHeight, page.data()));
    benchmark::ClobberMemory();
  }
  sdk::ColorMatchLink::Unbind(cm);
  CountMegapixels(state);
}

void LittleCmsBare(benchmark::State& state) {
  cmsHPROFILE source = cmsOpenProfileFromFile(kSource.c_str(), "r");
  cmsHPROFILE destination = cmsOpenProfileFromFile(kDestination.c_str(), "r");
  // The transform keeps what it needs from both profiles, so they are closed right away, before
  // the null check, and neither exit has to do it.
  cmsHTRANSFORM transform = cmsCreateTransform(source, TYPE_RGB_8, destination, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  cmsCloseProfile(source);
  cmsCloseProfile(destination);
  if (transform == nullptr) {
    state.SkipWithError("no transform");
    return;
  }
  std::vector<uint8_t> page = PageImage();
  for (auto _ : state) {
    // Little CMS counts pixels here, not bytes: 2,286,560 for the page.
    cmsDoTransform(transform, page.data(), page.data(), cmsUInt32Number{kWidth} * kHeight);
    benchmark::ClobberMemory();
  }
  cmsDeleteTransform(transform);
  CountMegapixels(state);
}

BENCHMARK(SdkMatchPixels)->Unit(benchmark::kMillisecond);
BENCHMARK(LittleCmsBare)->Unit(benchmark::kMillisecond);

}  // namespace
