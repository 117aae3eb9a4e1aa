#include "host/upgrade/sdk_binding.h"

#include <string>

#include "host/upgrade/settings.h"

namespace upgrade {
namespace {

template <class Function>
bool Find(HMODULE module, const char* name, Function* function) {
  // Through void (*)(void): Windows' own FARPROC type draws a cast warning
  // for every other function type.
  *function = reinterpret_cast<Function>(reinterpret_cast<void (*)(void)>(GetProcAddress(module, name)));
  return *function != nullptr;
}

}  // namespace

bool LoadSdkLibrary(SdkBinding* sdk) {
  *sdk = SdkBinding{};
  HMODULE module = LoadLibraryA(PathInCurrentDirectory("VB5310upgrade.dll").c_str());
  if (module == nullptr) return false;
  const bool found =
      Find(module, "pxrusb_open", &sdk->open) && Find(module, "pxrusb_close", &sdk->close) &&
      Find(module, "pxrusb_listupPrinter", &sdk->listupPrinter) &&
      Find(module, "pxrusb_selectPrinter", &sdk->selectPrinter) && Find(module, "pxrusb_status", &sdk->status) &&
      Find(module, "pxrusb_setPrinterInfo", &sdk->setPrinterInfo) &&
      Find(module, "pxrusb_getPrinterInfo", &sdk->getPrinterInfo) &&
      Find(module, "pxrusb_listupPrinterSN", &sdk->listupPrinterSN) &&
      Find(module, "pxrusb_selectPrinterSN", &sdk->selectPrinterSN) &&
      Find(module, "pxrusb_blinkLED", &sdk->blinkLED) && Find(module, "pxrusb_resetPrinter", &sdk->resetPrinter) &&
      Find(module, "pxrusb_updateFirmware", &sdk->updateFirmware) &&
      Find(module, "pxrusb_setParameter", &sdk->setParameter) &&
      Find(module, "pxrusb_getParameter", &sdk->getParameter) &&
      Find(module, "pxrusb_getDiagnostic", &sdk->getDiagnostic) &&
      Find(module, "pxrusb_setDiagnostic", &sdk->setDiagnostic) &&
      Find(module, "pxrusb_resetErrHistory", &sdk->resetErrHistory);
  if (!found) {
    *sdk = SdkBinding{};
    FreeLibrary(module);
    return false;
  }
  sdk->module = module;
  sdk->bound = true;
  return true;
}

void UnloadSdkLibrary(SdkBinding* sdk) {
  if (sdk->module != nullptr) FreeLibrary(sdk->module);
  *sdk = SdkBinding{};
}

}  // namespace upgrade
