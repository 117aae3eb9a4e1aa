/*
 * Makes the ICC profiles and pixel data the colour tests run on, and computes reference results
 * with Little CMS to compare against. One shared object writes the profiles into a temporary
 * folder on first use: RGB and grey ones from curves and primaries, CMYK ones by sampling a simple
 * ink model into lookup tables, and damaged ones by copying only the start of the finished sRGB
 * file. The tests pass the paths of these files on, so the object has to outlive their use. The
 * reference transform opens two such files, converts 8-bit samples to doubles, runs them through
 * Little CMS and rounds back to 8 bits.
 */
#include "tests/host/colormatch/test_profiles.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/temp_dirs.h"

namespace colormatch_test {
namespace {

namespace fs = std::filesystem;

// Takes over the handle and closes it before it looks at the result, so a failed write throws
// without leaking the profile. Returning the path lets the constructor save and assign in one
// expression.
std::string Save(cmsHPROFILE profile, const std::string& path) {
  const bool saved = cmsSaveProfileToFile(profile, path.c_str());
  cmsCloseProfile(profile);
  if (!saved) throw std::runtime_error("cannot write " + path);
  return path;
}

// One curve serves all three channels. The profile keeps its own copy, so the curve is freed here
// while the caller gets the profile to close.
cmsHPROFILE LinearRgb(const cmsCIExyYTRIPLE& primaries) {
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsCIExyY d65;
  cmsWhitePointFromTemp(&d65, 6504);
  cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
  cmsFreeToneCurve(linear);
  return profile;
}

cmsHPROFILE LinearGray() {
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
  cmsFreeToneCurve(linear);
  return profile;
}

// The naive printer: each ink takes away its complementary light, black all
// of it; the PCS-to-device side puts the grey part of every colour in black.
struct InkModel {
  cmsHTRANSFORM rgbToLab;
  cmsHTRANSFORM labToRgb;
};

// Called by Little CMS once per grid node. Full cyan without black gives RGB (0, 1, 1), and full
// black gives (0, 0, 0) whatever the other inks. A return of FALSE would stop the sampling.
int CmykToLab(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const auto* model = static_cast<const InkModel*>(cargo);
  const double k = in[3] / 65535.0;
  double rgb[3];
  for (int i = 0; i < 3; ++i) rgb[i] = (1.0 - in[i] / 65535.0) * (1.0 - k);
  cmsCIELab lab;
  cmsDoTransform(model->rgbToLab, rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
  return TRUE;
}

int LabToCmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const auto* model = static_cast<const InkModel*>(cargo);
  cmsCIELab lab;
  cmsLabEncoded2Float(&lab, in);
  double rgb[3];
  cmsDoTransform(model->labToRgb, &lab, rgb, 1);
  // Lab nodes outside sRGB come back below 0 or above 1; unclamped, they would push the ink
  // amounts out of the 16-bit range.
  for (double& v : rgb) v = std::clamp(v, 0.0, 1.0);
  // RGB (0.8, 0.6, 0.4) gives k 0.2 and inks 0, 0.25 and 0.5; CmykToLab turns these back into the
  // same RGB.
  const double k = 1.0 - std::max({rgb[0], rgb[1], rgb[2]});
  for (int i = 0; i < 3; ++i) {
    // Pure black has k 1 and would divide by zero, so it gets no coloured ink at all.
    const double ink = k < 1.0 ? (1.0 - rgb[i] - k) / (1.0 - k) : 0.0;
    out[i] = static_cast<cmsUInt16Number>(std::lround(ink * 65535.0));
  }
  out[3] = static_cast<cmsUInt16Number>(std::lround(k * 65535.0));
  return TRUE;
}

// Identity curves around a sampled table, the shape Little CMS writes as a
// version 4 lutAtoB or lutBtoA tag.
cmsPipeline* SampledTable(cmsUInt32Number in, cmsUInt32Number out, cmsUInt32Number grid, cmsSAMPLER16 sampler,
                          InkModel* model) {
  cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, in, out);
  cmsStage* table = cmsStageAllocCLut16bit(nullptr, grid, in, out, nullptr);
  // The sampling happens here and now, so the model is no longer needed once the function returns.
  // The pipeline then owns its three stages, and the caller frees it.
  cmsStageSampleCLut16bit(table, sampler, model, 0);
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, in, nullptr));
  cmsPipelineInsertStage(pipeline, cmsAT_END, table);
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, out, nullptr));
  return pipeline;
}

