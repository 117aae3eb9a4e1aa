#include "host/sdk/library_bindings.h"

#include "host/sdk/locks.h"

namespace sdk {
namespace {

template <class Function>
bool Resolve(HMODULE module, const char* name, Function* out) {
  *out = reinterpret_cast<Function>(GetProcAddress(module, name));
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

CriticalSection& ImageLock() {
  static CriticalSection lock;
  return lock;
}

}  // namespace

bool UsbLibraryBinding::Bind() {
  return BindLibrary(this, "VB5310UsbCtrl.dll", [this](HMODULE m) {
    return Resolve(m, "SDKUsb_Open", &Open) && Resolve(m, "SDKUsb_OpenEx", &OpenEx) &&
           Resolve(m, "SDKUsb_Close", &Close) && Resolve(m, "SDKUsb_GetDeviceHandle", &GetDeviceHandle) &&
           Resolve(m, "SDKUsb_GetDeviceName", &GetDeviceName) &&
           Resolve(m, "SDKUsb_GetPipeHandle", &GetPipeHandle) && Resolve(m, "SDKUsb_ClosePipe", &ClosePipe) &&
           Resolve(m, "SDKUsb_AbortPipe", &AbortPipe) && Resolve(m, "SDKUsb_ResetPipe", &ResetPipe) &&
           Resolve(m, "SDKUsb_CheckDeviceName", &CheckDeviceName) &&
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

void ColorMatchBinding::Unbind() { UnbindLibrary(this); }

bool ImageProcBinding::Bind() {
  return BindLibrary(this, "VB5310IP.dll", [this](HMODULE m) {
    return Resolve(m, "ip_imageProc", &imageProc) && Resolve(m, "ip_checkIpp", &checkIpp) &&
           Resolve(m, "ip_getMemorySize", &getMemorySize) && Resolve(m, "ip_writeImage", &writeImage);
  });
}

void ImageProcBinding::Unbind() { UnbindLibrary(this); }

INT ImageProcBinding::WriteImage(const BYTE* ippBlock, const BYTE* printParams, HANDLE readPipe, HANDLE writePipe,
                                 const BYTE* buffer, DWORD length, DWORD* written) const {
  if (!bound) return 0;
  Locked<CriticalSection> lock(ImageLock());
  return writeImage(ippBlock, printParams, readPipe, writePipe, buffer, length, written, 0);
}

}  // namespace sdk
