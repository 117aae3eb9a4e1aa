/*
 * Loads the USB, colour-match and image-processing libraries at run time and passes calls on to
 * them through tables of function pointers. One shared load routine fills a binding completely or
 * leaves it cleared, so the bound flag alone tells the wrappers here whether the pointers may be
 * called. The colour-match and image wrappers test that flag, then take a process-wide lock of
 * their library for the length of the call. For colour matching the order is bind, store the
 * profile paths, create the world, match pixels, dispose; unbinding does the disposal itself.
 */
#include "host/sdk/library_bindings.h"

#include <atomic>
#include <cstring>

#include "host/sdk/locks.h"

namespace sdk {
namespace {

// Looks one export up and stores it as the field's own function type. A missing name stores null
// and gives false, which ends the caller's && chain at that name.
template <class Function>
bool Resolve(HMODULE module, const char* name, Function* out) {
  // Through void (*)(void): Windows' own FARPROC type draws a cast warning
  // for every other function type.
  *out = reinterpret_cast<Function>(reinterpret_cast<void (*)(void)>(GetProcAddress(module, name)));
  return *out != nullptr;
}

// Loads a library and resolves every function; on any failure the library is
// freed again and the binding left cleared. The binding's functions are
// resolved by Lookup(module), which returns false when one is missing.
template <class Binding, class Lookup>
bool BindLibrary(Binding* binding, const char* file, Lookup lookup) {
  // Going on with a bound binding would wipe its live state, such as the colour world handle and
  // the profile paths, and add a second load that the single FreeLibrary in UnbindLibrary would
  // not balance.
  if (binding->bound) return true;
  *binding = Binding{};
  HMODULE module = LoadLibraryA(file);
  if (module == nullptr) return false;
  // The lookup writes straight into the caller's binding, so a missing name can leave earlier
  // pointers set. They are cleared before the library goes, since they would point into unloaded
  // code.
  if (!lookup(module)) {
    *binding = Binding{};
    FreeLibrary(module);
    return false;
  }
  binding->module = module;
  binding->bound = true;
  return true;
}

template <class Binding>
void UnbindLibrary(Binding* binding) {
  if (!binding->bound) return;
  // The handle is copied out first because clearing the binding erases it, and FreeLibrary still
  // needs it.
  HMODULE module = binding->module;
  *binding = Binding{};
  FreeLibrary(module);
}

// Each lock serialises every call into its library across the process.
CriticalSection& ColorMatchLock() {
  // Built on the first call, which C++ makes safe between threads, and shared by every binding,
  // not one per context.
  static CriticalSection lock;
  return lock;
}

CriticalSection& ImageLock() {
  static CriticalSection lock;
  return lock;
}

// Holds slot + 1, so 0 can mean that no slot is being released: slot 0 is stored as 1, slot 2 as
// 3.
std::atomic<uint32_t> g_slotBeingReleased{0};

constexpr uint32_t kColourSpaceRgb = 0x52474220;   // 'RGB '
constexpr uint32_t kColourSpaceCmyk = 0x434D594B;  // 'CMYK'
constexpr uint32_t kHeaderColourSpaceAt = 16;
constexpr uint32_t kHighestIntent = 3;

// Stores the code and gives the 0 that callers return, so a failing check is one statement.
int Fail(SdkResultCode code, SdkResultCode* rc) {
  *rc = code;
  return 0;
}

// Whether the profile's colour space has that many components; only 3 and 4
// are checked.
bool ColourSpaceFits(const ColorMatchBinding& cm, SDKCMProfileRef* profile, uint32_t components) {
  // Zeroed so that a header call that writes nothing leaves colour space 0, which fails both the 3
  // and the 4 component check.
  uint8_t header[kSDKCMProfileHeaderBytes] = {};
  cm.GetProfileHeader(profile, header);
  uint32_t space;
  // The four bytes are compared as a number in the machine's own byte order; memcpy reads them
  // without any alignment demand on the buffer.
  std::memcpy(&space, header + kHeaderColourSpaceAt, sizeof space);
  if (components == 3) return space == kColourSpaceRgb;
  if (components == 4) return space == kColourSpaceCmyk;
  return true;
}

// The profiles a world is built from, closed again on every way out.
struct OpenedProfiles {
  const ColorMatchBinding& cm;
  SDKCMProfileRef input = nullptr;
  SDKCMProfileRef output = nullptr;
  ~OpenedProfiles() {
    // A profile that was never opened is still null and is skipped, so a return between the two
    // opens closes just the input.
    if (input != nullptr) cm.CloseProfile(&input);
    if (output != nullptr) cm.CloseProfile(&output);
  }
};

// Stores the path when it fits the field, else leaves the field empty.
void StorePath(char (&field)[kProfilePathChars], const char* path) {
  // Emptied first, so a null or overlong path can't leave the previous one behind. 259 characters
  // still fit with the NUL; 260 do not.
  field[0] = '\0';
  if (path != nullptr && std::strlen(path) < kProfilePathChars) std::strcpy(field, path);
}

}  // namespace

bool UsbLink::Bind(UsbLibraryBinding& b) {
  return BindLibrary(&b, "VB5310UsbCtrl.dll", [&b](HMODULE m) {
    return Resolve(m, "SDKUsb_Open", &b.Open) && Resolve(m, "SDKUsb_OpenEx", &b.OpenEx) &&
           Resolve(m, "SDKUsb_Close", &b.Close) && Resolve(m, "SDKUsb_GetDeviceHandle", &b.GetDeviceHandle) &&
           Resolve(m, "SDKUsb_GetDeviceName", &b.GetDeviceName) &&
           Resolve(m, "SDKUsb_GetPipeHandle", &b.GetPipeHandle) && Resolve(m, "SDKUsb_ClosePipe", &b.ClosePipe) &&
           Resolve(m, "SDKUsb_AbortPipe", &b.AbortPipe) && Resolve(m, "SDKUsb_ResetPipe", &b.ResetPipe) &&
           Resolve(m, "SDKUsb_CheckDeviceName", &b.CheckDeviceName) &&
           Resolve(m, "SDKUsb_CheckDevice", &b.CheckDevice) && Resolve(m, "SDKUsb_ResetDevice", &b.ResetDevice) &&
           Resolve(m, "SDKUsb_GetDeviceIDString", &b.GetDeviceIDString);
  });
}

void UsbLink::Unbind(UsbLibraryBinding& b) { UnbindLibrary(&b); }

bool ColorMatchLink::Bind(ColorMatchBinding& b) {
  return BindLibrary(&b, "VB5310ColorMatch.dll", [&b](HMODULE m) {
    return Resolve(m, "SDKCMCreatLUT", &b.CreatLUT) && Resolve(m, "SDKCMMatchPixelMap", &b.MatchPixelMap) &&
           Resolve(m, "SDKCMMatchPlaneMap", &b.MatchPlaneMap) &&
           Resolve(m, "SDKCMConvertColorWorldToIPB", &b.ConvertColorWorldToIPB) &&
           Resolve(m, "SDKCMOpenProfile", &b.OpenProfile) && Resolve(m, "SDKCMCloseProfile", &b.CloseProfile) &&
           Resolve(m, "SDKCMCreateColorWorld", &b.CreateColorWorld) &&
           Resolve(m, "SDKCMDisposeColorWorld", &b.DisposeColorWorld) &&
           Resolve(m, "SDKCMGetNumsOfInPixComp", &b.GetNumsOfInPixComp) &&
           Resolve(m, "SDKCMGetNumsOfOutPixComp", &b.GetNumsOfOutPixComp) &&
           Resolve(m, "SDKCMGetPartialProfileElement", &b.GetPartialProfileElement) &&
           Resolve(m, "SDKCMGetProfileHeader", &b.GetProfileHeader);
  });
}

void ColorMatchLink::Unbind(ColorMatchBinding& b) {
  if (!b.bound) return;
  // Must come before the unload: disposing needs both the bound flag and the library's function
  // pointer.
  DisposeWorld(b);
  UnbindLibrary(&b);
}

void ColorMatchLink::SetProfilePaths(ColorMatchBinding& b, const char* input, const char* output) {
  StorePath(b.inputProfile, input);
  StorePath(b.outputProfile, output);
}

int ColorMatchLink::CreateWorld(ColorMatchBinding& b, uint32_t inComponents, uint32_t outComponents, uint32_t a,
                                void* tableBlock, uint32_t intent, SdkResultCode* rc) {
  if (!b.bound) return Fail(SDK_RC_COLOR_MATCH_LIBRARY, rc);
  Locked<CriticalSection> lock(ColorMatchLock());
  // The old world goes before the paths and profiles are checked, so any later failure leaves the
  // binding with no world, not a stale one.
  if (b.world != 0) {
    b.DisposeColorWorld(b.world);
    b.world = 0;
  }
  if (b.inputProfile[0] == '\0' || b.outputProfile[0] == '\0') return Fail(SDK_RC_BAD_ARGUMENT, rc);
  // Declared after the lock, so it is destroyed first and the profiles are closed while the lock
  // is still held.
  OpenedProfiles profiles{b};
  if (b.OpenProfile(b.inputProfile, &profiles.input) != kSDKCMOk) return Fail(SDK_RC_FILE, rc);
  if (!ColourSpaceFits(b, &profiles.input, inComponents)) return Fail(SDK_RC_BAD_ARGUMENT, rc);
  if (b.OpenProfile(b.outputProfile, &profiles.output) != kSDKCMOk) return Fail(SDK_RC_FILE, rc);
  if (!ColourSpaceFits(b, &profiles.output, outComponents)) return Fail(SDK_RC_BAD_ARGUMENT, rc);
  b.world = b.CreateColorWorld(intent <= kHighestIntent ? intent : 0, &profiles.input, a, &profiles.output, tableBlock);
  if (b.world == 0) return Fail(SDK_RC_NO_MEMORY, rc);
  *rc = SDK_RC_OK;
  return 1;
}

void ColorMatchLink::DisposeWorld(ColorMatchBinding& b) {
  if (!b.bound) return;
  Locked<CriticalSection> lock(ColorMatchLock());
  // With slot 2 being released the value is 3, so the handle is just forgotten; with slot 0 it is
  // 1, and with no release 0, and the world is really disposed of.
  const bool anotherSlotReleased = g_slotBeingReleased > 1;
  if (b.world != 0 && !anotherSlotReleased) b.DisposeColorWorld(b.world);
  b.world = 0;
}

int ColorMatchLink::MatchPixels(const ColorMatchBinding& b, uint8_t* in, uint16_t width, uint16_t height,
                                uint8_t* out) {
  if (!b.bound || b.world == 0) return 0;
  Locked<CriticalSection> lock(ColorMatchLock());
  // The library takes the sizes as signed 16-bit values.
  const int32_t w = int16_t(width);
  const int32_t h = int16_t(height);
  // The component counts come from the world, not the caller, so both buffers must be sized for
  // them. Rows are packed without padding: 100 pixels of 3 components make a row of 300 bytes.
  const int32_t inComponents = b.GetNumsOfInPixComp(b.world);
  const int32_t outComponents = b.GetNumsOfOutPixComp(b.world);
  const SDKCMPixelMap inMap{w, h, inComponents, w * inComponents, in};
  SDKCMPixelMap outMap{w, h, outComponents, w * outComponents, out};
  return b.MatchPixelMap(b.world, &inMap, &outMap) == kSDKCMOk ? 1 : 0;
}

// The value stays in force until the next call; while it is above 1, DisposeWorld drops handles
// without ending the world.
void PublishSlotBeingReleased(uint32_t slotPlusOne) { g_slotBeingReleased = slotPlusOne; }

bool ImageProcLink::Bind(ImageProcBinding& b) {
  return BindLibrary(&b, "VB5310IP.dll", [&b](HMODULE m) {
    return Resolve(m, "ip_imageProc", &b.imageProc) && Resolve(m, "ip_checkIpp", &b.checkIpp) &&
           Resolve(m, "ip_getMemorySize", &b.getMemorySize) && Resolve(m, "ip_writeImage", &b.writeImage);
  });
}

void ImageProcLink::Unbind(ImageProcBinding& b) { UnbindLibrary(&b); }

INT ImageProcLink::CheckIpp(const ImageProcBinding& b, WORD width, WORD height, const BYTE* ippBlock) {
  if (!b.bound) return 0;
  Locked<CriticalSection> lock(ImageLock());
  return b.checkIpp(width, height, ippBlock);
}

INT ImageProcLink::GetMemorySize(const ImageProcBinding& b, DWORD* size, WORD width, WORD height,
                                 const BYTE* ippBlock) {
  // An unbound binding returns before the library is reached, so the caller's size is left
  // untouched.
  if (!b.bound) return 0;
  Locked<CriticalSection> lock(ImageLock());
  return b.getMemorySize(size, width, height, ippBlock);
}

INT ImageProcLink::ImageProc(const ImageProcBinding& b, BYTE* printerData, const BYTE* image, WORD width, WORD height,
                             const BYTE* ippBlock, const PrintCommandParams* printParams) {
  if (!b.bound) return 0;
  Locked<CriticalSection> lock(ImageLock());
  return b.imageProc(printerData, image, width, height, ippBlock, printParams);
}

INT ImageProcLink::WriteImage(const ImageProcBinding& b, const BYTE* ippBlock, const PrintCommandParams* printParams,
                              HANDLE readPipe, HANDLE writePipe, const BYTE* buffer, DWORD length, DWORD* written) {
  if (!b.bound) return 0;
  // Held until the library's write returns, so image calls from other threads wait that long,
  // whichever context they use.
  Locked<CriticalSection> lock(ImageLock());
  return b.writeImage(ippBlock, printParams, readPipe, writePipe, buffer, length, written, 0);
}

}  // namespace sdk
