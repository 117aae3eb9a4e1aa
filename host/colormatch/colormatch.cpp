// The colour-match library over Little CMS 2.
#include "host/colormatch/colormatch.h"

#include <lcms2.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "host/colormatch/exact_matrix_shaper.h"

namespace {

// ICC profile header; big-endian in the file, kept in host byte order.
struct ProfileHeader {
  uint32_t size;
  uint32_t cmmId;
  uint32_t version;
  uint32_t deviceClass;
  uint32_t colorSpace;
  uint32_t pcs;
  uint16_t date[6];
  uint32_t magic;
  uint32_t platform;
  uint32_t flags;
  uint32_t manufacturer;
  uint32_t model;
  uint64_t attributes;
  uint32_t renderingIntent;
  int32_t illuminant[3];
  uint32_t creator;
  uint8_t profileId[16];
  uint8_t reserved[28];
};
static_assert(sizeof(ProfileHeader) == kSDKCMProfileHeaderBytes, "ICC header is 128 bytes");
static_assert(offsetof(ProfileHeader, colorSpace) == 16, "colour space at byte 16");
static_assert(offsetof(ProfileHeader, attributes) == 56, "attributes at byte 56");
static_assert(offsetof(ProfileHeader, profileId) == 84, "profile ID at byte 84");

class BigEndianReader {
 public:
  explicit BigEndianReader(const uint8_t* bytes) : m_bytes(bytes) {}

  template <typename T>
  void Read(T& value) {
    uint64_t bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i) bits = (bits << 8) | *m_bytes++;
    value = static_cast<T>(bits);
  }
  template <typename T, size_t N>
  void Read(T (&values)[N]) {
    for (T& value : values) Read(value);
  }

 private:
  const uint8_t* m_bytes;
};

ProfileHeader ParseHeader(const uint8_t* bytes) {
  ProfileHeader h{};
  BigEndianReader r(bytes);
  r.Read(h.size);
  r.Read(h.cmmId);
  r.Read(h.version);
  r.Read(h.deviceClass);
  r.Read(h.colorSpace);
  r.Read(h.pcs);
  r.Read(h.date);
  r.Read(h.magic);
  r.Read(h.platform);
  r.Read(h.flags);
  r.Read(h.manufacturer);
  r.Read(h.model);
  r.Read(h.attributes);
  r.Read(h.renderingIntent);
  r.Read(h.illuminant);
  r.Read(h.creator);
  r.Read(h.profileId);  // bytes: order unchanged
  r.Read(h.reserved);
  return h;
}

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Every tag the tag table lists lies within the file: Little CMS reads tags
// only when a transform needs them, so a truncated file would open and fail
// only when the colour world is built.
bool TagsWithinFile(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return false;
  const long end = std::ftell(file);
  uint8_t count[4];
  if (end < 0 || std::fseek(file, kSDKCMProfileHeaderBytes, SEEK_SET) != 0 ||
      std::fread(count, 1, sizeof count, file) != sizeof count)
    return false;
  const uint64_t fileSize = static_cast<uint64_t>(end);
  const uint64_t tags = BigEndian32(count);
  if (kSDKCMProfileHeaderBytes + sizeof count + 12 * tags > fileSize) return false;
  for (uint64_t i = 0; i < tags; ++i) {
    uint8_t entry[12];  // signature, offset, size
    if (std::fread(entry, 1, sizeof entry, file) != sizeof entry) return false;
    if (uint64_t{BigEndian32(entry + 4)} + BigEndian32(entry + 8) > fileSize) return false;
  }
  return true;
}

// The header's bytes, of a file whose tags are all there.
bool ReadHeaderBytes(const char* path, uint8_t (&bytes)[kSDKCMProfileHeaderBytes]) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  const bool complete = std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes && TagsWithinFile(file);
  std::fclose(file);
  return complete;
}

