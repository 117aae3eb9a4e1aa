// The host pipeline's parts wired as a printer context wires them, with a
// sending step that keeps what it is handed; and page images to run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/sdk/colour_adjustment.h"
#include "host/sdk/image_pipeline.h"
#include "host/sdk/sharpen_filter.h"

namespace sdktest {

using Bytes = std::vector<uint8_t>;

// What the sending step is handed, and what it answers.
struct SendingStep {
  static int Send(uint8_t* data, DWORD* size, SdkResultCode* rc);
  static std::vector<Bytes> blocks;
  static SdkResultCode failure;  // 0: every block goes out
};

struct PipelineParts {
  PipelineParts();  // binds the colour-match library
  ~PipelineParts();

  // Print size and page start.
  void StartPage(uint16_t width, uint16_t height);
  // The page in one block through the write road (the first set when it is
  // active, then the page's stage): the bytes sent, or nothing on failure.
  Bytes Print(const Bytes& page, SdkResultCode* rc = nullptr);

  sdk::PipelineSettings settings;
  sdk::PageSettings page;
  sdk::ColorMatchBinding colorMatch;
  sdk::ImagePipeline pipeline{settings, page, colorMatch, &SendingStep::Send};
  sdk::SharpenFilter sharpen;
  sdk::ColorAdjustEngine adjust{sharpen, pipeline, colorMatch};
};

// A photo-like RGB image: smooth gradients, hard-edged shapes and a little
// grain, the same every time.
Bytes PhotoImage(uint32_t width, uint32_t height);

// The largest difference between two byte strings of the same length.
int MaxDifference(const Bytes& a, const Bytes& b);

}  // namespace sdktest
