// The image-processing library: the blocks it accepts, the page data it
// announces and builds, and its writes to the printer's pipe.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/imageproc/VB5310IP.h"
#include "tests/platform/imageproc/ipp_block.h"

namespace {

using imageproc_test::Block;
using imageproc_test::Job;
using imageproc_test::PanoramaLayout;
using imageproc_test::PlainLayout;
using imageproc_test::PlaneTableByteOf;
using imageproc_test::ToneOf;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kPrintId = 7;

// Starts from all zeros, so whatever is not set here stays 0. Tests that want a combined page pass
// the option themselves.
PrintCommandParams ParamsOf(uint16_t width, uint16_t height, uint16_t copies = 1, uint8_t optionB = 0) {
  PrintCommandParams params{};
  params.ucPrintId = kPrintId;
  params.usCopies = copies;
  params.usWidth = width;
  params.usHeight = height;
  params.ucOptionB = optionB;
  return params;
}

// Sample c of pixel x on line y of the test image: every line differs.
uint8_t Sample(uint32_t y, uint32_t x, uint32_t c) {
  const uint32_t values[3] = {y & 0xFF, y >> 8, (x * 37 + y) & 0xFF};
  return uint8_t(values[c]);
}

// Three bytes for each pixel, line after line with no padding between lines.
Bytes Image(uint32_t width, uint32_t height) {
  Bytes rgb(size_t{width} * height * 3);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t c = 0; c < 3; ++c) rgb[(size_t{y} * width + x) * 3 + c] = Sample(y, x, c);
  return rgb;
}

// Yellow, magenta and cyan take the density of blue, green and red.
constexpr uint32_t kChannelOfPlane[3] = {2, 1, 0};
// The overcoat does not depend on the image: each of its dots is the full-density entry of plane
// 3's tone table.
constexpr uint16_t kOvercoatDot = ToneOf(3, 255);

// Dot x of a colour plane's line that shows image line y (white past the image).
uint16_t ColourDot(uint32_t plane, uint32_t y, uint32_t height, uint32_t x) {
  if (y >= height) return ToneOf(plane, 0);
  return ToneOf(plane, 255u - Sample(y, x, kChannelOfPlane[plane]));
}

// The page data that ip_imageProc built, exactly as long as announced.
struct PageData {
  // Dots in a line; the header is not asked for it, so Dot and Lines need it kept here.
  uint32_t width;
  Bytes bytes;

  SPageDataHeader Header() const {
    SPageDataHeader header;
    // Copied out, since a byte buffer may not simply be read as a struct.
    std::memcpy(&header, bytes.data(), sizeof header);
    return header;
  }
  // Dot x of line l, counting lines from the first plane's first.
  uint16_t Dot(size_t line, uint32_t x) const {
    uint16_t dot;
    std::memcpy(&dot, bytes.data() + sizeof(SPageDataHeader) + (line * width + x) * 2, sizeof dot);
    return dot;
  }
  // Counts the lines of all planes together, so a plain page of 5 lines a plane has 20.
  size_t Lines() const { return (bytes.size() - sizeof(SPageDataHeader)) / (size_t{width} * 2); }
};

// Runs the two calls in the order a caller needs them: ask for the length, then build into a
// buffer of just that length.
PageData Build(uint16_t width, uint16_t height, const Job& job, const PrintCommandParams& params) {
  const Bytes block = Block(job);
  DWORD size = 0;
  EXPECT_EQ(ip_getMemorySize(&size, width, height, block.data()), 1);
  // Filled with 0xEE, so a byte that ip_imageProc leaves alone cannot pass for a zero it should
  // have written.
  PageData data{width, Bytes(size, 0xEE)};
  const Bytes image = Image(width, height);
  EXPECT_EQ(ip_imageProc(data.bytes.data(), image.data(), width, height, block.data(), &params), 1);
  return data;
}

// ---- the length announced -----------------------------------------------------------

struct LengthCase {
  // Becomes part of the test's name, where GoogleTest takes only letters, digits and underscores.
  const char* label;
  uint16_t width;
  uint16_t height;
  Job job;
  uint8_t optionB;
  // Leaves out the block's extra lines, which the test adds itself: 1240 here with 12 extra makes
  // 1252 a plane.
  uint32_t lines;  // of each plane, as the printer receives them
};

// GoogleTest finds this by the argument's namespace and prints the label in place of the raw bytes
// of the case.
void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.label; }

