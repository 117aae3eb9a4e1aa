// Private to platform/usb: the frames on a cable socket and small socket helpers.
//
// Every frame: u32 length (of what follows), u8 type, u32 sequence number,
// payload.  All numbers little-endian.  A host request carries a sequence
// number of the host's choosing; the device's reply carries the same number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/usb/usb_cable.h"

namespace usbcable {
namespace wire {

enum Type : uint8_t {
  // host -> device
  kQuery = 1,        // (no payload) -> kInfo
  kOpen = 2,         // i32 pipe (-1 = the device itself), u16 vid, u16 pid (0 = any) -> kOpenReply
  kControl = 3,      // setup[8], OUT data -> kControlDone
  kBulkOut = 4,      // data -> kBulkOutDone
  kBulkIn = 5,       // u32 most bytes wanted -> kBulkInDone
  kCancel = 6,       // u32 sequence of an earlier request of this connection (no reply of its own)
  kAbortPipe = 7,    // u32 connection id (any connection may send it) -> kDone
  kResetPipe = 8,    // u32 connection id -> kDone
  kResetDevice = 9,  // (no payload) -> kDone
  // u64 length: a bulk OUT write whose bytes lie at the start of the
  // connection's shared window (the memory file a frame of this type passes
  // along, replacing the one before) -> kBulkOutDone
  kBulkOutShared = 10,
  // device -> host
  kInfo = 0x81,         // u8 status, info
  kOpenReply = 0x82,    // u8 status, u32 connection id, info
  kControlDone = 0x83,  // u8 status, IN data
  kBulkOutDone = 0x84,  // u8 status, u64 bytes accepted
  kBulkInDone = 0x85,   // u8 status, data
  kDone = 0x86,         // u8 status
  kBulkInData = 0x87,   // data of a bulk IN read so far (its kBulkInDone follows)
};

constexpr size_t kHeaderSize = 9;
constexpr uint32_t kMaxPayload = 1u << 30;

inline void PutU8(std::vector<uint8_t>& v, uint8_t x) { v.push_back(x); }
inline void PutU16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
inline void PutU32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
inline void PutU64(std::vector<uint8_t>& v, uint64_t x) {
  for (int i = 0; i < 8; ++i) v.push_back(uint8_t(x >> (8 * i)));
}
inline void PutBytes(std::vector<uint8_t>& v, const void* p, size_t n) {
  if (n) v.insert(v.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
}
inline uint32_t GetU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Sequential reader over a payload.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool ok() const { return ok_; }
  size_t left() const { return n_ - pos_; }
  const uint8_t* here() const { return p_ + pos_; }
  uint8_t U8() { return ok_ && Need(1) ? p_[pos_++] : 0; }
  uint16_t U16() {
    if (!Need(2)) return 0;
    uint16_t x = uint16_t(p_[pos_] | p_[pos_ + 1] << 8);
    pos_ += 2;
    return x;
  }
  uint32_t U32() {
    if (!Need(4)) return 0;
    uint32_t x = GetU32(p_ + pos_);
    pos_ += 4;
    return x;
  }
  uint64_t U64() {
    uint64_t lo = U32();
    uint64_t hi = U32();
    return lo | hi << 32;
  }
  bool Bytes(void* out, size_t n) {
    if (!Need(n)) return false;
    if (n) std::memcpy(out, p_ + pos_, n);
    pos_ += n;
    return true;
  }
  std::string Str(size_t n) {
    if (!Need(n)) return std::string();
    std::string s(reinterpret_cast<const char*>(p_ + pos_), n);
    pos_ += n;
    return s;
  }

 private:
  bool Need(size_t n) {
    if (!ok_ || n_ - pos_ < n) {
      ok_ = false;
      return false;
    }
    return true;
  }
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// A frame with room for its header; fill the payload, then Finish().
inline std::vector<uint8_t> StartFrame(Type type, uint32_t seq, size_t reserve = 0) {
  std::vector<uint8_t> f;
  f.reserve(kHeaderSize + reserve);
  PutU32(f, 0);
  PutU8(f, type);
  PutU32(f, seq);
  return f;
}
inline void FinishFrame(std::vector<uint8_t>& f) {
  uint32_t len = uint32_t(f.size() - 4);
  for (int i = 0; i < 4; ++i) f[i] = uint8_t(len >> (8 * i));
}
inline void MakeHeader(uint8_t out[kHeaderSize], Type type, uint32_t seq, size_t payload) {
  uint32_t len = uint32_t(payload + 5);
  for (int i = 0; i < 4; ++i) out[i] = uint8_t(len >> (8 * i));
  out[4] = type;
  for (int i = 0; i < 4; ++i) out[5 + i] = uint8_t(seq >> (8 * i));
}

// Finished frames of the replies that carry only a status (and for
// kBulkOutDone, the bytes accepted).
inline std::vector<uint8_t> StatusFrame(Type type, uint32_t seq, Status st) {
  auto f = StartFrame(type, seq, 1);
  PutU8(f, uint8_t(st));
  FinishFrame(f);
  return f;
}
inline std::vector<uint8_t> OutDoneFrame(uint32_t seq, Status st, uint64_t accepted) {
  auto f = StartFrame(kBulkOutDone, seq, 9);
  PutU8(f, uint8_t(st));
  PutU64(f, accepted);
  FinishFrame(f);
  return f;
}

void PutInfo(std::vector<uint8_t>& v, const DeviceInfo& info);
bool GetInfo(Reader& r, DeviceInfo* info);

}  // namespace wire

// A memory file that the host end and the device end both map: a large bulk
// OUT write's bytes cross in it instead of through the socket.
class SharedWindow {
 public:
  // The host's: a new memory file of `size` bytes, mapped for writing; its
  // descriptor stays open until passed. Null when none can be made.
  static std::shared_ptr<SharedWindow> Create(size_t size);
  // The device's: the first `length` bytes of a passed file mapped for
  // reading, while a write's bytes lie there. Null when it cannot be mapped.
  static std::shared_ptr<SharedWindow> Map(int fd, size_t length);
  ~SharedWindow();
  SharedWindow(const SharedWindow&) = delete;
  SharedWindow& operator=(const SharedWindow&) = delete;

  uint8_t* bytes() const { return bytes_; }
  size_t size() const { return size_; }
  // The descriptor to pass (once; -1 after).
  int TakeFd();

 private:
  SharedWindow(int fd, uint8_t* bytes, size_t size) : fd_(fd), bytes_(bytes), size_(size) {}
  int fd_;
  uint8_t* bytes_;
  size_t size_;
};

namespace sock {
// Socket buffers large enough for a bulk piece to cross in one call.
constexpr int kBufferBytes = 4 << 20;
void SetBuffers(int fd);
// Connects to a Unix-domain stream socket; -1 with errno on failure.
int Connect(const std::string& path);
// Sends all bytes of the buffers (blocking, one call while the socket takes
// them); false on failure.
bool SendAll(int fd, const void* a, size_t na, const void* b = nullptr, size_t nb = 0);
// The same for one buffer, passing the descriptor `pass` with its first byte.
bool SendWithFd(int fd, const void* p, size_t n, int pass);
// Receives exactly n bytes (blocking); 1 done, 0 end of stream, -1 error.
int RecvAll(int fd, void* p, size_t n);
// Waits until fd is readable: 1 readable, 0 time-out, -1 error.  timeoutMs < 0: no limit.
int WaitReadable(int fd, int timeoutMs);
void SetNonBlocking(int fd);
void SetCloexec(int fd);
}  // namespace sock

}  // namespace usbcable
