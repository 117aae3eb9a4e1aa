// Bindings of the three libraries a printer context loads by file name: the
// USB device access library, the colour-match library and the image-
// processing library, and the links that load them and call through them.
// Each binding loads its library once per context (the system counts the
// loads) and looks every function up by name.
#pragma once

#include <windows.h>

#include "host/colormatch/colormatch.h"
#include "host/sdk/VB5310upgrade.h"
#include "host/usbctrl/VB5310UsbCtrl.h"
#include "platform/imageproc/VB5310IP.h"

namespace sdk {

struct UsbLibraryBinding {
  bool bound = false;
  HMODULE module = nullptr;
  PFN_SDKUsb_Open Open = nullptr;
  PFN_SDKUsb_OpenEx OpenEx = nullptr;
  PFN_SDKUsb_Close Close = nullptr;
  PFN_SDKUsb_GetDeviceHandle GetDeviceHandle = nullptr;
  PFN_SDKUsb_GetDeviceName GetDeviceName = nullptr;
  PFN_SDKUsb_GetPipeHandle GetPipeHandle = nullptr;
  PFN_SDKUsb_ClosePipe ClosePipe = nullptr;
  PFN_SDKUsb_AbortPipe AbortPipe = nullptr;
  PFN_SDKUsb_ResetPipe ResetPipe = nullptr;
  PFN_SDKUsb_CheckDeviceName CheckDeviceName = nullptr;
  PFN_SDKUsb_CheckDevice CheckDevice = nullptr;
  PFN_SDKUsb_ResetDevice ResetDevice = nullptr;
  PFN_SDKUsb_GetDeviceIDString GetDeviceIDString = nullptr;
};

struct UsbLink {
  // Loads "VB5310UsbCtrl.dll" and binds the 13 functions; a bound binding is
  // kept. On failure the library is freed and the binding cleared.
  static bool Bind(UsbLibraryBinding& binding);
  static void Unbind(UsbLibraryBinding& binding);
};

constexpr uint32_t kProfilePathChars = 260;  // at most 259 characters and the NUL

struct ColorMatchBinding {
  bool bound = false;
  HMODULE module = nullptr;
  decltype(&SDKCMCreatLUT) CreatLUT = nullptr;
  decltype(&SDKCMMatchPixelMap) MatchPixelMap = nullptr;
  decltype(&SDKCMMatchPlaneMap) MatchPlaneMap = nullptr;
  decltype(&SDKCMConvertColorWorldToIPB) ConvertColorWorldToIPB = nullptr;
  decltype(&SDKCMOpenProfile) OpenProfile = nullptr;
  decltype(&SDKCMCloseProfile) CloseProfile = nullptr;
  decltype(&SDKCMCreateColorWorld) CreateColorWorld = nullptr;
  decltype(&SDKCMDisposeColorWorld) DisposeColorWorld = nullptr;
  decltype(&SDKCMGetNumsOfInPixComp) GetNumsOfInPixComp = nullptr;
  decltype(&SDKCMGetNumsOfOutPixComp) GetNumsOfOutPixComp = nullptr;
  decltype(&SDKCMGetPartialProfileElement) GetPartialProfileElement = nullptr;
  decltype(&SDKCMGetProfileHeader) GetProfileHeader = nullptr;
  int32_t world = 0;  // 0: none
  char inputProfile[kProfilePathChars] = {};
  char outputProfile[kProfilePathChars] = {};
};

// The colour-match library keeps one colour world for the whole process:
// every binding's world handle stands for it, and the latest build of any
// binding replaces it. Every call into the library is made under the
// process-wide colour-match lock.
struct ColorMatchLink {
  // Loads "VB5310ColorMatch.dll" and binds its twelve plain functions; a
  // bound binding is kept. Binding clears the world and the paths.
  static bool Bind(ColorMatchBinding& binding);
  // Disposes of the world, then unloads.
  static void Unbind(ColorMatchBinding& binding);

  // Empties both paths, then stores each one given. A path that does not fit
  // its field is stored empty, so no world is built from it.
  static void SetProfilePaths(ColorMatchBinding& binding, const char* input, const char* output);
  // Builds the colour world from the stored profiles, whose colour spaces
  // must match the component counts (3 RGB, 4 CMYK): 1 and rc 0, else 0 and
  // 1003 (not bound), 1006 (a path empty, a colour space wrong), 1005 (a
  // profile does not open) or 1000 (no world built). The world before is
  // disposed of first; intents other than 0..3 become 0.
  static int CreateWorld(ColorMatchBinding& binding, uint32_t inComponents, uint32_t outComponents, uint32_t a,
                         void* tableBlock, uint32_t intent, SdkResultCode* rc);
  // Ends the world; while every context is being released, only the context
  // of slot 0 ends it (the others' handles stand for the same world).
  static void DisposeWorld(ColorMatchBinding& binding);
  // Converts width x height pixels (the world's components each) from in to
  // out, which may be the same buffer: 1 when converted, 0 without a world or
  // when the library refuses the maps.
  static int MatchPixels(const ColorMatchBinding& binding, uint8_t* in, uint16_t width, uint16_t height, uint8_t* out);
};

// The slot whose context is being released, plus one; 0 when none. Set while
// every context is released, so that only slot 0's disposes of the world.
void PublishSlotBeingReleased(uint32_t slotPlusOne);

struct ImageProcBinding {
  bool bound = false;
  HMODULE module = nullptr;
  decltype(&ip_imageProc) imageProc = nullptr;
  decltype(&ip_checkIpp) checkIpp = nullptr;
  decltype(&ip_getMemorySize) getMemorySize = nullptr;
  decltype(&ip_writeImage) writeImage = nullptr;
};

// The outside image-processing library. Every call into it is made under the
// process-wide image lock.
struct ImageProcLink {
  // Loads "VB5310IP.dll" and binds its four functions.
  static bool Bind(ImageProcBinding& binding);
  static void Unbind(ImageProcBinding& binding);

  // The library's functions; 0 when not bound.
  static INT CheckIpp(const ImageProcBinding& binding, WORD width, WORD height, const BYTE* ippBlock);
  static INT GetMemorySize(const ImageProcBinding& binding, DWORD* size, WORD width, WORD height, const BYTE* ippBlock);
  static INT ImageProc(const ImageProcBinding& binding, BYTE* printerData, const BYTE* image, WORD width, WORD height,
                       const BYTE* ippBlock, const PrintCommandParams* printParams);
  static INT WriteImage(const ImageProcBinding& binding, const BYTE* ippBlock, const PrintCommandParams* printParams,
                        HANDLE readPipe, HANDLE writePipe, const BYTE* buffer, DWORD length, DWORD* written);
};

}  // namespace sdk
