// The state directory: one file per non-volatile part of the board (flash,
// EEPROMs, co-processor memory, the ribbon's tag, the clock). One program at
// a time uses a directory: it holds an advisory lock on it. Every file is
// written whole or not at all, and a stored file that its part cannot hold
// is refused by name and kept; removing it is how a person asks for a
// factory-new part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cpu/vcpu.h"

namespace board {

// A state directory or file that cannot be used; the text names it and says
// what is wrong.
class StateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class StateDirectory {
 public:
  // Creates the directory when missing, checks that it can be written and
  // locks it. An empty path: nothing persists. Throws StateError.
  explicit StateDirectory(const std::string& path);
  ~StateDirectory();
  StateDirectory(const StateDirectory&) = delete;
  StateDirectory& operator=(const StateDirectory&) = delete;

  const std::string& path() const { return path_; }
  // The path of one state file (empty when nothing persists).
  std::string File(const std::string& name) const;

 private:
  std::string path_;
  int fd_ = -1;  // holds the lock
};

// Reads a stored part whole into `bytes`; false when there is no file (the
// part is new; `bytes` stay as they were). A file that cannot be read, or whose size is not one of
// `sizes` (when given), is refused.
bool ReadStateFile(const std::string& path, std::vector<uint8_t>* bytes, std::initializer_list<size_t> sizes = {});

// Refuses a stored file: throws StateError naming it and what is wrong with
// it. The file stays as it is.
[[noreturn]] void RefuseStateFile(const std::string& path, const std::string& what);

// Writes a state file whole or not at all: the bytes go to a new file beside
// it, are read back and compared, and the new file is then renamed over the
// old one, so a program killed at any moment leaves the file as it was before
// or after. Throws StateError when the file cannot be saved.
void WriteStateFile(const std::string& path, const std::vector<uint8_t>& bytes);

// Writes `length` bytes at `offset` of a stored file in place: one write
// inside one page, which lands whole or not at all, so a program killed at
// any moment leaves the file as it was before or after. False when there is
// no file of `file_size` bytes to update (the caller then saves the part
// whole); throws StateError when the write fails.
bool PatchStateFile(const std::string& path, size_t file_size, size_t offset, const uint8_t* bytes, size_t length);

// Runs `save` for a part that saves while the firmware runs (on a device
// write): a file that cannot be saved halts the board with the reason.
void SaveOrHalt(vcpu::Cpu& cpu, const std::function<void()>& save);

}  // namespace board
