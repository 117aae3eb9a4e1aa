// Flat fields printed on a new printer of the build's model through the host
// client: every paper row of the page gets each plane's ink exactly once (a
// line one line high landing one paper line after the one before, the planes
// in register), and the picture of what the head printed is flat.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tools/photo_print/head_picture.h"
#include "tools/photo_print/photo.h"
#include "tools/photo_print/print_run.h"

namespace {

using board::HeadFpga;
using photoprint::RgbImage;

constexpr uint32_t kPlanes = 4;
constexpr uint32_t kOvercoat = 3;
// The overcoat starts half a millimetre (6 lines) into the page and ends as
// far before its end; where it starts is rounded to the feed's even pulse
// counts, two pulses of 0.39 lines.
constexpr double kOvercoatInset = 6.0;
constexpr double kOvercoatInsetTolerance = 0.8;
// How far a row's ink may be from one line of each plane, and a colour
// plane's first line from where yellow's landed, in lines.
constexpr double kCoverageTolerance = 0.01;
constexpr double kRegisterTolerance = 0.05;

// Where each line of a plane landed: the top of the band one line high that
// it inks, in rows from where the first yellow line landed, the way the
// paper went (back under the head).
std::vector<double> LineTops(const std::vector<HeadFpga::BurntLine>& lines, uint32_t plane) {
  std::vector<double> tops;
  const auto yellow = std::find_if(lines.begin(), lines.end(), [](const auto& line) { return line.plane == 0; });
  if (yellow == lines.end()) return tops;
  for (const auto& line : lines) {
    if (line.plane == plane) tops.push_back(yellow->paper_lines - line.paper_lines);
  }
  return tops;
}

// The ink each row gets from the bands.
std::vector<double> RowInk(const std::vector<double>& tops, uint32_t rows) {
  std::vector<double> ink(rows, 0.0);
  for (const double top : tops) {
    photoprint::ForEachRowPart(top, [&](double row, double part) {
      if (row >= 0 && row < rows) ink[size_t(row)] += part;
    });
  }
  return ink;
}

class FlatField : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The host libraries load beside the SDK's other modules.
    ::setenv("WIN32_DLL_PATH", LIBRARY_DIR, 1);
    printer_ = new photoprint::DeskPrinter;
    host_ = new photoprint::HostClient;
    ready_ = photoprint::StartUp(*printer_, *host_, &error_);
  }
  static void TearDownTestSuite() {
    delete host_;
    delete printer_;
    host_ = nullptr;
    printer_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(ready_) << error_; }

  static photoprint::DeskPrinter* printer_;
  static photoprint::HostClient* host_;
  static bool ready_;
  static std::string error_;
};

photoprint::DeskPrinter* FlatField::printer_ = nullptr;
photoprint::HostClient* FlatField::host_ = nullptr;
bool FlatField::ready_ = false;
std::string FlatField::error_;

TEST_F(FlatField, EveryPaperRowGetsEachPlaneOnceAndThePictureIsFlat) {
  struct Field {
    const char* what;
    uint8_t rgb[3];
  };
  // Each plane alone (yellow from blue, magenta from green, cyan from red)
  // and a grey of all three.
  const Field fields[] = {
      {"yellow", {255, 255, 96}}, {"magenta", {255, 96, 255}}, {"cyan", {96, 255, 255}}, {"grey", {128, 128, 128}}};
  for (const uint32_t height : {photoprint::kSixByFourLines, photoprint::kSixByEightLines}) {
    for (const Field& field : fields) {
      SCOPED_TRACE(std::string(height == photoprint::kSixByFourLines ? "6x4 " : "6x8 ") + field.what);
      RgbImage page(photoprint::kPageWidth, height);
      for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < page.width; ++x) std::copy_n(field.rgb, 3, page.Pixel(x, y));
      }
      photoprint::PrintReport report;
      std::string error;
      ASSERT_TRUE(photoprint::PrintPage(*printer_, *host_, page, &report, &error)) << error;
      const auto& lines = printer_->printer().board().head_fpga().BurntLines();

      for (uint32_t plane = 0; plane < kPlanes; ++plane) {
        SCOPED_TRACE("plane " + std::to_string(plane));
        const std::vector<double> tops = LineTops(lines, plane);
        ASSERT_FALSE(tops.empty());
        const double first = *std::min_element(tops.begin(), tops.end());
        const double last = *std::max_element(tops.begin(), tops.end());
        // The rows wholly inside the plane's bands, which reach over the page
        // (the overcoat's over all but its insets).
        const uint32_t from = uint32_t(std::ceil(first));
        const uint32_t to = std::min(height, uint32_t(std::floor(last)) + 1);
        if (plane == kOvercoat) {
          EXPECT_NEAR(first, kOvercoatInset, kOvercoatInsetTolerance);
          EXPECT_GE(to + kOvercoatInset + 1, height);
        } else {
          EXPECT_NEAR(first, 0.0, kRegisterTolerance);
          EXPECT_EQ(to, height);
        }
        const std::vector<double> ink = RowInk(tops, height);
        for (uint32_t row = from; row < to; ++row) ASSERT_NEAR(ink[row], 1.0, kCoverageTolerance) << "row " << row;
      }

      // The picture is flat; its first and last rows, where the planes meet
      // the page's edges, show their register too.
      const RgbImage picture =
          photoprint::HeadPicture(lines, host_->PageToneTables(), 0, 0, photoprint::kPageWidth, height);
      const uint8_t* field_ink = picture.Pixel(0, height / 2);
      for (uint32_t c = 0; c < 3; ++c) EXPECT_NEAR(field_ink[c], field.rgb[c], 2) << "channel " << c;
      for (uint32_t y = 1; y + 1 < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
          for (uint32_t c = 0; c < 3; ++c) {
            ASSERT_NEAR(picture.Pixel(x, y)[c], field_ink[c], 1) << "x " << x << " y " << y << " channel " << c;
          }
        }
      }
    }
  }
}

}  // namespace
