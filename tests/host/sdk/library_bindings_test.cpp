// The colour-match and image-processing bindings of a printer context,
// against the libraries themselves.
#include "host/sdk/library_bindings.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/host/colormatch/test_profiles.h"
#include "tests/platform/imageproc/ipp_block.h"

namespace {

using colormatch_test::LittleCmsTransform;
using colormatch_test::MadeProfiles;
using colormatch_test::SampleGrid;
using colormatch_test::SystemProfile;
using Bytes = std::vector<uint8_t>;

// The libraries are found in the build's program folder.
struct LibraryPath : ::testing::Environment {
  // Google Test runs this before the first test, so the variable is set before a fixture binds a
  // library. The last argument, 1, replaces a value inherited from the shell.
  void SetUp() override { ::setenv("WIN32_DLL_PATH", LIBRARY_DIR, 1); }
};
// Registration happens while the program's globals are initialised, ahead of the test run. Google
// Test takes ownership of the object and deletes it, so nothing here may.
auto* const kLibraryPath = ::testing::AddGlobalTestEnvironment(new LibraryPath);

// The largest gap between two bytes at the same index. Bytes are promoted to int before the
// subtraction, so 3 against 5 gives -2 and counts as 2. A size mismatch is reported as a failure,
// and the loop then stays within the shorter buffer.
int MaxDifference(const Bytes& a, const Bytes& b) {
  EXPECT_EQ(a.size(), b.size());
  int most = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::abs(a[i] - b[i]));
  return most;
}

const std::string kSrgb = SystemProfile("sRGB.icc");
const std::string kAdobe = SystemProfile("compatibleWithAdobeRGB1998.icc");

// Each test gets its own bound context in cm_, but the world behind it belongs to the whole
// process. Unbinding in TearDown keeps a world from leaking into the next test.
class ColorMatchBindingTest : public ::testing::Test {
 protected:
  // A fatal failure here makes Google Test skip the test body, so no test runs on a context that
  // did not bind.
  void SetUp() override { ASSERT_TRUE(sdk::ColorMatchLink::Bind(cm_)); }
  void TearDown() override { sdk::ColorMatchLink::Unbind(cm_); }

  // Stores the two paths first, because CreateWorld takes the profiles from the binding and not
  // from its arguments. Returns CreateWorld's own result and also checks that result and code
  // agree: 1 goes with SDK_RC_OK and nothing else does.
  static int Create(sdk::ColorMatchBinding& cm, const std::string& input, const std::string& output,
                    uint32_t inComponents = 3, uint32_t outComponents = 3, SdkResultCode* rc = nullptr) {
    sdk::ColorMatchLink::SetProfilePaths(cm, input.c_str(), output.c_str());
    // A start value that is no expected code, so a call that leaves the code unwritten shows up.
    SdkResultCode code = 0xFFFF;
    const int result = sdk::ColorMatchLink::CreateWorld(cm, inComponents, outComponents, 0, nullptr, 0, &code);
    if (rc != nullptr) *rc = code;
    EXPECT_EQ(code == SDK_RC_OK, result == 1);
    return result;
  }
  // One row of RGB pixels through the binding.
  static Bytes Match(sdk::ColorMatchBinding& cm, const Bytes& rgb, uint32_t outComponents, int* result) {
    // Works on a copy, so the caller's pixels can be used again for the reference transform. The
    // byte count gives the width: 12 bytes are 4 pixels, and with 4 output components the result
    // takes 16 bytes.
    Bytes in = rgb;
    Bytes out(in.size() / 3 * outComponents);
    *result = sdk::ColorMatchLink::MatchPixels(cm, in.data(), uint16_t(in.size() / 3), 1, out.data());
    return out;
  }

  sdk::ColorMatchBinding cm_;
};

