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
// What makes an INI file unusable: missing, no regular file (a FIFO would
// hold the tool until something writes to it), unreadable, empty, no text, a
// line that is neither a section, a setting nor a comment, a number setting
// that is none, a file path left empty, or none of the tool's sections.
// Empty when it can be used.
std::string CheckIniFile(const std::string& iniPath);
// Keys missing from a usable file give the defaults.
UpgradeSettings ReadUpgradeSettings(const std::string& iniPath);

}  // namespace upgrade
