// The colour adjustment: each step's arithmetic on known pixels, the
// parameter record from memory and from a file, and the unsharp mask against
// its definition.
#include "host/sdk/colour_adjustment.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/colormatch/test_profiles.h"
#include "tests/host/sdk/pipeline_parts.h"

namespace {

using sdktest::Bytes;

// The record's bytes: u16 fields big-endian.
struct Record {
  // The defaults are neutral, so a test sets just the fields it is about. An adjustment of 1 runs
  // the steps; with 2 the image stays as it is, as the "steps off" case shows.
  uint8_t iccStep = 0, intent = 0, adjustment = 1;
  // In hundredths: 220 stands for gamma 2.2. Values from 30 to 300 are accepted.
  uint16_t gamma = 100;
  int8_t brightness = 0, contrast = 0, saturation = 0, red = 0, green = 0, blue = 0;
  uint8_t sharpening = 0;
  // The unsharp mask's strength in percent, 25 to 325; `level` below is its threshold, at most 20.
  uint16_t size = 100;
  uint8_t level = 0;
  // Goes out as the first byte and counts the whole record including itself; a value other than 16
  // is refused.
  uint8_t length = 16;

  // Negative steps go out in two's complement, so -20 becomes 0xEC.
  std::array<uint8_t, 16> Bytes() const {
    return {length,
            iccStep,
            intent,
            adjustment,
            uint8_t(gamma >> 8),
            uint8_t(gamma),
            uint8_t(brightness),
            uint8_t(contrast),
            uint8_t(saturation),
            uint8_t(red),
            uint8_t(green),
            uint8_t(blue),
            sharpening,
            uint8_t(size >> 8),
            uint8_t(size),
            level};
  }
};

// Runs records through the `adjust` object from PipelineParts. Adjust passes return value and code
// on for the test to judge, while Adjusted expects success and hands back the changed copy.
class ColourAdjustmentTest : public ::testing::Test, protected sdktest::PipelineParts {
 protected:
  // The image adjusted with the record from memory.
  int Adjust(const Record& record, Bytes* image, uint16_t width, SdkResultCode* rc) {
    const auto bytes = record.Bytes();
    // The height follows from the buffer's size at 3 bytes a pixel, so width must not be 0 and the
    // image should hold whole rows.
    return adjust.AdjustWithRecord(bytes.data(), nullptr, nullptr, width, uint16_t(image->size() / 3 / width),
                                   image->data(), rc);
  }
  Bytes Adjusted(const Record& record, Bytes image) {
    // Starts at a value other than the expected one, so a call that forgets to set the code is
    // noticed.
    SdkResultCode rc = 0xFFFF;
    // Sends the image as a single row, which suits steps that work pixel by pixel. The width has
    // 16 bits, so larger grids go straight to the Apply methods instead.
    EXPECT_EQ(Adjust(record, &image, uint16_t(image.size() / 3), &rc), 1);
    EXPECT_EQ(rc, SDK_RC_OK);
    return image;
  }
};

TEST_F(ColourAdjustmentTest, StepsOnKnownPixels) {
  // Builds a neutral record and lets the case change the fields it needs.
  auto with = [](auto set) {
    Record r;
    set(r);
    return r;
  };
  // Contrast turns around 128: at +20 the slope is 1.4, so 64 drops to 39 while 128 stays.
  // Brightness 10 with contrast -10 lifts the luma of (200, 100, 50) by about 14 and leaves the
  // chroma alone, so each channel rises by 14. Gamma 2.2 follows 255 * (v / 255)^2.2 with the
  // fraction dropped: 128 gives 55.98 and so 55.
  const struct {
    const char* label;
    Record record;
    Bytes in, out;
  } cases[] = {
      {"brightness -20 on white", with([](Record& r) { r.brightness = -20; }), {255, 255, 255}, {230, 230, 230}},
      {"brightness +20 on black", with([](Record& r) { r.brightness = 20; }), {0, 0, 0}, {33, 33, 33}},
      {"contrast +20 around 128",
       with([](Record& r) { r.contrast = 20; }),
       {128, 128, 128, 64, 64, 64},
       {128, 128, 128, 39, 39, 39}},
      {"brightness 10, contrast -10",
       with([](Record& r) { r.brightness = 10, r.contrast = -10; }),
       {200, 100, 50},
       {214, 114, 64}},
      {"saturation -20", with([](Record& r) { r.saturation = -20; }), {200, 100, 50}, {172, 109, 78}},
      {"saturation +20", with([](Record& r) { r.saturation = 20; }), {200, 100, 50}, {228, 90, 22}},
      {"saturation -20 on pure red", with([](Record& r) { r.saturation = -20; }), {255, 0, 0}, {208, 48, 48}},
      {"saturation +10", with([](Record& r) { r.saturation = 10; }), {30, 60, 90}, {24, 60, 96}},
      {"saturation on grey",
       with([](Record& r) { r.saturation = 20; }),
       {0, 0, 0, 77, 77, 77, 255, 255, 255},
       {0, 0, 0, 77, 77, 77, 255, 255, 255}},
      {"red -20",
       with([](Record& r) { r.red = -20; }),
       {64, 64, 64, 128, 128, 128, 200, 200, 200},
       {2, 64, 64, 25, 128, 128, 113, 200, 200}},
      {"red +20",
       with([](Record& r) { r.red = 20; }),
       {64, 0, 0, 128, 0, 0, 200, 0, 0},
       {160, 0, 0, 202, 0, 0, 235, 0, 0}},
      {"blue -20", with([](Record& r) { r.blue = -20; }), {9, 9, 128}, {9, 9, 25}},
      {"gamma 2.2", with([](Record& r) { r.gamma = 220; }), {64, 128, 200}, {12, 55, 149}},
      {"steps off", with([](Record& r) { r.adjustment = 2, r.brightness = -20; }), {255, 255, 255}, {255, 255, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Adjusted(c.record, c.in), c.out);
  }
}

// The YCbCr round trip and the curves at their neutral values keep every
// pixel within one level.
TEST_F(ColourAdjustmentTest, NeutralStepsKeepPixels) {
  // Sixteen levels a channel are 17 apart and make 4096 pixels, few enough for the single row
  // Adjusted sends.
  const Bytes grid = colormatch_test::SampleGrid(3, 16);
  EXPECT_LE(sdktest::MaxDifference(Adjusted(Record{}, grid), grid), 1);
}

TEST_F(ColourAdjustmentTest, TheEngineTables) {
  // Brightness -20 takes 25 levels off white's Y, +20 adds 33 to black's.
  Bytes line = {255, 255, 255};
  // Calls the steps directly, without a record, so no other step can alter the numbers.
  adjust.ApplyBrightnessContrast(line.data(), 1, -20, 0);
  EXPECT_EQ(line, Bytes(3, 230));
  // Saturation -20 multiplies S by 0.625: (200, 100, 50) has S 153 -> 95.
  line = {200, 100, 50};
  adjust.ApplySaturation(line.data(), 1, -20);
  EXPECT_EQ(line, (Bytes{172, 109, 78}));
  uint8_t table[256];
  // Step 0 must give the identity table, or a neutral record would shift the colours.
  adjust.BuildChannelLut(0, table);
  for (int v = 0; v < 256; ++v) ASSERT_EQ(table[v], v);
}

// The saturation step in HSL with plain integer division.
Bytes Saturated(const Bytes& pixels, int step) {
  // Rounds halves away from zero on both sides, so -5 / 2 gives -3. The hue needs this because its
  // differences can be negative.
  auto rounded = [](int n, int d) {
    const int m = int(std::abs(n) / double(d) + 0.5);
    return n < 0 ? -m : m;
  };
  // The level of one channel at hue h: it climbs from m to t over the first 60 degrees, stays at t
  // until 180, falls back by 240 and rests at m. The factor 17 / 1024 stands in for 1 / 60. The
  // hue is wrapped first, since the callers add or subtract 120.
  auto hueLevel = [](int m, int t, int h) {
    h = h < 0 ? h + 360 : h >= 360 ? h - 360 : h;
    if (h < 60) return m + (((t - m) * h * 17 + 512) >> 10);
    if (h < 180) return t;
    if (h < 240) return m + (((t - m) * (240 - h) * 17 + 512) >> 10);
    return m;
  };
  // Fixed point with 1024 as 1.0: step -20 gives 640, or 0.625, and +20 gives 1408, or 1.375.
  const int factor = int(std::lround(1024 + 19.2 * step));
  Bytes out = pixels;
  for (size_t i = 0; i < out.size(); i += 3) {
    const int r = out[i], g = out[i + 1], b = out[i + 2];
    const int max = std::max({r, g, b}), min = std::min({r, g, b}), l = (max + min + 1) >> 1;
    int s = 0, h = 0;
    if (max != min) {
      const int d = max - min;
      // Saturation relative to the most this lightness allows, with 256 as full. Inside this
      // branch max and min differ, so neither divisor can be 0.
      s = rounded(d * 256, l <= 128 ? max + min : 510 - max - min);
      // When two channels share the maximum the later line wins, but the angle is the same: yellow
      // gets 60 from red and 60 from green. Red with blue gives -60 or 300, which the wrap below
      // makes equal.
      if (r == max) h = rounded((g - b) * 60, d);
      if (g == max) h = rounded((b - r) * 60, d) + 120;
      if (b == max) h = rounded((r - g) * 60, d) + 240;
      h = h < 0 ? h + 360 : h >= 360 ? h - 360 : h;
    }
    const int s2 = std::clamp((s * factor) >> 10, 0, 255);
    // Without saturation the three channels collapse to the lightness, and no hue is needed.
    if (s2 == 0) {
      out[i] = out[i + 1] = out[i + 2] = uint8_t(std::clamp(l, 0, 255));
      continue;
    }
    // t and m lie equally far above and below the lightness. For (200, 100, 50) at step -20, l is
    // 125, s goes from 154 to 96, t becomes 172 and m 78; at hue 20 green lands on 109, which
    // gives (172, 109, 78).
    const int t = l >= 128 ? l + s2 - ((l * s2 + 128) >> 8) : (l * (s2 + 256) + 128) >> 8;
    const int m = 2 * l - t;
    const int hues[3] = {h + 120, h, h - 120};
    for (int c = 0; c < 3; ++c) out[i + c] = uint8_t(std::clamp(hueLevel(m, t, hues[c]), 0, 255));
  }
  return out;
}

TEST_F(ColourAdjustmentTest, SaturationFollowsItsDefinition) {
  // Levels 5 apart on three channels make 140608 pixels, too many for a 16-bit width, so the step
  // is called with its own 32-bit count.
  const Bytes grid = colormatch_test::SampleGrid(3, 52);
  for (int step : {-20, -3, 11, 20}) {
    Bytes line = grid;
    adjust.ApplySaturation(line.data(), uint32_t(line.size() / 3), step);
    EXPECT_EQ(line, Saturated(grid, step)) << step;
  }
}

// Brightness and contrast through YCbCr in 1/128 level, each step taken only
// when it is not 0, as the record's steps define them.
Bytes BrightAndContrasted(const Bytes& pixels, int brightness, int contrast) {
  // Each product is rounded by itself before the sum; rounding only the total would give other
  // values.
  auto level = [](double coefficient, int v) { return int(std::lround(coefficient * 128 * v)); };
  // The two directions differ: a step down takes 1.25 levels, a step up adds 1.65, in units of
  // 1/128.
  const int offset = brightness < 0 ? 160 * brightness : int(std::lround(211.2 * brightness));
  const int multiplier = int(std::lround(1024 + 20.48 * contrast));
  // Moves the pivot to 128. Per contrast step the slope grows by 0.02 and this takes off 2.56
  // levels, which is 0.02 * 128.
  const int addend = int(std::lround(-335544.32 * contrast));
  auto clamp = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
  Bytes out = pixels;
  for (size_t i = 0; i < out.size(); i += 3) {
    const int r = out[i], g = out[i + 1], b = out[i + 2];
    // The weights add up to slightly more than 1, so white would reach 32670; the cap holds it at
    // 32640, which is 255 * 128.
    int y = std::min(level(0.2999, r) + level(0.587, g) + level(0.114, b), 32640);
    const int cb = level(0.5, b) - level(0.1687, r) - level(0.3313, g);
    const int cr = level(0.5, r) - level(0.4187, g) - level(0.0813, b);
    if (brightness != 0) y = std::clamp(y + offset, 0, 32640);
    // Both branches leave luma scaled by 128 * 1024, or 2^17, so the shifts below bring it back to
    // whole levels, with 65536 as the rounding half. Contrast may push dark pixels below 0, hence
    // the floor.
    const int luma = contrast != 0 ? std::max(y * multiplier + addend, 0) : y * 1024;
    out[i] = clamp((cr * 1436 + luma + 65536) >> 17);
    out[i + 1] = clamp((luma - cb * 352 - cr * 731 + 65536) >> 17);
    out[i + 2] = clamp((cb * 1814 + luma + 65536) >> 17);
  }
  return out;
}

TEST_F(ColourAdjustmentTest, BrightnessAndContrastFollowTheirDefinition) {
  const Bytes grid = colormatch_test::SampleGrid(3, 52);
  // The zeros matter: they check each step alone, and the plain YCbCr round trip when both are 0.
  for (int brightness : {-20, -7, 0, 13, 20}) {
    for (int contrast : {-20, -9, 0, 5, 20}) {
      Bytes line = grid;
      adjust.ApplyBrightnessContrast(line.data(), uint32_t(line.size() / 3), brightness, contrast);
      ASSERT_EQ(line, BrightAndContrasted(grid, brightness, contrast)) << brightness << ", " << contrast;
    }
  }
}

// Each channel's curve touches its own bytes, whatever the line's length.
TEST_F(ColourAdjustmentTest, ChannelCurvesMapTheirChannelOnly) {
  // 37 by 3 pixels taken as one line of 111, the longest width tried; the others include both
  // neighbours of 8.
  const Bytes photo = sdktest::PhotoImage(37, 3);
  for (uint32_t width : {1u, 7u, 8u, 9u, 37u * 3}) {
    for (uint32_t channel = 1; channel <= 3; ++channel) {
      uint8_t table[256];
      // Gives steps -13, -7 and -1 for the three channels, so each has a curve of its own.
      adjust.BuildChannelLut(int32_t(channel * 6) - 19, table);
      Bytes line(photo.begin(), photo.begin() + width * 3);
      Bytes expected = line;
      // Channels count from 1, so channel 1 starts at byte 0. The remaining bytes must come
      // through unchanged.
      for (size_t i = channel - 1; i < expected.size(); i += 3) expected[i] = table[expected[i]];
      adjust.ApplyChannelLut(line.data(), width, channel, table);
      ASSERT_EQ(line, expected) << width << " pixels, channel " << channel;
    }
  }
}

TEST_F(ColourAdjustmentTest, RecordsOutOfRangeAreRefusedAndTheImageUntouched) {
  auto with = [](auto set) {
    Record r;
    // With sharpening switched on, a record that was acted on before its ranges were checked could
    // show in the image.
    r.sharpening = 1;
    r.iccStep = 1;
    set(r);
    return r;
  };
  // Each case lies just outside one limit: gamma 30 to 300, colour steps -20 to 20, size 25 to
  // 325, level up to 20, length exactly 16.
  const Record cases[] = {
      with([](Record& r) { r.gamma = 29; }),      with([](Record& r) { r.gamma = 301; }),
      with([](Record& r) { r.brightness = 21; }), with([](Record& r) { r.brightness = -21; }),
      with([](Record& r) { r.contrast = -21; }),  with([](Record& r) { r.saturation = 21; }),
      with([](Record& r) { r.red = 21; }),        with([](Record& r) { r.green = -21; }),
      with([](Record& r) { r.blue = 21; }),       with([](Record& r) { r.size = 24; }),
      with([](Record& r) { r.size = 326; }),      with([](Record& r) { r.level = 21; }),
      with([](Record& r) { r.length = 15; }),     with([](Record& r) { r.length = 17; }),
  };
  const Bytes photo = sdktest::PhotoImage(8, 8);
  for (const Record& r : cases) {
    SCOPED_TRACE(testing::PrintToString(r.Bytes()));
    Bytes image = photo;
    SdkResultCode rc = 0;
    EXPECT_EQ(Adjust(r, &image, 8, &rc), 0);
    EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
    EXPECT_EQ(image, photo);
  }
  // The limits themselves are taken.
  for (auto set : {+[](Record& r) { r.gamma = 30, r.size = 25, r.level = 20; },
                   +[](Record& r) { r.gamma = 300, r.size = 325, r.brightness = -20, r.contrast = 20; }}) {
    // The plus signs above turn both lambdas into one function pointer type, which a braced list
    // needs. The ICC step that `with` switched on is cleared again for these accepted records.
    Record r = with(set);
    r.iccStep = 0;
    Bytes image = photo;
    SdkResultCode rc = 0xFFFF;
    EXPECT_EQ(Adjust(r, &image, 8, &rc), 1);
    EXPECT_EQ(rc, SDK_RC_OK);
  }
}

TEST_F(ColourAdjustmentTest, ImagesThatCannotBeAdjustedAreRefused) {
  const auto record = Record{}.Bytes();
  // Holds four pixels only, so the case with width 21846 has to be refused before a pixel is read.
  // Three bytes times 21846 is 65538, past 16 bits, while 21845 gives exactly 65535.
  Bytes image(3 * 4, 9);
  SdkResultCode rc = 0;
  const struct {
    uint8_t* image;
    uint16_t width, height;
  } cases[] = {{nullptr, 2, 2}, {image.data(), 0, 2}, {image.data(), 2, 0}, {image.data(), 21846, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(adjust.AdjustWithRecord(record.data(), nullptr, nullptr, c.width, c.height, c.image, &rc), 0);
    EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
  }
  EXPECT_EQ(adjust.AdjustWithRecord(nullptr, nullptr, nullptr, 2, 2, image.data(), &rc), 0);
  EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
  // One check after all the refusals covers every call above, since they share this buffer.
  EXPECT_EQ(image, Bytes(3 * 4, 9));
  // The widest image that fits.
  Bytes wide(3 * 21845, 200);
  EXPECT_EQ(adjust.AdjustWithRecord(record.data(), nullptr, nullptr, 21845, 1, wide.data(), &rc), 1);
}

TEST_F(ColourAdjustmentTest, IccStepWithoutProfilesMatchesNothing) {
  Record r;
  r.iccStep = 1;
  const Bytes photo = sdktest::PhotoImage(8, 8);
  // Compared byte for byte, whereas the neutral grid above may be off by one level.
  EXPECT_EQ(Adjusted(r, photo), photo);
}

// ---- the record from a file -----------------------------------------------------------------

size_t OpenDescriptors() {
  // The count includes the two dot entries and the descriptor opendir itself holds, so it means
  // something only against another count taken the same way.
  size_t count = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++count;
    ::closedir(d);
  }
  return count;
}

// Adds a parameter file to the fixture. The process id in its name keeps test processes running
// side by side apart, and the destructor removes the file even when an assertion has ended the
// test early.
class ParameterFileTest : public ColourAdjustmentTest {
 protected:
  ~ParameterFileTest() override { std::remove(path_.c_str()); }
  const char* Write(const Bytes& bytes) {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before its path is returned.
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path_.c_str();
  }
  const std::string path_ = ::testing::TempDir() + "colour-adjust-" + std::to_string(::getpid()) + ".bin";
};

TEST_F(ParameterFileTest, AFileRecordActsAsTheSameRecordInMemory) {
  Record r;
  // Read the wrong way round, 01 2C would be 11265 and the size's 01 45 would be 17665, both
  // refused.
  r.gamma = 300;  // 01 2C: little-endian it would be out of range
  r.size = 325;   // 01 45
  r.sharpening = 1;
  r.level = 3;
  r.saturation = 7;
  const auto bytes = r.Bytes();
  const Bytes photo = sdktest::PhotoImage(16, 12);
  Bytes fromFile = photo;
  SdkResultCode rc = 0xFFFF;
  ASSERT_EQ(
      adjust.AdjustWithFile(Write(Bytes(bytes.begin(), bytes.end())), nullptr, nullptr, 16, 12, fromFile.data(), &rc),
      1);
  EXPECT_EQ(rc, SDK_RC_OK);
  // Without this check, two calls that both did nothing would pass the comparison below.
  EXPECT_NE(fromFile, photo);
  Bytes fromMemory = photo;
  ASSERT_EQ(Adjust(r, &fromMemory, 16, &rc), 1);
  EXPECT_EQ(fromFile, fromMemory);
}

TEST_F(ParameterFileTest, FilesThatGiveNoRecord) {
  const auto good = Record{}.Bytes();
  Record outOfRange;
  outOfRange.level = 21;
  const auto bad = outOfRange.Bytes();
  // The 15-byte file still claims length 16, so the missing byte must be noticed from what was
  // read; the file with 17 consists of that one byte.
  const struct {
    const char* label;
    Bytes contents;  // empty: no file
    SdkResultCode rc;
  } cases[] = {
      {"no file", {}, SDK_RC_FILE},
      {"15 bytes", Bytes(good.begin(), good.end() - 1), SDK_RC_BAD_ARGUMENT},
      {"length byte 17", Bytes{17}, SDK_RC_BAD_ARGUMENT},
      {"level 21", Bytes(bad.begin(), bad.end()), SDK_RC_BAD_ARGUMENT},
  };
  const Bytes photo = sdktest::PhotoImage(4, 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears what the case before left behind, since a case with empty contents needs the file to
    // be absent.
    std::remove(path_.c_str());
    if (!c.contents.empty()) Write(c.contents);
    // Taken after the file is written and closed, so a difference later can only come from a
    // descriptor the call left open.
    const size_t descriptors = OpenDescriptors();
    Bytes image = photo;
    SdkResultCode rc = 0;
    EXPECT_EQ(adjust.AdjustWithFile(path_.c_str(), nullptr, nullptr, 4, 4, image.data(), &rc), 0);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(image, photo);
    EXPECT_EQ(OpenDescriptors(), descriptors);
  }
}

// ---- unsharp mask ---------------------------------------------------------------------------

// The unsharp mask from its definition: neighbours outside the image repeat
// its edge pixels; a byte is sharpened when it, its left or its upper
// neighbour (inside the image) is an edge.
Bytes UnsharpMask(const Bytes& image, int width, int height, int pixel, int threshold, int size) {
  auto at = [&](int x, int y, int c) -> int {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return image[(size_t(y) * width + x) * pixel + c];
  };
  auto edge = [&](int x, int y, int c) {
    // Only the left and upper sides need this test, as the callers never look further right or
    // down than the pixel itself.
    if (x < 0 || y < 0) return false;
    const int v = at(x, y, c);
    return std::abs(at(x, y - 1, c) - v) > threshold || std::abs(at(x - 1, y, c) - v) > threshold ||
           std::abs(at(x + 1, y, c) - v) > threshold || std::abs(at(x, y + 1, c) - v) > threshold;
  };
  // Percent to 256ths: 25 gives 64, 100 gives 256 and 325 gives 832.
  const int strength = size * 256 / 100;
  // Results go to a second buffer so that each window reads the original pixels and not ones
  // already sharpened.
  Bytes out(image.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < pixel; ++c) {
        const int v = at(x, y, c);
        int result = v;
        if (edge(x, y, c) || edge(x - 1, y, c) || edge(x, y - 1, c)) {
          int sum = 0;
          for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) sum += at(x + dx, y + dy, c);
          }
          // Adds the distance from the 5 by 5 mean, scaled by the strength. The mean drops its
          // fraction, and the shift rounds negative products down.
          result = std::clamp(v + (((v - sum / 25) * strength) >> 8), 0, 255);
        }
        out[(size_t(y) * width + x) * pixel + c] = uint8_t(result);
      }
    }
  }
  return out;
}

