// VB5310ColorMatch: ICC colour matching for the printer SDK.
//
// One colour world per process: a transform from a source profile to a
// destination profile, built by SDKCMCreateColorWorld and applied to 8-bit
// pixel maps (interleaved) and plane maps (planar). Every function is exported
// twice: the plain name (cdecl) and a twin ending in an underscore (stdcall)
// that forwards to it. Callers serialise every call; nothing here locks.
//
// Channel values are 0..1 on every colour space, an 8-bit sample being
// value x 255; results outside 0..1 are clamped.
#ifndef HOST_COLORMATCH_COLORMATCH_H
#define HOST_COLORMATCH_COLORMATCH_H

#include <cstdint>

#if defined(_WIN32)
// Exports and their ordinals come from VB5310ColorMatch.def.
#define SDKCM_EXPORT
#define SDKCM_STDCALL __stdcall
#else
#define SDKCM_EXPORT __attribute__((visibility("default")))
#define SDKCM_STDCALL
#endif

// Interleaved 8-bit pixels; rows follow each other without gaps.
struct SDKCMPixelMap {
  int32_t width;       // pixels per row
  int32_t height;      // rows
  int32_t components;  // bytes a pixel: 3 or 4
  int32_t rowBytes;    // width x components; not read
  uint8_t* data;
};
static_assert(sizeof(SDKCMPixelMap) == 4 * sizeof(int32_t) + sizeof(uint8_t*), "SDKCMPixelMap layout");

// Planar 8-bit pixels: each plane holds width x height bytes without gaps;
// the fourth plane is used only with 4 components.
struct SDKCMPlaneMap {
  int32_t width;
  int32_t height;
  int32_t components;  // 3 or 4
  int32_t reserved;    // not read
  uint8_t* planes[4];
};
static_assert(sizeof(SDKCMPlaneMap) == 4 * sizeof(int32_t) + 4 * sizeof(uint8_t*), "SDKCMPlaneMap layout");

// An open profile. Functions other than SDKCMOpenProfile take the address of
// the caller's handle variable.
struct SDKCMProfile;
typedef SDKCMProfile* SDKCMProfileRef;

// Size of the header SDKCMGetProfileHeader copies: the profile file's
// header with every field in host byte order (colour space: u32 at byte 16).
constexpr uint32_t kSDKCMProfileHeaderBytes = 128;

// Results. SDKCMCreateColorWorld returns kSDKCMWorld or 0; the world value
// is only a token for the process's one world.
constexpr int32_t kSDKCMWorld = 1;
constexpr int32_t kSDKCMOk = 0;
constexpr int32_t kSDKCMErrOpenProfile = -1;         // unreadable or not a profile
constexpr int32_t kSDKCMErrSourceProfile = -1;       // world build: source unusable
constexpr int32_t kSDKCMErrDestinationProfile = -2;  // world build: destination unusable
constexpr int32_t kSDKCMErrTransform = -3;           // world build: no transform between them
constexpr int32_t kSDKCMErrInputMap = -4;            // input map does not fit the world (or there is none)
constexpr int32_t kSDKCMErrOutputMap = -5;           // output map does not fit the world or holds fewer pixels

#define SDKCM_DECLARE(ret, name, params) \
  SDKCM_EXPORT ret name params;          \
  SDKCM_EXPORT ret SDKCM_STDCALL name##_ params;

extern "C" {

// Opens an ICC profile file: kSDKCMOk and *profile set, or kSDKCMErrOpenProfile
// (also for a file cut short of a tag its tag table lists).
SDKCM_DECLARE(int32_t, SDKCMOpenProfile, (const char* path, SDKCMProfileRef* profile))
// Frees the profile and clears the handle variable. A world keeps what it
// needs of its profiles, so they may be closed as soon as it is built.
SDKCM_DECLARE(void, SDKCMCloseProfile, (SDKCMProfileRef * profile))
// Does nothing.
SDKCM_DECLARE(void, SDKCMCreatLUT, (uint16_t, uint16_t, uint16_t, uint16_t, uint16_t, uint32_t))
// Replaces the process's world by a perceptual transform from source to
// destination (the intent given is not used). Returns kSDKCMWorld, or 0 when
// the build failed; the failure is then what every match call returns until
// a world is built or disposed of.
SDKCM_DECLARE(int32_t, SDKCMCreateColorWorld,
              (uint32_t intent, SDKCMProfileRef* source, uint32_t, SDKCMProfileRef* destination, void*))
// Ends the world (and a failed build's status).
SDKCM_DECLARE(void, SDKCMDisposeColorWorld, (int32_t world))
// Converts the input map's pixels into the output map's first ones, which
// must be at least as many; a map with a negative side is refused. A pixel
// map's pixels are 3 or 4 bytes whatever the world's channels: samples
// beyond the world's source channels are not matched, missing ones are 0,
// and a fourth output sample the world does not make is the pixel's fourth
// sample (0 when it has three). A plane map has the world's channels. In and
// out may be the same buffer. Returns kSDKCMOk or a negative result,
// converting nothing.
SDKCM_DECLARE(int32_t, SDKCMMatchPixelMap, (int32_t world, const SDKCMPixelMap* in, SDKCMPixelMap* out))
SDKCM_DECLARE(int32_t, SDKCMMatchPlaneMap, (int32_t world, const SDKCMPlaneMap* in, SDKCMPlaneMap* out))
// Channels of the world's source (destination) colour space; 0 without a world.
SDKCM_DECLARE(uint16_t, SDKCMGetNumsOfInPixComp, (int32_t world))
SDKCM_DECLARE(uint16_t, SDKCMGetNumsOfOutPixComp, (int32_t world))
// Returns 0.
SDKCM_DECLARE(int32_t, SDKCMGetPartialProfileElement, (uint32_t, uint32_t, uint32_t, uint32_t, uint32_t))
// Copies kSDKCMProfileHeaderBytes of header into the buffer.
SDKCM_DECLARE(void, SDKCMGetProfileHeader, (SDKCMProfileRef * profile, void* header))
// Returns 0.
SDKCM_DECLARE(int32_t, SDKCMConvertColorWorldToIPB, (uint32_t, uint32_t))
// Does nothing.
SDKCM_DECLARE(void, SDKCMGetTagTableInfo, (uint32_t, uint32_t, uint32_t))

}  // extern "C"

#undef SDKCM_DECLARE

#endif  // HOST_COLORMATCH_COLORMATCH_H
