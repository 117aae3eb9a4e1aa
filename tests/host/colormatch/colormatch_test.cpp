/*
 * Checks the colour-matching library through its C interface: profiles are opened, the process's
 * single colour world is built from two of them, and pixel or plane maps are converted with it.
 * Expected samples mostly come from Little CMS run directly on the same two profiles, with a
 * difference of one level allowed. CreateWorld and MatchRow carry the usual path, and the fixture
 * disposes of the world around its tests because that state is shared by the process. The last
 * test needs no world and compares the library's exported names with the module-definition file.
 */
#include "host/colormatch/colormatch.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/colormatch/test_profiles.h"

using colormatch_test::LittleCmsTransform;
using colormatch_test::MadeProfiles;
using colormatch_test::SampleGrid;
using colormatch_test::SystemProfile;

namespace {

const MadeProfiles& Made() { return MadeProfiles::Get(); }

// An opened profile, closed again when it goes out of scope.
struct Profile {
  // An empty path skips the open, so the handle stays null and the result stays the open error.
  // That is how the tests pass a missing profile.
  explicit Profile(const std::string& path) {
    if (!path.empty()) result = SDKCMOpenProfile(path.c_str(), &handle);
  }
  // Also runs on a null handle, after a failed open or an explicit close; the library has to
  // accept that.
  ~Profile() { SDKCMCloseProfile(&handle); }
  SDKCMProfileRef handle = nullptr;
  int32_t result = kSDKCMErrOpenProfile;
};

// Builds the process's world the way the SDK does: profiles opened, the
// world built, the profiles closed at once. An empty path passes no profile.
int32_t CreateWorld(const std::string& source, const std::string& destination, uint32_t intent = 0) {
  // Both handles are closed on return, after the world is built. Every conversion that follows
  // therefore also shows that the world does not need its profiles open.
  Profile in(source);
  Profile out(destination);
  // The result is kSDKCMWorld on success and 0 on failure; the reason for a failure comes out of
  // the next match call.
  return SDKCMCreateColorWorld(intent, &in.handle, 0, &out.handle, nullptr);
}

// The map points into the vector, so the vector must outlive it and must not be resized while the
// map is in use. Rows are packed: 2 RGB pixels give 6 row bytes.
SDKCMPixelMap PixelMap(std::vector<uint8_t>& samples, int32_t width, int32_t height, int32_t components) {
  return {width, height, components, width * components, samples.data()};
}

// One row of pixels through the world.
std::vector<uint8_t> MatchRow(const std::vector<uint8_t>& pixels, int32_t inComponents, int32_t outComponents) {
  // A copy, because a map needs a pointer to writable samples.
  std::vector<uint8_t> in = pixels;
  // The pixel count follows from the input: 9 bytes of RGB are 3 pixels, which take 12 bytes of
  // CMYK.
  const auto width = static_cast<int32_t>(in.size()) / inComponents;
  std::vector<uint8_t> out(static_cast<size_t>(width) * outComponents);
  const SDKCMPixelMap inMap = PixelMap(in, width, 1, inComponents);
  SDKCMPixelMap outMap = PixelMap(out, width, 1, outComponents);
  // EXPECT and not ASSERT, since a fatal assertion can only be used in a function returning void.
  // After a failure the caller still gets the zero-filled output.
  EXPECT_EQ(kSDKCMOk, SDKCMMatchPixelMap(kSDKCMWorld, &inMap, &outMap));
  return out;
}

// Differing lengths fail the test, but the common part is still compared. The samples are promoted
// to int before the subtraction, so 3 - 5 gives -2 and counts as 2.
int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  EXPECT_EQ(a.size(), b.size());
  int most = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::abs(a[i] - b[i]));
  return most;
}

// Only 3 and 4 components occur here; anything but 4 is taken as RGB.
uint32_t FormatOf(int32_t components) { return components == 4 ? TYPE_CMYK_8 : TYPE_RGB_8; }

// ICC files store their numbers with the high byte first. The bytes are widened before the shift,
// so one of 0x80 or more does not shift into an int's sign bit.
uint32_t BigEndian32(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// A file that cannot be opened gives an empty vector, which the comparisons then show as a
// mismatch.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Every test starts and ends without a world: the world is the process's.
class ColorMatch : public ::testing::Test {
 protected:
  // Disposing without a world has to be harmless, as it is here for a test that follows another's
  // TearDown.
  void SetUp() override { SDKCMDisposeColorWorld(kSDKCMWorld); }
  void TearDown() override { SDKCMDisposeColorWorld(kSDKCMWorld); }
};

TEST_F(ColorMatch, OpenProfileRefusesWhatIsNoProfile) {
  const std::string cases[] = {"/nonexistent/profile.icc",
                               SystemProfile("FOGRA39L.ti3"),
                               Made().shortFile,
                               Made().cutProfile,
                               Made().tagsCut,
                               ""};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    // A marker that is compared but not dereferenced: a refused open must leave the caller's
    // handle as it was, not clear it.
    auto* const untouched = reinterpret_cast<SDKCMProfileRef>(0x1234);
    SDKCMProfileRef handle = untouched;
    EXPECT_EQ(kSDKCMErrOpenProfile, SDKCMOpenProfile(path.c_str(), &handle));
    EXPECT_EQ(untouched, handle);
  }
  SDKCMProfileRef handle = nullptr;
  // A null path and a null place for the handle are reported like a bad file.
  EXPECT_EQ(kSDKCMErrOpenProfile, SDKCMOpenProfile(nullptr, &handle));
  EXPECT_EQ(kSDKCMErrOpenProfile, SDKCMOpenProfile(Made().srgb.c_str(), nullptr));
}

