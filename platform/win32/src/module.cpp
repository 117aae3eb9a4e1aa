// LoadLibrary / GetProcAddress / FreeLibrary / GetModuleFileName over dlopen.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/src/internal.h"

namespace w32 {
namespace {

// Turns Windows module names into shared object files and loads them with dlopen. Load gets the
// file name from LibraryFile, gathers the folders to search and opens the first match. An HMODULE
// is the dlopen handle itself and is not in the handle table, so the other calls pass it straight
// to dlsym, dlclose and dlinfo. CopyPath gives the path-returning calls the same truncation rule.
std::string DirOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string ExePath() {
  char buf[PATH_MAX];
  // readlink adds no NUL, so one byte is kept free for it. A failure gives an empty path.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  buf[n] = '\0';
  return buf;
}

// The suffix must be given in lower case, as only the characters of s are folded.
bool EndsWithNoCase(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
  return true;
}

// "X.dll" and "X" -> "libX.so"; a name already ending in .so stays.
std::string SharedObjectName(const std::string& base) {
  // The second test keeps versioned names such as "libX.so.1" unchanged.
  if (EndsWithNoCase(base, ".so") || base.find(".so.") != std::string::npos) return base;
  std::string stem = base;
  if (EndsWithNoCase(stem, ".dll"))
    stem.resize(stem.size() - 4);
  else if (!stem.empty() && stem.back() == '.')
    stem.pop_back();  // "X." means no extension
  return "lib" + stem + ".so";
}

// Into a caller's buffer as GetModuleFileName does: the length without the
// NUL, or the size when cut short (ERROR_INSUFFICIENT_BUFFER).
DWORD CopyPath(const std::string& path, LPSTR buffer, DWORD size) {
  if (!buffer || size == 0) return Fail(ERROR_INSUFFICIENT_BUFFER, DWORD(0));
  // Strictly less, to leave room for the NUL. A path of 10 characters in a buffer of 10 is cut to
  // 9 and returns 10.
  if (path.size() < size) {
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return DWORD(path.size());
  }
  std::memcpy(buffer, path.data(), size - 1);
  buffer[size - 1] = '\0';
  return Fail(ERROR_INSUFFICIENT_BUFFER, size);
}

bool IsFile(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file a module name stands for: its folder, if it names one, and the
// shared object's name.
std::string LibraryFile(const char* name) {
  const std::string path = PosixPath(name);
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return SharedObjectName(path);
  return path.substr(0, slash + 1) + SharedObjectName(path.substr(slash + 1));
}

// A bare name is sought in the WIN32_DLL_PATH folders, then beside the module that contains the
// caller address, then beside the executable.
HMODULE Load(const char* name, const void* caller) {
  if (!name || !*name) return Fail(ERROR_INVALID_PARAMETER, static_cast<HMODULE>(nullptr));
  const std::string library = LibraryFile(name);
  const size_t slash = library.rfind('/');
  const std::string file = library.substr(slash == std::string::npos ? 0 : slash + 1);
  std::vector<std::string> dirs;
  if (slash != std::string::npos) {
    // A name with a folder is looked for there only, as Windows does.
    dirs.push_back(slash == 0 ? "/" : library.substr(0, slash));
  } else {
    if (const char* env = std::getenv("WIN32_DLL_PATH")) {
      std::string list = env;
      size_t pos = 0;
      // The bound includes the end so that the last item is taken. "a::b" gives "a", skips the
      // empty item, gives "b", then pos is 5 and the loop stops.
      while (pos <= list.size()) {
        size_t colon = list.find(':', pos);
        if (colon == std::string::npos) colon = list.size();
        if (colon > pos) dirs.push_back(list.substr(pos, colon - pos));
        pos = colon + 1;
      }
    }
    Dl_info info;
    if (caller && ::dladdr(caller, &info) && info.dli_fname) dirs.push_back(DirOf(info.dli_fname));
    dirs.push_back(DirOf(ExePath()));
  }
  for (const auto& d : dirs) {
    // An empty folder comes from a path without a slash and stands for the current directory.
    std::string candidate = (d.empty() ? std::string(".") : d) + "/" + file;
    if (!IsFile(candidate)) continue;
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
    // library's symbols from resolving those of libraries loaded later.
    if (void* h = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) {
      SetLastError(ERROR_SUCCESS);
      return static_cast<HMODULE>(h);
    }
    // The first file found decides: if it does not load, later folders are not tried. The last
    // error cannot carry the loader's reason, so it goes to stderr.
    std::fprintf(stderr, "LoadLibrary(%s): %s\n", name, ::dlerror());
    return Fail(ERROR_MOD_NOT_FOUND, static_cast<HMODULE>(nullptr));
  }
  return Fail(ERROR_MOD_NOT_FOUND, static_cast<HMODULE>(nullptr));
}

}  // namespace
}  // namespace w32

using namespace w32;

extern "C" {

// The return address has to be taken here, where it lies in the calling module; that module's
// folder joins the search.
HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) { return Load(lpLibFileName, __builtin_return_address(0)); }

// Gives the file name that LoadLibraryA would look for, without searching folders or loading
// anything.
DWORD WINAPI Win32StandInLibraryFile(LPCSTR lpLibFileName, LPSTR lpFilename, DWORD nSize) {
  if (!lpLibFileName || !*lpLibFileName) return Fail(ERROR_INVALID_PARAMETER, DWORD(0));
  return CopyPath(LibraryFile(lpLibFileName), lpFilename, nSize);
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  if (!hModule) return Fail(ERROR_INVALID_HANDLE, static_cast<FARPROC>(nullptr));
  // Windows passes ordinals as small numbers in the pointer, and dlsym would read them as
  // addresses. Null is caught here too.
  if (reinterpret_cast<uintptr_t>(lpProcName) < 0x10000)  // by ordinal: not offered
    return Fail(ERROR_PROC_NOT_FOUND, static_cast<FARPROC>(nullptr));
  void* p = ::dlsym(hModule, lpProcName);
  if (!p) return Fail(ERROR_PROC_NOT_FOUND, static_cast<FARPROC>(nullptr));
  return reinterpret_cast<FARPROC>(p);
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) {
  if (!hLibModule || ::dlclose(hLibModule) != 0) return Fail(ERROR_INVALID_HANDLE, FALSE);
  return TRUE;
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
  std::string path;
  if (!hModule) {
    path = ExePath();
  } else {
    link_map* lm = nullptr;
    if (::dlinfo(hModule, RTLD_DI_LINKMAP, &lm) != 0 || !lm) return Fail(ERROR_MOD_NOT_FOUND, DWORD(0));
    // The loader leaves the main program's name empty, so its path is read from the system
    // instead.
    path = (lm->l_name && *lm->l_name) ? lm->l_name : ExePath();
  }
  return CopyPath(path, lpFilename, nSize);
}

}  // extern "C"
