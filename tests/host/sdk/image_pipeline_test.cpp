// The host image pipeline: the stage each page gets from the settings, the
// lookup-table sets, colour matching against Little CMS, the MTF kernel
// against its formula, and the gamma curves.
#include "host/sdk/image_pipeline.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "host/sdk/printer_context.h"
#include "tests/host/colormatch/test_profiles.h"
#include "tests/host/sdk/pipeline_parts.h"

namespace {

using colormatch_test::MadeProfiles;
using colormatch_test::SampleGrid;
using colormatch_test::SystemProfile;
using sdktest::Bytes;
using sdktest::MaxDifference;
using sdktest::SendingStep;

const std::string kSrgb = SystemProfile("sRGB.icc");
const std::string kWide = SystemProfile("compatibleWithAdobeRGB1998.icc");
const std::string kLStar = SystemProfile("LStar-RGB.icc");

using Table = std::vector<uint8_t>;

// Takes a plain function pointer, so the formulas passed in must be lambdas without captures.
Table TableOf(uint8_t (*f)(int)) {
  Table t(256);
  for (int v = 0; v < 256; ++v) t[v] = f(v);
  return t;
}

// The tables of the tests, from their formulas.
const Table kFirstRed = TableOf([](int v) { return uint8_t(255 - v); });
// Darkens the middle and keeps both ends: 128 becomes 16384 / 255 = 64, while 0 and 255 stay.
const Table kFirstGreen = TableOf([](int v) { return uint8_t(v * v / 255); });
// Squeezes the range to 64 through 191, so a missing or repeated second set shows clearly in the
// result.
const Table kSecondRed = TableOf([](int v) { return uint8_t(v / 2 + 64); });
const Table kSecondBlue = TableOf([](int v) { return uint8_t(255 - v); });

// A null table leaves its channel as it is, the same meaning a null entry has for SetIccTable.
Bytes Mapped(const Bytes& pixels, const Table* red, const Table* green, const Table* blue) {
  Bytes out = pixels;
  for (size_t i = 0; i < out.size(); i += 3) {
    if (red) out[i] = (*red)[out[i]];
    if (green) out[i + 1] = (*green)[out[i + 1]];
    if (blue) out[i + 2] = (*blue)[out[i + 2]];
  }
  return out;
}
Bytes FirstSet(const Bytes& p) { return Mapped(p, &kFirstRed, &kFirstGreen, nullptr); }
Bytes SecondSet(const Bytes& p) { return Mapped(p, &kSecondRed, nullptr, &kSecondBlue); }
// The reference for kDouble: 200 / 100 doubles the pixel and reads no neighbours, so no border has
// to be considered.
Bytes Doubled(Bytes p) {
  for (uint8_t& v : p) v = uint8_t(std::min(2 * v, 255));
  return p;
}
// Little CMS's own transform with its defaults, from sRGB.
Bytes Matched(const std::string& to, const Bytes& pixels) {
  return colormatch_test::LittleCmsTransform(kSrgb, TYPE_RGB_8, to, TYPE_RGB_8, INTENT_PERCEPTUAL, pixels);
}

class PipelineTest : public ::testing::Test, protected sdktest::PipelineParts {
 protected:
  // pxrusb_setIcctable: the first set (red, green), the second (red, blue)
  // when asked for; the others NULL.
  int SetTables(const char* input, const char* output, bool second, SdkResultCode* rc = nullptr) {
    // The first three entries are the first set's red, green and blue, the last three the second
    // set's. Blue of the first set and green of the second are always null here.
    const uint8_t* tables[6] = {kFirstRed.data(), kFirstGreen.data(),
                                nullptr,          second ? kSecondRed.data() : nullptr,
                                nullptr,          second ? kSecondBlue.data() : nullptr};
    SdkResultCode code = 0xFFFF;
    const int result = pipeline.SetIccTable(input, output, 0, tables, &code);
    if (rc != nullptr) *rc = code;
    return result;
  }

