// V53XXupgrade: brings the firmware package of every connected printer up
// to date. Exit code 0 when every printer was handled, 1 when the run ended
// at a printer, 2 for a wrong command line, an INI file that cannot be used
// or an SDK library that does not load.
#include <cstring>
#include <string>

#include "host/upgrade/console.h"
#include "host/upgrade/sdk_binding.h"
#include "host/upgrade/settings.h"
#include "host/upgrade/upgrade_run.h"

namespace {

constexpr char kUsage[] = "Usage: 53XXupgrade.exe 5310_INI_FILE 5360_INI_FILE\n";

bool AsksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "/?") == 0) return true;
  }
  return false;
}

// What is wrong with the words besides the two INI names (empty: nothing).
std::string WrongWord(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] == '-') return std::string("unknown option '") + argv[i] + "'";
  }
  if (argc > 3) return std::string("unexpected word '") + argv[3] + "'";
  return std::string();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace upgrade;
  if (AsksForHelp(argc, argv)) {
    Print("%s", kUsage);
    Print(
        "Brings every printer on the bus up to date from the INI file of its model: the MAIN and TABLE images\n"
        "it names ([MAIN] and [TABLE] FILEPATH), downloaded when newer than the printer's ([Force_FW_Download]\n"
        "ForceDownlload=1: always; [ONLY_VER_CHECK] ONLY_VER_CHECK=1: only shows the versions). INI names that\n"
        "are not absolute are taken in the current directory, and so is the SDK library %s.\n"
        "Exit code 0 when every printer was handled, 1 when the run ended at a printer, 2 for a wrong command\n"
        "line, an INI file that cannot be used or an SDK library that does not load.\n",
        LibraryFile(kSdkModule).c_str());
    return 0;
  }
  const std::string wrong = WrongWord(argc, argv);
  if (!wrong.empty()) LogError("main", "%s.", wrong.c_str());
  if (!wrong.empty() || argc < 3) {
    Print("%s", kUsage);
    return 2;
  }
  const std::string iniPaths[] = {PathInCurrentDirectory(argv[1]), PathInCurrentDirectory(argv[2])};
  for (const std::string& path : iniPaths) {
    const std::string wrong = CheckIniFile(path);
    if (!wrong.empty()) {
      LogError("ReadUpgradeSettings", "`%s` %s.", path.c_str(), wrong.c_str());
      return 2;
    }
  }
  const UpgradeSettings settings5310 = ReadUpgradeSettings(iniPaths[0]);
  const UpgradeSettings settings5360 = ReadUpgradeSettings(iniPaths[1]);
  ClearConsole();
  SdkBinding sdk;
  if (!LoadSdkLibrary(&sdk)) {
    Print("PXRUSB DLL Load Failed Error \n");
    return 2;
  }
  ClearConsole();
  Print("VELOR 53XX Photo Printer Firmware Package Upgrade\n");
  const bool handled = UpgradeAllPrinters(sdk, settings5310, settings5360);
  UnloadSdkLibrary(&sdk);
  return handled ? 0 : 1;
}