TEST_F(ColourAdjustmentTest, UnsharpMaskAroundOneBrightPixel) {
  Bytes image(7 * 7 * 3, 100);
  auto pixel = [&](Bytes& img, int x, int y) { return &img[(y * 7 + x) * 3]; };
  std::fill_n(pixel(image, 3, 3), 3, 200);
  sdktest::Bytes out = image;
  adjust.Sharpen(out.data(), 7, 7, 10, 100);
  // The bright pixel and its four direct neighbours are edges, and each passes sharpening on to
  // the right and downwards, hence the lopsided shape. Every window here holds the bright pixel
  // once, so the mean is (24 * 100 + 200) / 25 = 104. A dark neighbour becomes 100 - 4 = 96, and
  // the centre 200 + 96, clamped to 255.
  const std::vector<std::pair<int, int>> darker = {{3, 2}, {4, 2}, {2, 3}, {4, 3}, {5, 3},
                                                   {2, 4}, {3, 4}, {4, 4}, {3, 5}};
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 7; ++x) {
      const bool dark = std::count(darker.begin(), darker.end(), std::make_pair(x, y)) != 0;
      const int expected = x == 3 && y == 3 ? 255 : dark ? 96 : 100;
      for (int c = 0; c < 3; ++c) EXPECT_EQ(pixel(out, x, y)[c], expected) << x << "," << y;
    }
  }
  out = image;
  // Two bytes never differ by more than 255, and an edge needs more than the threshold, so nothing
  // is sharpened.
  adjust.Sharpen(out.data(), 7, 7, 255, 100);
  EXPECT_EQ(out, image);
}

