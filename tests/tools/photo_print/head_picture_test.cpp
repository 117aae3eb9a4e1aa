// What the head printed, as a picture: each colour plane where its lines
// landed, the dots back through the tone tables.
#include "tools/photo_print/head_picture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using board::HeadFpga;
using photoprint::RgbImage;

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 12;
constexpr uint16_t kSideOffset = 38;
constexpr double kFirstLine = 5000.0;

// Every density a dot value of its own, the planes' tables apart.
photoprint::ToneTables Tones() {
  photoprint::ToneTables tones;
  for (uint32_t plane = 0; plane < tones.size(); ++plane) {
    for (uint32_t d = 0; d < kIppToneEntries; ++d) tones[plane][d] = uint16_t(700 + 211 * d + plane);
  }
  return tones;
}

RgbImage Photo() {
  RgbImage photo(kWidth, kHeight);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t* pixel = photo.Pixel(x, y);
      pixel[0] = uint8_t(x * 4);
      pixel[1] = uint8_t(y * 21);
      pixel[2] = uint8_t(255 - x * 3 - y);
    }
  }
  return photo;
}

// The photo's planes as the head burns them, the paper going back a line
// a line, their words laid out in `words`; one plane's lines land `lines`
// further on and `dots` further across.
std::vector<HeadFpga::BurntLine> Burn(const RgbImage& photo, uint32_t shifted_plane, double lines, uint16_t dots,
                                      std::vector<uint16_t>* words) {
  const photoprint::ToneTables tones = Tones();
  words->assign(size_t{4} * photo.height * HeadFpga::kDots, 0);
  std::vector<HeadFpga::BurntLine> burnt;
  for (uint32_t plane = 0; plane < 4; ++plane) {
    for (uint32_t y = 0; y < photo.height; ++y) {
      uint16_t* line_words = words->data() + burnt.size() * HeadFpga::kDots;
      for (uint32_t x = 0; x < photo.width && plane < 3; ++x) {
        line_words[x] = tones[plane][255 - photo.Pixel(x, y)[2 - plane]];
      }
      HeadFpga::BurntLine line = {};
      line.words = HeadFpga::LineWords(line_words);
      line.plane = plane;
      line.width = uint16_t(photo.width);
      const bool shifted = plane == shifted_plane;
      line.side_offset = uint16_t(kSideOffset + (shifted ? dots : 0));
      line.paper_lines = kFirstLine - y - (shifted ? lines : 0.0);
      burnt.push_back(line);
    }
  }
  return burnt;
}

TEST(HeadPicture, ThePlanesComposeThePhotoWhereTheyLanded) {
  const RgbImage photo = Photo();
  struct Case {
    const char* what;
    uint32_t plane;  // the plane that landed elsewhere
    double lines;
    uint16_t dots;
  };
  const Case cases[] = {
      {"in register", 1, 0.0, 0},
      {"magenta a line further on", 1, 1.0, 0},
      {"cyan two dots across", 2, 0.0, 2},
      {"cyan half a line on, each line over two rows", 2, 0.5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint16_t> words;
    const RgbImage picture =
        photoprint::HeadPicture(Burn(photo, c.plane, c.lines, c.dots, &words), Tones(), 0, 0, kWidth, kHeight);
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        for (uint32_t plane = 0; plane < 3; ++plane) {
          const uint32_t channel = 2 - plane;
          // Densities, as the ink adds them: a row takes each line by the
          // part of it that it covers.
          double expected = 255 - photo.Pixel(x, y)[channel];
          if (plane == c.plane) {
            const int32_t sx = int32_t(x) - c.dots;
            const double from = y - c.lines;  // the source row that lands on this row's top
            const int32_t above = int32_t(std::floor(from));
            const double part = from - above;
            const auto density = [&](int32_t row) {
              return sx < 0 || row < 0 || row >= int32_t(kHeight) ? 0.0 : 255.0 - photo.Pixel(sx, row)[channel];
            };
            expected = (1 - part) * density(above) + part * density(above + 1);
          }
          ASSERT_NEAR(picture.Pixel(x, y)[channel], 255 - expected, 1.0)
              << "x " << x << " y " << y << " plane " << plane;
        }
      }
    }
  }
}

TEST(HeadPicture, APartOfThePageFromItsOrigin) {
  const RgbImage photo = Photo();
  std::vector<uint16_t> words;
  const RgbImage part = photoprint::HeadPicture(Burn(photo, 0, 0.0, 0, &words), Tones(), 10, 3, 20, 5);
  ASSERT_EQ(part.width, 20u);
  ASSERT_EQ(part.height, 5u);
  for (uint32_t y = 0; y < part.height; ++y) {
    for (uint32_t x = 0; x < part.width; ++x) {
      for (uint32_t c = 0; c < 3; ++c) ASSERT_EQ(part.Pixel(x, y)[c], photo.Pixel(x + 10, y + 3)[c]) << x << " " << y;
    }
  }
}

}  // namespace
