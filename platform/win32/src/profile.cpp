// GetPrivateProfileString / GetPrivateProfileInt: INI files read at every call.
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32/src/internal.h"

namespace w32 {
namespace {

// Answers INI queries by parsing the whole file into sections and entries on every call, so edits
// to the file show at the next query. Nothing is cached or shared between calls.
// GetPrivateProfileStringA does the lookup and copies out a value or a list of names;
// GetPrivateProfileIntA runs on top of it and parses the text. Names compare without regard to
// case.
struct Entry {
  std::string key;
  std::string value;
};
// Entries keep file order and duplicates; lookups take the first match.
struct Section {
  std::string name;
  std::vector<Entry> entries;
};

// Carriage returns count as blanks, so lines ending in CR LF work although the file is read in
// binary mode.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

bool SameNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::vector<Section> ReadIni(const char* fileName) {
  std::vector<Section> out;
  std::ifstream in(PosixPath(fileName), std::ios::binary);
  if (!in) return out;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    // A UTF-8 byte order mark would hide the '[' of a section on the first line.
    if (first && line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    first = false;
    std::string t = Trim(line);
    // A semicolon starts a comment only at the head of a line; after a value it stays part of the
    // value.
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      size_t close = t.find(']');
      // For "[ab]" the bracket is at 3, so 2 characters are taken. Without a closing bracket the
      // rest of the line is the name.
      out.push_back(Section{Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1)), {}});
      continue;
    }
    // Lines before the first section belong to none and are dropped.
    if (out.empty()) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos) {
      out.back().entries.push_back(Entry{t, std::string()});
      continue;
    }
    std::string value = Trim(t.substr(eq + 1));
    // One matching pair of quotes is removed after trimming, so blanks inside it survive. The
    // length test keeps a lone quote as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    out.back().entries.push_back(Entry{Trim(t.substr(0, eq)), value});
  }
  return out;
}

// Copies a list of NUL-terminated texts ended by an extra NUL, as Windows does.
DWORD CopyList(const std::vector<std::string>& items, LPSTR out, DWORD size) {
  if (size < 2) {
    if (size == 1) out[0] = '\0';
    return 0;
  }
  DWORD pos = 0;
  for (const auto& it : items) {
    for (char c : it) {
      // Two bytes stay reserved for the closing NULs. With "ab" and "cd" in a size of 6, a, b, NUL
      // and c are stored, d no longer fits, and the call returns 4.
      if (pos + 2 >= size) {
        out[pos] = '\0';
        out[pos + 1] = '\0';
        return size - 2;
      }
      out[pos++] = c;
    }
    if (pos + 2 >= size) {
      out[pos] = '\0';
      out[pos + 1] = '\0';
      return size - 2;
    }
    out[pos++] = '\0';
  }
  out[pos] = '\0';
  return pos;
}

DWORD CopyText(const std::string& s, LPSTR out, DWORD size) {
  if (size == 0) return 0;
  // Text that does not fit is cut: "hello" in a size of 4 becomes "hel" and returns 3.
  size_t n = std::min<size_t>(s.size(), size - 1);
  std::memcpy(out, s.data(), n);
  out[n] = '\0';
  return DWORD(n);
}

}  // namespace
}  // namespace w32

using namespace w32;

extern "C" {

// A null section name lists all sections, a null key lists the keys of the section, and otherwise
// one value is returned.
DWORD WINAPI GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault, LPSTR lpReturnedString,
                                      DWORD nSize, LPCSTR lpFileName) {
  if (!lpReturnedString || nSize == 0) return 0;
  std::vector<Section> ini = lpFileName ? ReadIni(lpFileName) : std::vector<Section>();
  if (!lpAppName) {
    std::vector<std::string> names;
    for (const auto& s : ini) names.push_back(s.name);
    return CopyList(names, lpReturnedString, nSize);
  }
  for (const auto& s : ini) {
    if (!SameNoCase(s.name, lpAppName)) continue;
    if (!lpKeyName) {
      std::vector<std::string> keys;
      for (const auto& e : s.entries) keys.push_back(e.key);
      return CopyList(keys, lpReturnedString, nSize);
    }
    for (const auto& e : s.entries)
      if (SameNoCase(e.key, lpKeyName)) return CopyText(e.value, lpReturnedString, nSize);
    // Only the first section of that name is searched; a repeated one further down is not reached.
    break;
  }
  if (!lpKeyName) return CopyList({}, lpReturnedString, nSize);
  std::string def = lpDefault ? lpDefault : "";
  while (!def.empty() && def.back() == ' ') def.pop_back();
  // The default is still returned; the last error is what tells that no section could be read.
  if (!lpFileName || ini.empty()) SetLastError(ERROR_FILE_NOT_FOUND);
  return CopyText(def, lpReturnedString, nSize);
}

UINT WINAPI GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
  char buf[256];
  DWORD n = GetPrivateProfileStringA(lpAppName, lpKeyName, "", buf, sizeof buf, lpFileName);
  // A missing key and an empty value both give the default. Text without digits, such as "abc",
  // gives 0 instead.
  if (n == 0) return UINT(nDefault);
  // Leading blanks, a sign, then decimal digits (or 0x hex); anything else ends the number.
  const char* p = buf;
  while (*p == ' ' || *p == '\t') ++p;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  unsigned base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  uint32_t v = 0;
  for (;; ++p) {
    int c = std::tolower(static_cast<unsigned char>(*p));
    unsigned d;
    if (c >= '0' && c <= '9')
      d = unsigned(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = unsigned(c - 'a' + 10);
    else
      break;
    // Unsigned arithmetic wraps at 32 bits on long numbers. "12ab" ends at the a and gives 12,
    // while "0x1F" gives 31.
    v = v * base + d;
  }
  // "-5" returns 0xFFFFFFFB, which reads as -5 once converted to a signed integer.
  return neg ? UINT(0u - v) : UINT(v);
}

}  // extern "C"
