/*
 * Host side of the cable: one socket connection per open handle, with each request sent as a frame
 * and its answer awaited by the calling thread. Open, Control, BulkWrite, BulkRead and ResetDevice
 * all go through Transact, which holds opMu_ for the whole exchange and matches answers by
 * sequence number. Close works without that lock, and AbortPipe and ResetPipe use a second
 * short-lived connection, so they can reach a pipe whose own call is waiting. A connection left in
 * the middle of an exchange is marked broken_ and refuses later transfers. QueryDevice and
 * ListDevices use sockets of their own and need no open handle.
 */
#include "platform/usb/usb_host_end.h"

#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "platform/usb/cable_wire.h"

namespace usbcable {

namespace {
// How long Transact waits for the answer to a request it has cancelled before it gives up the
// whole connection.
constexpr int kCancelGraceMs = 5000;

thread_local int tlsInterruptFd = -1;

// Waits until fd is readable (1), the time-out passes (0), the thread's
// interrupt descriptor is readable (2) or on error (-1).  timeoutMs < 0: no limit.
int WaitReply(int fd, int timeoutMs, bool watchInterrupt) {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so a poll restarted after EINTR waits only for the time that is
  // left.
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    int wait = -1;
    if (timeoutMs >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // Clamped at 0 because poll takes a negative time-out as "wait for ever".
      wait = left < 0 ? 0 : int(left);
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {tlsInterruptFd, POLLIN, 0}};
    int n = (watchInterrupt && tlsInterruptFd >= 0) ? 2 : 1;
    int r = ::poll(p, nfds_t(n), wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) return 0;
    // The socket is checked first, so an answer that is already there wins over an interrupt. Any
    // revents count, including a hang-up or error: the caller's next receive then finds out that
    // the connection has ended.
    if (p[0].revents) return 1;
    return 2;
  }
}
constexpr int kOpenTimeoutMs = 5000;

// A bulk OUT write of this size or more crosses in the shared window; the
// window grows in steps of kWindowStep.
constexpr size_t kSharedWriteBytes = 64 << 10;
constexpr size_t kWindowStep = 1 << 20;

int MsLeft(std::chrono::steady_clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  return left < 0 ? 0 : int(left);
}

// Reads and drops n bytes so that the next receive starts at a frame header again.
bool Discard(int fd, size_t n) {
  uint8_t scratch[4096];
  while (n > 0) {
    size_t k = std::min(n, sizeof scratch);
    if (sock::RecvAll(fd, scratch, k) != 1) return false;
    n -= k;
  }
  return true;
}
}  // namespace

// What Transact collects for one request. Without `direct` the payload lands in body; with it,
// directGot adds up over all data frames of the read, and stays valid when the read fails later.
struct HostConnection::Reply {
  Status status = Status::kIoError;
  std::vector<uint8_t> body;  // payload after the status byte
  uint8_t* direct = nullptr;  // kBulkInDone: data straight into the caller's buffer
  size_t directCap = 0;
  size_t directGot = 0;
};

HostConnection::~HostConnection() {
  if (fd_ >= 0) ::close(fd_);
}

// Closing also breaks a waiting call's socket, so closed_ is looked at first to tell the handle's
// own Close from a lost device.
Status HostConnection::Broken() const { return closed_.load() ? Status::kClosed : Status::kDetached; }

