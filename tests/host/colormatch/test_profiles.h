// ICC profiles for the colour-match tests: Debian's free profiles and ones
// made here with Little CMS.
#ifndef TESTS_HOST_COLORMATCH_TEST_PROFILES_H
#define TESTS_HOST_COLORMATCH_TEST_PROFILES_H

#include <cstdint>
#include <string>
#include <vector>

namespace colormatch_test {

// A profile of the icc-profiles-free package.
std::string SystemProfile(const std::string& name);

// Profiles made with Little CMS, written into a folder that lives as long as
// the object.
class MadeProfiles {
 public:
  static const MadeProfiles& Get();  // made on first use, removed at exit

  MadeProfiles();
  ~MadeProfiles();
  MadeProfiles(const MadeProfiles&) = delete;
  MadeProfiles& operator=(const MadeProfiles&) = delete;

  std::string srgb;             // Little CMS's built-in sRGB
  std::string wideLinearRgb;    // wide primaries, linear curves
  std::string narrowLinearRgb;  // sRGB primaries, linear curves: unbounded results
  std::string cmyk;             // printer: naive inks with black for grey, paper white
  std::string cmykInputOnly;    // the same without the PCS-to-device tables
  std::string gray;             // one channel
  std::string shortFile;        // ends inside the header
  std::string cutProfile;       // whole header, tag table cut off
  std::string tagsCut;          // whole header and tag table, the tags cut off

 private:
  std::string m_folder;
};

// The made CMYK profile's header attributes and rendering intent.
constexpr uint64_t kCmykAttributes = 0x0000000500000003ull;
constexpr uint32_t kCmykHeaderIntent = 1;

// Every combination of `levels` evenly spaced 8-bit values on `channels`
// interleaved channels.
std::vector<uint8_t> SampleGrid(int channels, int levels);

// A page image of that many 8-bit samples of noise, the same every time.
std::vector<uint8_t> NoiseImage(size_t samples);

// The pixels as Little CMS computes them in floating point without
// optimisation (what its transicc prints), rounded to the nearest 8-bit
// sample and clamped.
std::vector<uint8_t> LittleCmsTransform(const std::string& source, uint32_t sourceFormat,
                                        const std::string& destination, uint32_t destinationFormat, uint32_t intent,
                                        const std::vector<uint8_t>& pixels);

}  // namespace colormatch_test

#endif  // TESTS_HOST_COLORMATCH_TEST_PROFILES_H