// Two copies alone still send 1240 lines; only as a combined page do they take 2492. The panoramas
// send 7302 whatever their height. Their panels overlap by 600 colour lines, so panorama_two
// covers 2166 + 2434 - 600 = 4000 lines of image.
const LengthCase kLengthCases[] = {
    {"plain", 1844, 1240, {PlainLayout(1240)}, 0, 1240},
    {"plain_with_extra_lines", 1844, 1240, {PlainLayout(1240), 1, false, 12}, 0, 1240},
    {"narrow_media_one_bank", 1548, 2492, {PlainLayout(2492)}, 0, 2492},
    {"two_copies", 1844, 1240, {PlainLayout(1240), 2}, 0, 1240},
    {"two_copies_combined", 1844, 1240, {PlainLayout(1240), 2, true, 12}, kOptionBCombinedPage, 2492},
    {"panorama_two_halves", 1844, 3000, {PanoramaLayout(1800, 1800, 0, 1150, 1856, 0)}, 0, 7302},
    {"panorama_two", 1548, 4000, {PanoramaLayout(2166, 2434, 0, 1516, 2490, 0), 1, false, 12}, 0, 7302},
    {"panorama_three_odd", 1844, 4501, {PanoramaLayout(1633, 1633, 2434, 983, 1039, 2490)}, 0, 7302},
    {"panorama_three", 1844, 5000, {PanoramaLayout(1332, 2434, 2434, 682, 1840, 2490)}, 0, 7302},
    {"panorama_longest", 1844, 6102, {PanoramaLayout(2434, 2434, 2434, 1784, 1840, 2490), 1, false, 12}, 0, 7302},
};

class AnnouncedLength : public ::testing::TestWithParam<LengthCase> {};

