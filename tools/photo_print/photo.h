// The photo to print: one the program draws, or a user's fitted to a page.
#pragma once

#include <cstdint>

#include "tools/photo_print/rgb_image.h"

namespace photoprint {

// The pages a photo prints on: full width, 6x4 or 6x8 inches.
constexpr uint32_t kPageWidth = 1844;
constexpr uint32_t kSixByFourLines = 1240;
constexpr uint32_t kSixByEightLines = 2434;

// A test photo: colour and grey gradients, a row of skin tones from light
// to deep, and lines one to four dots wide beside a fan of fine lines.
RgbImage MakePhoto(uint32_t width, uint32_t height);
// The photo scaled down (each pixel the mean of those it covers) until it
// fits a 6x8 page; a photo that fits stays as it is.
RgbImage FitToPage(const RgbImage& photo);
// The lines of the smallest page that holds a photo of that height.
uint32_t PageLines(uint32_t photo_height);

}  // namespace photoprint