// A header field in host byte order, at its offset in the header.
template <typename T>
T Field(const uint8_t (&header)[kSDKCMProfileHeaderBytes], size_t offset) {
  // Copied bytewise, because the header array promises no alignment for T.
  T value;
  std::memcpy(&value, header + offset, sizeof value);
  return value;
}

TEST_F(ColorMatch, ProfileHeaderIsTheFilesInHostByteOrder) {
  uint8_t srgb[kSDKCMProfileHeaderBytes] = {};
  Profile srgbProfile(SystemProfile("sRGB.icc"));
  ASSERT_EQ(kSDKCMOk, srgbProfile.result);
  SDKCMGetProfileHeader(&srgbProfile.handle, srgb);
  // The header's first field is the profile's size, which for a whole file is the file's length.
  EXPECT_EQ(FileBytes(SystemProfile("sRGB.icc")).size(), Field<uint32_t>(srgb, 0));
  EXPECT_EQ(0x02300000u, Field<uint32_t>(srgb, 8));
  EXPECT_EQ(0x6D6E7472u, Field<uint32_t>(srgb, 12));  // 'mntr'
  EXPECT_EQ(0x52474220u, Field<uint32_t>(srgb, 16));  // 'RGB '
  EXPECT_EQ(0x58595A20u, Field<uint32_t>(srgb, 20));  // 'XYZ '
  // The date is six 16-bit numbers, from the year at offset 24 to the seconds at 34. They have to
  // be swapped one by one: swapping 32-bit words would exchange the year with the month.
  EXPECT_EQ(2004, Field<uint16_t>(srgb, 24));         // year
  EXPECT_EQ(6, Field<uint16_t>(srgb, 34));            // seconds
  EXPECT_EQ(0x61637370u, Field<uint32_t>(srgb, 36));  // 'acsp'
  // The illuminant is in fixed point with 16 fraction bits: 63190 / 65536 is 0.9642 and, for Z,
  // 54061 / 65536 is 0.8249, the D50 white point.
  EXPECT_EQ(63190, Field<int32_t>(srgb, 68));         // illuminant X
  EXPECT_EQ(54061, Field<int32_t>(srgb, 76));         // illuminant Z

  uint8_t cmyk[kSDKCMProfileHeaderBytes] = {};
  Profile cmykProfile(Made().cmyk);
  ASSERT_EQ(kSDKCMOk, cmykProfile.result);
  SDKCMGetProfileHeader(&cmykProfile.handle, cmyk);
  EXPECT_EQ(0x434D594Bu, Field<uint32_t>(cmyk, 16));  // 'CMYK'
  EXPECT_EQ(0x4C616220u, Field<uint32_t>(cmyk, 20));  // 'Lab '
  // The attributes are one 64-bit field. Swapping them as two 32-bit halves would leave the halves
  // in the wrong order on a little-endian host.
  EXPECT_EQ(colormatch_test::kCmykAttributes, Field<uint64_t>(cmyk, 56));
  EXPECT_EQ(colormatch_test::kCmykHeaderIntent, Field<uint32_t>(cmyk, 64));
  const std::vector<uint8_t> file = FileBytes(Made().cmyk);
  EXPECT_EQ(BigEndian32(file, 0), Field<uint32_t>(cmyk, 0));
  // The ID is 16 plain bytes and not a number, so it must arrive in file order.
  EXPECT_TRUE(std::equal(file.begin() + 84, file.begin() + 100, cmyk + 84));  // profile ID
}

TEST_F(ColorMatch, ComponentCountsFollowTheWorld) {
  // Without a world both counts are 0, which is also what they return to after the disposal below.
  EXPECT_EQ(0, SDKCMGetNumsOfInPixComp(kSDKCMWorld));
  EXPECT_EQ(0, SDKCMGetNumsOfOutPixComp(kSDKCMWorld));

  ASSERT_EQ(kSDKCMWorld, CreateWorld(SystemProfile("sRGB.icc"), Made().cmyk));
  EXPECT_EQ(3, SDKCMGetNumsOfInPixComp(kSDKCMWorld));
  EXPECT_EQ(4, SDKCMGetNumsOfOutPixComp(kSDKCMWorld));

  // A new world replaces the current one.
  ASSERT_EQ(kSDKCMWorld, CreateWorld(Made().cmyk, SystemProfile("sRGB.icc")));
  EXPECT_EQ(4, SDKCMGetNumsOfInPixComp(kSDKCMWorld));
  EXPECT_EQ(3, SDKCMGetNumsOfOutPixComp(kSDKCMWorld));

  SDKCMDisposeColorWorld(kSDKCMWorld);
  EXPECT_EQ(0, SDKCMGetNumsOfInPixComp(kSDKCMWorld));
  EXPECT_EQ(0, SDKCMGetNumsOfOutPixComp(kSDKCMWorld));
}

// With the same profile on both sides the conversion should cancel out, so the input itself is the
// expected output and Little CMS is not needed. One level is left for rounding.
TEST_F(ColorMatch, ProfileToItselfRoundTripsWithinOne) {
  const std::string profiles[] = {SystemProfile("sRGB.icc"), SystemProfile("compatibleWithAdobeRGB1998.icc"),
                                  SystemProfile("LStar-RGB.icc"), Made().srgb, Made().wideLinearRgb};
  const std::vector<uint8_t> pixels = SampleGrid(3, 16);
  for (const std::string& profile : profiles) {
    SCOPED_TRACE(profile);
    ASSERT_EQ(kSDKCMWorld, CreateWorld(profile, profile));
    EXPECT_LE(MaxDifference(pixels, MatchRow(pixels, 3, 3)), 1);
  }
}