struct ProfileCloser {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
struct TransformDeleter {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};

// How a colour space's samples travel through the transform: 8 bits each,
// 0 and 255 being 0 and 1 of the channel.
struct PixelLayout {
  cmsUInt32Number format;  // Little CMS 8-bit pixel format
  int32_t channels;
};

// The maps carry 3 or 4 samples a pixel. Lab and XYZ have units of their own
// and no place in an 8-bit map here.
std::optional<PixelLayout> LayoutOf(cmsHPROFILE profile) {
  const cmsUInt32Number format = cmsFormatterForColorspaceOfProfile(profile, 1, FALSE);
  const auto channels = static_cast<int32_t>(T_CHANNELS(format));
  if (channels != 3 && channels != 4) return std::nullopt;
  switch (T_COLORSPACE(format)) {
    case PT_Lab:
    case PT_LabV2:
    case PT_XYZ: return std::nullopt;
    default: return PixelLayout{format, channels};
  }
}

struct ColorWorld {
  std::unique_ptr<void, TransformDeleter> transform;
  PixelLayout source;
  PixelLayout destination;
};

// The process's one colour world, and the result of the last build when it
// failed to make one (0 otherwise).
// The library's Little CMS context: every profile and the world are made in
// it. Defined before the world, so that it ends after it when the library is
// unloaded.
class LittleCmsContext {
 public:
  LittleCmsContext() : context_(colormatch::CreateExactMatrixShaperContext()) {}
  ~LittleCmsContext() { cmsDeleteContext(context_); }
  LittleCmsContext(const LittleCmsContext&) = delete;
  LittleCmsContext& operator=(const LittleCmsContext&) = delete;
  cmsContext get() const { return context_; }

