// Private to platform/usb: the socket side of a device end. It listens on
// the device's socket file, accepts host connections, reads their frames and
// writes the replies, on an I/O thread of its own. A bulk OUT write is
// handed on whole once its frame has arrived: its bytes came in the frame
// or lie in the host's shared window.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/usb/cable_wire.h"
#include "platform/usb/device_transfers.h"

namespace usbcable {

// One host connection. The fields after `fd` are guarded by the device's lock.
struct Connection {
  uint32_t id = 0;
  int fd = -1;
  bool bound = false;    // opened the device or one of its pipes
  bool closing = false;  // ended (by the host or a detach); closed by the I/O thread
  uint32_t epoch = 0;    // the attach it opened
  int pipe = -1;         // -1: the device itself
  uint8_t endpoint = 0;  // of the pipe
};

class DeviceListener {
 public:
  // What the listener hands to the device; called with the device's lock held.
  class Handler {
   public:
    virtual ~Handler() = default;
    // A whole frame other than bulk OUT.
    virtual void OnFrame(Connection& c, uint8_t type, uint32_t seq, std::vector<uint8_t>& payload) = 0;
    // A bulk OUT write with its bytes.
    virtual void OnBulkOut(Connection& c, uint32_t seq, BulkBytes&& bytes) = 0;
    // The connection ended or broke the protocol.
    virtual void OnConnectionEnd(Connection& c) = 0;
    // After each round of the I/O thread and each bulk OUT write, without
    // the lock.
    virtual void AfterRound() = 0;
  };

  DeviceListener(std::mutex& mu, Handler& handler);
  ~DeviceListener();
  DeviceListener(const DeviceListener&) = delete;
  DeviceListener& operator=(const DeviceListener&) = delete;

  // Binds the socket file `path` (a stale file of an ended program is
  // replaced; a live device there makes Start fail) and starts the I/O thread.
  bool Start(const std::string& path, std::string* error);
  // Stops the I/O thread, closes every connection and removes the socket file.
  void Stop();
  // Makes the I/O thread run a round (replies to flush, notifications).
  void Wake();

  // --- with the device's lock held ---
  // Queues a finished frame for a connection; written at once when the
  // socket takes it.
  void Send(uint32_t conn, std::vector<uint8_t>&& frame);
  Connection* Find(uint32_t conn);
  void ForEach(const std::function<void(Connection&)>& fn);

 private:
  struct Link;  // a connection with its socket state
  ssize_t Receive(Link& l, void* p, size_t n);
  bool TakeBulkOut(Link& l, std::vector<uint8_t>& payload);
  bool ReadFrames(Link& l);
  bool Flush(Link& l);
  void End(Link& l);
  void Loop();

  std::mutex& mu_;
  Handler& handler_;
  std::string path_;
  unsigned long socket_inode_ = 0;
  int listen_fd_ = -1;
  int wake_read_ = -1;
  int wake_write_ = -1;
  bool stop_ = false;  // under mu_
  std::thread io_;
  std::map<uint32_t, std::shared_ptr<Link>> links_;  // under mu_
  uint32_t next_conn_ = 1;
};

}  // namespace usbcable
