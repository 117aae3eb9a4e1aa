/*
 * Starts the upgrade tool as a child process in a test's folder and collects its exit code and
 * output, with helpers to fill that folder and search the text.
 */
#include "tests/host/upgrade/tool_support.h"

#include <chrono>
#include <filesystem>

#include "tests/support/child_program.h"
#include "tests/support/temp_dirs.h"

namespace upgradetest {

ToolRun RunTool(const std::string& dir, const std::vector<std::string>& args, int limitSeconds) {
  std::vector<std::string> words = {UPGRADE_TOOL};
  words.insert(words.end(), args.begin(), args.end());
  testsupport::ChildOptions options;
  options.log = dir + "/tool";
  options.dir = dir;
  testsupport::ChildProgram tool(words, options);
  const int exit = tool.Wait(std::chrono::seconds(limitSeconds));
  return {exit, tool.Out(), tool.Err()};
}

TempDir::TempDir() : path_(testsupport::MakeTempDir("upgrade-tool", "/tmp")) {}

void TempDir::LinkSdk(const std::string& library) const {
  // A relative `library` would resolve against this folder, not the caller's; an existing link
  // makes this throw.
  std::filesystem::create_symlink(library, File("libVB5310upgrade.so"));
}

size_t Find(const std::string& in, const std::string& text) { return in.find(text); }

size_t Count(const std::string& in, const std::string& text) {
  size_t n = 0;
  // Each search resumes past the last match, so overlaps don't count: "aa" in "aaaa" gives 2.
  // `text` must not be empty, or `at` never advances.
  for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + text.size())) ++n;
  return n;
}

}  // namespace upgradetest