// The paths are functions because the table is filled during static initialisation; the profiles
// are looked up or made once a test calls them. The component counts must match the profiles'
// channels, since they size the buffers and choose the Little CMS formats.
struct ProfilePair {
  const char* label;
  std::string (*source)();
  std::string (*destination)();
  int32_t inComponents;
  int32_t outComponents;
};

// GoogleTest finds this by argument lookup and prints the label in failure messages in place of
// the struct's raw bytes.
void PrintTo(const ProfilePair& pair, std::ostream* os) { *os << pair.label; }

const ProfilePair kPairs[] = {
    {"srgb_to_cmyk", [] { return SystemProfile("sRGB.icc"); }, [] { return Made().cmyk; }, 3, 4},
    {"srgb_to_adobe", [] { return SystemProfile("sRGB.icc"); },
     [] { return SystemProfile("compatibleWithAdobeRGB1998.icc"); }, 3, 3},
    {"parametric_srgb_to_adobe", [] { return Made().srgb; },
     [] { return SystemProfile("compatibleWithAdobeRGB1998.icc"); }, 3, 3},
    {"adobe_to_srgb", [] { return SystemProfile("compatibleWithAdobeRGB1998.icc"); },
     [] { return SystemProfile("sRGB.icc"); }, 3, 3},
    {"srgb_to_lstar", [] { return Made().srgb; }, [] { return SystemProfile("LStar-RGB.icc"); }, 3, 3},
    {"cmyk_to_srgb", [] { return Made().cmyk; }, [] { return SystemProfile("sRGB.icc"); }, 4, 3},
};

// Keeps the fixture's disposal around the world and adds the pair, so each TEST_P below runs once
// for each of the six pairs.
class ColorMatchPair : public ColorMatch, public ::testing::WithParamInterface<ProfilePair> {};

// The label becomes part of the test's name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Pairs, ColorMatchPair, ::testing::ValuesIn(kPairs),
                         [](const auto& info) { return std::string(info.param.label); });

// A grid over the whole cube and every pixel near black, where output curves
// are steepest.
std::vector<uint8_t> DenseSamples(int32_t components) {
  // CMYK takes the smaller figures, because a fourth channel multiplies the size of the grid once
  // more.
  std::vector<uint8_t> pixels = SampleGrid(components, components == 4 ? 12 : 52);
  const std::vector<uint8_t> dark = SampleGrid(components, components == 4 ? 6 : 16);
  // The division maps 0..255 onto 0..15, as 255 / 17 is 15. The dark pixels stay whole, since the
  // samples keep their order.
  for (const uint8_t sample : dark) pixels.push_back(static_cast<uint8_t>(sample / 17));  // 0..15
  return pixels;
}

// Both sides get the same pixels and the perceptual intent, so a difference above one level comes
// from the library's own way of computing the transform.
TEST_P(ColorMatchPair, AgreesWithLittleCmsOwnTransform) {
  const ProfilePair& pair = GetParam();
  const std::vector<uint8_t> pixels = DenseSamples(pair.inComponents);
  ASSERT_EQ(kSDKCMWorld, CreateWorld(pair.source(), pair.destination()));
  const std::vector<uint8_t> expected =
      LittleCmsTransform(pair.source(), FormatOf(pair.inComponents), pair.destination(), FormatOf(pair.outComponents),
                         INTENT_PERCEPTUAL, pixels);
  EXPECT_LE(MaxDifference(expected, MatchRow(pixels, pair.inComponents, pair.outComponents)), 1);
}