 private:
  cmsContext context_;
};
LittleCmsContext g_context;

std::optional<ColorWorld> g_world;
int32_t g_buildStatus = kSDKCMOk;

// The samples of `count` pixels from pixel `first` on, interleaved, out of
// and into each map kind.
struct InterleavedSamples {
  uint8_t* data;
  int32_t components;
  void Read(size_t first, size_t count, uint8_t* to) const {
    std::memcpy(to, data + first * components, count * components);
  }
  void Write(size_t first, size_t count, const uint8_t* from) const {
    std::memcpy(data + first * components, from, count * components);
  }
};
struct PlanarSamples {
  uint8_t* const* planes;
  int32_t components;
  void Read(size_t first, size_t count, uint8_t* to) const {
    for (size_t p = first; p < first + count; ++p)
      for (int32_t c = 0; c < components; ++c) *to++ = planes[c][p];
  }
  void Write(size_t first, size_t count, const uint8_t* from) const {
    for (size_t p = first; p < first + count; ++p)
      for (int32_t c = 0; c < components; ++c) planes[c][p] = *from++;
  }
};

InterleavedSamples SamplesOf(const SDKCMPixelMap& map) { return {map.data, map.components}; }
PlanarSamples SamplesOf(const SDKCMPlaneMap& map) { return {map.planes, map.components}; }

// A pixel map's pixels are 3 or 4 bytes whatever the world's channels are;
// a plane map has a plane for each of the world's channels.
bool ComponentsFit(const SDKCMPixelMap& map, int32_t) { return map.components == 3 || map.components == 4; }
bool ComponentsFit(const SDKCMPlaneMap& map, int32_t channels) { return map.components == channels; }

bool HasSamples(const SDKCMPixelMap& map) { return map.data != nullptr; }
bool HasSamples(const SDKCMPlaneMap& map) {
  return std::all_of(map.planes, map.planes + map.components, [](const uint8_t* plane) { return plane != nullptr; });
}

template <typename Map>
size_t PixelCount(const Map& map) {
  return static_cast<size_t>(map.width) * static_cast<size_t>(map.height);
}

// A negative side is refused, not taken for an empty map: the SDK passes its
// sizes as signed 16-bit values, so an image wider or taller than 32767
// arrives as one, and converting nothing would report it matched.
template <typename Map>
bool FitsWorld(const Map* map, int32_t channels) {
  return map != nullptr && ComponentsFit(*map, channels) && map->width >= 0 && map->height >= 0 &&
         (PixelCount(*map) == 0 || HasSamples(*map));
}

constexpr size_t kChunkPixels = 1024;

// Each pixel's first `toComponents` samples: its own, then those of `extra`
// (the pixel as read, when it has them), then 0.
void Repack(const uint8_t* from, int32_t fromComponents, const uint8_t* extra, int32_t extraComponents, size_t count,
            int32_t toComponents, uint8_t* to) {
  for (size_t p = 0; p < count; ++p) {
    for (int32_t c = 0; c < toComponents; ++c) {
      *to++ = c < fromComponents    ? from[p * fromComponents + c]
              : c < extraComponents ? extra[p * extraComponents + c]
                                    : 0;
    }
  }
}

// Little CMS's 8-bit transform rounds to the nearest sample and clamps,
// never wraps, the values that unbounded matrix profiles and gamut edges
// take outside 0..1. A pixel's samples beyond the world's channels are not
// matched; a fourth output sample the world does not make is the pixel's
// fourth sample as read (0 when it has three).
template <typename In, typename Out>
void Convert(const ColorWorld& world, size_t pixels, In in, Out out) {
  const int32_t inChannels = world.source.channels;
  const int32_t outChannels = world.destination.channels;
  // A map converted in place to wider pixels is walked from its end, so no
  // output overwrites input not yet read.
  const bool fromEnd = out.components > in.components;
  uint8_t read[kChunkPixels * 4];
  uint8_t source[kChunkPixels * 4];
  uint8_t result[kChunkPixels * 4];
  uint8_t written[kChunkPixels * 4];
  const size_t chunks = (pixels + kChunkPixels - 1) / kChunkPixels;
  for (size_t i = 0; i < chunks; ++i) {
    const size_t first = (fromEnd ? chunks - 1 - i : i) * kChunkPixels;
    const size_t count = std::min(kChunkPixels, pixels - first);
    in.Read(first, count, read);
    if (in.components != inChannels) Repack(read, in.components, nullptr, 0, count, inChannels, source);
    cmsDoTransform(world.transform.get(), in.components == inChannels ? read : source, result,
                   static_cast<cmsUInt32Number>(count));
    if (out.components != outChannels) Repack(result, outChannels, read, in.components, count, out.components, written);
    out.Write(first, count, out.components == outChannels ? result : written);
  }
}

// The input map's pixels go into the output map's first ones, whatever its
// shape; an output map that holds fewer is refused rather than overrun. No
// input map fits a missing world, which has no channels.
template <typename Map>
int32_t Match(const Map* in, Map* out) {
  if (!g_world) return g_buildStatus != kSDKCMOk ? g_buildStatus : kSDKCMErrInputMap;
  if (!FitsWorld(in, g_world->source.channels)) return kSDKCMErrInputMap;
  const size_t pixels = PixelCount(*in);
  if (!FitsWorld(out, g_world->destination.channels) || PixelCount(*out) < pixels) return kSDKCMErrOutputMap;
  Convert(*g_world, pixels, SamplesOf(*in), SamplesOf(*out));
  return kSDKCMOk;
}

}  // namespace

// An open profile and its header as the file gave it.
struct SDKCMProfile {
  std::unique_ptr<void, ProfileCloser> profile;
  ProfileHeader header;
};

