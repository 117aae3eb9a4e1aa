// Temporary folders of the tests. Each goes when the test that made it ends;
// one made outside a test goes when its test suite ends, or the program.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// A new, empty folder named <prefix>-XXXXXX in `parent` (by default the
// temporary folder; sockets need a short path such as /tmp).
std::string MakeTempDir(const std::string& prefix,
                        const std::filesystem::path& parent = std::filesystem::temp_directory_path());
// The same for a folder the program's tests share: it goes when the program
// ends.
std::string MakeSharedTempDir(const std::string& prefix);

}  // namespace testsupport
