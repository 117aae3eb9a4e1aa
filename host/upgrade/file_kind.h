// What keeps a named file from being read at once.
#pragma once

#include <string>

namespace upgrade {

// Empty when `path` names a regular file (through any symbolic links);
// else what it is: missing, a folder, or a FIFO, a device or a socket, whose
// reading would wait on a writer or never end.
std::string RegularFileProblem(const std::string& path);

}  // namespace upgrade
