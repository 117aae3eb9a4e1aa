#include "platform/board/state_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace board {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now, so that a late write error shows; false with errno set.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

std::string ErrnoText() { return std::strerror(errno); }

// A write within this many bytes from a file's start lies in one page.
constexpr size_t kPageSize = 4096;

void MakeDirectories(const std::string& path) {
  std::string partial;
  for (size_t i = 0; i <= path.size(); ++i) {
    if ((i == path.size() || path[i] == '/') && !partial.empty() && ::mkdir(partial.c_str(), 0755) != 0 &&
        errno != EEXIST) {
      throw StateError("cannot create state directory " + path + ": " + ErrnoText());
    }
    if (i < path.size()) partial += path[i];
  }
}

// Who holds the lock on a directory, as the kernel's table of locks tells:
// "fwmain5360 (pid 1234)"; empty when it does not tell.
std::string LockHolder(int fd) {
  struct stat dir;
  if (::fstat(fd, &dir) != 0) return std::string();
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    // "1: FLOCK  ADVISORY  WRITE 1234 fe:00:247066 0 EOF" (waiters show "->").
    std::istringstream fields(line);
    std::string number, type, mode, access, file;
    long pid = 0;
    if (!(fields >> number >> type >> mode >> access >> pid >> file) || type != "FLOCK") continue;
    unsigned major_number = 0, minor_number = 0;
    unsigned long long inode = 0;
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &major_number, &minor_number, &inode) != 3) continue;
    if (inode != dir.st_ino || major_number != major(dir.st_dev) || minor_number != minor(dir.st_dev)) continue;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return (name.empty() ? "pid " : name + " (pid ") + std::to_string(pid) + (name.empty() ? "" : ")");
  }
  return std::string();
}

// What a file that is no regular file is.
std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

// Opens a stored state file with `flags`; -1 when there is none (a new
// part). One that is not a regular file (a FIFO, a device, a directory, a
// symbolic link to nothing) is refused at once: nothing waits on it.
int OpenStored(const std::string& path, int flags) {
  struct stat link;
  if (::lstat(path.c_str(), &link) != 0) {
    if (errno == ENOENT) return -1;
    RefuseStateFile(path, "cannot be read: " + ErrnoText());
  }
  struct stat target;
  if (::stat(path.c_str(), &target) != 0) {
    if (S_ISLNK(link.st_mode) && errno == ENOENT) RefuseStateFile(path, "a symbolic link to nothing");
    RefuseStateFile(path, "cannot be read: " + ErrnoText());
  }
  if (!S_ISREG(target.st_mode)) RefuseStateFile(path, "not a regular file but " + KindOf(target.st_mode));
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    RefuseStateFile(
        path, ((flags & O_ACCMODE) == O_RDONLY ? "cannot be read: " : "cannot be opened for writing: ") + ErrnoText());
  }
  struct stat opened;
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    RefuseStateFile(path, "not a regular file");
  }
  return fd;
}

// What a person gets by removing a state file, and what goes with it.
std::string FactoryNewAdvice(const std::string& path) {
  const std::string name = path.substr(path.find_last_of('/') + 1);
  static const std::pair<const char*, const char*> kAdvice[] = {
      {"spi_flash.bin",
       "remove it for a serial flash as the factory programmed it: the updates, the logs and the ribbon history go "
       "with it"},
      {"nor.bin", "remove it for an erased NOR flash"},
      {"eeprom.bin",
       "remove it for a factory-new EEPROM: its settings and counters go with it, the head voltage's tuning (the "
       "printer stops with \"THV Untuned\") and the serial number (00000000) too, until the service menu's data load "
       "(\"MainPCBtoEEPROM?\") copies back main_pcb.bin, the main board's copy made at the last start"},
      {"main_pcb.bin",
       "remove it for a factory-new main board EEPROM: the printer then stops with \"Data Conflict\" until the "
       "service menu's data load (\"EEPROMtoMainPCB?\") copies eeprom.bin into it"},
      {"msp430.bin", "remove it for a co-processor with the program and calibration it left the factory with"},
      {"rftag.bin", "remove it and ribbon.txt for a printer without a ribbon"},
      {"ribbon.txt", "remove it and rftag.bin for a printer without a ribbon"},
      {"rtc.txt", "remove it for a clock that was never set"},
      {"mechanics.txt",
       "remove it for the parts at rest and the cover closed: the paper then lies wound back on its roll, to be taken "
       "out and threaded again"},
  };
  for (const auto& [file, advice] : kAdvice) {
    if (name == file) return advice;
  }
  return "remove it for a factory-new part";
}

// Reads an open file to its end; false with errno set.
bool ReadAll(int fd, std::vector<uint8_t>* bytes) {
  bytes->clear();
  uint8_t chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes->insert(bytes->end(), chunk, chunk + n);
  }
}

// Reads an open file back and compares it with `bytes` as it goes; returns
// what differs (empty: nothing).
std::string ReadBack(int fd, const std::vector<uint8_t>& bytes) {
  uint8_t chunk[64 * 1024];
  size_t done = 0;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoText();
    if (n == 0) break;
    const size_t got = static_cast<size_t>(n);
    if (got > bytes.size() - done || std::memcmp(chunk, bytes.data() + done, got) != 0) {
      return "the new file reads back differently";
    }
    done += got;
  }
  return done == bytes.size() ? std::string() : "the new file reads back differently";
}

