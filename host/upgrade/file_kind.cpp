/*
 * Classifies a path by its file status alone, without opening it, so a FIFO cannot block the
 * check; the phrase returned is meant to follow the file's name in an error line.
 */
#include "host/upgrade/file_kind.h"

#include <filesystem>
#include <system_error>

namespace upgrade {

std::string RegularFileProblem(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // The error_code overload does not throw: a missing file arrives as not_found, while other
  // failures such as a denied folder fall through to the error test below.
  switch (status.type()) {
    case fs::file_type::regular: return std::string();
    case fs::file_type::not_found:
      return "cannot be opened: " + std::make_error_code(std::errc::no_such_file_or_directory).message();
    case fs::file_type::directory:
      return "cannot be read: " + std::make_error_code(std::errc::is_a_directory).message();
    case fs::file_type::fifo: return "is not a regular file but a FIFO";
    case fs::file_type::block:
    case fs::file_type::character: return "is not a regular file but a device";
    case fs::file_type::socket: return "is not a regular file but a socket";
    default: break;
  }
  if (error) return "cannot be opened: " + error.message();
  return "is not a regular file";
}

}  // namespace upgrade