// Width 2, height 2: exactly 4 pixels read and written whatever the row-bytes
// fields say. The input is exactly that long, so a longer read is an overrun.
TEST_P(ColorMatchPair, MapsReadAndWriteTheirComponentsPerPixel) {
  const ProfilePair& pair = GetParam();
  ASSERT_EQ(kSDKCMWorld, CreateWorld(pair.source(), pair.destination()));
  std::vector<uint8_t> in = {10, 200, 30, 40, 250, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
  // Three components keep the first 12 samples and four keep 16, so it is four pixels either way.
  in.resize(4 * pair.inComponents);
  constexpr uint8_t kGuard = 0xA5;
  // Eight guard bytes follow the four output pixels; a write past the last pixel changes them.
  std::vector<uint8_t> out(4 * pair.outComponents + 8, kGuard);
  // The row bytes are wrong on purpose. Honouring 1000 would put the second input row far past the
  // buffer, and honouring 1 would lay the second output row over the first.
  const SDKCMPixelMap inMap{2, 2, pair.inComponents, 1000, in.data()};
  SDKCMPixelMap outMap{2, 2, pair.outComponents, 1, out.data()};

  ASSERT_EQ(kSDKCMOk, SDKCMMatchPixelMap(kSDKCMWorld, &inMap, &outMap));
  const auto written = out.begin() + 4 * pair.outComponents;
  EXPECT_TRUE(std::all_of(written, out.end(), [](uint8_t b) { return b == kGuard; }));
  const std::vector<uint8_t> expected =
      LittleCmsTransform(pair.source(), FormatOf(pair.inComponents), pair.destination(), FormatOf(pair.outComponents),
                         INTENT_PERCEPTUAL, in);
  EXPECT_LE(MaxDifference(expected, {out.begin(), written}), 1);
}

// The same pixels go through once as separate planes and once interleaved, and the results must be
// equal to the bit, without the tolerance allowed against Little CMS.
TEST_P(ColorMatchPair, PlaneMapMatchesPixelMap) {
  const ProfilePair& pair = GetParam();
  ASSERT_EQ(kSDKCMWorld, CreateWorld(pair.source(), pair.destination()));
  const std::vector<uint8_t> pixels = SampleGrid(pair.inComponents, 5);
  const size_t count = pixels.size() / pair.inComponents;
  std::vector<std::vector<uint8_t>> inPlanes(4), outPlanes(4);
  // The plane pointers start out null and only those the map's components need are set, so a
  // three-component map keeps a null fourth plane that the library must not ask for.
  SDKCMPlaneMap inMap{static_cast<int32_t>(count), 1, pair.inComponents, 0, {}};
  SDKCMPlaneMap outMap{static_cast<int32_t>(count), 1, pair.outComponents, 0, {}};
  for (int32_t c = 0; c < pair.inComponents; ++c) {
    // Channel c of pixel p lies at p * components + c: channel 1 of RGB pixel 2 is sample 7.
    for (size_t p = 0; p < count; ++p) inPlanes[c].push_back(pixels[p * pair.inComponents + c]);
    inMap.planes[c] = inPlanes[c].data();
  }
  for (int32_t c = 0; c < pair.outComponents; ++c) {
    // Sized before its address is taken, as a later resize could move the samples.
    outPlanes[c].resize(count);
    outMap.planes[c] = outPlanes[c].data();
  }

  ASSERT_EQ(kSDKCMOk, SDKCMMatchPlaneMap(kSDKCMWorld, &inMap, &outMap));
  const std::vector<uint8_t> interleaved = MatchRow(pixels, pair.inComponents, pair.outComponents);
  for (int32_t c = 0; c < pair.outComponents; ++c)
    for (size_t p = 0; p < count; ++p)
      ASSERT_EQ(interleaved[p * pair.outComponents + c], outPlanes[c][p]) << "pixel " << p;
}

// In and out on one buffer, large enough to take several passes.
TEST_P(ColorMatchPair, ConvertsInPlace) {
  const ProfilePair& pair = GetParam();
  ASSERT_EQ(kSDKCMWorld, CreateWorld(pair.source(), pair.destination()));
  std::vector<uint8_t> pixels = SampleGrid(pair.inComponents, pair.inComponents == 4 ? 7 : 14);
  const auto width = static_cast<int32_t>(pixels.size()) / pair.inComponents;
  // Converted on separate buffers first, because the in-place call overwrites its own input.
  const std::vector<uint8_t> expected = MatchRow(pixels, pair.inComponents, pair.outComponents);

  // Room for the wider side. From 3 to 4 components, output pixel 1 covers bytes 4 to 7 while
  // input pixel 2 starts at byte 6, so a plain front-to-back pass would destroy input not yet
  // read.
  pixels.resize(static_cast<size_t>(width) * std::max(pair.inComponents, pair.outComponents));
  const SDKCMPixelMap inMap = PixelMap(pixels, width, 1, pair.inComponents);
  SDKCMPixelMap outMap = PixelMap(pixels, width, 1, pair.outComponents);
  ASSERT_EQ(kSDKCMOk, SDKCMMatchPixelMap(kSDKCMWorld, &inMap, &outMap));
  // From 4 to 3 components the tail still holds old input, which is not part of the result.
  pixels.resize(expected.size());
  EXPECT_EQ(expected, pixels);
}

TEST_F(ColorMatch, ResultsOutsideTheRangeAreClampedNotWrapped) {
  const std::string& source = Made().wideLinearRgb;
  const std::string& destination = Made().narrowLinearRgb;
  // Pure green, red and blue, the corners of the wide space and so the colours farthest outside
  // the narrow one.
  std::vector<uint8_t> pixels = {0, 255, 0, 255, 0, 0, 0, 0, 255};

  // The float transform does leave 0..1 for these pixels.
  cmsHPROFILE in = cmsOpenProfileFromFile(source.c_str(), "r");
  cmsHPROFILE out = cmsOpenProfileFromFile(destination.c_str(), "r");
  // Float formats are used because they can carry values beyond 0..1, which an 8-bit output could
  // not show.
  cmsHTRANSFORM floats = cmsCreateTransform(in, TYPE_RGB_FLT, out, TYPE_RGB_FLT, INTENT_PERCEPTUAL, 0);
  const float green[3] = {0.0f, 1.0f, 0.0f};
  float unbounded[3];
  cmsDoTransform(floats, green, unbounded, 1);
  cmsDeleteTransform(floats);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  // Green needs negative red and more than full green in the narrow space. Without that the test
  // would pass with nothing to clamp.
  ASSERT_LT(unbounded[0], 0.0f);
  ASSERT_GT(unbounded[1], 1.0f);

  ASSERT_EQ(kSDKCMWorld, CreateWorld(source, destination));
  const std::vector<uint8_t> matched = MatchRow(pixels, 3, 3);
  // Exact on purpose: a slightly negative red that wrapped would come out near 255 in place of 0.
  EXPECT_EQ((std::vector<uint8_t>{0, 255, 0}), std::vector<uint8_t>(matched.begin(), matched.begin() + 3));
  EXPECT_LE(MaxDifference(LittleCmsTransform(source, TYPE_RGB_8, destination, TYPE_RGB_8, INTENT_PERCEPTUAL, pixels),
                          matched),
            1);
}

TEST_F(ColorMatch, WorldIsPerceptualWhateverTheIntent) {
  const std::string source = SystemProfile("sRGB.icc");
  const std::vector<uint8_t> pixels = SampleGrid(3, 6);
  // The reference conversion for a given intent, with profiles and pixels held fixed.
  const auto lcms = [&](uint32_t intent) {
    return LittleCmsTransform(source, TYPE_RGB_8, Made().cmyk, TYPE_CMYK_8, intent, pixels);
  };
  // The printer profile's paper white makes the absolute intent differ.
  ASSERT_GT(MaxDifference(lcms(INTENT_PERCEPTUAL), lcms(INTENT_ABSOLUTE_COLORIMETRIC)), 3);

  // The world is asked for the absolute intent and must still give the perceptual result. The two
  // references differ by at least 4 levels somewhere, so a result within 1 of the perceptual one
  // is there at least 3 away from the absolute one.
  ASSERT_EQ(kSDKCMWorld, CreateWorld(source, Made().cmyk, INTENT_ABSOLUTE_COLORIMETRIC));
  EXPECT_LE(MaxDifference(lcms(INTENT_PERCEPTUAL), MatchRow(pixels, 3, 4)), 1);
}

TEST_F(ColorMatch, FailedBuildIsReportedUntilTheNextWorld) {
  // The status names the side at fault: a missing, gray or Lab source, a missing or gray
  // destination, or two accepted profiles between which no transform can be made.
  const struct {
    std::string source, destination;
    int32_t status;
  } cases[] = {
      {"", SystemProfile("sRGB.icc"), kSDKCMErrSourceProfile},
      {Made().gray, SystemProfile("sRGB.icc"), kSDKCMErrSourceProfile},
      {SystemProfile("ITULab.icc"), SystemProfile("sRGB.icc"), kSDKCMErrSourceProfile},
      {SystemProfile("sRGB.icc"), "", kSDKCMErrDestinationProfile},
      {SystemProfile("sRGB.icc"), Made().gray, kSDKCMErrDestinationProfile},
      {SystemProfile("sRGB.icc"), Made().cmykInputOnly, kSDKCMErrTransform},
  };
  const std::vector<uint8_t> pixel = {1, 2, 3};
  std::vector<uint8_t> in = pixel, out(4);
  const SDKCMPixelMap inMap = PixelMap(in, 1, 1, 3);
  SDKCMPixelMap outMap = PixelMap(out, 1, 1, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " to " + c.destination);
    // Starting from a working world shows that a failed build also removes the world that was
    // there.
    ASSERT_EQ(kSDKCMWorld, CreateWorld(SystemProfile("sRGB.icc"), SystemProfile("sRGB.icc")));

    EXPECT_EQ(0, CreateWorld(c.source, c.destination));
    EXPECT_EQ(0, SDKCMGetNumsOfInPixComp(kSDKCMWorld));
    EXPECT_EQ(c.status, SDKCMMatchPixelMap(kSDKCMWorld, &inMap, &outMap));
    // Asked twice, because reporting the failure must not clear it.
    EXPECT_EQ(c.status, SDKCMMatchPixelMap(kSDKCMWorld, &inMap, &outMap));

    // A successful build clears the stored failure, and conversion works again.
    ASSERT_EQ(kSDKCMWorld, CreateWorld(SystemProfile("sRGB.icc"), SystemProfile("sRGB.icc")));
    EXPECT_EQ(kSDKCMOk, SDKCMMatchPixelMap(kSDKCMWorld, &inMap, &outMap));

    EXPECT_EQ(0, CreateWorld(c.source, c.destination));
    SDKCMDisposeColorWorld(kSDKCMWorld);
    // Disposing clears the failure too: the status is now the one given when no world was ever
    // built.
    EXPECT_EQ(kSDKCMErrInputMap, SDKCMMatchPixelMap(kSDKCMWorld, &inMap, &outMap));
  }
}

