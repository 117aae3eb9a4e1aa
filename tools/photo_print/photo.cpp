/*
 * Draws a test photo from bands and shapes, and shrinks a photo that is too large for the page.
 * For each pixel MakePhoto picks a region by its place, takes a colour in doubles, nominally 0..1,
 * from that region's formula or helper, and Level turns it into bytes. The helpers keep no state,
 * so pixels don't depend on each other. FitToPage comes before PageLines: only a fitted height is
 * sure to have a page that holds it.
 */
#include "tools/photo_print/photo.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace photoprint {
namespace {

using Colour = std::array<double, 3>;

constexpr double kPi = 3.14159265358979323846;

// Hue 0..1 at full saturation and value.
Colour Hue(double hue) {
  // Dropping the whole part lets the hue wrap round; h then counts sixths of the circle and f is
  // the place within one. Hue 0.25 gives h = 1.5, so case 1 with f = 0.5: {0.5, 1, 0}.
  const double h = 6.0 * (hue - std::floor(hue));
  const double f = h - std::floor(h);
  switch (static_cast<int>(h)) {
    case 0: return {1, f, 0};
    case 1: return {1 - f, 1, 0};
    case 2: return {0, 1, f};
    case 3: return {0, 1 - f, 1};
    case 4: return {f, 0, 1};
    default: return {1, 0, 1 - f};
  }
}

Colour Mix(const Colour& a, const Colour& b, double t) {
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

// Light to deep, 0..1.
constexpr std::array<Colour, 6> kSkinTones = {{{1.00, 0.87, 0.77},
                                               {0.94, 0.78, 0.63},
                                               {0.88, 0.67, 0.51},
                                               {0.78, 0.53, 0.37},
                                               {0.55, 0.33, 0.21},
                                               {0.36, 0.22, 0.15}}};

// Bands from the top, as fractions of the height.
constexpr double kHueBandEnd = 0.28;
constexpr double kGreyRampEnd = 0.36;
constexpr double kGreyStepsEnd = 0.40;
constexpr double kLinesFrom = 0.78;  // of the width: the fine lines on the right

// Hues across, from white at the top through full colour to near black.
Colour HueBand(double u, double v) {
  // The caller passes v below kHueBandEnd, so t stays in 0..1. The darker half goes at most 0.9 of
  // the way to near black, which leaves a trace of the hue on the last rows.
  const double t = v / kHueBandEnd;
  const Colour hue = Hue(u);
  return t < 0.5 ? Mix({1, 1, 1}, hue, 2 * t) : Mix(hue, {0.05, 0.05, 0.05}, (t - 0.5) * 2 * 0.9);
}

// Six shaded faces on a sky that lightens downwards.
Colour Faces(double x, double y, double width, double top, double height) {
  const double v = (y - top) / height;
  Colour colour = Mix({0.47, 0.67, 0.90}, {0.92, 0.94, 0.98}, v);
  const double cell = width / kSkinTones.size();
  const size_t face = std::min(kSkinTones.size() - 1, static_cast<size_t>(x / cell));
  const double rx = cell * 0.40;
  // The cap at 0.45 of the height keeps a face inside the scene when the photo is wide and low.
  const double ry = std::min(rx * 1.3, height * 0.45);
  const double dx = (x - (face + 0.5) * cell) / rx;
  const double dy = (y - (top + height * 0.5)) / ry;
  if (dx * dx + dy * dy <= 1.0) {
    // Lit from the upper left.
    const double lx = dx + 0.35, ly = dy + 0.35;
    // Brightest, at 1.08, where dx and dy are both -0.35, falling with the squared distance from
    // there. Light tones can pass 1 here; Level clamps them.
    const double shade = 1.08 - 0.30 * (lx * lx + ly * ly) / 1.7;
    for (size_t c = 0; c < 3; ++c) colour[c] = kSkinTones[face][c] * shade;
  }
  return colour;
}

// Vertical lines one to four dots wide above, a fan of one-dot lines below.
Colour FineLines(double x, double y, double top, double height) {
  const double half = top + height / 2;
  if (y < half) {
    // Four equal bands, the first with one-dot lines. In a scene 744 high, row 100 gives 100 / 372
    // * 4 = 1.07, so band 1: two black dots, then two white.
    const int band = std::min(3, static_cast<int>((y - top) / (height / 2) * 4));
    const int dots = band + 1;
    return (static_cast<int>(x) / dots) % 2 == 0 ? Colour{0, 0, 0} : Colour{1, 1, 1};
  }
  const double px = x, py = top + height - y;  // from the lower left corner, upwards
  const double r = std::hypot(px, py);
  // Closer than 8 dots to the corner the rays lie less than a dot apart and would run together, so
  // it is plain black.
  if (r < 8) return {0, 0, 0};
  constexpr int kRays = 18;  // every 5 degrees over a quarter turn
  const double angle = std::atan2(py, px);
  const double step = kPi / 2 / kRays;
  const double nearest = std::round(angle / step) * step;
  // The distance in dots from the pixel to the nearest ray; under half a dot on either side makes
  // a line one dot wide.
  return r * std::fabs(std::sin(angle - nearest)) < 0.5 ? Colour{0, 0, 0} : Colour{1, 1, 1};
}

// Clamping comes before the cast, so a shade of 1.08 becomes 255 and does not wrap to a dark
// value.
uint8_t Level(double value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255)); }

}  // namespace