void HostConnection::Close() {
  // Only the first call acts. It shuts the socket down, which wakes a thread waiting on it, but
  // leaves the descriptor to the destructor: closing it here could let its number be reused while
  // that thread still polls it.
  if (closed_.exchange(true)) return;
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

Status HostConnection::Transact(uint8_t type, const void* a, size_t na, const void* b, size_t nb, int timeoutMs,
                                Reply& reply) {
  // Held until the answer is in, so requests on one connection never overlap and window_ and seq_
  // need no other lock.
  std::lock_guard<std::mutex> lock(opMu_);
  if (closed_.load()) return Status::kClosed;
  if (broken_.load() || fd_ < 0) return Broken();
  // Leaving half way (a frame half read or sent) makes the connection unusable.
  struct Guard {
    HostConnection* c;
    bool done = false;
    ~Guard() {
      if (!done) c->broken_ = true;
    }
  } guard{this};
  auto fail = [&] {
    broken_ = true;
    guard.done = true;
    return Broken();
  };

  uint32_t seq = ++seq_;
  // Skips 0 when the counter wraps; 0 is the number a cancel frame carries in its header.
  if (seq == 0) seq = ++seq_;
  uint8_t hdr[wire::kHeaderSize];
  wire::MakeHeader(hdr, wire::Type(type), seq, na + nb);
  if (nb) {  // a control OUT data stage: small, one write with its setup
    std::vector<uint8_t> body(static_cast<const uint8_t*>(a), static_cast<const uint8_t*>(a) + na);
    body.insert(body.end(), static_cast<const uint8_t*>(b), static_cast<const uint8_t*>(b) + nb);
    if (!sock::SendAll(fd_, hdr, sizeof hdr, body.data(), body.size())) return fail();
  } else if (type == wire::kBulkOut && na >= kSharedWriteBytes) {
    if (!SendShared(seq, a, na)) return fail();
  } else if (!sock::SendAll(fd_, hdr, sizeof hdr, a, na)) {
    return fail();
  }

  using Clock = std::chrono::steady_clock;
  bool cancelSent = false;
  bool interrupted = false;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    // After a cancel the wait is always bounded, even for a call without a time limit.
    int wait = (timeoutMs < 0 && !cancelSent) ? -1 : MsLeft(deadline);
    // The interrupt descriptor is ignored once the cancel is out. It may still be readable and
    // would otherwise end the grace period at once.
    int r = WaitReply(fd_, wait, !cancelSent);
    if (r < 0) return fail();
    if (r == 0 || r == 2) {
      if (cancelSent) {
        // No answer even to the cancel. A late one could still arrive, so the connection is given
        // up.
        broken_ = true;
        guard.done = true;
        return Status::kTimeout;
      }
      // Give the transfer up; the device answers the request with kAborted.
      uint8_t cancel[wire::kHeaderSize + 4];
      wire::MakeHeader(cancel, wire::kCancel, 0, 4);
      // The number of the request to cancel, low byte first: 0x01020304 goes out as 04 03 02 01.
      for (int i = 0; i < 4; ++i) cancel[wire::kHeaderSize + i] = uint8_t(seq >> (8 * i));
      if (!sock::SendAll(fd_, cancel, sizeof cancel)) return fail();
      cancelSent = true;
      interrupted = r == 2;
      deadline = Clock::now() + std::chrono::milliseconds(kCancelGraceMs);
      continue;
    }
    uint8_t h[wire::kHeaderSize];
    if (sock::RecvAll(fd_, h, sizeof h) != 1) return fail();
    const uint32_t len = wire::GetU32(h);
    const uint32_t rseq = wire::GetU32(h + 5);
    // The length field counts the type byte and the four sequence bytes too, so 5 means an empty
    // payload and anything less is malformed.
    if (len < 5) return fail();
    size_t plen = len - 5;
    // An answer to some other request is read to its end and dropped, which keeps the stream
    // aligned on frames.
    if (rseq != seq) {
      if (!Discard(fd_, plen)) return fail();
      continue;
    }
    // These frames carry no status byte. The deadline is not renewed by them: the time-out covers
    // the whole read.
    if (h[4] == wire::kBulkInData) {  // a read's bytes so far; its end follows
      if (!reply.direct || !ReceiveDirect(reply, plen)) return fail();
      continue;
    }
    uint8_t st;
    if (plen < 1 || sock::RecvAll(fd_, &st, 1) != 1) return fail();
    --plen;
    if (reply.direct && h[4] == wire::kBulkInDone) {
      if (!ReceiveDirect(reply, plen)) return fail();
    } else {
      reply.body.resize(plen);
      if (plen && sock::RecvAll(fd_, reply.body.data(), plen) != 1) return fail();
    }
    reply.status = Status(st);
    // The device answers a cancel with kAborted whatever its cause. It becomes kTimeout only if
    // the deadline caused it; an interrupt keeps kAborted, and a transfer that finished before the
    // cancel took effect keeps its own status.
    if (cancelSent && !interrupted && reply.status == Status::kAborted) reply.status = Status::kTimeout;
    guard.done = true;
    return reply.status;
  }
}

// The write's bytes go into the shared window, a new one passed along when
// it is the first or too small; the frame tells their length. The device is
// done with the window's bytes once it answers.
bool HostConnection::SendShared(uint32_t seq, const void* data, size_t length) {
  if (!window_ || window_->size() < length) {
    // Rounded up to whole steps, so slightly larger writes later can reuse the window: 1,500,000
    // bytes give 2 steps, 2,097,152 bytes.
    window_ = SharedWindow::Create((length + kWindowStep - 1) / kWindowStep * kWindowStep);
    if (!window_) return false;
  }
  std::memcpy(window_->bytes(), data, length);
  uint8_t frame[wire::kHeaderSize + 8];
  wire::MakeHeader(frame, wire::kBulkOutShared, seq, 8);
  for (int i = 0; i < 8; ++i) frame[wire::kHeaderSize + i] = uint8_t(uint64_t(length) >> (8 * i));
  const int pass = window_->TakeFd();
  if (pass < 0) return sock::SendAll(fd_, frame, sizeof frame);
  // The descriptor is ours after TakeFd and is closed below whether or not the send worked.
  const bool sent = sock::SendWithFd(fd_, frame, sizeof frame, pass);
  ::close(pass);
  return sent;
}