  const Bytes grid_ = SampleGrid(3, 12);  // 48 rows of 36 pixels
  static constexpr uint16_t kGridWidth = 36;
  static constexpr uint16_t kGridHeight = 48;
};

// Coefficients are in hundredths, so a centre of 200 means twice the value.
const int32_t kDouble[9] = {0, 0, 0, 0, 200, 0, 0, 0, 0};
// The coefficients add up to 100, so a flat area keeps its level and only differences between
// neighbours are strengthened.
const int32_t kCross[9] = {0, -25, 0, -25, 200, -25, 0, -25, 0};

// MTF over ICC over the second set over pass-through, and the first set in
// every mode.
TEST_F(PipelineTest, EachPageTakesTheStageItsSettingsChoose) {
  const struct {
    const char* label;
    bool second, world;
    const int32_t* kernel;
    sdk::PipelineMode mode;
    uint32_t pageLines;  // counted by the pass-through and MTF stages
  } cases[] = {
      {"first set only", false, false, nullptr, sdk::kPipelinePassThrough, kGridHeight},
      {"second set", true, false, nullptr, sdk::kPipelineLut, 0},
      {"second set and a world", true, true, nullptr, sdk::kPipelineIcc, 0},
      {"MTF, second set and a world", true, true, kDouble, sdk::kPipelineMtf, kGridHeight + 1},
      {"MTF and second set", true, false, kDouble, sdk::kPipelineMtf, kGridHeight + 1},
  };
  // The cases share one pipeline, so each has to undo the one before: null paths end an earlier
  // world and a null kernel turns the MTF stage off.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SdkResultCode rc = 0xFFFF;
    EXPECT_EQ(SetTables(c.world ? kSrgb.c_str() : nullptr, c.world ? kWide.c_str() : nullptr, c.second, &rc), 1);
    EXPECT_EQ(rc, SDK_RC_OK);
    // Tables and kernel are set before StartPage because the page's stage is chosen there.
    settings.mtf.Set(c.kernel);
    StartPage(kGridWidth, kGridHeight);
    EXPECT_EQ(pipeline.Mode(), c.mode);
    EXPECT_EQ(settings.firstSetActive, 1u);
    EXPECT_EQ(settings.secondSetActive, c.second ? 1u : 0u);

    // The order of these steps is the order of the stages. It matters because doubling clamps at
    // 255: mapping through the second set first would give other values.
    Bytes expected = FirstSet(grid_);
    if (c.kernel) expected = Doubled(expected);
    if (c.second) expected = SecondSet(expected);
    if (c.world) expected = Matched(kWide, expected);
    const Bytes sent = Print(grid_, &rc);
    EXPECT_EQ(rc, SDK_RC_OK);
    // Colour matching may differ from Little CMS by one level; the table and MTF stages must agree
    // exactly.
    EXPECT_LE(MaxDifference(sent, expected), c.world ? 1 : 0);
    EXPECT_EQ(settings.pageLines, c.pageLines);
  }
}

// Each set maps every pixel's channels through its own tables, for any
// number of pixels, into another buffer or in place.
TEST_F(PipelineTest, LookupTablesMapEveryPixel) {
  // Writes the tables straight into the settings, without SetIccTable. Channels not filled here
  // are compared with whatever the set already holds.
  for (int v = 0; v < 256; ++v) {
    settings.firstLuts.red[v] = uint8_t(255 - v);
    settings.firstLuts.green[v] = uint8_t(v * v / 255);
    settings.secondLuts.blue[v] = uint8_t(v / 2 + 64);
  }
  const Bytes photo = sdktest::PhotoImage(101, 1);
  for (sdk::LutChoice set : {sdk::LutChoice::kFirst, sdk::LutChoice::kSecond}) {
    const sdk::LutSet& luts = set == sdk::LutChoice::kFirst ? settings.firstLuts : settings.secondLuts;
    // Counts on both sides of 8 and a longer odd one, so that a group of pixels and a remainder
    // are both covered.
    for (size_t pixels : {1, 7, 8, 9, 101}) {
      const Bytes in(photo.begin(), photo.begin() + pixels * 3);
      Bytes expected = in;
      for (size_t i = 0; i < expected.size(); i += 3) {
        expected[i] = luts.red[in[i]];
        expected[i + 1] = luts.green[in[i + 1]];
        expected[i + 2] = luts.blue[in[i + 2]];
      }
      Bytes out(in.size());
      pipeline.ApplyLuts(out.data(), in.data(), pixels, set);
      EXPECT_EQ(out, expected) << pixels;
      // Source and destination are the same buffer here, so a pixel must be read before its place
      // is overwritten.
      Bytes inPlace = in;
      pipeline.ApplyLuts(inPlace.data(), inPlace.data(), pixels, set);
      EXPECT_EQ(inPlace, expected) << pixels;
    }
  }
}

