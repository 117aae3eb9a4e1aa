/*
 * Runs page images through the host pipeline and catches what comes out. Print applies the first
 * lookup set if it is active, then hands the block to the pipeline, whose sending step copies it
 * into a shared list that Print returns from. The list and the forced failure code are static, so
 * one set of parts should be in use at a time. StartPage must come before Print, as it chooses the
 * stage.
 */
#include "tests/host/sdk/pipeline_parts.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace sdktest {

std::vector<Bytes> SendingStep::blocks;
SdkResultCode SendingStep::failure = 0;

// The bytes are copied because the caller's buffer need not outlive the call.
int SendingStep::Send(uint8_t* data, DWORD* size, SdkResultCode* rc) {
  if (failure != 0) {
    *size = 0;
    *rc = failure;
    return 0;
  }
  blocks.emplace_back(data, data + *size);
  *rc = 0;
  return 1;
}

PipelineParts::PipelineParts() {
  ::setenv("WIN32_DLL_PATH", LIBRARY_DIR, 1);
  sdk::ColorMatchLink::Bind(colorMatch);
  SendingStep::blocks.clear();
  // Clears what an earlier test may have left in the static members.
  SendingStep::failure = 0;
}

PipelineParts::~PipelineParts() { sdk::ColorMatchLink::Unbind(colorMatch); }

void PipelineParts::StartPage(uint16_t width, uint16_t height) {
  page.printWidth = width;
  page.printHeight = height;
  pipeline.SelectMode();
}

Bytes PipelineParts::Print(const Bytes& image, SdkResultCode* rc) {
  Bytes block = image;
  if (settings.firstSetActive) {
    pipeline.ApplyLuts(block.data(), block.data(), block.size() / 3, sdk::LutChoice::kFirst);
  }
  SendingStep::blocks.clear();
  DWORD size = DWORD(block.size());
  SdkResultCode code = 0xFFFF;
  const int result = pipeline.Process(block.data(), &size, &code);
  if (rc != nullptr) *rc = code;
  // Anything but exactly one sent block counts as failure.
  if (!result || SendingStep::blocks.size() != 1) return {};
  return SendingStep::blocks[0];
}

Bytes PhotoImage(uint32_t width, uint32_t height) {
  Bytes image(size_t(width) * height * 3);
  uint32_t seed = 2024;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const double u = double(x) / width, v = double(y) / height;
      double rgb[3] = {40 + 170 * u + 20 * std::sin(9 * v), 60 + 120 * v + 30 * std::cos(7 * u), 200 - 150 * u * v};
      // A disc and a bar with hard edges.
      const double dx = u - 0.35, dy = v - 0.5;
      if (dx * dx + dy * dy < 0.04) rgb[0] = 230, rgb[1] = 190, rgb[2] = 150;
      if (u > 0.7 && u < 0.75) rgb[0] = rgb[1] = rgb[2] = 25;
      for (int c = 0; c < 3; ++c) {
        // The generator moves on for every byte, so the grain depends on the image's size too.
        seed = seed * 1664525u + 1013904223u;
        const int grain = int(seed >> 29) - 4;  // -4..3
        image[(size_t(y) * width + x) * 3 + c] = uint8_t(std::clamp(int(rgb[c]) + grain, 0, 255));
      }
    }
  }
  return image;
}

int MaxDifference(const Bytes& a, const Bytes& b) {
  // 256 is more than two bytes can differ by, so unequal lengths fail any tolerance.
  if (a.size() != b.size()) return 256;
  int most = 0;
  for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(a[i] - b[i]));
  return most;
}

}  // namespace sdktest