TEST_F(ColorMatch, MapsThatDoNotFitAreRefused) {
  using Change = std::function<void(SDKCMPixelMap*&, SDKCMPixelMap*&)>;
  // A change takes references to the map pointers, so a case can alter a field or replace the
  // whole map by null.
  const struct {
    const char* label;
    Change change;
    int32_t result;
  } cases[] = {
      {"input components", [](auto*& in, auto*&) { in->components = 5; }, kSDKCMErrInputMap},
      {"two components", [](auto*& in, auto*&) { in->components = 2; }, kSDKCMErrInputMap},
      {"negative width", [](auto*& in, auto*& out) { in->width = out->width = -2; }, kSDKCMErrInputMap},
      {"no input data", [](auto*& in, auto*&) { in->data = nullptr; }, kSDKCMErrInputMap},
      {"no input map", [](auto*& in, auto*&) { in = nullptr; }, kSDKCMErrInputMap},
      {"output components", [](auto*&, auto*& out) { out->components = 5; }, kSDKCMErrOutputMap},
      {"output of fewer pixels", [](auto*&, auto*& out) { out->width = 1; }, kSDKCMErrOutputMap},
      {"output of no pixels", [](auto*&, auto*& out) { out->height = -2; }, kSDKCMErrOutputMap},
      {"no output data", [](auto*&, auto*& out) { out->data = nullptr; }, kSDKCMErrOutputMap},
      {"no output map", [](auto*&, auto*& out) { out = nullptr; }, kSDKCMErrOutputMap},
  };
  ASSERT_EQ(kSDKCMWorld, CreateWorld(SystemProfile("sRGB.icc"), Made().cmyk));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // New buffers and maps for each case, so one case's change does not reach the next. The
    // unchanged maps, 2 x 2 pixels from RGB to CMYK, would be accepted.
    std::vector<uint8_t> in(4 * 4, 128), out(4 * 4, 0);
    SDKCMPixelMap inMap = PixelMap(in, 2, 2, 3);
    SDKCMPixelMap outMap = PixelMap(out, 2, 2, 4);
    SDKCMPixelMap* inPtr = &inMap;
    SDKCMPixelMap* outPtr = &outMap;
    c.change(inPtr, outPtr);
    EXPECT_EQ(c.result, SDKCMMatchPixelMap(kSDKCMWorld, inPtr, outPtr));
    // A refusal has to come before the first sample is written.
    EXPECT_EQ(std::vector<uint8_t>(4 * 4, 0), out);
  }
}