// Bulk IN data straight into the caller's buffer; what does not fit is
// dropped (the device never sends more than the read asked for).
bool HostConnection::ReceiveDirect(Reply& reply, size_t n) {
  // With a capacity of 100 and 60 bytes already received, a frame of 50 stores 40 and discards 10.
  const size_t fit = std::min(n, reply.directCap - reply.directGot);
  if (fit && sock::RecvAll(fd_, reply.direct + reply.directGot, fit) != 1) return false;
  reply.directGot += fit;
  return n == fit || Discard(fd_, n - fit);
}

std::shared_ptr<HostConnection> HostConnection::Open(const std::string& busDir, const std::string& name, int pipe,
                                                     uint16_t vendorId, uint16_t productId, Status* status) {
  Status dummy;
  if (!status) status = &dummy;
  *status = Status::kNoDevice;
  if (!IsValidDeviceName(name) || pipe < kDevicePipe) return nullptr;
  int fd = sock::Connect(DeviceSocketPath(busDir, name));
  if (fd < 0) return nullptr;
  std::shared_ptr<HostConnection> c(new HostConnection);
  c->busDir_ = busDir;
  c->name_ = name;
  c->fd_ = fd;
  c->pipe_ = pipe;
  std::vector<uint8_t> p;
  // kDevicePipe (-1) crosses as 0xFFFFFFFF.
  wire::PutU32(p, uint32_t(int32_t(pipe)));
  wire::PutU16(p, vendorId);
  wire::PutU16(p, productId);
  Reply reply;
  // A device that goes away or stays silent during the open is reported as kNoDevice; other
  // failures keep their status.
  Status st = c->Transact(wire::kOpen, p.data(), p.size(), nullptr, 0, kOpenTimeoutMs, reply);
  if (st != Status::kOk) {
    *status = (st == Status::kDetached || st == Status::kTimeout) ? Status::kNoDevice : st;
    return nullptr;
  }
  wire::Reader r(reply.body.data(), reply.body.size());
  // The device's number for this connection, which SideRequest sends to say whose pipe it means.
  c->connId_ = r.U32();
  if (!wire::GetInfo(r, &c->info_)) {
    *status = Status::kIoError;
    return nullptr;
  }
  if (pipe >= 0) {
    // *status is still kNoDevice here, and dropping c closes the socket.
    if (size_t(pipe) >= c->info_.pipeEndpoints.size()) return nullptr;
    c->endpoint_ = c->info_.pipeEndpoints[size_t(pipe)];
  }
  *status = Status::kOk;
  return c;
}

void SetThreadInterruptFd(int fd) { tlsInterruptFd = fd; }

Status QueryDevice(const std::string& busDir, const std::string& name, DeviceInfo* info) {
  if (!IsValidDeviceName(name)) return Status::kNoDevice;
  int fd = sock::Connect(DeviceSocketPath(busDir, name));
  if (fd < 0) return Status::kNoDevice;
  uint8_t hdr[wire::kHeaderSize];
  wire::MakeHeader(hdr, wire::kQuery, 1, 0);
  Status st = Status::kNoDevice;
  if (sock::SendAll(fd, hdr, sizeof hdr) && sock::WaitReadable(fd, kOpenTimeoutMs) == 1) {
    uint8_t h[wire::kHeaderSize];
    if (sock::RecvAll(fd, h, sizeof h) == 1) {
      uint32_t len = wire::GetU32(h);
      // At least 6: the 5 counted header bytes and a status byte. The upper bound keeps a bad
      // length from causing a huge allocation.
      if (len >= 6 && len - 5 < 65536 && h[4] == wire::kInfo) {
        std::vector<uint8_t> body(len - 5);
        if (sock::RecvAll(fd, body.data(), body.size()) == 1) {
          wire::Reader r(body.data(), body.size());
          uint8_t s = r.U8();
          DeviceInfo d;
          if (s == uint8_t(Status::kOk) && wire::GetInfo(r, &d)) {
            if (info) *info = d;
            st = Status::kOk;
          }
        }
      }
    }
  }
  ::close(fd);
  return st;
}

