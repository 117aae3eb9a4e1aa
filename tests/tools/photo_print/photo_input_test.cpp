// What photo_print reads of a photo and what it refuses before a print
// starts: a photo it cannot read, that is too large to read (named with the
// file and what is wrong, before its pixels are read) or that is no regular
// file (at once, before anything waits on it), a place for its PNG that does
// not exist or is no regular file, and a command line that asks for two
// photos. The photo's colours come out as a viewer shows them, whatever the
// file's depth and colour chunks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/child_program.h"
#include "tests/support/temp_dirs.h"
#include "tools/photo_print/rgb_image.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t Crc32(const uint8_t* data, size_t length) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void PutBig32(Bytes& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(value >> shift));
}

void Chunk(Bytes& png, const char* type, const Bytes& data) {
  PutBig32(png, uint32_t(data.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  PutBig32(png, Crc32(png.data() + start, png.size() - start));
}

// A PNG's signature and header of an 8-bit RGB image of that size.
Bytes PngStart(uint32_t width, uint32_t height) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  PutBig32(header, width);
  PutBig32(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});
  Chunk(png, "IHDR", header);
  return png;
}

// A PNG whose header says it is that large, with a first piece of its
// pixel data: nothing a reader that refuses it would read.
Bytes LargePng(uint32_t width, uint32_t height) {
  Bytes png = PngStart(width, height);
  Chunk(png, "IDAT", {0x78, 0x01});
  return png;
}

Bytes SmallPng() {
  Bytes png = PngStart(2, 2);
  // Two rows of filter byte 0 and two white pixels, stored, with adler-32.
  const Bytes raw = {0, 255, 255, 255, 255, 255, 255, 0, 255, 255, 255, 255, 255, 255};
  Bytes zlib = {0x78, 0x01, 0x01, uint8_t(raw.size()), 0, uint8_t(~raw.size()), 0xFF};
  zlib.insert(zlib.end(), raw.begin(), raw.end());
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBig32(zlib, b << 16 | a);
  Chunk(png, "IDAT", zlib);
  Chunk(png, "IEND", {});
  return png;
}

void Write(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class PhotoInput : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testsupport::MakeTempDir("photo-input", "/tmp"); }
  void TearDown() override {
    if (fifo_writer_ >= 0) ::close(fifo_writer_);
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  // A FIFO whose writer the test holds: a reader that opened it would not
  // wait for ever on its first bytes, which FeedFifo puts in.
  std::string Fifo() {
    const std::string fifo = Path("fifo.png");
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fifo_writer_ = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    FeedFifo();
    return fifo;
  }
  void FeedFifo() { EXPECT_EQ(::write(fifo_writer_, "no photo", 8), 8); }
  std::string dir_;
  int fifo_writer_ = -1;
};

