// The page settings of a printer context that go into the Print Command,
// the image-processing block request and the cut list.
#pragma once

#include <cstdint>

namespace sdk {

// Print setting 41: the slitter set-up of the page.
struct SlitSetting {
  uint16_t position1 = 0;  // dots across the width, 0 = none
  uint16_t position2 = 0;
  uint8_t mode = 0;        // slitter mode, bits 1-0
  uint8_t secondFlag = 0;  // bit 0
  uint8_t byteD = 0;
  uint8_t byteE = 0;
};

constexpr uint32_t kCutPositions = 16;
constexpr uint8_t kCutCountDefaultList = 255;
constexpr uint8_t kLayoutTwoUp = 2;  // two images of one half each on one page

struct PageSettings {
  uint16_t copies = 1;
  uint16_t printWidth = 0;
  uint16_t printHeight = 0;
  uint16_t printId = 0;
  uint8_t optionA = 1;  // print mode
  uint8_t optionB = 0;  // media class
  uint8_t optionC = 0;
  uint8_t layoutMode = 0;  // kLayoutTwoUp
  uint8_t optionD = 1;
  uint8_t optionE = 1;
  uint8_t optionF = 1;
  SlitSetting slit;
  uint8_t cutCount = kCutCountDefaultList;  // until a list is set, the printer's own cuts
  uint16_t cutPositions[kCutPositions] = {};
};

}  // namespace sdk