TEST_F(ColourAdjustmentTest, UnsharpMaskFollowsItsDefinition) {
  // Includes images smaller than the 5 by 5 window, single rows and columns, and pixels of 1, 3
  // and 4 bytes, where repeated border pixels make up much of the mean.
  const struct {
    int width, height, pixel, threshold, size;
  } cases[] = {{23, 17, 3, 6, 150}, {23, 17, 3, 0, 325}, {9, 1, 3, 0, 100}, {9, 2, 3, 2, 25},
               {1, 6, 3, 0, 100},   {31, 5, 1, 4, 200},  {11, 7, 4, 5, 80}, {3, 3, 4, 0, 325}};
  sdk::SharpenFilter& filter = sharpen;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " pixel " << c.pixel << " threshold "
                                    << c.threshold << " size " << c.size);
    Bytes image = sdktest::PhotoImage(c.width * c.pixel, c.height);
    image.resize(size_t(c.width) * c.height * c.pixel);
    Bytes out = image;
    // The filter is configured and validated for each image before it runs, as the size and pixel
    // width change between cases.
    ASSERT_EQ(filter.Configure(c.threshold, c.size, c.width, c.height, c.pixel), 1);
    ASSERT_EQ(filter.Validate(), 1);
    // Source and destination are the same buffer, yet the result must match one computed from
    // untouched pixels.
    filter.Run(out.data(), out.data(), size_t(c.width) * c.pixel, c.height);
    EXPECT_EQ(out, UnsharpMask(image, c.width, c.height, c.pixel, c.threshold, c.size));
  }
}

