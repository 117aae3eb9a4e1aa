// V53XXupgrade: brings the firmware package of every connected printer up
// to date. Exit code 0 when every printer was handled, 1 when the run ended
// at a printer, 2 for a wrong command line or an SDK library that does not
// load.
#include "host/upgrade/console.h"
#include "host/upgrade/sdk_binding.h"
#include "host/upgrade/settings.h"
#include "host/upgrade/upgrade_run.h"

int main(int argc, char** argv) {
  using namespace upgrade;
  if (argc < 3) {
    Print("Usage: 53XXupgrade.exe 5310_INI_FILE 5360_INI_FILE\n");
    return 2;
  }
  const UpgradeSettings settings5310 = ReadUpgradeSettings(PathInCurrentDirectory(argv[1]));
  const UpgradeSettings settings5360 = ReadUpgradeSettings(PathInCurrentDirectory(argv[2]));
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
