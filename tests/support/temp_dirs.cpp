/*
 * Makes uniquely named folders and records each with the scope that decides when it is deleted.
 * The first folder made also registers a test listener, which clears the list at the end of tests
 * and suites; the list's destructor takes the rest at exit. A mutex guards the list while folders
 * are added and removed.
 */
#include "tests/support/temp_dirs.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// The order matters: `RemoveFrom` compares with <=, so the end of a suite also takes leftover test
// folders, and kProgram takes them all.
enum class Scope { kTest, kSuite, kProgram };

struct Made {
  std::string path;
  Scope scope;
};

void RemoveFrom(std::vector<Made>& made, Scope scope) {
  for (auto it = made.begin(); it != made.end();) {
    if (it->scope <= scope) {
      // A folder that is already gone or cannot be deleted raises no error, and its entry is
      // dropped either way.
      std::error_code ignored;
      fs::remove_all(it->path, ignored);
      it = made.erase(it);
    } else {
      ++it;
    }
  }
}

// What is left goes when the program exits, also in programs without the
// test listener (the benchmarks).
struct MadeList {
  std::vector<Made> made;
  ~MadeList() { RemoveFrom(made, Scope::kProgram); }
};

std::mutex g_mutex;
MadeList g_made;

void RemoveMade(Scope scope) {
  std::lock_guard<std::mutex> lock(g_mutex);
  RemoveFrom(g_made.made, scope);
}

class RemoveAtEnd : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { RemoveMade(Scope::kTest); }
  void OnTestSuiteEnd(const ::testing::TestSuite&) override { RemoveMade(Scope::kSuite); }
};

// Listens from the first folder made on.
void ListenOnce() {
  // A function-local static is initialised once, even with several threads, so only one listener
  // is added; the test framework owns it from then on.
  static const bool listening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RemoveAtEnd);
    return true;
  }();
  (void)listening;
}

std::string Make(const std::string& prefix, const fs::path& parent, Scope scope) {
  ListenOnce();
  // `mkdtemp` replaces the six X characters in this very buffer, so `path` then holds the real
  // name. The parent must exist.
  std::string path = (parent / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(path.data())) throw std::runtime_error("cannot make a folder in " + parent.string());
  std::lock_guard<std::mutex> lock(g_mutex);
  g_made.made.push_back({path, scope});
  return path;
}

}  // namespace

// Inside a test, current_test_info() is set; in suite-wide set-up only the suite is; elsewhere
// neither is.
std::string MakeTempDir(const std::string& prefix, const fs::path& parent) {
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  return Make(prefix, parent,
              unit.current_test_info()    ? Scope::kTest
              : unit.current_test_suite() ? Scope::kSuite
                                          : Scope::kProgram);
}

std::string MakeSharedTempDir(const std::string& prefix) {
  return Make(prefix, fs::temp_directory_path(), Scope::kProgram);
}

}  // namespace testsupport
