// Host end of the virtual USB cable: what the Win32 stand-in (and tests) use
// to find devices on a bus and talk to them.
//
// A HostConnection is one open handle: the device itself (control transfers,
// reset) or one pipe of interface 0 (bulk OUT or bulk IN, by the endpoint the
// device's configuration lists at that pipe number).  Every operation blocks
// the calling thread; Close() and AbortPipe() may be called from other threads
// and wake it.  A detach of the device (unplug, soft disconnect, board reset,
// end of the printer program) fails every call in progress and every later
// call on the connection with kDetached: the device must be opened again.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/usb/usb_cable.h"

namespace usbcable {

class SharedWindow;

// The calling thread's interrupt descriptor (-1: none).  Once it is readable,
// a blocking call of this thread gives up its transfer (the device is told, so
// the connection stays usable) and returns kAborted.  The Win32 stand-in's
// TerminateThread uses it.
void SetThreadInterruptFd(int fd);

// Present devices (attached and enumerated) of a bus, sorted by name.
std::vector<DeviceInfo> ListDevices(const std::string& busDir);

// The state a device publishes (kNoDevice when no program serves the name).
Status QueryDevice(const std::string& busDir, const std::string& name, DeviceInfo* info);

class HostConnection {
 public:
  static constexpr int kDevicePipe = -1;
  static constexpr int kDefaultControlTimeoutMs = 5000;

  // Opens the device `name` (pipe kDevicePipe) or one of its pipes.  A non-zero
  // vendorId / productId must match the device's.  nullptr with the reason in
  // *status (kNoDevice when the device is absent, not present, or has no such pipe).
  static std::shared_ptr<HostConnection> Open(const std::string& busDir, const std::string& name, int pipe,
                                              uint16_t vendorId, uint16_t productId, Status* status);
  ~HostConnection();
  HostConnection(const HostConnection&) = delete;
  HostConnection& operator=(const HostConnection&) = delete;

  const DeviceInfo& info() const { return info_; }  // as at open
  int pipe() const { return pipe_; }
  uint8_t endpoint() const { return endpoint_; }
  bool isInPipe() const { return pipe_ >= 0 && (endpoint_ & 0x80); }
  bool isOutPipe() const { return pipe_ >= 0 && !(endpoint_ & 0x80); }

  // Control transfer.  For a host-to-device request `out` holds wLength bytes
  // of data stage; for a device-to-host request the IN data (at most
  // min(wLength, inCapacity) bytes) goes to `in`.  timeoutMs < 0: no limit.
  Status Control(const SetupPacket& setup, const void* out, void* in, size_t inCapacity, size_t* inLength,
                 int timeoutMs = kDefaultControlTimeoutMs);

  // Bulk OUT (pipe of an OUT endpoint): one message; returns when the device
  // accepted every byte (kOk) or failed; *accepted = bytes the device took.
  Status BulkWrite(const void* data, size_t length, size_t* accepted, int timeoutMs = -1);

  // Bulk IN (pipe of an IN endpoint): the next message, or its next `capacity`
  // bytes; it returns when the buffer is full or the message is complete.  A
  // zero capacity returns at once.  *got also counts what a read that failed
  // half way received.
  Status BulkRead(void* buffer, size_t capacity, size_t* got, int timeoutMs = -1);

  // Fails every bulk transfer in progress on this pipe's endpoint with kAborted
  // (any thread may call it, also while this connection's call waits).
  Status AbortPipe();
  // CLEAR_FEATURE(ENDPOINT_HALT) of this pipe's endpoint, sent to the device.
  Status ResetPipe(int timeoutMs = kDefaultControlTimeoutMs);
  // USB reset of the device with SET_ADDRESS and SET_CONFIGURATION again; fails
  // every bulk transfer in progress and drops queued bulk IN data.
  Status ResetDevice(int timeoutMs = kDefaultControlTimeoutMs);

  // Closes the connection; a call waiting on it returns kClosed.
  void Close();
  bool closed() const { return closed_.load(); }

 private:
  HostConnection() = default;
  struct Reply;
  Status Transact(uint8_t type, const void* a, size_t na, const void* b, size_t nb, int timeoutMs, Reply& reply);
  bool ReceiveDirect(Reply& reply, size_t n);
  bool SendShared(uint32_t seq, const void* data, size_t length);
  Status SideRequest(uint8_t type, int timeoutMs);
  Status Broken() const;

  std::string busDir_;
  std::string name_;
  DeviceInfo info_;
  int pipe_ = kDevicePipe;
  uint8_t endpoint_ = 0;
  uint32_t connId_ = 0;
  int fd_ = -1;
  std::mutex opMu_;  // one transfer at a time on a connection
  uint32_t seq_ = 0;
  std::atomic<bool> closed_{false};
  std::atomic<bool> broken_{false};
  // Where this pipe's large writes cross to the device (made at the first).
  std::shared_ptr<SharedWindow> window_;
};

}  // namespace usbcable
