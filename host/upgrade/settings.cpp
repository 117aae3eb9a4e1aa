/*
 * Checks a model's INI file and reads it into an UpgradeSettings. The check parses the text
 * itself, line by line, because the profile functions that do the reading do not tell a missing
 * file or a malformed number from a real value. CheckIniFile therefore belongs before
 * ReadUpgradeSettings, with the same path. The key table drives the check alone, while the reader
 * names its keys again, so the two must be changed together.
 */
#include "host/upgrade/settings.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/upgrade/file_kind.h"

namespace upgrade {
namespace {

// The settings the tool reads, by section.
struct Key {
  const char* section;
  const char* name;
  bool number;
  bool atLeastZero;  // a wait or time-out
};
// A key that is read in ReadUpgradeSettings but absent here still takes effect, only its value
// goes unchecked.
constexpr Key kKeys[] = {
    {"ONLY_VER_CHECK", "ONLY_VER_CHECK", true, false},
    {"MAIN", "FILEPATH", false, false},
    {"MAIN", "RESET", true, false},
    {"TABLE", "FILEPATH", false, false},
    {"TABLE", "RESET", true, false},
    {"TIME", "MAIN_WAIT_TIME", true, true},
    {"TIME", "TABLE_WAIT_TIME", true, true},
    {"TIME", "MAIN_TIME_OUT", true, true},
    {"TIME", "TABLE_TIME_OUT", true, true},
    {"Force_FW_Download", "ForceDownlload", true, false},
};
constexpr char kSections[] = "[ONLY_VER_CHECK], [MAIN], [TABLE], [TIME], [Force_FW_Download]";
constexpr size_t kMostBytes = 1 << 20;  // far more than any settings file

// The unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

// Also drops the carriage return of CRLF line ends; a text of nothing but white space gives an
// empty string.
std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

bool SameNoCase(const std::string& a, const char* b) {
  // Equal lengths keep b[i] inside its string in the loop below.
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// As the profile functions read a number: a sign, then decimal digits or
// 0x and hexadecimal ones; an empty value takes the default.
bool IsNumber(const std::string& value, bool* negative) {
  *negative = !value.empty() && value[0] == '-';
  // For "-0x1F" this is 1, the prefix moves it to 3, and the digits 1 and F pass.
  size_t at = !value.empty() && (value[0] == '-' || value[0] == '+') ? 1 : 0;
  const bool hex = value.compare(at, 2, "0x") == 0 || value.compare(at, 2, "0X") == 0;
  if (hex) at += 2;
  // No digits are left: an empty value passes, a lone "-" or "0x" does not.
  if (at == value.size()) return value.empty();
  for (; at < value.size(); ++at) {
    const unsigned char c = static_cast<unsigned char>(value[at]);
    if (!(hex ? std::isxdigit(c) : std::isdigit(c))) return false;
  }
  return true;
}

// What is wrong with one line (empty: nothing); `section` is the section
// the line lies in, `known` set when it is one of the tool's.
std::string CheckLine(const std::string& line, std::string* section, bool* known) {
  if (line.empty() || line[0] == ';' || line[0] == '#') return std::string();
  if (line[0] == '[') {
    // This catches a lone "[" too, so the line has at least two characters when its brackets are
    // cut off below.
    if (line.back() != ']') return "'" + line + "' is no [SECTION] line: the ']' is missing";
    *section = Trim(line.substr(1, line.size() - 2));
    for (const Key& key : kKeys) *known = *known || SameNoCase(*section, key.section);
    return std::string();
  }
  // The first '=' splits the line, so a file path may hold further ones.
  const size_t equals = line.find('=');
  if (equals == std::string::npos || equals == 0) return "'" + line + "' is neither a [SECTION] nor a KEY=VALUE line";
  if (section->empty()) return "'" + line + "' stands before the first [SECTION]";
  const std::string name = Trim(line.substr(0, equals));
  const std::string value = Trim(line.substr(equals + 1));
  for (const Key& key : kKeys) {
    // Keys and sections the tool does not use match nothing and pass.
    if (!SameNoCase(*section, key.section) || !SameNoCase(name, key.name)) continue;
    bool negative = false;
    // Only a missing key gives the default "None"; an empty value would be taken for a file name
    // by UpdateImage.
    if (!key.number && value.empty()) return name + " is empty (None: no file)";
    if (key.number && !IsNumber(value, &negative)) return name + " '" + value + "' is not a whole number";
    // WaitForFirmwareRewrite casts the time-out to DWORD, where -1 second would become 4294966296
    // ms, nearly 50 days.
    if (key.atLeastZero && negative) return name + " '" + value + "' is below 0";
  }
  return std::string();
}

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
  // 0 means the call failed, and a length not below the buffer size means the directory did not
  // fit; the name then goes back unchanged.
  if (length == 0 || length >= sizeof directory) return name;
  return std::string(directory) + kSeparator + name;
}

std::string CheckIniFile(const std::string& iniPath) {
  const std::string notRegular = RegularFileProblem(iniPath);
  if (!notRegular.empty()) return notRegular;
  errno = 0;
  std::unique_ptr<FILE, FileCloser> file(std::fopen(iniPath.c_str(), "rb"));
  if (!file) return std::string("cannot be opened: ") + std::strerror(errno);
  std::string text;
  char piece[4096];
  size_t got = 0;
  // The size test ends the loop at the limit, so a huge file is not loaded whole.
  while ((got = std::fread(piece, 1, sizeof piece, file.get())) > 0 && text.size() < kMostBytes) {
    text.append(piece, got);
  }
  if (std::ferror(file.get())) return std::string("cannot be read: ") + std::strerror(errno);
  if (text.size() >= kMostBytes) return "is no settings file: more than 1 MiB";
  // UTF-16 text is refused here as well, since its plain letters carry zero bytes.
  if (text.find('\0') != std::string::npos) return "is no text file";
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::string section;
  bool known = false, settings = false;
  size_t number = 0;
  for (size_t at = 0; at < text.size(); ++number) {
    size_t end = text.find('\n', at);
    // A last line without a newline runs to the end of the text; at then becomes size + 1 and the
    // loop ends.
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(at, end - at));
    at = end + 1;
    const std::string wrong = CheckLine(line, &section, &known);
    if (!wrong.empty()) return "line " + std::to_string(number + 1) + ": " + wrong;
    settings = settings || (!line.empty() && line[0] != ';' && line[0] != '#');
  }
  if (!settings) return "is empty";
  // One known section is enough, as its missing keys take their defaults.
  if (!known) return std::string("holds none of the sections ") + kSections;
  return std::string();
}

UpgradeSettings ReadUpgradeSettings(const std::string& iniPath) {
  const char* ini = iniPath.c_str();
  UpgradeSettings s = {};
  // LOBYTE keeps the low 8 bits, so 1 stays 1 and 257 becomes 1 too.
  s.onlyVersionCheck = LOBYTE(GetPrivateProfileIntA("ONLY_VER_CHECK", "ONLY_VER_CHECK", 0, ini));
  GetPrivateProfileStringA("MAIN", "FILEPATH", "None", s.mainPath, sizeof s.mainPath, ini);
  // Non-zero makes UpdateImage poll the printer under the time-out; 0 makes it count down the wait
  // time instead.
  s.mainReset = LOBYTE(GetPrivateProfileIntA("MAIN", "RESET", 0, ini));
  GetPrivateProfileStringA("TABLE", "FILEPATH", "None", s.tablePath, sizeof s.tablePath, ini);
  s.tableReset = LOBYTE(GetPrivateProfileIntA("TABLE", "RESET", 0, ini));
  // The waits are in milliseconds, the time-outs below in seconds: 80000 is 80 seconds, 120 is two
  // minutes.
  s.mainWaitMs = static_cast<INT>(GetPrivateProfileIntA("TIME", "MAIN_WAIT_TIME", 80000, ini));
  // UpgradePrinter also passes this to Restart, so it matters even when only MAIN was sent.
  s.tableWaitMs = static_cast<INT>(GetPrivateProfileIntA("TIME", "TABLE_WAIT_TIME", 40000, ini));
  s.mainTimeOutSeconds = static_cast<INT>(GetPrivateProfileIntA("TIME", "MAIN_TIME_OUT", 120, ini));
  s.tableTimeOutSeconds = static_cast<INT>(GetPrivateProfileIntA("TIME", "TABLE_TIME_OUT", 120, ini));
  // UpdateImage compares this with exactly 1; another value does not force a download.
  s.force = static_cast<INT>(GetPrivateProfileIntA("Force_FW_Download", "ForceDownlload", 0, ini));
  return s;
}

}  // namespace upgrade