// The input map drives the conversion: its pixels fill the output map's
// first ones whatever the output's shape.
TEST_F(ColorMatch, TheInputMapDrivesTheConversion) {
  const std::string srgb = SystemProfile("sRGB.icc");
  const std::string adobe = SystemProfile("compatibleWithAdobeRGB1998.icc");
  const std::vector<uint8_t> image = {10, 200, 30, 250, 5, 128, 0, 0, 0, 255, 255, 255};
  const std::vector<uint8_t> matched =
      LittleCmsTransform(srgb, TYPE_RGB_8, adobe, TYPE_RGB_8, INTENT_PERCEPTUAL, image);
  ASSERT_EQ(kSDKCMWorld, CreateWorld(srgb, adobe));
  constexpr uint8_t kGuard = 0xA5;
  const struct {
    int32_t inWidth, inHeight, outWidth, outHeight;
    // Input width times height times 3, whatever the output's shape: 2 x 2 gives 12 and 0 x 5
    // gives 0. An input of no pixels succeeds and writes nothing, unlike the negative sizes
    // refused above.
    size_t converted;  // bytes
  } cases[] = {
      {2, 2, 4, 1, 12}, {2, 2, 1, 4, 12}, {2, 2, 3, 2, 12}, {0, 5, 2, 2, 0}, {2, 0, 0, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.inWidth << "x" << c.inHeight << " into " << c.outWidth << "x" << c.outHeight);
    // Eighteen bytes, enough for the largest output map of 3 x 2 pixels. There the 2 x 2 input
    // fills 12 bytes and the last 6 keep the guard.
    std::vector<uint8_t> in = image, out(image.size() + 6, kGuard);
    const SDKCMPixelMap inMap = PixelMap(in, c.inWidth, c.inHeight, 3);
    SDKCMPixelMap outMap = PixelMap(out, c.outWidth, c.outHeight, 3);
    ASSERT_EQ(kSDKCMOk, SDKCMMatchPixelMap(kSDKCMWorld, &inMap, &outMap));
    EXPECT_LE(MaxDifference({matched.begin(), matched.begin() + c.converted}, {out.begin(), out.begin() + c.converted}),
              1);
    EXPECT_TRUE(std::all_of(out.begin() + c.converted, out.end(), [](uint8_t b) { return b == kGuard; }));

    std::vector<uint8_t> planes[3], outPlanes[3];
    for (int p = 0; p < 3; ++p) {
      for (size_t i = 0; i < 4; ++i) planes[p].push_back(image[3 * i + p]);
      // Six samples to a plane, again the 3 x 2 output; the input planes hold the image's four
      // pixels.
      outPlanes[p].assign(6, kGuard);
    }
    const SDKCMPlaneMap inPlanes{c.inWidth, c.inHeight, 3, 0, {planes[0].data(), planes[1].data(), planes[2].data()}};
    SDKCMPlaneMap outPlaneMap{
        c.outWidth, c.outHeight, 3, 0, {outPlanes[0].data(), outPlanes[1].data(), outPlanes[2].data()}};
    ASSERT_EQ(kSDKCMOk, SDKCMMatchPlaneMap(kSDKCMWorld, &inPlanes, &outPlaneMap));
    for (size_t i = 0; i < 6; ++i) {
      for (int p = 0; p < 3; ++p) {
        // Byte counts are turned back into pixels: 12 converted bytes cover pixels 0 to 3, while 0
        // bytes cover none and leave the planes as guard.
        if (3 * i < c.converted) {
          EXPECT_NEAR(outPlanes[p][i], matched[3 * i + p], 1) << i;
        } else {
          EXPECT_EQ(outPlanes[p][i], kGuard) << i;
        }
      }
    }
  }
}