INSTANTIATE_TEST_SUITE_P(Pages, AnnouncedLength, ::testing::ValuesIn(kLengthCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The length is what the printer arms for after the page's Print Command,
// and the page data built fills it exactly (a longer write would overrun).
TEST_P(AnnouncedLength, IsWhatThePrinterReceives) {
  const LengthCase& c = GetParam();
  const Bytes block = Block(c.job);
  const PrintCommandParams params = ParamsOf(c.width, c.height, c.job.copies, c.optionB);
  EXPECT_EQ(ip_checkIpp(c.width, c.height, block.data()), 1);
  DWORD size = 0;
  // Stops on failure, since the buffer below gets its size from this value.
  ASSERT_EQ(ip_getMemorySize(&size, c.width, c.height, block.data()), 1);
  // Four planes of two-byte dots make 8 bytes for each dot of width and line. The plain case is 8
  // * 1844 * 1240 + 7936 = 18300416 bytes.
  EXPECT_EQ(size, 8u * c.width * (c.lines + c.job.extendLines) + 7936);
  // The same length worked out from the Print Command alone, without the block: both ways must
  // agree to the byte.
  EXPECT_EQ(size, BulkOutLength(PageDataLength(params, c.job.extendLines)));

  Bytes data(size);
  const Bytes image = Image(c.width, c.height);
  EXPECT_EQ(ip_imageProc(data.data(), image.data(), c.width, c.height, block.data(), &params), 1);
}

// ---- blocks and sizes refused ---------------------------------------------------------

template <class Record, class Edit>
void EditAt(Bytes& block, size_t offset, Edit edit) {
  // The block is plain bytes, so the record is copied out, changed and copied back. The offset
  // must leave room for a whole Record.
  Record record;
  std::memcpy(&record, block.data() + offset, sizeof record);
  edit(record);
  std::memcpy(block.data() + offset, &record, sizeof record);
}

template <class Edit>
void EditHeader(Bytes& block, Edit edit) {
  EditAt<SIppHeader>(block, offsetof(SPulseIppHeader, sHeader), edit);
}

template <class Edit>
void EditConf(Bytes& block, Edit edit) {
  EditAt<SIppConf>(block, offsetof(SPulseIppHeader, sConf), edit);
}

struct RefusedCase {
  const char* label;
  // Takes all three by reference, since some cases change the height together with the plan.
  std::function<void(Bytes& block, uint16_t& width, uint16_t& height)> change;
};

// Every case starts from a block and a size that are accepted and then spoils them, so the refusal
// is due to that change.
TEST(ImageProc, RefusesBlocksItCannotReadAndSizesTheyDoNotPlan) {
  const RefusedCase cases[] = {
      {"model text", [](Bytes& b, auto&, auto&) { EditHeader(b, [](SIppHeader& h) { h.acModel[5] = '9'; }); }},
      {"tag", [](Bytes& b, auto&, auto&) { EditHeader(b, [](SIppHeader& h) { h.acTag[3] = ':'; }); }},
      {"version", [](Bytes& b, auto&, auto&) { EditHeader(b, [](SIppHeader& h) { h.usVersion = 6; }); }},
      {"head dots", [](Bytes& b, auto&, auto&) { EditConf(b, [](SIppConf& c) { c.usHeadDots = 1536; }); }},
      {"planes", [](Bytes& b, auto&, auto&) { EditConf(b, [](SIppConf& c) { c.ucPlanes = 3; }); }},
      {"width 0", [](Bytes&, uint16_t& w, auto&) { w = 0; }},
      {"wider than the head", [](Bytes&, uint16_t& w, auto&) { w = 1921; }},
      {"height 0", [](Bytes&, auto&, uint16_t& h) { h = 0; }},
      {"no layout", [](Bytes& b, auto&, auto&) { EditConf(b, [](SIppConf& c) { c.sLayout.ucPanels = 0; }); }},
      {"four panels", [](Bytes& b, auto&, auto&) { EditConf(b, [](SIppConf& c) { c.sLayout.ucPanels = 4; }); }},
      {"plan of another height", [](Bytes&, auto&, uint16_t& h) { h = 1241; }},
      {"panorama height, plain plan",
       [](Bytes& b, auto&, uint16_t& h) {
         // The plan is changed along with the height, so the two agree and only the limit for a
         // plain page is broken, by one line.
         h = 2493;
         EditConf(b, [](SIppConf& c) { c.sLayout = PlainLayout(2493); });
       }},
      {"plain height, panorama plan",
       [](Bytes& b, auto&, uint16_t& h) {
         // The plan adds up, 1500 + 1500 - 600 = 2400, but a page of that height is not split into
         // panels.
         h = 2400;
         EditConf(b, [](SIppConf& c) { c.sLayout = PanoramaLayout(1500, 1500, 0, 850, 1556, 0); });
       }},
      {"panels beyond the page data",
       [](Bytes& b, auto&, uint16_t& h) {
         // The colour lines are right for 6102; only the overcoat lines go past what the page data
         // can hold.
         h = 6102;
         EditConf(b, [](SIppConf& c) { c.sLayout = PanoramaLayout(2434, 2434, 2434, 60000, 60000, 60000); });
       }},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Built anew for each case, so that no change carries over to the next one.
    Bytes block = Block({PlainLayout(1240)});
    uint16_t width = 1844;
    uint16_t height = 1240;
    ASSERT_EQ(ip_checkIpp(width, height, block.data()), 1);
    c.change(block, width, height);
    EXPECT_EQ(ip_checkIpp(width, height, block.data()), 0);
    // A value no call would give, to show that a refusal leaves the caller's size untouched.
    DWORD size = 0xDEAD;
    EXPECT_EQ(ip_getMemorySize(&size, width, height, block.data()), 0);
    EXPECT_EQ(size, 0xDEADu);
    // Far too small for a page, as is the 4 by 4 image below. The refusal must therefore come
    // before anything is read from the image or written here.
    Bytes out(64, 0xAB);
    const Bytes image = Image(4, 4);
    const PrintCommandParams params = ParamsOf(width, height);
    EXPECT_EQ(ip_imageProc(out.data(), image.data(), width, height, block.data(), &params), 0);
    EXPECT_EQ(out, Bytes(64, 0xAB));
  }
  EXPECT_EQ(ip_checkIpp(1844, 1240, nullptr), 0);
}

TEST(ImageProc, RefusesAPrintCommandThatAnnouncesOtherPageData) {
  const Bytes block = Block({PlainLayout(1240)});
  const Bytes image = Image(1844, 1240);
  DWORD size = 0;
  ASSERT_EQ(ip_getMemorySize(&size, 1844, 1240, block.data()), 1);
  Bytes data(size);
  // Each differs from the block and size in one respect: the width, the height, or the lines that
  // a combined page announces.
  const PrintCommandParams cases[] = {
      ParamsOf(1548, 1240), ParamsOf(1844, 1200),
      ParamsOf(1844, 1240, 2, kOptionBCombinedPage),  // a whole bank, while the block plans one copy
  };
  for (const PrintCommandParams& params : cases) {
    EXPECT_EQ(ip_imageProc(data.data(), image.data(), 1844, 1240, block.data(), &params), 0);
  }
  // This command fits, so the calls below fail only for the one null pointer that each of them
  // passes.
  const PrintCommandParams params = ParamsOf(1844, 1240);
  EXPECT_EQ(ip_imageProc(data.data(), image.data(), 1844, 1240, block.data(), nullptr), 0);
  EXPECT_EQ(ip_imageProc(data.data(), nullptr, 1844, 1240, block.data(), &params), 0);
  EXPECT_EQ(ip_imageProc(nullptr, image.data(), 1844, 1240, block.data(), &params), 0);
  EXPECT_EQ(ip_getMemorySize(nullptr, 1844, 1240, block.data()), 0);
}

// ---- the page data ----------------------------------------------------------------------

// Every plane holds `lines` lines: the image through the plane's tone table,
// white below it; the overcoat even.
void ExpectPlainPlanes(const PageData& data, uint32_t height, uint32_t lines) {
  // Checked first, so that the loops below cannot read past the end of the buffer.
  ASSERT_EQ(data.Lines(), size_t{lines} * 4);
  for (uint32_t plane = 0; plane < 3; ++plane)
    for (uint32_t l = 0; l < lines; ++l)
      for (uint32_t x = 0; x < data.width; ++x)
        ASSERT_EQ(data.Dot(size_t{plane} * lines + l, x), ColourDot(plane, l, height, x))
            << "plane " << plane << " line " << l << " dot " << x;
  // The overcoat is the fourth plane and has no white part: lines below the image carry the same
  // dot as the rest.
  for (uint32_t l = 0; l < lines; ++l)
    for (uint32_t x = 0; x < data.width; ++x) ASSERT_EQ(data.Dot(size_t{3} * lines + l, x), kOvercoatDot);
}

TEST(ImageProc, PlainSheetIsTheHeaderAndFourPlanesOfTheImage) {
  const PageData data = Build(5, 3, {PlainLayout(3), 1, false, 2}, ParamsOf(5, 3));
  const SPageDataHeader header = data.Header();
  EXPECT_EQ(header.ucSheetKind, 1);
  EXPECT_EQ(header.ucImages, 1);
  EXPECT_EQ(header.aucPrintIds[0], kPrintId);
  EXPECT_EQ(header.aucPrintIds[1], 0);
  EXPECT_EQ(header.usImageHeight, 3);
  // The header gives the 3 lines of the image without the 2 extra ones, though each plane holds 5.
  EXPECT_EQ(header.ausColourLines[0], 3);
  EXPECT_EQ(header.ausOvercoatLines[0], 3);
  EXPECT_EQ(header.ucKeepPanel, 1);
  EXPECT_EQ(header.usCutCount, 0);
  for (const auto& table : header.aucPlaneTable)
    for (uint8_t b : table) ASSERT_EQ(b, 0);
  ExpectPlainPlanes(data, 3, 3 + 2);
}

// Several copies of a combined page fill a whole bank; the block's plane
// tables go into the header.
TEST(ImageProc, CombinedCopiesFillAWholeBankAndCarryThePlaneTables) {
  const PageData data = Build(4, 3, {PlainLayout(3), 2, true}, ParamsOf(4, 3, 2, kOptionBCombinedPage));
  const SPageDataHeader header = data.Header();
  // Two copies of the same page still count as one image.
  EXPECT_EQ(header.ucImages, 1);
  for (uint32_t plane = 0; plane < 4; ++plane)
    for (uint32_t i = 0; i < kHeadDots; ++i) ASSERT_EQ(header.aucPlaneTable[plane][i], PlaneTableByteOf(plane, i));
  ExpectPlainPlanes(data, 3, kSingleBankMaxLines);
}

// Panel by panel: the three colour planes (the first panel's with the extra
// lines), then the overcoat; each colour panel starts the overlap before the
// end of the one before. The rest of the page data is zero.
TEST(ImageProc, PanoramaIsLaidOutPanelByPanel) {
  // A narrow page keeps the dot-by-dot comparison short; the height must be a real panorama's for
  // the plan to be accepted.
  const uint16_t width = 3;
  const uint16_t height = 5000;
  const uint32_t extra = 12;
  const SIppLayout layout = PanoramaLayout(1332, 2434, 2434, 682, 1840, 2490);
  const PageData data = Build(width, height, {layout, 1, false, extra}, ParamsOf(width, height));

  const SPageDataHeader header = data.Header();
  EXPECT_EQ(header.ucSheetKind, 3);
  EXPECT_EQ(header.ucOverlapLines, 50);
  EXPECT_EQ(header.usColourOverlap, 600);
  EXPECT_EQ(header.usOvercoatOverlap, 6);
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(header.ausColourLines[k], layout.ausColourLines[k]);
    EXPECT_EQ(header.ausOvercoatLines[k], layout.ausOvercoatLines[k]);
  }
  EXPECT_EQ(header.usImageHeight, height);

  // Runs on through all planes and panels without a reset, as they follow each other without gaps.
  size_t line = 0;
  uint32_t first = 0;  // image line the colour panel starts with
  // The starts are 0, 732 and 2566: each panel goes back 600 lines from the end of the one before.
  const uint32_t starts[3] = {0, 1332 - 600, 1332 + 2434 - 1200};
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(first, starts[k]);
    const uint32_t lines = layout.ausColourLines[k] + (k == 0 ? extra : 0);
    for (uint32_t plane = 0; plane < 3; ++plane)
      for (uint32_t l = 0; l < lines; ++l, ++line)
        for (uint32_t x = 0; x < width; ++x)
          ASSERT_EQ(data.Dot(line, x), ColourDot(plane, first + l, height, x))
              << "panel " << k << " plane " << plane << " line " << l;
    for (uint32_t l = 0; l < layout.ausOvercoatLines[k]; ++l, ++line)
      for (uint32_t x = 0; x < width; ++x) ASSERT_EQ(data.Dot(line, x), kOvercoatDot);
    // Steps by the panel's own lines less the overlap; the extra lines do not move the next
    // panel's start.
    first += layout.ausColourLines[k] - 600;
  }
  // The last step leads to 2566 + 2434 - 600 = 4400, and 600 more make 5000.
  EXPECT_EQ(first + 600, height);  // the last panel ends with the image
  ASSERT_EQ(data.Lines(), size_t{4} * (kPanoramaLines + extra));
  // The panels fill 23648 lines. The rest must have been set to zero by ip_imageProc, as Build
  // filled the buffer with 0xEE.
  for (; line < data.Lines(); ++line)
    for (uint32_t x = 0; x < width; ++x) ASSERT_EQ(data.Dot(line, x), 0) << "line " << line;
}