// Creates a new empty file at `path` for `access` (O_WRONLY, O_RDWR), in
// place of what a killed save left there, whatever it is; -1 with errno set.
int CreateFresh(const std::string& path, int access) {
  ::unlink(path.c_str());
  return ::open(path.c_str(), access | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
}

// Writes `size` bytes at the file's end; false with errno set.
bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes `size` bytes of `fill` at the file's end, a block at a time;
// false with errno set.
bool WriteFill(int fd, uint8_t fill, size_t size) {
  const std::vector<uint8_t> block(std::min(size, size_t{256} << 10), fill);
  for (size_t done = 0; done < size; done += block.size()) {
    if (!WriteAll(fd, block.data(), std::min(block.size(), size - done))) return false;
  }
  return true;
}

// Writes `bytes` as a new file at `path`; returns what went wrong (empty:
// written and closed).
std::string WriteNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  Fd fd(CreateFresh(path, O_WRONLY));
  if (fd.get() < 0 || !WriteAll(fd.get(), bytes.data(), bytes.size()) || !fd.Close()) return ErrnoText();
  return std::string();
}

// Refuses a stored file of `size` bytes for a part that holds one of `sizes`.
[[noreturn]] void RefuseSize(const std::string& path, size_t size, std::initializer_list<size_t> sizes) {
  std::string text;
  for (auto it = sizes.begin(); it != sizes.end(); ++it) {
    if (it != sizes.begin()) text += it + 1 == sizes.end() ? " or " : ", ";
    text += std::to_string(*it);
  }
  RefuseStateFile(path, std::to_string(size) + " bytes, but the part holds " + text + " bytes");
}

}  // namespace

StateDirectory::StateDirectory(const std::string& path) : path_(path) {
  if (path_.empty()) return;
  MakeDirectories(path_);
  struct stat st;
  if (::stat(path_.c_str(), &st) != 0) throw StateError("cannot use state directory " + path_ + ": " + ErrnoText());
  if (!S_ISDIR(st.st_mode)) throw StateError("state directory " + path_ + " is not a directory");
  fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) throw StateError("cannot open state directory " + path_ + ": " + ErrnoText());
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    const std::string error = errno == EWOULDBLOCK ? std::string() : ErrnoText();
    const std::string holder = error.empty() ? LockHolder(fd_) : std::string();
    ::close(fd_);
    if (!error.empty()) throw StateError("cannot lock state directory " + path_ + ": " + error);
    throw StateError("state directory " + path_ + " is in use by " + (holder.empty() ? "another program" : holder));
  }
  // What the saves do, tried once: a file created and removed.
  const std::string probe = File(".write-test");
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    const std::string error = ErrnoText();
    ::close(fd_);
    throw StateError("state directory " + path_ + " cannot be written: " + error);
  }
  ::close(fd);
  ::unlink(probe.c_str());
}

StateDirectory::~StateDirectory() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

std::string StateDirectory::File(const std::string& name) const {
  return path_.empty() ? std::string() : path_ + "/" + name;
}

bool ReadStateFile(const std::string& path, std::vector<uint8_t>* bytes, std::initializer_list<size_t> sizes) {
  Fd fd(OpenStored(path, O_RDONLY));
  if (fd.get() < 0) return false;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) RefuseStateFile(path, "cannot be read: " + ErrnoText());
  bytes->reserve(static_cast<size_t>(st.st_size));
  if (!ReadAll(fd.get(), bytes)) RefuseStateFile(path, "cannot be read: " + ErrnoText());
  if (sizes.size() == 0) return true;
  for (size_t size : sizes) {
    if (bytes->size() == size) return true;
  }
  RefuseSize(path, bytes->size(), sizes);
}

bool ReadStateText(const std::string& path, std::string* text) {
  std::vector<uint8_t> bytes;
  if (!ReadStateFile(path, &bytes)) return false;
  if (bytes.empty()) RefuseStateFile(path, "empty");
  if (bytes.back() != '\n') RefuseStateFile(path, "cut short (its last line has no end)");
  text->assign(bytes.begin(), bytes.end());
  return true;
}

void RefuseStateFile(const std::string& path, const std::string& what) {
  throw StateError(path + ": " + what + "; kept as it is (" + FactoryNewAdvice(path) + ")");
}

void WriteStateFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  if (bytes.size() <= kPageSize && PatchStateFile(path, bytes.size(), 0, bytes.data(), bytes.size())) return;
  const std::string fresh = path + ".new";
  std::string error = WriteNewFile(fresh, bytes);
  if (error.empty()) {
    Fd check(::open(fresh.c_str(), O_RDONLY | O_CLOEXEC));
    error = check.get() < 0 ? ErrnoText() : ReadBack(check.get(), bytes);
  }
  if (error.empty() && ::rename(fresh.c_str(), path.c_str()) != 0) error = ErrnoText();
  if (!error.empty()) {
    ::unlink(fresh.c_str());
    throw StateError(path + ": cannot be saved: " + error);
  }
}

