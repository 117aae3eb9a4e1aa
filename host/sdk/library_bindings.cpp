#include "host/sdk/library_bindings.h"

#include <atomic>
#include <cstring>

#include "host/sdk/locks.h"

namespace sdk {
namespace {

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
  if (binding->bound) return true;
  *binding = Binding{};
  HMODULE module = LoadLibraryA(file);
  if (module == nullptr) return false;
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
  HMODULE module = binding->module;
  *binding = Binding{};
  FreeLibrary(module);
}

// Each lock serialises every call into its library across the process.
CriticalSection& ColorMatchLock() {
  static CriticalSection lock;
  return lock;
}

CriticalSection& ImageLock() {
  static CriticalSection lock;
  return lock;
}

std::atomic<uint32_t> g_slotBeingReleased{0};

constexpr uint32_t kColourSpaceRgb = 0x52474220;   // 'RGB '
constexpr uint32_t kColourSpaceCmyk = 0x434D594B;  // 'CMYK'
constexpr uint32_t kHeaderColourSpaceAt = 16;
constexpr uint32_t kHighestIntent = 3;

int Fail(SdkResultCode code, SdkResultCode* rc) {
  *rc = code;
  return 0;
}

// Whether the profile's colour space has that many components; only 3 and 4
// are checked.
bool ColourSpaceFits(const ColorMatchBinding& cm, SDKCMProfileRef* profile, uint32_t components) {
  uint8_t header[kSDKCMProfileHeaderBytes] = {};
  cm.GetProfileHeader(profile, header);
  uint32_t space;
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
    if (input != nullptr) cm.CloseProfile(&input);
    if (output != nullptr) cm.CloseProfile(&output);
  }
};

// Stores the path when it fits the field, else leaves the field empty.
void StorePath(char (&field)[kProfilePathChars], const char* path) {
  field[0] = '\0';
  if (path != nullptr && std::strlen(path) < kProfilePathChars) std::strcpy(field, path);
}

}  // namespace

bool UsbLibraryBinding::Bind() {
  return BindLibrary(this, "VB5310UsbCtrl.dll", [this](HMODULE m) {
    return Resolve(m, "SDKUsb_Open", &Open) && Resolve(m, "SDKUsb_OpenEx", &OpenEx) &&
           Resolve(m, "SDKUsb_Close", &Close) && Resolve(m, "SDKUsb_GetDeviceHandle", &GetDeviceHandle) &&
           Resolve(m, "SDKUsb_GetDeviceName", &GetDeviceName) && Resolve(m, "SDKUsb_GetPipeHandle", &GetPipeHandle) &&
           Resolve(m, "SDKUsb_ClosePipe", &ClosePipe) && Resolve(m, "SDKUsb_AbortPipe", &AbortPipe) &&
           Resolve(m, "SDKUsb_ResetPipe", &ResetPipe) && Resolve(m, "SDKUsb_CheckDeviceName", &CheckDeviceName) &&
           Resolve(m, "SDKUsb_CheckDevice", &CheckDevice) && Resolve(m, "SDKUsb_ResetDevice", &ResetDevice) &&
           Resolve(m, "SDKUsb_GetDeviceIDString", &GetDeviceIDString);
  });
}

void UsbLibraryBinding::Unbind() { UnbindLibrary(this); }

bool ColorMatchBinding::Bind() {
  return BindLibrary(this, "VB5310ColorMatch.dll", [this](HMODULE m) {
    return Resolve(m, "SDKCMCreatLUT", &CreatLUT) && Resolve(m, "SDKCMMatchPixelMap", &MatchPixelMap) &&
           Resolve(m, "SDKCMMatchPlaneMap", &MatchPlaneMap) &&
           Resolve(m, "SDKCMConvertColorWorldToIPB", &ConvertColorWorldToIPB) &&
           Resolve(m, "SDKCMOpenProfile", &OpenProfile) && Resolve(m, "SDKCMCloseProfile", &CloseProfile) &&
           Resolve(m, "SDKCMCreateColorWorld", &CreateColorWorld) &&
           Resolve(m, "SDKCMDisposeColorWorld", &DisposeColorWorld) &&
           Resolve(m, "SDKCMGetNumsOfInPixComp", &GetNumsOfInPixComp) &&
           Resolve(m, "SDKCMGetNumsOfOutPixComp", &GetNumsOfOutPixComp) &&
           Resolve(m, "SDKCMGetPartialProfileElement", &GetPartialProfileElement) &&
           Resolve(m, "SDKCMGetProfileHeader", &GetProfileHeader);
  });
}

void ColorMatchBinding::Unbind() {
  if (!bound) return;
  DisposeWorld();
  UnbindLibrary(this);
}

