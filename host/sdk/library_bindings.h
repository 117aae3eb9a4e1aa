// Bindings of the three libraries a printer context loads by file name: the
// USB device access library, the colour-match library and the image-
// processing library. Each binding loads its library once per context (the
// system counts the loads) and looks every function up by name.
#pragma once

#include <windows.h>

#include "host/colormatch/colormatch.h"
#include "host/usbctrl/VB5310UsbCtrl.h"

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

  // Loads "VB5310UsbCtrl.dll" and binds the 13 functions; a bound binding is
  // kept. On failure the library is freed and the binding cleared.
  bool Bind();
  void Unbind();
};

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

  // Loads "VB5310ColorMatch.dll" and binds its twelve plain functions.
  bool Bind();
  void Unbind();
};

// The outside image-processing library; all four functions are stdcall.
typedef INT(WINAPI* PFN_ip_imageProc)(BYTE* printerData, const BYTE* image, WORD width, WORD height,
                                      const BYTE* ippBlock, const BYTE* printParams);
typedef INT(WINAPI* PFN_ip_checkIpp)(WORD width, WORD height, const BYTE* ippBlock);
typedef INT(WINAPI* PFN_ip_getMemorySize)(DWORD* size, WORD width, WORD height, const BYTE* ippBlock);
typedef INT(WINAPI* PFN_ip_writeImage)(const BYTE* ippBlock, const BYTE* printParams, HANDLE readPipe,
                                       HANDLE writePipe, const BYTE* buffer, DWORD length, DWORD* written,
                                       INT reserved);

struct ImageProcBinding {
  bool bound = false;
  HMODULE module = nullptr;
  PFN_ip_imageProc imageProc = nullptr;
  PFN_ip_checkIpp checkIpp = nullptr;
  PFN_ip_getMemorySize getMemorySize = nullptr;
  PFN_ip_writeImage writeImage = nullptr;

  // Loads "VB5310IP.dll" and binds its four functions.
  bool Bind();
  void Unbind();

  // ip_writeImage under the image lock, which serialises every call into the
  // library across the process.
  INT WriteImage(const BYTE* ippBlock, const BYTE* printParams, HANDLE readPipe, HANDLE writePipe,
                 const BYTE* buffer, DWORD length, DWORD* written) const;
};

}  // namespace sdk