// ---- writing to the printer -----------------------------------------------------------------

class WriteImage : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkstemp writes the name it chose over the
    // X's.
    char pattern[] = "/tmp/imageproc-XXXXXX";
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ::close(fd);
    path_ = pattern;
    // An ordinary file takes the place of the pipe, so that what was written can be read back.
    pipe_ = CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(pipe_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    // Written() may have closed the handle already and marked it invalid; the check keeps it from
    // being closed twice.
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    ::unlink(path_.c_str());
  }
  // Closes the handle before it reads, so nothing can be written afterwards: call it once, as the
  // last step of a test.
  Bytes Written() {
    CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
    std::ifstream in(path_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string path_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
};

TEST_F(WriteImage, WritesTheWholeBufferToTheWritePipe) {
  const Bytes block = Block({PlainLayout(1240)});
  const PrintCommandParams params = ParamsOf(1844, 1240);
  Bytes buffer(100000);
  // A changing pattern, so that parts lost, repeated or out of order show in the comparison.
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = uint8_t(i * 7);
  DWORD written = 0;
  // The first of the two handles is invalid, so the data can only have gone through the second.
  EXPECT_EQ(ip_writeImage(block.data(), &params, INVALID_HANDLE_VALUE, pipe_, buffer.data(), DWORD(buffer.size()),
                          &written, 0),
            1);
  EXPECT_EQ(written, buffer.size());
  EXPECT_EQ(Written(), buffer);
}

TEST_F(WriteImage, FailsWithoutAPipeOrBuffer) {
  const uint8_t data[16] = {};
  // Not zero beforehand, so the check below shows that a failed write sets the count to 0.
  DWORD written = 99;
  EXPECT_EQ(ip_writeImage(nullptr, nullptr, nullptr, INVALID_HANDLE_VALUE, data, sizeof data, &written, 0), 0);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(ip_writeImage(nullptr, nullptr, nullptr, pipe_, nullptr, sizeof data, &written, 0), 0);
  EXPECT_EQ(ip_writeImage(nullptr, nullptr, nullptr, pipe_, data, sizeof data, nullptr, 0), 0);
  // The pipe was good in the last two calls, yet neither may leave a byte in the file.
  EXPECT_TRUE(Written().empty());
}

}  // namespace
