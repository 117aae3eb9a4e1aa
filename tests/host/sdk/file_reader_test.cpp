// The gamma and MTF files and the decimal numbers of the MTF text.
#include "host/sdk/file_reader.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The count includes the dot entries and the descriptor opendir itself uses. These are the same at
// each call, so two counts can be compared although neither is exact.
size_t OpenDescriptors() {
  size_t count = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++count;
    ::closedir(d);
  }
  return count;
}

class FileTest : public ::testing::Test {
 protected:
  void TearDown() override {
    std::remove(path_.c_str());
    EXPECT_EQ(OpenDescriptors(), descriptors_) << "a file was left open";
  }
  const char* Write(const std::string& contents) {
    // The temporary stream is closed at the end of this statement, so the contents are on file
    // before the path is handed to the reader.
    std::ofstream(path_, std::ios::binary) << contents;
    return path_.c_str();
  }
  const std::string path_ = ::testing::TempDir() + "sdk-file-" + std::to_string(::getpid());
  // Taken while the fixture is constructed, before the test body opens anything; TearDown compares
  // against it.
  const size_t descriptors_ = OpenDescriptors();
};

using Kernel = std::vector<int32_t>;

Kernel ReadMtf(const char* path, int* result, SdkResultCode* rc) {
  // The sevens mark entries GetMtf did not write, which shows how far a failed read came.
  int32_t k[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  *result = sdk::GetMtf(path, k, rc);
  return Kernel(k, k + 9);
}

TEST_F(FileTest, MtfFiles) {
  // 250 zeros and 12345 make exactly 255 characters, the 9 is the 256th, and 42 zeros with 42
  // bring the total to 300. Leading zeros keep both values small.
  const std::string longNumber = std::string(250, '0') + "12345" + "9" + std::string(42, '0') + "42";
  // Where the numbers run out, the entry after the last one becomes 0 and any later ones keep
  // their 7.
  const struct {
    const char* label;
    std::string text;
    int result;
    Kernel kernel;
  } cases[] = {
      {"the cross kernel", "0,-25,0 -25,200,-25 0,-25,0", 1, {0, -25, 0, -25, 200, -25, 0, -25, 0}},
      {"lines and signs", "+1\r\n-2;x3 4\t5 6 7 8 9 10", 1, {1, -2, 3, 4, 5, 6, 7, 8, 9}},
      {"0xFF after the fifth number", "1 2 3 4 5 \xFF 6 7 8 9", 0, {1, 2, 3, 4, 5, 0, 7, 7, 7}},
      {"0xFF ending the fifth number",
       "1 2 3 4 5\xFF"
       "6 7 8 9",
       0,
       {1, 2, 3, 4, 5, 0, 7, 7, 7}},
      {"eight numbers", "1 2 3 4 5 6 7 8", 0, {1, 2, 3, 4, 5, 6, 7, 8, 0}},
      // 255 characters make a number, the 256th is dropped, the rest is the next.
      {"a number of 300 digits", longNumber + " 1 2 3 4 5 6 7", 1, {12345, 42, 1, 2, 3, 4, 5, 6, 7}},
      {"beyond the i32 range",
       "99999999999 -99999999999 0 0 0 0 0 0 0",
       1,
       {INT32_MAX, INT32_MIN, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    int result = -1;
    SdkResultCode rc = 0xFFFF;
    EXPECT_EQ(ReadMtf(Write(c.text), &result, &rc), c.kernel);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(rc, c.result ? SDK_RC_OK : SDK_RC_FILE);
  }
}

TEST_F(FileTest, MtfWithoutAFile) {
  int result = -1;
  SdkResultCode rc = 0xFFFF;
  EXPECT_EQ(ReadMtf(nullptr, &result, &rc), (Kernel{0, 0, 0, 0, 100, 0, 0, 0, 0}));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  // A path that cannot be opened leaves the kernel untouched, unlike a null path, which succeeds
  // with the identity kernel.
  EXPECT_EQ(ReadMtf("/nonexistent/kernel.txt", &result, &rc), Kernel(9, 7));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(rc, SDK_RC_FILE);
}

TEST_F(FileTest, GammaFiles) {
  std::string contents(800, '\0');
  for (size_t i = 0; i < contents.size(); ++i) contents[i] = char(i * 7);
  // The file holds three tables of 256 bytes in a row. Bytes past 768 are ignored, and 600 bytes
  // fill two tables and 88 entries of the third before the call fails.
  const struct {
    size_t bytes;
    int result;
    size_t filled;  // bytes of the three tables read
  } cases[] = {{768, 1, 768}, {800, 1, 768}, {600, 0, 600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    Bytes tables[3] = {Bytes(256, 1), Bytes(256, 1), Bytes(256, 1)};
    SdkResultCode rc = 0xFFFF;
    EXPECT_EQ(
        sdk::GetGamma(Write(contents.substr(0, c.bytes)), tables[0].data(), tables[1].data(), tables[2].data(), &rc),
        c.result);
    EXPECT_EQ(rc, c.result ? SDK_RC_OK : SDK_RC_FILE);
    for (size_t i = 0; i < 768; ++i) {
      // Entries past the end of the file must still hold the 1 they were filled with.
      ASSERT_EQ(tables[i / 256][i % 256], i < c.filled ? uint8_t(i * 7) : 1) << i;
    }
  }
  Bytes table(256);
  SdkResultCode rc = 0;
  EXPECT_EQ(sdk::GetGamma("/nonexistent/gamma.bin", table.data(), table.data(), table.data(), &rc), 0);
  EXPECT_EQ(rc, SDK_RC_FILE);
}

TEST(ParseSignedDecimal, SignThenDigits) {
  // Parsing takes one sign and stops at the first character that is no digit, so "--5" has no
  // digits and gives 0. Values out of range stop at the nearest limit instead of wrapping.
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {{"-25", -25},
               {"+100", 100},
               {"1-2", 1},
               {"--5", 0},
               {"-", 0},
               {"+", 0},
               {"007", 7},
               {"2147483647", INT32_MAX},
               {"2147483648", INT32_MAX},
               {"-2147483648", INT32_MIN},
               {"-2147483649", INT32_MIN}};
  for (const auto& c : cases) EXPECT_EQ(sdk::ParseSignedDecimal(c.text, std::string(c.text).size()), c.value) << c.text;
}

}  // namespace
