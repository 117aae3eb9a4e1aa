/*
 * Holds what both ends of a cable share: where a device's socket file lies, how setup packets and
 * device info turn into bytes and back, the shared memory window, and the socket helpers. A bus
 * directory and a device name make the path that sock::Connect opens. Frames then go out through
 * SendAll or SendWithFd and come in through RecvAll. The helpers retry calls that a signal
 * interrupts and report other failures by their return value. PutInfo and GetInfo must keep the
 * same field order, since the bytes carry no field names.
 */
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/usb/cable_wire.h"
#include "platform/usb/usb_cable.h"

namespace usbcable {

const char* StatusName(Status s) {
  switch (s) {
    case Status::kOk: return "ok";
    case Status::kStall: return "stall";
    case Status::kNoDevice: return "no device";
    case Status::kDetached: return "detached";
    case Status::kClosed: return "closed";
    case Status::kAborted: return "aborted";
    case Status::kTimeout: return "time-out";
    case Status::kInvalid: return "invalid";
    case Status::kIoError: return "i/o error";
  }
  // A number outside the enum that was cast to Status ends up here.
  return "?";
}

// PRINTER_USB_BUS wins and is returned as it stands, without trimming slashes or creating the
// directory. The other choices get a subdirectory of their own, created here.
std::string BusDirectory() {
  const char* env = std::getenv("PRINTER_USB_BUS");
  if (env && *env) return env;
  // The user's own: another user's printers and tools never meet them.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* tmp = std::getenv("TMPDIR");
  // A variable that is set but empty counts as unset. The size test in the loop below keeps a
  // plain "/" from being trimmed to nothing.
  std::string dir = runtime && *runtime ? runtime : tmp && *tmp ? tmp : "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // XDG_RUNTIME_DIR is one user's already, while /tmp is shared, so the user id goes into the name
  // there: uid 1000 gets /tmp/printer-usb-bus-1000.
  dir += runtime && *runtime ? "/printer-usb-bus" : "/printer-usb-bus-" + std::to_string(::getuid());
  ::mkdir(dir.c_str(), 0700);
  return dir;
}

std::string DeviceSocketPath(const std::string& busDir, const std::string& name) {
  return busDir + "/" + name + ".sock";
}

// The name becomes part of a file name in DeviceSocketPath, so a slash must not pass: it would
// lead into another directory.
bool IsValidDeviceName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-' || c == '&';
    if (!ok) return false;
  }
  // Both pass the character test above, so they are turned down by name.
  return name != "." && name != "..";
}

// The 16-bit fields go low byte first, as USB sends them: wValue 0x0100 gives out[2] = 0x00 and
// out[3] = 0x01.
void SetupPacket::ToBytes(uint8_t out[8]) const {
  out[0] = bmRequestType;
  out[1] = bRequest;
  out[2] = uint8_t(wValue);
  out[3] = uint8_t(wValue >> 8);
  out[4] = uint8_t(wIndex);
  out[5] = uint8_t(wIndex >> 8);
  out[6] = uint8_t(wLength);
  out[7] = uint8_t(wLength >> 8);
}

SetupPacket SetupPacket::FromBytes(const uint8_t in[8]) {
  SetupPacket s;
  s.bmRequestType = in[0];
  s.bRequest = in[1];
  s.wValue = uint16_t(in[2] | in[3] << 8);
  s.wIndex = uint16_t(in[4] | in[5] << 8);
  s.wLength = uint16_t(in[6] | in[7] << 8);
  return s;
}

namespace wire {

// Each variable part follows its own count, so the reader knows where it ends. The counts are 16
// bits for the strings and 8 bits for the endpoints, which limits them to 65535 bytes and 255
// endpoints.
void PutInfo(std::vector<uint8_t>& v, const DeviceInfo& info) {
  // One bit for each state: plugged and attached alone give 1 + 4 = 5.
  uint8_t flags =
      uint8_t((info.plugged ? 1 : 0) | (info.connected ? 2 : 0) | (info.attached ? 4 : 0) | (info.enumerated ? 8 : 0));
  PutU8(v, flags);
  PutU32(v, info.epoch);
  PutU16(v, info.vendorId);
  PutU16(v, info.productId);
  PutU16(v, uint16_t(info.name.size()));
  PutBytes(v, info.name.data(), info.name.size());
  PutU16(v, uint16_t(info.serial.size()));
  PutBytes(v, info.serial.data(), info.serial.size());
  PutU8(v, uint8_t(info.pipeEndpoints.size()));
  PutBytes(v, info.pipeEndpoints.data(), info.pipeEndpoints.size());
}

// A read past the end makes the Reader fail for good, and later reads yield zero or nothing, so
// one ok() at the end covers them all. On false, *info may be partly overwritten.
bool GetInfo(Reader& r, DeviceInfo* info) {
  uint8_t flags = r.U8();
  info->plugged = flags & 1;
  info->connected = flags & 2;
  info->attached = flags & 4;
  info->enumerated = flags & 8;
  info->epoch = r.U32();
  info->vendorId = r.U16();
  info->productId = r.U16();
  info->name = r.Str(r.U16());
  info->serial = r.Str(r.U16());
  uint8_t n = r.U8();
  info->pipeEndpoints.resize(n);
  r.Bytes(info->pipeEndpoints.data(), n);
  return r.ok();
}

}  // namespace wire