RgbImage MakePhoto(uint32_t width, uint32_t height) {
  RgbImage photo(width, height);
  // Whole-dot borders let FineLines count its columns from exactly 0.
  const double lines_x = std::floor(width * kLinesFrom);
  const double scene_top = std::floor(height * kGreyStepsEnd);
  for (uint32_t y = 0; y < height; ++y) {
    const double v = (y + 0.5) / height;
    for (uint32_t x = 0; x < width; ++x) {
      const double u = (x + 0.5) / width;
      Colour colour;
      if (v < kHueBandEnd) {
        colour = HueBand(u, v);
      } else if (v < kGreyRampEnd) {
        colour.fill(u);
      } else if (v < kGreyStepsEnd) {
        // Sixteen flat greys from 0 to 1: u stays below 1, so the floor is at most 15.
        colour.fill(std::floor(u * 16) / 15);
      } else if (x < lines_x) {
        colour = Faces(x + 0.5, y + 0.5, lines_x, scene_top, height - scene_top);
      } else {
        colour = FineLines(x - lines_x, y, scene_top, height - scene_top);
      }
      // A frame of one dot.
      if (x == 0 || y == 0 || x + 1 == width || y + 1 == height) colour.fill(0);
      uint8_t* pixel = photo.Pixel(x, y);
      for (size_t c = 0; c < 3; ++c) pixel[c] = Level(colour[c]);
    }
  }
  return photo;
}

RgbImage FitToPage(const RgbImage& photo) {
  // The 1.0 in the minimum keeps small photos from being enlarged. A 3688 x 2000 photo gets 0.5
  // and becomes 1844 x 1000.
  const double scale = std::min({1.0, double(kPageWidth) / photo.width, double(kSixByEightLines) / photo.height});
  if (scale >= 1.0) return photo;
  // A very narrow photo would round down to no width at all; it keeps one pixel.
  const uint32_t width = std::max<uint32_t>(1, static_cast<uint32_t>(photo.width * scale));
  const uint32_t height = std::max<uint32_t>(1, static_cast<uint32_t>(photo.height * scale));
  RgbImage fitted(width, height);
  for (uint32_t y = 0; y < height; ++y) {
    // Each block of source rows ends where the next begins, so none is skipped or counted twice.
    // The product is taken in 64 bits because a tall photo would overflow 32.
    const uint32_t y0 = static_cast<uint32_t>(uint64_t{y} * photo.height / height);
    const uint32_t y1 = std::max(y0 + 1, static_cast<uint32_t>(uint64_t{y + 1} * photo.height / height));
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t x0 = static_cast<uint32_t>(uint64_t{x} * photo.width / width);
      const uint32_t x1 = std::max(x0 + 1, static_cast<uint32_t>(uint64_t{x + 1} * photo.width / width));
      uint64_t sum[3] = {};
      for (uint32_t sy = y0; sy < y1; ++sy) {
        for (uint32_t sx = x0; sx < x1; ++sx) {
          const uint8_t* pixel = photo.Pixel(sx, sy);
          for (size_t c = 0; c < 3; ++c) sum[c] += pixel[c];
        }
      }
      const uint64_t count = uint64_t{y1 - y0} * (x1 - x0);
      uint8_t* out = fitted.Pixel(x, y);
      // Adding half the count rounds the mean to nearest: a sum of 5 over 2 pixels gives 3.
      for (size_t c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>((sum[c] + count / 2) / count);
    }
  }
  return fitted;
}

uint32_t PageLines(uint32_t photo_height) {
  return photo_height <= kSixByFourLines ? kSixByFourLines : kSixByEightLines;
}

}  // namespace photoprint