TEST_F(PipelineTest, TablesEqualToTheirIndexesAreInactive) {
  Table identity(256);
  for (int v = 0; v < 256; ++v) identity[v] = uint8_t(v);
  // All six tables are given, yet neither set may count as active: the contents decide, not
  // whether a pointer is null.
  const uint8_t* tables[6] = {identity.data(), identity.data(), identity.data(),
                              identity.data(), identity.data(), identity.data()};
  SdkResultCode rc = 0xFFFF;
  EXPECT_EQ(pipeline.SetIccTable(nullptr, nullptr, 0, tables, &rc), 1);
  StartPage(kGridWidth, kGridHeight);
  EXPECT_EQ(pipeline.Mode(), sdk::kPipelinePassThrough);
  EXPECT_EQ(settings.firstSetActive, 0u);
  EXPECT_EQ(settings.secondSetActive, 0u);
  EXPECT_EQ(Print(grid_), grid_);
}

// A profile pair that builds no world is reported; the tables stay and the
// page runs on the second set without matching.
TEST_F(PipelineTest, SetIccTableReportsTheWorldAndKeepsTheTablesEitherWay) {
  // The slash and 259 letters make 260 characters. The path is refused for its length, hence a bad
  // argument and not the file error of a missing profile.
  const std::string longPath = "/" + std::string(259, 'p');
  const struct {
    const char* label;
    std::string input, output;
    SdkResultCode rc;
  } cases[] = {
      {"wide-gamut RGB", kSrgb, kWide, SDK_RC_OK},
      {"L* RGB", kSrgb, kLStar, SDK_RC_OK},
      {"grey output", kSrgb, SystemProfile("Gray.icc"), SDK_RC_BAD_ARGUMENT},
      {"Lab input", SystemProfile("ITULab.icc"), kSrgb, SDK_RC_BAD_ARGUMENT},
      {"CMYK output", kSrgb, MadeProfiles::Get().cmyk, SDK_RC_BAD_ARGUMENT},
      {"missing profile", kSrgb, "/nonexistent/out.icc", SDK_RC_FILE},
      {"path of 260 characters", longPath, kSrgb, SDK_RC_BAD_ARGUMENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A world exists before each case.
    ASSERT_EQ(SetTables(kSrgb.c_str(), kWide.c_str(), false), 1);
    SdkResultCode rc = 0xFFFF;
    EXPECT_EQ(SetTables(c.input.c_str(), c.output.c_str(), true, &rc), c.rc == SDK_RC_OK ? 1 : 0);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(colorMatch.world != 0, c.rc == SDK_RC_OK);
    StartPage(kGridWidth, kGridHeight);
    // The second set is active in every case, so without a world the page falls back to the lookup
    // stage and not to pass-through.
    EXPECT_EQ(pipeline.Mode(), c.rc == SDK_RC_OK ? sdk::kPipelineIcc : sdk::kPipelineLut);
    const Bytes mapped = SecondSet(FirstSet(grid_));
    EXPECT_LE(MaxDifference(Print(grid_), c.rc == SDK_RC_OK ? Matched(c.output, mapped) : mapped), 1);
  }
}

TEST_F(PipelineTest, BothPathsNullEndTheWorld) {
  ASSERT_EQ(SetTables(kSrgb.c_str(), kWide.c_str(), false), 1);
  SdkResultCode rc = 0xFFFF;
  EXPECT_EQ(SetTables(nullptr, nullptr, false, &rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  // Dropping the world is a success, not an error, and with no second set either the page passes
  // through.
  EXPECT_EQ(colorMatch.world, 0);
  StartPage(kGridWidth, kGridHeight);
  EXPECT_EQ(pipeline.Mode(), sdk::kPipelinePassThrough);
}

// The ICC step of a colour adjustment replaces the context's world; the next
// page is matched with it.
TEST_F(PipelineTest, AColourAdjustmentsIccStepIsTheNextPagesWorld) {
  ASSERT_EQ(SetTables(kSrgb.c_str(), kWide.c_str(), true), 1);
  const uint8_t record[16] = {16, 1, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0, 100, 0};
  // The adjustment works in place, so it gets a copy and grid_ stays usable as the reference.
  Bytes image = grid_;
  SdkResultCode rc = 0xFFFF;
  ASSERT_EQ(adjust.AdjustWithRecord(record, kSrgb.c_str(), kLStar.c_str(), kGridWidth, kGridHeight, image.data(), &rc),
            1);
  EXPECT_EQ(rc, SDK_RC_OK);
  // The expected image is matched and nothing else, so the context's lookup tables play no part in
  // the adjustment itself.
  EXPECT_LE(MaxDifference(image, Matched(kLStar, grid_)), 1);

  StartPage(kGridWidth, kGridHeight);
  EXPECT_EQ(pipeline.Mode(), sdk::kPipelineIcc);
  // The page still goes through both table sets, but is now matched to the adjustment's output
  // profile instead of the one given to SetTables.
  EXPECT_LE(MaxDifference(Print(grid_), Matched(kLStar, SecondSet(FirstSet(grid_)))), 1);

  // A failed step leaves no world: the next page runs on the second set.
  EXPECT_EQ(adjust.AdjustWithRecord(record, kSrgb.c_str(), SystemProfile("Gray.icc").c_str(), kGridWidth, kGridHeight,
                                    image.data(), &rc),
            1);
  // The call returns 1 although its ICC step failed; the result code is what tells.
  EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
  StartPage(kGridWidth, kGridHeight);
  EXPECT_EQ(pipeline.Mode(), sdk::kPipelineLut);
}

// New tables during a page are used at once; the page keeps its stage.
TEST_F(PipelineTest, TablesSetDuringAPageChangeTheTablesNotTheStage) {
  ASSERT_EQ(SetTables(nullptr, nullptr, true), 1);
  StartPage(kGridWidth, kGridHeight);
  ASSERT_EQ(pipeline.Mode(), sdk::kPipelineLut);
  // This call removes the second set's tables and builds a world while the page is under way.
  ASSERT_EQ(SetTables(kSrgb.c_str(), kWide.c_str(), false), 1);
  EXPECT_EQ(pipeline.Mode(), sdk::kPipelineLut);
  // The page stays in the lookup stage with a second set that now changes nothing, and the new
  // world is not used, so the first set alone shows.
  EXPECT_EQ(Print(grid_), FirstSet(grid_));
}

TEST_F(PipelineTest, TheSendingStepsFailureIsTheBlocks) {
  settings.mtf.Set(kCross);
  for (sdk::PipelineMode mode : {sdk::kPipelineMtf, sdk::kPipelinePassThrough}) {
    // The kernel outranks the other stages, so it has to go before pass-through can be reached.
    if (mode == sdk::kPipelinePassThrough) settings.mtf.Set(nullptr);
    StartPage(kGridWidth, kGridHeight);
    ASSERT_EQ(pipeline.Mode(), mode);
    SendingStep::failure = SDK_RC_COMMUNICATION;
    Bytes block = grid_;
    DWORD size = DWORD(block.size());
    SdkResultCode rc = 0;
    EXPECT_EQ(pipeline.Process(block.data(), &size, &rc), 0);
    EXPECT_EQ(rc, SDK_RC_COMMUNICATION);
    // A failed block reports no bytes taken, whatever size was passed in.
    EXPECT_EQ(size, 0u);
    // The failure is static and would reach later tests if it were left set.
    SendingStep::failure = 0;
  }
}

// ---- MTF stage --------------------------------------------------------------------------

// The kernel's sum over the rows above, at and below each pixel with white
// all around the page, in 64 bits, divided by 100 toward zero.
Bytes Convolved(const Bytes& image, uint32_t width, uint32_t height, const int32_t k[9]) {
  // Coordinates are signed so that -1 can stand for the row above or the column to the left of the
  // page.
  auto at = [&](int64_t x, int64_t y, int c) -> int64_t {
    if (x < 0 || y < 0 || x >= width || y >= height) return 255;
    return image[(size_t(y) * width + x) * 3 + c];
  };
  Bytes out(image.size());
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        int64_t sum = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          // The kernel is stored row by row: offsets -1, -1 give index 0, the pixel itself index
          // 4, and +1, +1 index 8.
          for (int dx = -1; dx <= 1; ++dx) sum += int64_t(k[(dy + 1) * 3 + dx + 1]) * at(x + dx, y + dy, c);
        }
        // Division comes before clamping, so a sum of 6125 gives 61 and any negative sum ends at
        // 0.
        out[(size_t(y) * width + x) * 3 + c] = uint8_t(std::clamp<int64_t>(sum / 100, 0, 255));
      }
    }
  }
  return out;
}

