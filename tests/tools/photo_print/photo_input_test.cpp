// What photo_print refuses before a print starts: a photo it cannot read or
// that is too large to read (named with the file and what is wrong, before
// its pixels are read), and a place for its PNG that does not exist.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(PhotoInput, APngThatCannotBeReadIsNamedWithWhatIsWrong) {
  Bytes small = SmallPng();
  Bytes cut(small.begin(), small.end() - 30);
  Write(Path("cut.png"), cut);
  Write(Path("notes.png"), Bytes{'n', 'o', 't', 'e', 's', '\n'});
  Write(Path("huge.png"), LargePng(20000, 20000));
  Write(Path("small.png"), small);
  const struct {
    const char* file;
    const char* what;
  } cases[] = {
      {"missing.png", "No such file or directory"},
      {"notes.png", "no PNG file (it does not begin as one)"},
      {"cut.png", "the file ends before its image does (cut short?)"},
      {"huge.png", "a photo of 20000 x 20000 pixels is larger than photo_print can read (at most 50 million pixels)"},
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

struct ProgramRun {
  int exit;
  std::string out;
  std::string err;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

ProgramRun RunProgram(const std::string& dir, std::vector<std::string> words) {
  const std::string out = dir + "/run.out", err = dir + "/run.err";
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (o < 0 || e < 0 || ::dup2(o, STDOUT_FILENO) < 0 || ::dup2(e, STDERR_FILENO) < 0) ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(out), ReadAll(err)};
}

// Refused before a new printer leaves the factory, on both models.
TEST_F(PhotoInput, TheProgramsRefuseBeforeThePrintStarts) {
  Write(Path("huge.png"), LargePng(20000, 20000));
  ASSERT_EQ(::mkdir(Path("folder.png").c_str(), 0755), 0);
  const struct {
    std::vector<std::string> args;
    int exit;
    std::string err;
  } cases[] = {
      {{"--out", Path("no-such-folder/printed.png")},
       2,
       "photo_print: --out '" + Path("no-such-folder/printed.png") + "': the folder '" + Path("no-such-folder") +
           "' does not exist\n"},
      {{"--out", Path("folder.png")}, 2, "photo_print: --out '" + Path("folder.png") + "' is a folder\n"},
      {{"--photo", Path("huge.png"), "--out", Path("printed.png")},
       1,
       "photo_print: " + Path("huge.png") +
           ": a photo of 20000 x 20000 pixels is larger than photo_print can read (at most 50 million pixels)\n"},
  };
  for (const char* program : {PHOTO_PRINT_5360, PHOTO_PRINT_5310}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(program + (" " + c.args[1]));
      std::vector<std::string> words = {program};
      words.insert(words.end(), c.args.begin(), c.args.end());
      const ProgramRun run = RunProgram(dir_, words);
      EXPECT_EQ(run.exit, c.exit);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err.compare(0, c.err.size(), c.err), 0) << run.err;
    }
  }
}

}  // namespace
