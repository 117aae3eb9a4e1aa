#include "platform/board/state_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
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

// Writes `bytes` as a new file at `path`; returns what went wrong (empty:
// written and closed).
std::string WriteNewFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return ErrnoText();
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ErrnoText();
    done += static_cast<size_t>(n);
  }
  if (!fd.Close()) return ErrnoText();
  return std::string();
}

std::string SizesText(std::initializer_list<size_t> sizes) {
  std::string text;
  for (auto it = sizes.begin(); it != sizes.end(); ++it) {
    if (it != sizes.begin()) text += it + 1 == sizes.end() ? " or " : ", ";
    text += std::to_string(*it);
  }
  return text;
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
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0 && errno == ENOENT) return false;
  if (fd.get() < 0) RefuseStateFile(path, "cannot be read: " + ErrnoText());
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) RefuseStateFile(path, "cannot be read: " + ErrnoText());
  if (!S_ISREG(st.st_mode)) RefuseStateFile(path, "not a regular file");
  bytes->reserve(static_cast<size_t>(st.st_size));
  if (!ReadAll(fd.get(), bytes)) RefuseStateFile(path, "cannot be read: " + ErrnoText());
  if (sizes.size() == 0) return true;
  for (size_t size : sizes) {
    if (bytes->size() == size) return true;
  }
  RefuseStateFile(path, std::to_string(bytes->size()) + " bytes, but the part holds " + SizesText(sizes) + " bytes");
}

void RefuseStateFile(const std::string& path, const std::string& what) {
  throw StateError(path + ": " + what + "; kept as it is (remove it for a factory-new part)");
}

void WriteStateFile(const std::string& path, const std::vector<uint8_t>& bytes) {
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

bool PatchStateFile(const std::string& path, size_t file_size, size_t offset, const uint8_t* bytes, size_t length) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0 && errno == ENOENT) return false;
  struct stat st;
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) throw StateError(path + ": cannot be saved: " + ErrnoText());
  if (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) != file_size) return false;
  const ssize_t n = ::pwrite(fd.get(), bytes, length, static_cast<off_t>(offset));
  if (n < 0 || static_cast<size_t>(n) != length || !fd.Close()) {
    throw StateError(path + ": cannot be saved: " + (n < 0 ? ErrnoText() : "a short write"));
  }
  return true;
}

void SaveOrHalt(vcpu::Cpu& cpu, const std::function<void()>& save) {
  try {
    save();
  } catch (const StateError& e) {
    cpu.RequestStop(vcpu::StopReason::kHalt, e.what());
  }
}

}  // namespace board