Bytes Grey(uint32_t pixels, uint8_t level) { return Bytes(size_t(pixels) * 3, level); }

TEST_F(PipelineTest, MtfCrossKernelOnFlatGrey) {
  settings.mtf.Set(kCross);
  StartPage(4, 3);
  ASSERT_EQ(pipeline.Mode(), sdk::kPipelineMtf);
  const Bytes sent = Print(Grey(12, 100));
  ASSERT_EQ(sent.size(), 36u);
  // The border counts as 255. A corner has two such neighbours: 20000 - 25 x (200 + 510) = 2250,
  // so 22. An edge has one: 20000 - 25 x (300 + 255) = 6125, so 61. Inside, 20000 - 10000 gives
  // back 100.
  const uint8_t expected[3][4] = {{22, 61, 61, 22}, {61, 100, 100, 61}, {22, 61, 61, 22}};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      for (int c = 0; c < 3; ++c) EXPECT_EQ(sent[(y * 4 + x) * 3 + c], expected[y][x]) << x << "," << y;
    }
  }
}

// Sums up to 255 times the coefficients' magnitudes, on both sides of 2^23
// too, where the stage changes its arithmetic.
TEST_F(PipelineTest, MtfKernelsGiveTheirFormula) {
  const Bytes images[] = {sdktest::PhotoImage(29, 17), colormatch_test::NoiseImage(29 * 17 * 3)};
  const int32_t corners[9] = {-10, -20, -10, -20, 220, -20, -10, -20, -10};
  // A single product such as INT32_MAX x 255 no longer fits 32 bits, so this kernel fails if the
  // sum is not kept in 64.
  const int32_t huge[9] = {INT32_MAX, INT32_MIN, INT32_MAX, 5, INT32_MAX, -7, INT32_MIN, INT32_MAX, INT32_MIN};
  const int32_t zeros[9] = {};
  const int32_t onlyCorners[9] = {30, 0, 25, 0, 0, 0, 25, 0, 20};
  const int32_t ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  // The magnitudes add up to 32896, and 32896 x 255 = 8388480 is just under 2^23 = 8388608. One
  // more in the centre gives 8388735, just over it, so the pair brackets the switch.
  const int32_t belowTwoTo23[9] = {-1000, -1000, -1000, -1000, 24896, -1000, -1000, -1000, -1000};
  const int32_t atTwoTo23[9] = {-1000, -1000, -1000, -1000, 24897, -1000, -1000, -1000, -1000};
  for (const int32_t* k : {kCross, kDouble, corners, huge, zeros, onlyCorners, ones, belowTwoTo23, atTwoTo23}) {
    SCOPED_TRACE(testing::PrintToString(std::vector<int32_t>(k, k + 9)));
    settings.mtf.Set(k);
    for (const Bytes& image : images) {
      StartPage(29, 17);
      ASSERT_EQ(pipeline.Mode(), sdk::kPipelineMtf);
      EXPECT_EQ(Print(image), Convolved(image, 29, 17, k));
      // One more than the 17 rows of the image, as in the table of stages above.
      EXPECT_EQ(settings.pageLines, 18u);
    }
  }
}