std::shared_ptr<SharedWindow> SharedWindow::Create(size_t size) {
  const int fd = ::memfd_create("printer-usb-window", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  // Starting from MAP_FAILED lets a failed ftruncate and a failed mmap share the cleanup below.
  // The file must get its size first: a new one is empty, and touching mapped pages beyond its end
  // raises SIGBUS.
  void* bytes = MAP_FAILED;
  if (::ftruncate(fd, off_t(size)) == 0) bytes = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (bytes == MAP_FAILED) {
    ::close(fd);
    return nullptr;
  }
  return std::shared_ptr<SharedWindow>(new SharedWindow(fd, static_cast<uint8_t*>(bytes), size));
}

std::shared_ptr<SharedWindow> SharedWindow::Map(int fd, size_t length) {
  struct stat st;
  // mmap refuses a length of zero, and a file shorter than `length` would raise SIGBUS when its
  // missing part is read. A descriptor of -1 fails in fstat.
  if (length == 0 || ::fstat(fd, &st) != 0 || uint64_t(st.st_size) < length) return nullptr;
  // Its pages at once, not a fault for each.
  void* bytes = ::mmap(nullptr, length, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (bytes == MAP_FAILED) return nullptr;
  // The -1 leaves the descriptor with the caller; a mapping outlives the closing of its file.
  // Although bytes() is not const, these pages are read-only and a write to them faults.
  return std::shared_ptr<SharedWindow>(new SharedWindow(-1, static_cast<uint8_t*>(bytes), length));
}

SharedWindow::~SharedWindow() {
  ::munmap(bytes_, size_);
  // Closes the descriptor only if TakeFd did not hand it over; from then on its taker must close
  // it.
  if (fd_ >= 0) ::close(fd_);
}

int SharedWindow::TakeFd() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

namespace sock {

void SetBuffers(int fd) {
  const int bytes = kBufferBytes;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

int Connect(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // An equal size is refused too, because the copy below includes the terminating zero.
  if (path.size() >= sizeof(addr.sun_path)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  SetBuffers(fd);
  for (;;) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) return fd;
    if (errno == EINTR) continue;
    // close may change errno, and the caller is to see why connect failed.
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
}

// Header and payload go out in one call without being joined first. A short write moves the parts
// forward: with 9 and 100 bytes and 40 taken, the first part is used up and 69 bytes of the second
// remain.
bool SendAll(int fd, const void* a, size_t na, const void* b, size_t nb) {
  iovec parts[2] = {{const_cast<void*>(a), na}, {const_cast<void*>(b), nb}};
  iovec* part = parts;
  int count = nb ? 2 : 1;
  while (count > 0) {
    // Skips an empty part, and also one that the last call finished exactly, which the loop below
    // leaves in place.
    if (part->iov_len == 0) {
      ++part;
      --count;
      continue;
    }
    msghdr msg{};
    msg.msg_iov = part;
    msg.msg_iovlen = size_t(count);
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end the
    // process.
    ssize_t w = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (size_t n = size_t(w); n > 0;) {
      size_t k = std::min(n, part->iov_len);
      part->iov_base = static_cast<uint8_t*>(part->iov_base) + k;
      part->iov_len -= k;
      n -= k;
      if (part->iov_len == 0 && n > 0) {
        ++part;
        --count;
      }
    }
  }
  return true;
}

bool SendWithFd(int fd, const void* p, size_t n, int pass) {
  iovec part{const_cast<void*>(p), n};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &part;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &pass, sizeof pass);
  ssize_t w;
  // An interrupted call has sent nothing, so the repeat does not pass the descriptor twice.
  do {
    w = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
  } while (w < 0 && errno == EINTR);
  if (w < 0) return false;
  // The descriptor went with the first bytes; what a short write left follows as plain data.
  // `pass` stays open in this process.
  return SendAll(fd, static_cast<const uint8_t*>(p) + w, n - size_t(w));
}

int RecvAll(int fd, void* p, size_t n) {
  uint8_t* q = static_cast<uint8_t*>(p);
  while (n > 0) {
    ssize_t r = ::recv(fd, q, n, 0);
    // The stream may also end in the middle of the n bytes; that counts as an end, not as an
    // error.
    if (r == 0) return 0;
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    q += r;
    n -= size_t(r);
  }
  return 1;
}

int WaitReadable(int fd, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so signals cannot stretch the wait: with 100 ms and a signal after
  // 30, the next poll gets at most 70.
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    int wait = -1;
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // A negative value would make poll wait without limit.
      wait = left < 0 ? 0 : int(left);
    }
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, wait);
    // A hang-up or socket error also counts as readable; the next read then reports it.
    if (r > 0) return 1;
    if (r == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

void SetNonBlocking(int fd) {
  // The present flags are read first so that the others survive the change.
  int fl = ::fcntl(fd, F_GETFL, 0);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

void SetCloexec(int fd) {
  int fl = ::fcntl(fd, F_GETFD, 0);
  if (fl >= 0) ::fcntl(fd, F_SETFD, fl | FD_CLOEXEC);
}

}  // namespace sock

}  // namespace usbcable