cmsHPROFILE Cmyk(bool withDeviceTables) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  InkModel model{cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0),
                 cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0)};

  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  // Set before the tables are written, because Little CMS picks the tag type from the profile
  // version at that moment.
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsSetHeaderAttributes(profile, kCmykAttributes);
  cmsSetHeaderRenderingIntent(profile, kCmykHeaderIntent);
  // A slightly yellow paper, so absolute colorimetric differs from perceptual.
  const cmsCIEXYZ paper = {0.90, 0.93, 0.70};
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, &paper);
  // Eleven nodes on each of four inks make 14641 samples; the reverse table below has 33 on three
  // axes, 35937 samples.
  cmsPipeline* toLab = SampledTable(4, 3, 11, CmykToLab, &model);
  cmsWriteTag(profile, cmsSigAToB0Tag, toLab);
  cmsPipelineFree(toLab);
  if (withDeviceTables) {
    cmsPipeline* toCmyk = SampledTable(3, 4, 33, LabToCmyk, &model);
    cmsWriteTag(profile, cmsSigBToA0Tag, toCmyk);
    cmsPipelineFree(toCmyk);
  }
  // The ID is a hash over the profile's contents, so it comes after the last tag.
  cmsMD5computeID(profile);
  cmsDeleteTransform(model.rgbToLab);
  cmsDeleteTransform(model.labToRgb);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  return profile;
}

// Where the profile's tag table ends: its tags follow.
size_t TagTableEnd(const std::string& path) {
  // The ICC header takes 128 bytes; a big-endian tag count of 4 bytes follows, then 12 bytes per
  // tag. Ten tags would end at 132 + 120 = 252.
  std::ifstream in(path, std::ios::binary);
  uint8_t count[4] = {};
  in.seekg(128);
  in.read(reinterpret_cast<char*>(count), sizeof count);
  return 132 + 12 * (size_t(count[0]) << 24 | size_t(count[1]) << 16 | size_t(count[2]) << 8 | count[3]);
}

std::string WriteStart(const std::string& from, size_t bytes, const std::string& path) {
  std::ifstream in(from, std::ios::binary);
  std::vector<char> start(bytes);
  in.read(start.data(), static_cast<std::streamsize>(bytes));
  // Writes only as many bytes as were read, so a source shorter than asked for is copied whole
  // without padding. The temporary stream closes at the end of this statement, before the path is
  // handed out.
  std::ofstream(path, std::ios::binary).write(start.data(), in.gcount());
  return path;
}

}  // namespace

std::string SystemProfile(const std::string& name) { return "/usr/share/color/icc/" + name; }

// The folder comes first, and srgb must be saved before the three cut files that are copied from
// it.
MadeProfiles::MadeProfiles() {
  m_folder = testsupport::MakeSharedTempDir("colormatch");
  const cmsCIExyYTRIPLE widePrimaries = {{0.7347, 0.2653, 1.0}, {0.1152, 0.8264, 1.0}, {0.1566, 0.0177, 1.0}};
  const cmsCIExyYTRIPLE srgbPrimaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  srgb = Save(cmsCreate_sRGBProfile(), m_folder + "/srgb.icc");
  wideLinearRgb = Save(LinearRgb(widePrimaries), m_folder + "/wide-linear.icc");
  narrowLinearRgb = Save(LinearRgb(srgbPrimaries), m_folder + "/narrow-linear.icc");
  cmyk = Save(Cmyk(true), m_folder + "/cmyk.icc");
  cmykInputOnly = Save(Cmyk(false), m_folder + "/cmyk-input-only.icc");
  gray = Save(LinearGray(), m_folder + "/gray.icc");
  // 100 bytes stop short of the 128-byte header; 140 keep the header, the tag count and 8 bytes of
  // the first 12-byte entry; the last file keeps 4 bytes beyond the table.
  shortFile = WriteStart(srgb, 100, m_folder + "/short.icc");
  cutProfile = WriteStart(srgb, 140, m_folder + "/cut.icc");
  tagsCut = WriteStart(srgb, TagTableEnd(srgb) + 4, m_folder + "/tags-cut.icc");
}