TEST_F(ColorMatchBindingTest, CreateWorldChecksPathsProfilesAndColourSpaces) {
  // 305 characters with the slash and the extension. The expected code is that of a bad argument,
  // not of a file that fails to open.
  const std::string longPath = "/" + std::string(300, 'p') + ".icc";
  const struct {
    const char* label;
    std::string input, output;
    uint32_t inComponents, outComponents;
    SdkResultCode rc;
  } cases[] = {
      {"no input path", "", kSrgb, 3, 3, SDK_RC_BAD_ARGUMENT},
      {"no output path", kSrgb, "", 3, 3, SDK_RC_BAD_ARGUMENT},
      {"path too long", longPath, kSrgb, 3, 3, SDK_RC_BAD_ARGUMENT},
      {"input does not open", "/nonexistent/in.icc", kSrgb, 3, 3, SDK_RC_FILE},
      {"output does not open", kSrgb, "/nonexistent/out.icc", 3, 3, SDK_RC_FILE},
      {"output cut short of its tags", kSrgb, MadeProfiles::Get().tagsCut, 3, 3, SDK_RC_FILE},
      {"CMYK input with 3 components", MadeProfiles::Get().cmyk, kSrgb, 3, 3, SDK_RC_BAD_ARGUMENT},
      {"RGB output with 4 components", kSrgb, kAdobe, 3, 4, SDK_RC_BAD_ARGUMENT},
      {"RGB input with 4 components", kSrgb, MadeProfiles::Get().cmyk, 4, 4, SDK_RC_BAD_ARGUMENT},
      {"no world from a grey profile", MadeProfiles::Get().gray, kSrgb, 1, 3, SDK_RC_NO_MEMORY},
      {"RGB to CMYK", kSrgb, MadeProfiles::Get().cmyk, 3, 4, SDK_RC_OK},
      {"CMYK to RGB", MadeProfiles::Get().cmyk, kSrgb, 4, 3, SDK_RC_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A world exists before each case: a failed build leaves none.
    ASSERT_EQ(Create(cm_, kSrgb, kAdobe), 1);
    // Reset for each case, so a code from the case before cannot satisfy the check.
    SdkResultCode rc = 0xFFFF;
    EXPECT_EQ(Create(cm_, c.input, c.output, c.inComponents, c.outComponents, &rc), c.rc == SDK_RC_OK ? 1 : 0);
    EXPECT_EQ(rc, c.rc);
    // The handle in the binding is non-zero exactly when the build succeeded, although a valid one
    // was there just before.
    EXPECT_EQ(cm_.world != 0, c.rc == SDK_RC_OK);
    // Four pixels in the case's own input layout. The output has 64 bytes, while four pixels of
    // four components need 16.
    Bytes pixels(c.inComponents * 4, 128), out(16 * 4);
    EXPECT_EQ(sdk::ColorMatchLink::MatchPixels(cm_, pixels.data(), 4, 1, out.data()), c.rc == SDK_RC_OK ? 1 : 0);
    // Asks the library directly with its fixed handle. This catches a world that is still alive in
    // the library after the binding has dropped its own handle.
    EXPECT_EQ(cm_.GetNumsOfInPixComp(kSDKCMWorld), c.rc == SDK_RC_OK ? c.inComponents : 0);
  }
}

TEST_F(ColorMatchBindingTest, WithoutTheLibraryNothingIsBuiltOrMatched) {
  sdk::ColorMatchBinding unbound;
  // Both paths are good, so the error below can come from nothing but the unbound library.
  sdk::ColorMatchLink::SetProfilePaths(unbound, kSrgb.c_str(), kAdobe.c_str());
  SdkResultCode rc = 0;
  EXPECT_EQ(sdk::ColorMatchLink::CreateWorld(unbound, 3, 3, 0, nullptr, 0, &rc), 0);
  EXPECT_EQ(rc, SDK_RC_COLOR_MATCH_LIBRARY);
  Bytes pixels(12, 1);
  // After the failed build, matching has to return 0 without calling through the unbound
  // functions. DisposeWorld below has no result to check: it must simply return.
  EXPECT_EQ(sdk::ColorMatchLink::MatchPixels(unbound, pixels.data(), 4, 1, pixels.data()), 0);
  sdk::ColorMatchLink::DisposeWorld(unbound);
}

// The SDK path gives what Little CMS's own transform gives, for whole
// images (several rows) and in place.
TEST_F(ColorMatchBindingTest, MatchPixelsAgreesWithLittleCms) {
  const Bytes grid = SampleGrid(3, 12);  // 1728 pixels: 48 rows of 36
  const uint16_t width = 36;
  const uint16_t height = uint16_t(grid.size() / 3 / width);

  ASSERT_EQ(Create(cm_, kSrgb, MadeProfiles::Get().cmyk, 3, 4), 1);
  // Four output bytes for each three input bytes: 5184 bytes of RGB become 6912 of CMYK.
  Bytes in = grid, cmyk(grid.size() / 3 * 4);
  ASSERT_EQ(sdk::ColorMatchLink::MatchPixels(cm_, in.data(), width, height, cmyk.data()), 1);
  // With separate buffers the input must come back unchanged.
  EXPECT_EQ(in, grid);
  // One step per byte is allowed for rounding differences between the two paths.
  EXPECT_LE(MaxDifference(cmyk, LittleCmsTransform(kSrgb, TYPE_RGB_8, MadeProfiles::Get().cmyk, TYPE_CMYK_8,
                                                   INTENT_PERCEPTUAL, grid)),
            1);

  // Builds over the CMYK world without disposing of it first. The next match must already use the
  // new output profile.
  ASSERT_EQ(Create(cm_, kSrgb, kAdobe, 3, 3, nullptr), 1);
  Bytes inPlace = grid;
  // In place works here because input and output pixels are both 3 bytes. The reference is
  // computed from grid, since inPlace has been overwritten.
  ASSERT_EQ(sdk::ColorMatchLink::MatchPixels(cm_, inPlace.data(), width, height, inPlace.data()), 1);
  EXPECT_LE(MaxDifference(inPlace, LittleCmsTransform(kSrgb, TYPE_RGB_8, kAdobe, TYPE_RGB_8, INTENT_PERCEPTUAL, grid)),
            1);
}

// 0x8000 is 32768, one more than a signed 16-bit number holds, and 0xFFFF would turn into -1. The
// buffer holds a single pixel, so the refusal must come before any pixel is touched. The final 1
// by 1 call shows that the world itself was usable all along.
TEST_F(ColorMatchBindingTest, SizesBeyondSigned16BitAreRefused) {
  ASSERT_EQ(Create(cm_, kSrgb, kAdobe), 1);
  Bytes pixels(3, 0);
  EXPECT_EQ(sdk::ColorMatchLink::MatchPixels(cm_, pixels.data(), 0x8000, 1, pixels.data()), 0);
  EXPECT_EQ(sdk::ColorMatchLink::MatchPixels(cm_, pixels.data(), 1, 0xFFFF, pixels.data()), 0);
  EXPECT_EQ(sdk::ColorMatchLink::MatchPixels(cm_, pixels.data(), 1, 1, pixels.data()), 1);
}

// The library has one world for the process: the latest build of any
// context is the one every context matches with.
TEST_F(ColorMatchBindingTest, TheLatestWorldOfAnyContextIsUsedByAll) {
  sdk::ColorMatchBinding other;
  ASSERT_TRUE(sdk::ColorMatchLink::Bind(other));
  const Bytes grid = SampleGrid(3, 6);
  ASSERT_EQ(Create(cm_, kSrgb, kAdobe), 1);
  // The order of the two builds matters: cm_ asked for the Adobe-compatible output, but this later
  // build replaces it, and the match through cm_ is compared with the L* profile.
  ASSERT_EQ(Create(other, kSrgb, SystemProfile("LStar-RGB.icc")), 1);
  int result = 0;
  const Bytes matched = Match(cm_, grid, 3, &result);
  EXPECT_EQ(result, 1);
  EXPECT_LE(MaxDifference(matched, LittleCmsTransform(kSrgb, TYPE_RGB_8, SystemProfile("LStar-RGB.icc"), TYPE_RGB_8,
                                                      INTENT_PERCEPTUAL, grid)),
            1);
  sdk::ColorMatchLink::Unbind(other);
  // Closing the other context ended the world both handles stood for.
  EXPECT_EQ(cm_.GetNumsOfInPixComp(kSDKCMWorld), 0);
  Match(cm_, grid, 3, &result);
  EXPECT_EQ(result, 0);
}

// While every context is released, only the context of slot 0 ends the
// world; the others just forget their handle.
TEST_F(ColorMatchBindingTest, ReleasingAllContextsEndsTheWorldOnce) {
  // Stands for a second context next to cm_, which plays slot 0. Both are built, cm_ last.
  sdk::ColorMatchBinding slot1;
  ASSERT_TRUE(sdk::ColorMatchLink::Bind(slot1));
  ASSERT_EQ(Create(slot1, kSrgb, kAdobe), 1);
  ASSERT_EQ(Create(cm_, kSrgb, kAdobe), 1);

  // The published number is one above the slot: 2 while slot1 goes, 1 while slot 0 goes.
  // Publishing 0 afterwards returns to normal operation, where an unbind ends the world again.
  sdk::PublishSlotBeingReleased(2);
  sdk::ColorMatchLink::Unbind(slot1);
  sdk::PublishSlotBeingReleased(0);
  EXPECT_EQ(slot1.world, 0);
  // Still 3 input components, so slot1 cleared its own handle and left the library's world alone.
  EXPECT_EQ(cm_.GetNumsOfInPixComp(kSDKCMWorld), 3);

  sdk::PublishSlotBeingReleased(1);
  // With slot 0 marked as the one being released, this call ends the world in the library as well
  // as clearing the handle.
  sdk::ColorMatchLink::DisposeWorld(cm_);
  sdk::PublishSlotBeingReleased(0);
  EXPECT_EQ(cm_.world, 0);
  EXPECT_EQ(cm_.GetNumsOfInPixComp(kSDKCMWorld), 0);
}

// ---- image processing ---------------------------------------------------------------------

using imageproc_test::Block;
using imageproc_test::PlainLayout;

TEST(ImageProcBindingTest, CallsReachTheLibraryWithTheirArguments) {
  sdk::ImageProcBinding ip;
  ASSERT_TRUE(sdk::ImageProcLink::Bind(ip));
  const uint16_t width = 16;
  const uint16_t height = 8;
  // The block is laid out for exactly this height, which the checks below rely on.
  const Bytes block = Block({PlainLayout(height)});
  PrintCommandParams params{};
  params.ucPrintId = 3;
  params.usCopies = 1;
  params.usWidth = width;
  params.usHeight = height;

  EXPECT_EQ(sdk::ImageProcLink::CheckIpp(ip, width, height, block.data()), 1);
  // One row more than the block describes is refused. That answer comes from the library, so the
  // height and the block both got through.
  EXPECT_EQ(sdk::ImageProcLink::CheckIpp(ip, width, height + 1, block.data()), 0);
  DWORD size = 0;
  ASSERT_EQ(sdk::ImageProcLink::GetMemorySize(ip, &size, width, height, block.data()), 1);
  // The size from the library must match the SDK's own page length for the same width and height.
  EXPECT_EQ(size, PageDataLength(params, 0));

  Bytes data(size);
  const Bytes image(size_t{width} * height * 3, 0x80);
  ASSERT_EQ(sdk::ImageProcLink::ImageProc(ip, data.data(), image.data(), width, height, block.data(), &params), 1);
  // The print id was set in params alone, so finding it in the page header shows that the
  // parameter pointer was passed on.
  EXPECT_EQ(data[offsetof(SPageDataHeader, aucPrintIds)], 3);

  char path[] = "/tmp/ipbinding-XXXXXX";
  // mkstemp writes the final name into path, which therefore has to be a writable array. Just the
  // name is needed, so the descriptor is closed and CreateFileA opens the file anew.
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  HANDLE pipe = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  // A plain file takes the place of the OUT pipe, and the other handle is invalid because writing
  // does not need it.
  EXPECT_EQ(sdk::ImageProcLink::WriteImage(ip, block.data(), &params, INVALID_HANDLE_VALUE, pipe, data.data(), size,
                                           &written),
            1);
  EXPECT_EQ(written, size);
  CloseHandle(pipe);
  std::ifstream file(path, std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()), data);
  ::unlink(path);

  sdk::ImageProcLink::Unbind(ip);
  // The same arguments were accepted before Unbind, so the 0 comes from the missing binding.
  EXPECT_EQ(sdk::ImageProcLink::CheckIpp(ip, width, height, block.data()), 0);
  EXPECT_EQ(sdk::ImageProcLink::GetMemorySize(ip, &size, width, height, block.data()), 0);
}

}  // namespace
