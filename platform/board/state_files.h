// The state directory: one file per non-volatile part of the board (flash,
// EEPROMs, co-processor memory, the ribbon's tag, the clock) and for the
// world around it (where the parts and the paper stand, the ribbon). One
// program at a time uses a directory: it holds an advisory lock on it. A part
// keeps its file as the part is at each moment it changes: a flash image is
// a shared mapping of its file, a small file is written whole or not at all
// on each change, so a program killed at any moment leaves every file as its
// part was. A stored file that its part cannot hold is refused by name and
// kept; removing it is how a person asks for a factory-new part.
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
// part is new; `bytes` stay as they were). A file that cannot be read, that
// is not a regular file (a FIFO, a device, a symbolic link to nothing), or
// whose size is not one of `sizes` (when given), is refused.
bool ReadStateFile(const std::string& path, std::vector<uint8_t>* bytes, std::initializer_list<size_t> sizes = {});

// Reads a stored text file whole into `text`; false when there is none. One
// that is empty or whose last line has no end (cut short) is refused.
bool ReadStateText(const std::string& path, std::string* text);

// Refuses a stored file: throws StateError naming it, what is wrong with it
// and what removing it gives. The file stays as it is.
[[noreturn]] void RefuseStateFile(const std::string& path, const std::string& what);

// Writes a state file whole or not at all, so a program killed at any moment
// leaves the file as it was before or after. A stored file of the same size
// within one page is overwritten in place by one write, which lands whole or
// not at all; otherwise the bytes go to a new file beside it, are read back
// and compared, and the new file is renamed over the old one (which costs
// far more: the file system writes the new file out first). Throws
// StateError when the file cannot be saved.
void WriteStateFile(const std::string& path, const std::vector<uint8_t>& bytes);

// A number in a state text: as printf's "%.17g" writes it, which reads back
// to the same double.
std::string StateNumber(double value);

// A state text padded with blanks at the end of its last line to a whole
// number of blocks, so that a text whose length changes a little keeps its
// file's size and is saved in place.
std::string PaddedStateText(const std::string& text);

// Writes `length` bytes at `offset` of a stored file in place: one write
// inside one page, which lands whole or not at all, so a program killed at
// any moment leaves the file as it was before or after. False when there is
// no file of `file_size` bytes to update (the caller then saves the part
// whole); throws StateError when the write fails.
bool PatchStateFile(const std::string& path, size_t file_size, size_t offset, const uint8_t* bytes, size_t length);

// A stored file that its part updates in place a few bytes at a time (an
// EEPROM's words), by PatchStateFile's rule, kept open from the first update
// on: an update is one write.
class PatchedStateFile {
 public:
  explicit PatchedStateFile(std::string path) : path_(std::move(path)) {}
  ~PatchedStateFile() { Close(); }
  PatchedStateFile(const PatchedStateFile&) = delete;
  PatchedStateFile& operator=(const PatchedStateFile&) = delete;

  // As PatchStateFile.
  bool Patch(size_t file_size, size_t offset, const uint8_t* bytes, size_t length);
  // The file was saved whole (perhaps as a new file): the next update opens
  // it again. False, with errno set, when closing showed a write error.
  bool Close();

 private:
  std::string path_;
  int fd_ = -1;
  size_t size_ = 0;  // of the open file
};

// Runs `save` for a part that saves while the firmware runs (on a device
// write): a file that cannot be saved halts the board with the reason.
void SaveOrHalt(vcpu::Cpu& cpu, const std::function<void()>& save);

// The contents of a part that is an array of bytes (a flash chip), kept in a
// shared mapping of its state file: each byte the part changes is in the
// file at once, and a program killed at any moment leaves the file as the
// part was (what a killed process wrote to a shared mapping stays in the
// page cache). A new part holds its bytes in memory, every one `fill`, until
// its first change writes its file whole and maps it.
class StateImage {
 public:
  // path: empty for a part that does not persist. Throws StateError for a
  // stored file that is not a regular file of `size` bytes (kept as it is).
  StateImage(vcpu::Cpu& cpu, std::string path, size_t size, uint8_t fill);
  ~StateImage();
  StateImage(const StateImage&) = delete;
  StateImage& operator=(const StateImage&) = delete;

  // True when the contents came from the state file.
  bool Restored() const { return restored_; }
  size_t size() const { return size_; }
  uint8_t operator[](size_t offset) const { return bytes_ != nullptr ? bytes_[offset] : fill_; }
  // The bytes to change, after `before_change` ran. A new part gets its
  // file first; one that cannot be made halts the board with the reason
  // (the part then changes in memory).
  uint8_t* Change();
  // Runs before each change (the board saves the world there).
  void BeforeChange(std::function<void()> hook) { before_change_ = std::move(hook); }
  // Changes `count` bytes from `offset` to `bytes` (a change as above):
  // only the pages where they differ are written, so the pages of a large
  // load that keep their bytes stay untouched.
  void Load(size_t offset, const uint8_t* bytes, size_t count);

 private:
  // Maps the part's file; false with errno set.
  bool Map(int fd);
  // Makes the file of a new part from its bytes; throws StateError.
  void CreateFile();

  vcpu::Cpu& cpu_;
  const std::string path_;
  const size_t size_;
  const uint8_t fill_;
  uint8_t* bytes_ = nullptr;  // the mapping or memory_; null: a new part not changed yet
  bool mapped_ = false;
  bool restored_ = false;
  std::vector<uint8_t> memory_;
  std::function<void()> before_change_;
};

}  // namespace board