namespace {

const SDKCMProfile* Opened(const SDKCMProfileRef* profile) { return profile != nullptr ? *profile : nullptr; }

int32_t BuildWorld(const SDKCMProfile* source, const SDKCMProfile* destination) {
  const auto sourceLayout = source ? LayoutOf(source->profile.get()) : std::nullopt;
  if (!sourceLayout) return kSDKCMErrSourceProfile;
  const auto destinationLayout = destination ? LayoutOf(destination->profile.get()) : std::nullopt;
  if (!destinationLayout) return kSDKCMErrDestinationProfile;
  // Little CMS's optimisations sample a transform into coarser tables or
  // fixed point, which costs up to a few steps; every world computes as
  // Little CMS does in floating point: a pair of matrix-shaper profiles from
  // exact tables, any other stage by stage.
  const auto create = [&](cmsUInt32Number flags) {
    return cmsCreateTransformTHR(g_context.get(), source->profile.get(), sourceLayout->format,
                                 destination->profile.get(), destinationLayout->format, INTENT_PERCEPTUAL, flags);
  };
  cmsHTRANSFORM transform = nullptr;
  if (cmsIsMatrixShaper(source->profile.get()) && cmsIsMatrixShaper(destination->profile.get())) {
    transform = create(0);
    if (transform != nullptr && !colormatch::IsExactMatrixShaper(transform)) {
      cmsDeleteTransform(transform);
      transform = nullptr;
    }
  }
  if (transform == nullptr) transform = create(cmsFLAGS_NOOPTIMIZE);
  if (transform == nullptr) return kSDKCMErrTransform;
  g_world = ColorWorld{std::unique_ptr<void, TransformDeleter>(transform), *sourceLayout, *destinationLayout};
  return kSDKCMOk;
}

}  // namespace

extern "C" {

int32_t SDKCMOpenProfile(const char* path, SDKCMProfileRef* profile) {
  if (path == nullptr || profile == nullptr) return kSDKCMErrOpenProfile;
  uint8_t headerBytes[kSDKCMProfileHeaderBytes];
  if (!ReadHeaderBytes(path, headerBytes)) return kSDKCMErrOpenProfile;
  std::unique_ptr<void, ProfileCloser> opened(cmsOpenProfileFromFileTHR(g_context.get(), path, "r"));
  if (!opened) return kSDKCMErrOpenProfile;
  auto* record = new (std::nothrow) SDKCMProfile{std::move(opened), ParseHeader(headerBytes)};
  if (record == nullptr) return kSDKCMErrOpenProfile;
  *profile = record;
  return kSDKCMOk;
}

void SDKCMCloseProfile(SDKCMProfileRef* profile) {
  if (profile == nullptr) return;
  delete *profile;
  *profile = nullptr;
}

void SDKCMCreatLUT(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint32_t) {}

// The intent is not used: the world is always perceptual.
int32_t SDKCMCreateColorWorld(uint32_t, SDKCMProfileRef* source, uint32_t, SDKCMProfileRef* destination, void*) {
  g_world.reset();
  g_buildStatus = BuildWorld(Opened(source), Opened(destination));
  return g_world ? kSDKCMWorld : 0;
}

void SDKCMDisposeColorWorld(int32_t) {
  g_world.reset();
  g_buildStatus = kSDKCMOk;
}

int32_t SDKCMMatchPixelMap(int32_t, const SDKCMPixelMap* in, SDKCMPixelMap* out) { return Match(in, out); }

int32_t SDKCMMatchPlaneMap(int32_t, const SDKCMPlaneMap* in, SDKCMPlaneMap* out) { return Match(in, out); }

uint16_t SDKCMGetNumsOfInPixComp(int32_t) { return g_world ? static_cast<uint16_t>(g_world->source.channels) : 0; }

uint16_t SDKCMGetNumsOfOutPixComp(int32_t) {
  return g_world ? static_cast<uint16_t>(g_world->destination.channels) : 0;
}

int32_t SDKCMGetPartialProfileElement(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }

void SDKCMGetProfileHeader(SDKCMProfileRef* profile, void* header) {
  const SDKCMProfile* opened = Opened(profile);
  if (opened == nullptr || header == nullptr) return;
  std::memcpy(header, &opened->header, sizeof opened->header);
}

int32_t SDKCMConvertColorWorldToIPB(uint32_t, uint32_t) { return 0; }

void SDKCMGetTagTableInfo(uint32_t, uint32_t, uint32_t) {}

}  // extern "C"