void ColorMatchBinding::SetProfilePaths(const char* input, const char* output) {
  StorePath(inputProfile, input);
  StorePath(outputProfile, output);
}

int ColorMatchBinding::CreateWorld(uint32_t inComponents, uint32_t outComponents, uint32_t a, void* tableBlock,
                                   uint32_t intent, SdkResultCode* rc) {
  if (!bound) return Fail(SDK_RC_COLOR_MATCH_LIBRARY, rc);
  Locked<CriticalSection> lock(ColorMatchLock());
  if (world != 0) {
    DisposeColorWorld(world);
    world = 0;
  }
  if (inputProfile[0] == '\0' || outputProfile[0] == '\0') return Fail(SDK_RC_BAD_ARGUMENT, rc);
  OpenedProfiles profiles{*this};
  if (OpenProfile(inputProfile, &profiles.input) != kSDKCMOk) return Fail(SDK_RC_FILE, rc);
  if (!ColourSpaceFits(*this, &profiles.input, inComponents)) return Fail(SDK_RC_BAD_ARGUMENT, rc);
  if (OpenProfile(outputProfile, &profiles.output) != kSDKCMOk) return Fail(SDK_RC_FILE, rc);
  if (!ColourSpaceFits(*this, &profiles.output, outComponents)) return Fail(SDK_RC_BAD_ARGUMENT, rc);
  world = CreateColorWorld(intent <= kHighestIntent ? intent : 0, &profiles.input, a, &profiles.output, tableBlock);
  if (world == 0) return Fail(SDK_RC_NO_MEMORY, rc);
  *rc = SDK_RC_OK;
  return 1;
}

void ColorMatchBinding::DisposeWorld() {
  if (!bound) return;
  Locked<CriticalSection> lock(ColorMatchLock());
  const bool anotherSlotReleased = g_slotBeingReleased > 1;
  if (world != 0 && !anotherSlotReleased) DisposeColorWorld(world);
  world = 0;
}

int ColorMatchBinding::MatchPixels(uint8_t* in, uint16_t width, uint16_t height, uint8_t* out) {
  if (!bound || world == 0) return 0;
  Locked<CriticalSection> lock(ColorMatchLock());
  // The library takes the sizes as signed 16-bit values.
  const int32_t w = int16_t(width);
  const int32_t h = int16_t(height);
  const int32_t inComponents = GetNumsOfInPixComp(world);
  const int32_t outComponents = GetNumsOfOutPixComp(world);
  const SDKCMPixelMap inMap{w, h, inComponents, w * inComponents, in};
  SDKCMPixelMap outMap{w, h, outComponents, w * outComponents, out};
  return MatchPixelMap(world, &inMap, &outMap) == kSDKCMOk ? 1 : 0;
}

void PublishSlotBeingReleased(uint32_t slotPlusOne) { g_slotBeingReleased = slotPlusOne; }

bool ImageProcBinding::Bind() {
  return BindLibrary(this, "VB5310IP.dll", [this](HMODULE m) {
    return Resolve(m, "ip_imageProc", &imageProc) && Resolve(m, "ip_checkIpp", &checkIpp) &&
           Resolve(m, "ip_getMemorySize", &getMemorySize) && Resolve(m, "ip_writeImage", &writeImage);
  });
}

void ImageProcBinding::Unbind() { UnbindLibrary(this); }

INT ImageProcBinding::CheckIpp(WORD width, WORD height, const BYTE* ippBlock) const {
  if (!bound) return 0;
  Locked<CriticalSection> lock(ImageLock());
  return checkIpp(width, height, ippBlock);
}

INT ImageProcBinding::GetMemorySize(DWORD* size, WORD width, WORD height, const BYTE* ippBlock) const {
  if (!bound) return 0;
  Locked<CriticalSection> lock(ImageLock());
  return getMemorySize(size, width, height, ippBlock);
}

INT ImageProcBinding::ImageProc(BYTE* printerData, const BYTE* image, WORD width, WORD height, const BYTE* ippBlock,
                                const PrintCommandParams* printParams) const {
  if (!bound) return 0;
  Locked<CriticalSection> lock(ImageLock());
  return imageProc(printerData, image, width, height, ippBlock, printParams);
}

INT ImageProcBinding::WriteImage(const BYTE* ippBlock, const PrintCommandParams* printParams, HANDLE readPipe,
                                 HANDLE writePipe, const BYTE* buffer, DWORD length, DWORD* written) const {
  if (!bound) return 0;
  Locked<CriticalSection> lock(ImageLock());
  return writeImage(ippBlock, printParams, readPipe, writePipe, buffer, length, written, 0);
}

}  // namespace sdk
