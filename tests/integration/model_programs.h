// For the programs of build/tests that run the printer programs of both
// models (FWMAIN_5360 and FWMAIN_5310) and applications on them: a scratch
// folder that is their bus and the folder of the printers' named locks, with
// a folder in it for each printer program.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

namespace hosttest {

// Makes a new /tmp/PREFIX-XXXXXX the bus and the lock folder of this process
// and its children; "" when it cannot be made.
inline std::string MakeScratchBus(const std::string& prefix) {
  std::string scratch = "/tmp/" + prefix + "-XXXXXX";
  if (!::mkdtemp(scratch.data())) return "";
  ::setenv("PRINTER_USB_BUS", scratch.c_str(), 1);
  ::setenv("WIN32_MUTEX_DIR", scratch.c_str(), 1);
  return scratch;
}

// run(printer program, its folder in `scratch`) for each model, one after
// the other; whether every run went well.
inline bool RunEachModel(const std::string& scratch,
                         const std::function<bool(const std::string& program, const std::string& dir)>& run) {
  bool ok = true;
  for (const char* program : {FWMAIN_5360, FWMAIN_5310}) {
    const std::string dir = scratch + "/" + std::filesystem::path(program).filename().string();
    std::filesystem::create_directories(dir);
    ok = run(program, dir) && ok;
  }
  return ok;
}

}  // namespace hosttest
