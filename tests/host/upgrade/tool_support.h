// The upgrade tool as a person runs it: a child process whose current
// directory holds the INI files (and the SDK library, when it is to load).
#pragma once

#include <string>
#include <vector>

namespace upgradetest {

struct ToolRun {
  int exit;  // testsupport::kTimedOut: killed after the time limit
  std::string out;
  std::string err;
};

// Runs V53XXupgrade with `args` in `dir`.
ToolRun RunTool(const std::string& dir, const std::vector<std::string>& args, int limitSeconds = 300);

// A fresh folder under /tmp (removed when the test ends).
class TempDir {
 public:
  TempDir();
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Puts the SDK library (or another file under its name) into the folder.
  void LinkSdk(const std::string& library) const;

 private:
  std::string path_;
};

// Where `text` first occurs in `in` (npos: not at all).
size_t Find(const std::string& in, const std::string& text);
size_t Count(const std::string& in, const std::string& text);

}  // namespace upgradetest