TEST_F(PipelineTest, MtfDoublingClampsAndAllZerosPrintBlack) {
  const Bytes pixels = {10, 20, 30, 200, 200, 200};
  settings.mtf.Set(kDouble);
  StartPage(2, 1);
  // The second pixel would be 400 and stops at 255.
  EXPECT_EQ(Print(pixels), (Bytes{20, 40, 60, 255, 255, 255}));
  const int32_t zeros[9] = {};
  // A kernel of zeros is a real kernel and keeps the stage on, unlike a null one; every sum is 0,
  // so the page is black.
  settings.mtf.Set(zeros);
  StartPage(2, 1);
  EXPECT_EQ(pipeline.Mode(), sdk::kPipelineMtf);
  EXPECT_EQ(Print(pixels), Bytes(6, 0));
}

TEST_F(PipelineTest, OneLineHasWhiteAboveAndBelow) {
  settings.mtf.Set(kCross);
  StartPage(4, 1);
  // Ends: 20000 - 3 x 6375 - 2500 < 0; inside: 20000 - 2 x 6375 - 2 x 2500.
  const Bytes expected = {0, 0, 0, 22, 22, 22, 22, 22, 22, 0, 0, 0};
  EXPECT_EQ(Print(Grey(4, 100)), expected);
}

TEST_F(PipelineTest, NoKernelOrTheIdentityLeavesTheStageOff) {
  const int32_t identity[9] = {0, 0, 0, 0, 100, 0, 0, 0, 0};
  for (const int32_t* k : {static_cast<const int32_t*>(nullptr), identity}) {
    // Turning a real kernel on first shows that the next call switches the stage off, not that it
    // was never on.
    settings.mtf.Set(kCross);
    settings.mtf.Set(k);
    EXPECT_EQ(settings.mtf.on, 0u);
    // 16 is 1 << 4, and index 4 holds the identity's one nonzero coefficient; a null kernel leaves
    // the mask at 0.
    EXPECT_EQ(settings.mtf.mask, k ? 16u : 0u);
    StartPage(kGridWidth, kGridHeight);
    EXPECT_EQ(pipeline.Mode(), sdk::kPipelinePassThrough);
    EXPECT_EQ(Print(grid_), grid_);
  }
}

