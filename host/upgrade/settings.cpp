#include "host/upgrade/settings.h"

#include <cctype>

namespace upgrade {
namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

bool IsAbsolute(const char* name) {
  if (name[0] == '/' || name[0] == '\\') return true;
  return std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':' && (name[2] == '\\' || name[2] == '/');
}

}  // namespace

std::string PathInCurrentDirectory(const char* name) {
  if (IsAbsolute(name)) return name;
  char directory[MAX_PATH] = "";
  const DWORD length = GetCurrentDirectoryA(sizeof directory, directory);
  if (length == 0 || length >= sizeof directory) return name;
  return std::string(directory) + kSeparator + name;
}

UpgradeSettings ReadUpgradeSettings(const std::string& iniPath) {
  const char* ini = iniPath.c_str();
  UpgradeSettings s = {};
  s.onlyVersionCheck = LOBYTE(GetPrivateProfileIntA("ONLY_VER_CHECK", "ONLY_VER_CHECK", 0, ini));
  GetPrivateProfileStringA("MAIN", "FILEPATH", "None", s.mainPath, sizeof s.mainPath, ini);
  s.mainReset = LOBYTE(GetPrivateProfileIntA("MAIN", "RESET", 0, ini));
  GetPrivateProfileStringA("TABLE", "FILEPATH", "None", s.tablePath, sizeof s.tablePath, ini);
  s.tableReset = LOBYTE(GetPrivateProfileIntA("TABLE", "RESET", 0, ini));
  s.mainWaitMs = static_cast<INT>(GetPrivateProfileIntA("TIME", "MAIN_WAIT_TIME", 80000, ini));
  s.tableWaitMs = static_cast<INT>(GetPrivateProfileIntA("TIME", "TABLE_WAIT_TIME", 40000, ini));
  s.mainTimeOutSeconds = static_cast<INT>(GetPrivateProfileIntA("TIME", "MAIN_TIME_OUT", 120, ini));
  s.tableTimeOutSeconds = static_cast<INT>(GetPrivateProfileIntA("TIME", "TABLE_TIME_OUT", 120, ini));
  s.force = static_cast<INT>(GetPrivateProfileIntA("Force_FW_Download", "ForceDownlload", 0, ini));
  return s;
}

}  // namespace upgrade
