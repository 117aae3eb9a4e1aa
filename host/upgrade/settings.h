// One model's upgrade settings, read from its INI file.
#pragma once

#include <windows.h>

#include <string>

namespace upgrade {

struct UpgradeSettings {
  BYTE onlyVersionCheck;
  char mainPath[MAX_PATH];
  BYTE mainReset;
  char tablePath[MAX_PATH];
  BYTE tableReset;
  INT mainWaitMs;
  INT tableWaitMs;
  INT mainTimeOutSeconds;
  INT tableTimeOutSeconds;
  INT force;
};

// An absolute file name as given, any other in the current directory.
std::string PathInCurrentDirectory(const char* name);
// Missing files or keys give the defaults.
UpgradeSettings ReadUpgradeSettings(const std::string& iniPath);

}  // namespace upgrade