TEST_F(PhotoInput, APngThatCannotBeReadIsNamedWithWhatIsWrong) {
  Bytes small = SmallPng();
  Bytes cut(small.begin(), small.end() - 30);
  Write(Path("cut.png"), cut);
  Write(Path("notes.png"), Bytes{'n', 'o', 't', 'e', 's', '\n'});
  Write(Path("huge.png"), LargePng(20000, 20000));
  Write(Path("small.png"), small);
  Fifo();
  ASSERT_EQ(::mkdir(Path("folder.png").c_str(), 0755), 0);
  const struct {
    const char* file;
    const char* what;
  } cases[] = {
      {"missing.png", "No such file or directory"},
      {"notes.png", "no PNG file (it does not begin as one)"},
      {"cut.png", "the file ends before its image does (cut short?)"},
      {"huge.png", "a photo of 20000 x 20000 pixels is larger than photo_print can read (at most 50 million pixels)"},
      {"fifo.png", "not a regular file but a FIFO"},
      {"folder.png", "not a regular file but a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string error;
    const photoprint::RgbImage image = photoprint::ReadPng(Path(c.file), &error);
    EXPECT_EQ(image.width, 0u);
    EXPECT_EQ(error, Path(c.file) + ": " + c.what);
  }
  std::string error;
  const photoprint::RgbImage image = photoprint::ReadPng(Path("small.png"), &error);
  EXPECT_EQ(image.width, 2u) << error;
  EXPECT_EQ(image.rgb, std::vector<uint8_t>(12, 255));
}

// Refused before a new printer leaves the factory, on both models, each
// naming itself.
TEST_F(PhotoInput, TheProgramsRefuseBeforeThePrintStarts) {
  Write(Path("huge.png"), LargePng(20000, 20000));
  Write(Path("small.png"), SmallPng());
  ASSERT_EQ(::mkdir(Path("folder.png").c_str(), 0755), 0);
  const std::string fifo = Fifo();
  const struct {
    std::vector<std::string> args;
    int exit;
    std::string err;  // after the program's name
  } cases[] = {
      {{"--out", Path("no-such-folder/printed.png")},
       2,
       ": --out '" + Path("no-such-folder/printed.png") + "': the folder '" + Path("no-such-folder") +
           "' does not exist\n"},
      {{"--out", Path("folder.png")}, 2, ": --out '" + Path("folder.png") + "' is a folder\n"},
      // A 1x1 photo's PNG would fit the FIFO: a program that took it would
      // not wait for ever.
      {{"--size", "1x1", "--out", fifo}, 2, ": --out '" + fifo + "' is not a regular file but a FIFO\n"},
      {{"--photo", Path("huge.png"), "--out", Path("printed.png")},
       1,
       ": " + Path("huge.png") + ": a photo of 20000 x 20000 pixels is larger than "},
      {{"--photo", fifo, "--out", Path("printed.png")}, 1, ": " + fifo + ": not a regular file but a FIFO\n"},
      {{"--photo", Path("small.png"), "--size", "600x400", "--out", Path("printed.png")},
       2,
       ": --photo and --size exclude each other"},
      {{"--colour", "red"}, 2, ": unknown option '--colour'\n"},
      {{"--size", "1x1", Path("small.png")}, 2, ": unexpected word '" + Path("small.png") + "'\n"},
  };
  const struct {
    const char* path;
    std::string name;
  } programs[] = {{PHOTO_PRINT_5360, "photo_print"}, {PHOTO_PRINT_5310, "photo_print5310"}};
  for (const auto& program : programs) {
    for (const auto& c : cases) {
      SCOPED_TRACE(program.name + " " + c.args[1]);
      std::vector<std::string> words = {program.path};
      words.insert(words.end(), c.args.begin(), c.args.end());
      FeedFifo();
      testsupport::ChildProgram run(words);
      EXPECT_EQ(run.Wait(), c.exit);
      EXPECT_EQ(run.Out(), "");
      EXPECT_EQ(run.Err().compare(0, program.name.size() + c.err.size(), program.name + c.err), 0) << run.Err();
    }
    EXPECT_FALSE(std::ifstream(Path("printed.png")).good());
  }
}

// A photo's pixels as a PNG file of one row, written by libpng with the
// chunks asked for: 8-bit values, written v * 257 in a 16-bit file.
struct TestPng {
  int colour_type;
  int depth;
  std::vector<uint16_t> samples;
  bool srgb;
  double gamma;  // 0: none
  std::vector<uint8_t> profile;
};

void WriteTestPng(const std::string& path, const TestPng& png) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(writer);
  const int channels = png.colour_type == PNG_COLOR_TYPE_GRAY         ? 1
                       : png.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                       : png.colour_type == PNG_COLOR_TYPE_RGB        ? 3
                                                                      : 4;
  std::vector<uint8_t> row;
  for (const uint16_t value : png.samples) {
    if (png.depth == 16) row.push_back(uint8_t(value * 257 >> 8));
    row.push_back(uint8_t(value * 257));
  }
  if (setjmp(png_jmpbuf(writer)) == 0) {
    png_init_io(writer, file);
    png_set_IHDR(writer, info, uint32_t(png.samples.size() / channels), 1, png.depth, png.colour_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (png.srgb) png_set_sRGB(writer, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (png.gamma > 0) png_set_gAMA(writer, info, png.gamma);
    if (!png.profile.empty()) {
      png_set_iCCP(writer, info, "test", PNG_COMPRESSION_TYPE_BASE, png.profile.data(), uint32_t(png.profile.size()));
    }
    png_write_info(writer, info);
    png_write_row(writer, row.data());
    png_write_end(writer, nullptr);
  } else {
    ADD_FAILURE() << "libpng could not write " << path;
  }
  png_destroy_write_struct(&writer, &info);
  std::fclose(file);
}

// An ICC profile of sRGB's primaries and white whose values are linear
// light.
std::vector<uint8_t> LinearSrgbProfile() {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsUInt32Number bytes = 0;
  cmsSaveProfileToMem(profile, nullptr, &bytes);
  std::vector<uint8_t> saved(bytes);
  cmsSaveProfileToMem(profile, saved.data(), &bytes);
  cmsCloseProfile(profile);
  cmsFreeToneCurve(linear);
  return saved;
}

// The sRGB encoding of linear light, 0..255.
double SrgbOfLinear(double linear) {
  const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return 255 * encoded;
}

// A photo comes out as a viewer shows it: its values as they are when
// nothing says otherwise, through its gamma or its ICC profile when it has
// them; a 16-bit file exactly as its 8-bit twin. Transparent pixels lie on
// white.
TEST_F(PhotoInput, APhotoReadsAsAViewerShowsItAtEitherDepth) {
  // Mid-tones, the ends, and what a washed-out reading made of them (93
  // came out 161, 30 came out 96, 200 came out 228).
  const std::vector<uint16_t> rgb = {93, 30, 200, 0, 128, 255, 255, 64, 10};
  const std::vector<uint16_t> grey_alpha = {93, 255, 30, 128, 200, 0};
  const std::vector<uint8_t> linear_profile = LinearSrgbProfile();
  const auto as_is = [](double value, double) { return value; };
  const auto on_white = [](double value, double alpha) { return value * alpha / 255 + 255 - alpha; };
  const auto gamma_one = [](double value, double) { return 255 * std::pow(value / 255, 1 / 2.2); };
  const auto linear = [](double value, double) { return SrgbOfLinear(value / 255); };
  const std::vector<uint8_t> none;
  const struct {
    const char* what;
    int colour_type;
    const std::vector<uint16_t>& samples;
    bool srgb;
    double gamma;
    const std::vector<uint8_t>& profile;
    std::function<double(double value, double alpha)> shown;
    double tolerance;
  } cases[] = {
      {"RGB, no colour chunk", PNG_COLOR_TYPE_RGB, rgb, false, 0, none, as_is, 0},
      {"RGB, sRGB", PNG_COLOR_TYPE_RGB, rgb, true, 0, none, as_is, 0},
      {"RGB, gamma 1/2.2", PNG_COLOR_TYPE_RGB, rgb, false, 1 / 2.2, none, as_is, 0},
      {"RGB, gamma 1: linear light", PNG_COLOR_TYPE_RGB, rgb, false, 1.0, none, gamma_one, 0.5},
      {"RGB, an ICC profile of linear light", PNG_COLOR_TYPE_RGB, rgb, false, 0, linear_profile, linear, 1},
      {"RGB, the profile before a gamma", PNG_COLOR_TYPE_RGB, rgb, false, 1 / 2.2, linear_profile, linear, 1},
      {"grey with alpha", PNG_COLOR_TYPE_GRAY_ALPHA, grey_alpha, false, 0, none, on_white, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    photoprint::RgbImage read[2];
    for (const int depth : {8, 16}) {
      const TestPng png = {c.colour_type, depth, c.samples, c.srgb, c.gamma, c.profile};
      const std::string path = Path(std::to_string(depth) + ".png");
      WriteTestPng(path, png);
      std::string error;
      read[depth / 16] = photoprint::ReadPng(path, &error);
      ASSERT_EQ(read[depth / 16].width, 3u) << error;
    }
    EXPECT_EQ(read[1].rgb, read[0].rgb) << "the 16-bit file differs from its 8-bit twin";
    const bool grey = c.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA;
    for (size_t i = 0; i < read[0].rgb.size(); ++i) {
      const size_t pixel = i / 3;
      const double value = grey ? c.samples[pixel * 2] : c.samples[i];
      const double alpha = grey ? c.samples[pixel * 2 + 1] : 255;
      EXPECT_NEAR(read[0].rgb[i], c.shown(value, alpha), c.tolerance) << "sample " << i << " of " << value;
    }
  }
}

}  // namespace
