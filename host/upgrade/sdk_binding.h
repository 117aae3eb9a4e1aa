// The printer SDK library, loaded by name from the current directory.
#pragma once

#include <windows.h>

#include <string>

#include "host/sdk/VB5310upgrade.h"

namespace upgrade {

// The SDK library's module name, which the tool loads from the current
// directory.
constexpr char kSdkModule[] = "VB5310upgrade.dll";

// The file the loader looks for under a module's name: the name itself on
// Windows, the shared object the Win32 stand-in loads in its place.
std::string LibraryFile(const std::string& module);

struct SdkBinding {
  HMODULE module;
  bool bound;
  decltype(&pxrusb_open) open;
  decltype(&pxrusb_close) close;
  decltype(&pxrusb_listupPrinter) listupPrinter;
  decltype(&pxrusb_selectPrinter) selectPrinter;
  decltype(&pxrusb_status) status;
  decltype(&pxrusb_setPrinterInfo) setPrinterInfo;
  decltype(&pxrusb_getPrinterInfo) getPrinterInfo;
  decltype(&pxrusb_listupPrinterSN) listupPrinterSN;
  decltype(&pxrusb_selectPrinterSN) selectPrinterSN;
  decltype(&pxrusb_blinkLED) blinkLED;
  decltype(&pxrusb_resetPrinter) resetPrinter;
  decltype(&pxrusb_updateFirmware) updateFirmware;
  decltype(&pxrusb_setParameter) setParameter;
  decltype(&pxrusb_getParameter) getParameter;
  decltype(&pxrusb_getDiagnostic) getDiagnostic;
  decltype(&pxrusb_setDiagnostic) setDiagnostic;
  decltype(&pxrusb_resetErrHistory) resetErrHistory;
};

// Loads the library and finds its 17 functions; false (and nothing loaded)
// when one of them is missing.
bool LoadSdkLibrary(SdkBinding* sdk);
void UnloadSdkLibrary(SdkBinding* sdk);

}  // namespace upgrade