const MadeProfiles& MadeProfiles::Get() {
  // Initialised once even when several threads ask; if the constructor throws, the next call tries
  // again.
  static const MadeProfiles made;
  return made;
}

MadeProfiles::~MadeProfiles() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(m_folder, ignored);
}

std::vector<uint8_t> SampleGrid(int channels, int levels) {
  int pixels = 1;
  for (int c = 0; c < channels; ++c) pixels *= levels;
  std::vector<uint8_t> samples;
  // Reads the pixel number as digits in base `levels`, the first channel lowest. With 3 channels
  // and 16 levels, pixel 17 has digits 1, 1, 0 and becomes (17, 17, 0). `levels` must be at least
  // 2, as the step divides by levels - 1.
  for (int p = 0; p < pixels; ++p)
    for (int c = 0, rest = p; c < channels; ++c, rest /= levels)
      samples.push_back(static_cast<uint8_t>(rest % levels * 255 / (levels - 1)));
  return samples;
}

std::vector<uint8_t> NoiseImage(size_t samples) {
  std::vector<uint8_t> image(samples);
  uint32_t seed = 12345;
  for (uint8_t& sample : image) {
    // The unsigned product wraps modulo 2^32 by design, and the top byte is used because the low
    // bits of such a generator repeat soonest.
    seed = seed * 1664525u + 1013904223u;
    sample = static_cast<uint8_t>(seed >> 24);
  }
  return image;
}

namespace {

// Little CMS's floating-point sample of an 8-bit one's colour space: 0..1,
// inks 0..100 %.
uint32_t DoubleFormat(uint32_t format) {
  // A byte count of 0 is how Little CMS marks 8-byte doubles. Only colour space and channel count
  // carry over from the 8-bit format.
  return COLORSPACE_SH(T_COLORSPACE(format)) | CHANNELS_SH(T_CHANNELS(format)) | BYTES_SH(0) | FLOAT_SH(1);
}

double FullScale(uint32_t format) { return T_COLORSPACE(format) == PT_CMYK ? 100.0 : 1.0; }

}  // namespace

std::vector<uint8_t> LittleCmsTransform(const std::string& source, uint32_t sourceFormat,
                                        const std::string& destination, uint32_t destinationFormat, uint32_t intent,
                                        const std::vector<uint8_t>& pixels) {
  cmsHPROFILE in = cmsOpenProfileFromFile(source.c_str(), "r");
  cmsHPROFILE out = cmsOpenProfileFromFile(destination.c_str(), "r");
  cmsHTRANSFORM transform = cmsCreateTransform(in, DoubleFormat(sourceFormat), out, DoubleFormat(destinationFormat),
                                               intent, cmsFLAGS_NOOPTIMIZE);
  // The transform no longer needs its profiles once created, so both are closed before the null
  // check can throw.
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  if (transform == nullptr) throw std::runtime_error("no transform " + source + " to " + destination);
  const size_t count = pixels.size() / T_CHANNELS(sourceFormat);
  std::vector<double> samples(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) samples[i] = pixels[i] / 255.0 * FullScale(sourceFormat);
  std::vector<double> results(count * T_CHANNELS(destinationFormat));
  cmsDoTransform(transform, samples.data(), results.data(), static_cast<cmsUInt32Number>(count));
  cmsDeleteTransform(transform);
  std::vector<uint8_t> rounded(results.size());
  for (size_t i = 0; i < results.size(); ++i) {
    // Floating-point results may lie outside the range: 1.2 in RGB gives level 306 and is clamped
    // to 255, while 50 % ink gives 127.5 and rounds up to 128.
    const double level = results[i] / FullScale(destinationFormat) * 255.0;
    rounded[i] = static_cast<uint8_t>(std::clamp(std::floor(level + 0.5), 0.0, 255.0));
  }
  return rounded;
}

}  // namespace colormatch_test