TEST_F(PipelineTest, MtfRefusesAPageWithoutWidth) {
  settings.mtf.Set(kCross);
  StartPage(0, 10);
  // The stage is still chosen for a width of 0; the refusal comes when the first block is
  // processed, before anything is sent.
  ASSERT_EQ(pipeline.Mode(), sdk::kPipelineMtf);
  Bytes block = grid_;
  DWORD size = DWORD(block.size());
  SdkResultCode rc = 0;
  EXPECT_EQ(pipeline.Process(block.data(), &size, &rc), 0);
  EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
  EXPECT_EQ(size, 0u);
  EXPECT_TRUE(SendingStep::blocks.empty());
}

TEST_F(PipelineTest, MtfIsNotChosenForRowsWiderThan8194) {
  settings.mtf.Set(kCross);
  // 8195 is the first width past the limit. The page is printed without the kernel rather than
  // refused.
  StartPage(8195, 1);
  EXPECT_EQ(pipeline.Mode(), sdk::kPipelinePassThrough);
}

// A page in two blocks comes out as the same rows: the first block one row
// short, the last one row over. A partial row passes unchanged.
TEST_F(PipelineTest, MtfPageInTwoBlocksAndAPartialRow) {
  const Bytes photo = sdktest::PhotoImage(13, 9);
  const size_t row = 13 * 3;
  settings.mtf.Set(kCross);
  StartPage(13, 9);
  // The blocks hold four rows and five rows, and the second ends with four loose bytes, which is
  // less than the 39 of a row.
  Bytes first(photo.begin(), photo.begin() + 4 * row);
  Bytes second(photo.begin() + 4 * row, photo.end());
  second.insert(second.end(), {1, 2, 3, 4});
  for (Bytes* block : {&first, &second}) {
    DWORD size = DWORD(block->size());
    SdkResultCode rc = 0xFFFF;
    ASSERT_EQ(pipeline.Process(block->data(), &size, &rc), 1);
    EXPECT_EQ(rc, SDK_RC_OK);
  }
  ASSERT_EQ(SendingStep::blocks.size(), 2u);
  // The fourth row needs the one below it, which has not arrived yet, so it is held back.
  EXPECT_EQ(SendingStep::blocks[0].size(), 3 * row);
  // The held row and the five new ones make six; the last of them takes white as the row below,
  // since the page ends there.
  ASSERT_EQ(SendingStep::blocks[1].size(), 6 * row + 4);
  Bytes joined = SendingStep::blocks[0];
  // The loose bytes are cut off before comparing, because the reference covers whole rows only.
  joined.insert(joined.end(), SendingStep::blocks[1].begin(), SendingStep::blocks[1].end() - 4);
  EXPECT_EQ(joined, Convolved(photo, 13, 9, kCross));
  EXPECT_EQ(Bytes(SendingStep::blocks[1].end() - 4, SendingStep::blocks[1].end()), (Bytes{1, 2, 3, 4}));
}