// A pixel map's components tell how many bytes a pixel takes, whatever the
// world's channels: samples the world does not take are skipped, a fourth
// output sample the world does not make is the pixel's own fourth.
TEST_F(ColorMatch, PixelMapsOfThreeAndFourBytesOnAnyWorld) {
  const std::string srgb = SystemProfile("sRGB.icc");
  const std::string adobe = SystemProfile("compatibleWithAdobeRGB1998.icc");
  const std::vector<uint8_t> rgb = {10, 200, 30, 250, 5, 128};
  // The same two pixels as above with a fourth byte each. 77 and 99 differ, so a byte carried to
  // the wrong pixel would show.
  const std::vector<uint8_t> rgbx = {10, 200, 30, 77, 250, 5, 128, 99};
  const std::vector<uint8_t> matched = LittleCmsTransform(srgb, TYPE_RGB_8, adobe, TYPE_RGB_8, INTENT_PERCEPTUAL, rgb);
  const std::vector<uint8_t> inks =
      LittleCmsTransform(srgb, TYPE_RGB_8, Made().cmyk, TYPE_CMYK_8, INTENT_PERCEPTUAL, rgb);
  const struct {
    const char* label;
    std::string destination;
    std::vector<uint8_t> in;
    int32_t inComponents, outComponents;
    // A fourth output byte is copied from the input pixel, or is 0 when the input has none. With
    // the CMYK world and three output bytes the fourth ink, inks[3] and inks[7], is dropped.
    std::vector<uint8_t> expected;
  } cases[] = {
      {"4 in, 3 out", adobe, rgbx, 4, 3, matched},
      {"4 in, 4 out",
       adobe,
       rgbx,
       4,
       4,
       {matched[0], matched[1], matched[2], 77, matched[3], matched[4], matched[5], 99}},
      {"3 in, 4 out", adobe, rgb, 3, 4, {matched[0], matched[1], matched[2], 0, matched[3], matched[4], matched[5], 0}},
      {"3 in, 3 of 4 inks out", Made().cmyk, rgb, 3, 3, {inks[0], inks[1], inks[2], inks[4], inks[5], inks[6]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(kSDKCMWorld, CreateWorld(srgb, c.destination));
    std::vector<uint8_t> in = c.in;
    constexpr uint8_t kGuard = 0xA5;
    std::vector<uint8_t> out(2 * c.outComponents + 4, kGuard);
    const SDKCMPixelMap inMap = PixelMap(in, 2, 1, c.inComponents);
    SDKCMPixelMap outMap = PixelMap(out, 2, 1, c.outComponents);
    ASSERT_EQ(kSDKCMOk, SDKCMMatchPixelMap(kSDKCMWorld, &inMap, &outMap));
    EXPECT_LE(MaxDifference(c.expected, {out.begin(), out.begin() + 2 * c.outComponents}), 1);
    EXPECT_TRUE(std::all_of(out.begin() + 2 * c.outComponents, out.end(), [](uint8_t b) { return b == kGuard; }));
    // With separate buffers the input must come through unchanged.
    EXPECT_EQ(c.in, in);

    // The same in place, widening from the map's end.
    std::vector<uint8_t> shared = c.in;
    // Room for the wider pixel: 3 in and 4 out grows from 6 to 8 bytes, while 4 in and 3 out stays
    // at 8.
    shared.resize(2 * std::max(c.inComponents, c.outComponents));
    const SDKCMPixelMap sharedIn = PixelMap(shared, 2, 1, c.inComponents);
    SDKCMPixelMap sharedOut = PixelMap(shared, 2, 1, c.outComponents);
    ASSERT_EQ(kSDKCMOk, SDKCMMatchPixelMap(kSDKCMWorld, &sharedIn, &sharedOut));
    // Compared with the result on separate buffers, and exactly, since sharing a buffer must not
    // change a single sample.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2 * c.outComponents, shared.begin()));
  }
}

TEST_F(ColorMatch, PlaneMapsThatDoNotFitAreRefused) {
  std::vector<uint8_t> plane(4, 128), unused(4, 0);
  SDKCMPlaneMap in{2, 2, 3, 0, {plane.data(), plane.data(), plane.data(), plane.data()}};
  SDKCMPlaneMap out{2, 2, 4, 0, {unused.data(), unused.data(), unused.data(), unused.data()}};
  // No world has been built yet, so even maps of a plausible shape give the input error.
  EXPECT_EQ(kSDKCMErrInputMap, SDKCMMatchPlaneMap(kSDKCMWorld, &in, &out));

  ASSERT_EQ(kSDKCMWorld, CreateWorld(SystemProfile("sRGB.icc"), Made().cmyk));
  // Plane maps are stricter than pixel maps: four input planes on a three-channel world are
  // refused, where a pixel map may carry a spare fourth byte.
  in.components = 4;
  EXPECT_EQ(kSDKCMErrInputMap, SDKCMMatchPlaneMap(kSDKCMWorld, &in, &out));
  in.components = 3;
  in.planes[2] = nullptr;
  EXPECT_EQ(kSDKCMErrInputMap, SDKCMMatchPlaneMap(kSDKCMWorld, &in, &out));
  // Put back, so the next call has a valid input and the status can only come from the output map.
  in.planes[2] = plane.data();
  // Three planes cannot take the four inks, although a pixel map of three components may drop the
  // last one.
  out.components = 3;
  EXPECT_EQ(kSDKCMErrOutputMap, SDKCMMatchPlaneMap(kSDKCMWorld, &in, &out));
  EXPECT_EQ(std::vector<uint8_t>(4, 0), unused);
}

// With no world a valid map is refused as an input error and the output stays as it was.
TEST_F(ColorMatch, NoWorldNoConversion) {
  std::vector<uint8_t> in(3, 100), out(3, 0);
  const SDKCMPixelMap inMap = PixelMap(in, 1, 1, 3);
  SDKCMPixelMap outMap = PixelMap(out, 1, 1, 3);
  EXPECT_EQ(kSDKCMErrInputMap, SDKCMMatchPixelMap(kSDKCMWorld, &inMap, &outMap));
  EXPECT_EQ(std::vector<uint8_t>(3, 0), out);
}

TEST_F(ColorMatch, ClosingClearsTheHandle) {
  Profile profile(SystemProfile("sRGB.icc"));
  ASSERT_EQ(kSDKCMOk, profile.result);
  ASSERT_NE(nullptr, profile.handle);
  SDKCMCloseProfile(&profile.handle);
  EXPECT_EQ(nullptr, profile.handle);
  // Closing again is allowed, both through the cleared handle and with no handle at all; the
  // Profile destructor relies on the former when this test ends.
  SDKCMCloseProfile(&profile.handle);
  SDKCMCloseProfile(nullptr);
  // A closed handle counts as no profile, so no world can be built from it.
  EXPECT_EQ(0, SDKCMCreateColorWorld(0, &profile.handle, 0, &profile.handle, nullptr));
}

TEST_F(ColorMatch, TwinsBehaveLikeThePlainExports) {
  SDKCMProfileRef plain = nullptr;
  SDKCMProfileRef twin = nullptr;
  SDKCMProfileRef destination = nullptr;
  ASSERT_EQ(kSDKCMOk, SDKCMOpenProfile(SystemProfile("sRGB.icc").c_str(), &plain));
  ASSERT_EQ(kSDKCMOk, SDKCMOpenProfile_(SystemProfile("sRGB.icc").c_str(), &twin));
  ASSERT_EQ(kSDKCMOk, SDKCMOpenProfile_(Made().cmyk.c_str(), &destination));
  // The destination already holds an open profile. The failed open must leave it alone, because
  // the world below is built from it.
  EXPECT_EQ(kSDKCMErrOpenProfile, SDKCMOpenProfile_(Made().shortFile.c_str(), &destination));

  uint8_t plainHeader[kSDKCMProfileHeaderBytes] = {};
  uint8_t twinHeader[kSDKCMProfileHeaderBytes] = {};
  SDKCMGetProfileHeader(&plain, plainHeader);
  SDKCMGetProfileHeader_(&twin, twinHeader);
  EXPECT_TRUE(std::equal(std::begin(plainHeader), std::end(plainHeader), twinHeader));

  // Handles opened by the twin exports go into a world that the plain exports then use as well:
  // both sets work on the same process-wide state.
  ASSERT_EQ(kSDKCMWorld, SDKCMCreateColorWorld_(3, &twin, 0, &destination, nullptr));
  EXPECT_EQ(3, SDKCMGetNumsOfInPixComp_(kSDKCMWorld));
  EXPECT_EQ(4, SDKCMGetNumsOfOutPixComp_(kSDKCMWorld));

  std::vector<uint8_t> in = SampleGrid(3, 4);
  // Divided before multiplying: the pixel count first, then four inks for each pixel.
  std::vector<uint8_t> viaPlain(in.size() / 3 * 4), viaTwin(viaPlain.size());
  const auto width = static_cast<int32_t>(in.size() / 3);
  const SDKCMPixelMap inMap = PixelMap(in, width, 1, 3);
  SDKCMPixelMap plainMap = PixelMap(viaPlain, width, 1, 4);
  SDKCMPixelMap twinMap = PixelMap(viaTwin, width, 1, 4);
  EXPECT_EQ(kSDKCMOk, SDKCMMatchPixelMap(kSDKCMWorld, &inMap, &plainMap));
  EXPECT_EQ(kSDKCMOk, SDKCMMatchPixelMap_(kSDKCMWorld, &inMap, &twinMap));
  EXPECT_EQ(viaPlain, viaTwin);

  // Four input planes do not fit the RGB source, so the call checks that the twin passes the
  // refusal on.
  const SDKCMPlaneMap wrongPlanes{1, 1, 4, 0, {in.data(), in.data(), in.data(), in.data()}};
  SDKCMPlaneMap outPlanes{1, 1, 4, 0, {viaTwin.data(), viaTwin.data(), viaTwin.data(), viaTwin.data()}};
  EXPECT_EQ(kSDKCMErrInputMap, SDKCMMatchPlaneMap_(kSDKCMWorld, &wrongPlanes, &outPlanes));

  // The arguments are arbitrary numbers. The calls show that these exports exist and return, and
  // the two with a result give 0.
  SDKCMCreatLUT_(1, 2, 3, 4, 5, 6);
  SDKCMGetTagTableInfo_(1, 2, 3);
  EXPECT_EQ(0, SDKCMGetPartialProfileElement_(1, 2, 3, 4, 5));
  EXPECT_EQ(0, SDKCMConvertColorWorldToIPB_(1, 2));

  SDKCMDisposeColorWorld_(kSDKCMWorld);
  EXPECT_EQ(0, SDKCMGetNumsOfInPixComp_(kSDKCMWorld));
  // One handle opened by each set is closed by its own, and the twin clears its handle like the
  // plain export.
  SDKCMCloseProfile(&plain);
  SDKCMCloseProfile_(&twin);
  SDKCMCloseProfile_(&destination);
  EXPECT_EQ(nullptr, twin);
}

// The module-definition file lists the exports with their ordinals: each
// function at an odd ordinal, its twin at the next. The shared library's
// dynamic symbol table holds exactly those names (a twin's stdcall
// decoration is not part of its exported name).
TEST(ColorMatchExports, LibraryExportsExactlyTheModuleDefinitionNames) {
  std::ifstream def(COLORMATCH_DEF_FILE);
  ASSERT_TRUE(def) << COLORMATCH_DEF_FILE;
  std::vector<std::string> names;
  std::string entry;
  while (std::getline(def, entry)) {
    std::istringstream fields(entry);
    std::string name, ordinal;
    // Other lines of the file are skipped: an entry has a second word that starts with '@'. The
    // reads succeed first, so the ordinal is not empty when its first character is looked at.
    if (fields >> name >> ordinal && ordinal[0] == '@') {
      // Cuts a decoration off, so a name ending in "_@8" keeps its underscore and loses the rest.
      // A name without '@' stays whole.
      name = name.substr(0, name.find('@'));
      // Ordinals must run from @1 without gaps in file order. The name is added afterwards, so the
      // size plus one is the ordinal due.
      EXPECT_EQ("@" + std::to_string(names.size() + 1), ordinal) << name;
      names.push_back(name);
    }
  }
  // Thirteen functions with their twins. The test stops here on another count, since the loop
  // below reads names in pairs and an odd count would take it past the end.
  ASSERT_EQ(26u, names.size());
  for (size_t i = 0; i < names.size(); i += 2) EXPECT_EQ(names[i] + "_", names[i + 1]);

  // Reads the dynamic symbols and leaves out those the library merely imports. The posix format
  // puts the name first on the line, which is the word picked out below.
  const std::string command = std::string(COLORMATCH_NM) + " -D --defined-only --format=posix " + COLORMATCH_LIBRARY;
  FILE* nm = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, nm) << command;
  std::set<std::string> exported;
  char line[512];
  while (std::fgets(line, sizeof line, nm) != nullptr) {
    std::string name;
    if (std::istringstream(line) >> name) exported.insert(name);
  }
  // A failed nm would leave the set empty or cut short, so its exit status is checked before the
  // names are compared.
  ASSERT_EQ(0, pclose(nm)) << command;
  // Equal sets mean that no listed name is missing from the library and that it exports nothing
  // beyond the list; the order does not matter.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), exported);
}

}  // namespace