// Nothing of the image before carries over: a flat image stays flat.
TEST_F(ColourAdjustmentTest, UnsharpMaskStartsAfreshForEveryImage) {
  Bytes photo = sdktest::PhotoImage(12, 12);
  // Both images get the same size and settings, so only leftovers could change the flat one: its
  // neighbours are all equal, and even threshold 0 finds no edge.
  adjust.Sharpen(photo.data(), 12, 12, 0, 325);
  const Bytes flat(12 * 12 * 3, 100);
  Bytes out = flat;
  adjust.Sharpen(out.data(), 12, 12, 0, 325);
  EXPECT_EQ(out, flat);
}

TEST_F(ColourAdjustmentTest, UnsharpMaskLeavesImagesItCannotTake) {
  // One value out of bounds per call: a width above 8192, a side of 0, and a pixel of 2 bytes.
  EXPECT_EQ(sharpen.Configure(0, 100, 8193, 1, 3), 0);
  EXPECT_EQ(sharpen.Configure(0, 100, 0, 1, 3), 0);
  EXPECT_EQ(sharpen.Configure(0, 100, 1, 0, 3), 0);
  EXPECT_EQ(sharpen.Configure(0, 100, 1, 1, 2), 0);
  Bytes wide = sdktest::PhotoImage(8193, 2);
  const Bytes before = wide;
  // Sharpen reports nothing to its caller here; a width it cannot take shows only in the unchanged
  // image.
  adjust.Sharpen(wide.data(), 8193, 2, 0, 325);
  EXPECT_EQ(wide, before);
  Bytes widest = sdktest::PhotoImage(8192, 3);
  adjust.Sharpen(widest.data(), 8192, 3, 0, 325);
  // The photo is generated anew because `widest` was sharpened in place; this relies on PhotoImage
  // giving the same bytes each time.
  EXPECT_EQ(widest, UnsharpMask(sdktest::PhotoImage(8192, 3), 8192, 3, 3, 0, 325));
}

}  // namespace