// A page's first block starts from a white window whatever came before.
TEST_F(PipelineTest, EveryPageStartsFromWhite) {
  const Bytes photo = sdktest::PhotoImage(13, 9);
  settings.mtf.Set(kCross);
  for (int page = 0; page < 2; ++page) {
    StartPage(13, 9);
    // If rows of the first page were still in the window, the top row of the second would come out
    // different.
    EXPECT_EQ(Print(photo), Convolved(photo, 13, 9, kCross));
  }
}

TEST(SendPipelineOutput, NeedsAnAttachedThread) {
  uint8_t data[3] = {};
  DWORD size = sizeof data;
  SdkResultCode rc = 0;
  // This test uses no fixture, so nothing has attached the thread, and the call has to report that
  // instead of sending.
  EXPECT_EQ(sdk::SendPipelineOutput(data, &size, &rc), 0);
  EXPECT_EQ(rc, SDK_RC_NOT_ATTACHED);
}

// ---- gamma curves -------------------------------------------------------------------------

TEST(GammaCurve, ValuesOfTwoExponents) {
  // The values follow 255 x (level / 255) ^ exponent with the fraction dropped: 128 at 2.2 is
  // 55.98 and gives 55, and 64 at 0.45 is 136.9 and gives 136.
  const uint32_t levels[] = {0, 1, 64, 128, 200, 254, 255};
  const uint8_t darker[] = {0, 0, 12, 55, 149, 252, 255};
  const uint8_t lighter[] = {0, 21, 136, 186, 228, 254, 255};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(sdk::GammaValue(levels[i], 2.2), darker[i]) << levels[i];
    EXPECT_EQ(sdk::GammaValue(levels[i], 0.45), lighter[i]) << levels[i];
  }
}

TEST(GammaCurve, MakeGammaFillsTheTablesGiven) {
  Table a(256, 7), b(256, 7);
  // The exponent is given in hundredths, so 100 means 1.0 and each table equals its indexes. The
  // null table is skipped.
  sdk::MakeGamma(100, a.data(), nullptr, b.data());
  for (int v = 0; v < 256; ++v) ASSERT_EQ(a[v], v);
  EXPECT_EQ(b, a);
  sdk::MakeGamma(0x10000, nullptr, b.data(), nullptr);  // only the low 16 bits count: 0
  // With an exponent of 0 every level becomes 255, level 0 included, as zero to the power of zero
  // counts as 1.
  EXPECT_EQ(b, Table(256, 255));
  sdk::MakeGamma(220, a.data(), nullptr, nullptr);
  // 220 stands for 2.2, so the entry agrees with the value GammaValue gives above.
  EXPECT_EQ(a[128], 55);
}

}  // namespace