std::vector<DeviceInfo> ListDevices(const std::string& busDir) {
  std::vector<DeviceInfo> out;
  DIR* dir = ::opendir(busDir.c_str());
  if (!dir) return out;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir)) {
    std::string f = e->d_name;
    const std::string ext = ".sock";
    // The strict comparison leaves out a file called just ".sock"; "VB5360-0001.sock" gives
    // "VB5360-0001".
    if (f.size() > ext.size() && f.compare(f.size() - ext.size(), ext.size(), ext) == 0)
      names.push_back(f.substr(0, f.size() - ext.size()));
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    DeviceInfo d;
    // A socket file alone proves nothing: one left by an ended program fails the query, and a
    // device not yet enumerated is not present().
    if (QueryDevice(busDir, n, &d) == Status::kOk && d.present()) out.push_back(std::move(d));
  }
  return out;
}

Status HostConnection::Control(const SetupPacket& setup, const void* out, void* in, size_t inCapacity, size_t* inLength,
                               int timeoutMs) {
  if (inLength) *inLength = 0;
  uint8_t s[8];
  setup.ToBytes(s);
  size_t outLen = setup.isIn() ? 0 : setup.wLength;
  if (outLen && !out) return Status::kInvalid;
  Reply reply;
  Status st = Transact(wire::kControl, s, 8, out, outLen, timeoutMs, reply);
  if (st == Status::kOk && setup.isIn()) {
    // A longer answer is cut without an error: 18 bytes into a buffer of 8 give kOk and *inLength
    // 8.
    size_t n = std::min(reply.body.size(), inCapacity);
    if (n) std::memcpy(in, reply.body.data(), n);
    if (inLength) *inLength = n;
  }
  return st;
}

Status HostConnection::BulkWrite(const void* data, size_t length, size_t* accepted, int timeoutMs) {
  if (accepted) *accepted = 0;
  if (closed_.load()) return Status::kClosed;
  if (!isOutPipe() || length > wire::kMaxPayload || (length && !data)) return Status::kInvalid;
  Reply reply;
  Status st = Transact(wire::kBulkOut, data, length, nullptr, 0, timeoutMs, reply);
  // Read whatever the status is, so a write that was aborted or timed out still reports the part
  // the device took.
  if (reply.body.size() >= 8 && accepted) {
    wire::Reader r(reply.body.data(), reply.body.size());
    *accepted = size_t(r.U64());
  }
  return st;
}

Status HostConnection::BulkRead(void* buffer, size_t capacity, size_t* got, int timeoutMs) {
  if (got) *got = 0;
  if (closed_.load()) return Status::kClosed;
  if (!isInPipe() || (capacity && !buffer)) return Status::kInvalid;
  if (broken_.load()) return Broken();
  if (capacity == 0) return Status::kOk;
  // A larger buffer is filled only up to this limit; the caller reads again for the rest.
  capacity = std::min<size_t>(capacity, wire::kMaxPayload);
  uint8_t p[4];
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(uint32_t(capacity) >> (8 * i));
  Reply reply;
  reply.direct = static_cast<uint8_t*>(buffer);
  reply.directCap = capacity;
  Status st = Transact(wire::kBulkIn, p, 4, nullptr, 0, timeoutMs, reply);
  if (got) *got = reply.directGot;  // also what a read that failed half way got
  return st;
}

Status HostConnection::SideRequest(uint8_t type, int timeoutMs) {
  if (closed_.load()) return Status::kClosed;
  if (broken_.load()) return Broken();
  if (pipe_ < 0) return Status::kInvalid;
  int fd = sock::Connect(DeviceSocketPath(busDir_, name_));
  if (fd < 0) return Status::kDetached;
  // The pipe's own connection may be locked by a waiting transfer, so the request travels on a
  // temporary one with its own lock and sequence, closed on return.
  std::unique_ptr<HostConnection> side(new HostConnection);
  side->fd_ = fd;
  uint8_t p[4];
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(connId_ >> (8 * i));
  Reply reply;
  Status st = side->Transact(type, p, 4, nullptr, 0, timeoutMs, reply);
  // This handle was open before, so a device that is now absent counts as detached.
  if (st == Status::kNoDevice) st = Status::kDetached;
  return st;
}

Status HostConnection::AbortPipe() { return SideRequest(wire::kAbortPipe, kDefaultControlTimeoutMs); }

Status HostConnection::ResetPipe(int timeoutMs) { return SideRequest(wire::kResetPipe, timeoutMs); }

Status HostConnection::ResetDevice(int timeoutMs) {
  if (closed_.load()) return Status::kClosed;
  Reply reply;
  // Uses the handle's own connection, so it waits for a transfer in progress on the same handle to
  // end first.
  return Transact(wire::kResetDevice, nullptr, 0, nullptr, 0, timeoutMs, reply);
}

}  // namespace usbcable