std::string StateNumber(double value) {
  // Formats as "%.17g" does, without printf's cost at every save.
  char text[32];
  const std::to_chars_result end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 17);
  return std::string(text, end.ptr);
}

std::string PaddedStateText(const std::string& text) {
  constexpr size_t kBlock = 256;
  const size_t blanks = (kBlock - text.size() % kBlock) % kBlock;
  if (text.empty() || text.back() != '\n' || blanks == 0) return text;
  std::string padded = text;
  padded.insert(padded.size() - 1, blanks, ' ');
  return padded;
}

bool PatchStateFile(const std::string& path, size_t file_size, size_t offset, const uint8_t* bytes, size_t length) {
  PatchedStateFile file(path);
  if (!file.Patch(file_size, offset, bytes, length)) return false;
  // Closed now, so that a late write error shows.
  if (!file.Close()) throw StateError(path + ": cannot be saved: " + ErrnoText());
  return true;
}

bool PatchedStateFile::Patch(size_t file_size, size_t offset, const uint8_t* bytes, size_t length) {
  if (fd_ >= 0 && size_ != file_size) Close();
  if (fd_ < 0) {
    Fd fd(::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0 && errno == ENOENT) return false;
    struct stat st;
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) throw StateError(path_ + ": cannot be saved: " + ErrnoText());
    if (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) != file_size) return false;
    fd_ = fd.Release();
    size_ = file_size;
  }
  const ssize_t n = ::pwrite(fd_, bytes, length, static_cast<off_t>(offset));
  if (n < 0 || static_cast<size_t>(n) != length) {
    const std::string error = n < 0 ? ErrnoText() : "a short write";
    Close();
    throw StateError(path_ + ": cannot be saved: " + error);
  }
  return true;
}

bool PatchedStateFile::Close() {
  const int fd = fd_;
  fd_ = -1;
  return fd < 0 || ::close(fd) == 0;
}

StateImage::StateImage(vcpu::Cpu& cpu, std::string path, size_t size, uint8_t fill)
    : cpu_(cpu), path_(std::move(path)), size_(size), fill_(fill) {
  if (path_.empty()) return;
  Fd fd(OpenStored(path_, O_RDWR));
  if (fd.get() < 0) return;  // a new part
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) RefuseStateFile(path_, "cannot be read: " + ErrnoText());
  if (static_cast<size_t>(st.st_size) != size_) RefuseSize(path_, static_cast<size_t>(st.st_size), {size_});
  if (!Map(fd.get())) throw StateError(path_ + ": cannot be mapped: " + ErrnoText());
  restored_ = true;
}

StateImage::~StateImage() {
  if (mapped_) ::munmap(bytes_, size_);
}

bool StateImage::Map(int fd) {
  void* bytes = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (bytes == MAP_FAILED) return false;
  bytes_ = static_cast<uint8_t*>(bytes);
  mapped_ = true;
  return true;
}

// The part's file made whole beside its place and then renamed into it, so
// a program killed before has no file (a new part) and one killed after has
// all of it.
void StateImage::CreateFile() {
  const std::string fresh = path_ + ".new";
  Fd fd(CreateFresh(fresh, O_RDWR));
  // The changes made while no file could be made, or a new part's fill.
  const bool written = fd.get() >= 0 && (memory_.empty() ? WriteFill(fd.get(), fill_, size_)
                                                         : WriteAll(fd.get(), memory_.data(), size_));
  if (!written || !Map(fd.get()) || ::rename(fresh.c_str(), path_.c_str()) != 0) {
    const std::string error = ErrnoText();
    if (mapped_) {
      ::munmap(bytes_, size_);
      mapped_ = false;
      bytes_ = memory_.empty() ? nullptr : memory_.data();
    }
    ::unlink(fresh.c_str());
    throw StateError(path_ + ": cannot be saved: " + error);
  }
  std::vector<uint8_t>().swap(memory_);
}

uint8_t* StateImage::Change() {
  if (before_change_) before_change_();
  if (mapped_) return bytes_;
  if (!path_.empty()) SaveOrHalt(cpu_, [this] { CreateFile(); });
  if (mapped_) return bytes_;
  // Nothing persists, or the file could not be made: the part changes in
  // memory.
  if (memory_.empty()) {
    memory_.assign(size_, fill_);
    bytes_ = memory_.data();
  }
  return bytes_;
}

void StateImage::Load(size_t offset, const uint8_t* bytes, size_t count) {
  uint8_t* image = Change() + offset;
  for (size_t done = 0; done < count;) {
    const size_t n = std::min(count - done, kPageSize - (offset + done) % kPageSize);
    if (std::memcmp(image + done, bytes + done, n) != 0) std::memcpy(image + done, bytes + done, n);
    done += n;
  }
}

void SaveOrHalt(vcpu::Cpu& cpu, const std::function<void()>& save) {
  try {
    save();
  } catch (const StateError& e) {
    cpu.RequestStop(vcpu::StopReason::kHalt, e.what());
  }
}

}  // namespace board
