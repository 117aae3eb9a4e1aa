/*
 * Loads the SDK library at run time and fills a table of function pointers, so the tool can report
 * a missing library or function itself instead of failing to start. Binding is all or nothing: the
 * caller gets either a complete table together with the module that backs it, or an empty one. The
 * pointers may be used only until the library is unloaded.
 */
#include "host/upgrade/sdk_binding.h"

#include <string>

#include "host/upgrade/console.h"
#include "host/upgrade/settings.h"

namespace upgrade {
namespace {

// Looks up the library's functions; the one not found is named in the
// error line.
class Finder {
 public:
  explicit Finder(HMODULE module) : module_(module) {}
  template <class Function>
  bool operator()(const char* name, Function* function) {
    // Through void (*)(void): Windows' own FARPROC type draws a cast warning
    // for every other function type.
    *function = reinterpret_cast<Function>(reinterpret_cast<void (*)(void)>(GetProcAddress(module_, name)));
    // Keeps the caller's pointer without copying the text, so the name must outlive the finder;
    // the string literals passed below do.
    if (*function == nullptr) missing_ = name;
    return *function != nullptr;
  }
  const char* missing() const { return missing_; }

 private:
  HMODULE module_;
  const char* missing_ = nullptr;
};

// What the loader's error code says; the code itself follows.
std::string LoaderReason(DWORD error) {
  std::string text;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_MOD_NOT_FOUND: text = "the library, or one it needs, is not found"; break;
    case ERROR_PATH_NOT_FOUND: text = "its folder is not found"; break;
    case ERROR_ACCESS_DENIED: text = "access is denied"; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: text = "not enough memory"; break;
    default: text = "the loader failed"; break;
  }
  return text + " (system error " + std::to_string(error) + ")";
}

}  // namespace

// Gives the file name to show for a module.
std::string LibraryFile(const std::string& module) {
#ifdef _WIN32
  return module;
#else
  char file[MAX_PATH];
  const DWORD length = Win32StandInLibraryFile(module.c_str(), file, sizeof file);
  // A length of 0 or one that does not fit the buffer falls back to the module name, so messages
  // always have something to show.
  return length == 0 || length >= sizeof file ? module : std::string(file, length);
#endif
}

bool LoadSdkLibrary(SdkBinding* sdk) {
  static const char kFunction[] = "LoadSdkLibrary";
  *sdk = SdkBinding{};
  const std::string name = PathInCurrentDirectory(kSdkModule);
  // Used only in the error lines; the load itself takes the module name.
  const std::string path = LibraryFile(name);
  HMODULE module = LoadLibraryA(name.c_str());
  if (module == nullptr) {
    LogError(kFunction, "`%s` cannot be loaded: %s.", path.c_str(), LoaderReason(GetLastError()).c_str());
    return false;
  }
  Finder find(module);
  // The && chain stops at the first function not found, so the finder's missing name is that one.
  // A function added to the binding must be added here too, or its pointer stays unset while the
  // load still succeeds.
  const bool found =
      find("pxrusb_open", &sdk->open) && find("pxrusb_close", &sdk->close) &&
      find("pxrusb_listupPrinter", &sdk->listupPrinter) && find("pxrusb_selectPrinter", &sdk->selectPrinter) &&
      find("pxrusb_status", &sdk->status) && find("pxrusb_setPrinterInfo", &sdk->setPrinterInfo) &&
      find("pxrusb_getPrinterInfo", &sdk->getPrinterInfo) && find("pxrusb_listupPrinterSN", &sdk->listupPrinterSN) &&
      find("pxrusb_selectPrinterSN", &sdk->selectPrinterSN) && find("pxrusb_blinkLED", &sdk->blinkLED) &&
      find("pxrusb_resetPrinter", &sdk->resetPrinter) && find("pxrusb_updateFirmware", &sdk->updateFirmware) &&
      find("pxrusb_setParameter", &sdk->setParameter) && find("pxrusb_getParameter", &sdk->getParameter) &&
      find("pxrusb_getDiagnostic", &sdk->getDiagnostic) && find("pxrusb_setDiagnostic", &sdk->setDiagnostic) &&
      find("pxrusb_resetErrHistory", &sdk->resetErrHistory);
  if (!found) {
    LogError(kFunction, "`%s` has no function %s.", path.c_str(), find.missing());
    *sdk = SdkBinding{};
    // Freed after the binding is cleared, so no pointer into the unloaded library is left with the
    // caller.
    FreeLibrary(module);
    return false;
  }
  // Set only on success, which hands the module to the binding; from here on UnloadSdkLibrary has
  // to free it.
  sdk->module = module;
  sdk->bound = true;
  return true;
}

void UnloadSdkLibrary(SdkBinding* sdk) {
  // The reset that follows clears the module and the function pointers with it, so a second call,
  // or one after a failed load, frees nothing.
  if (sdk->module != nullptr) FreeLibrary(sdk->module);
  *sdk = SdkBinding{};
}

}  // namespace upgrade
