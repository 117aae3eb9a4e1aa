/*
 * Runs the device's socket server on one I/O thread, which polls the listening socket, a wake pipe
 * and the host connections. Incoming bytes gather in a Link until a frame is whole, and the
 * handler then gets it under the device's lock. Replies go through Send, which writes at once if
 * it can and otherwise leaves the rest to the thread. An ending connection is first marked
 * `closing`; its socket is closed later, by the thread at the start of a round or by Stop once the
 * thread has ended.
 */
#include "platform/usb/device_listener.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace usbcable {
namespace {

// Reads errno, so it must directly follow the failed call. An interrupted call counts as well,
// because the next round tries again.
bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

}  // namespace

struct DeviceListener::Link {
  Connection conn;
  // Under the lock: replies not yet written, the first from `reply_offset`.
  std::deque<std::vector<uint8_t>> replies;
  size_t reply_offset = 0;
  // I/O thread only: the frame being read.
  uint8_t head[wire::kHeaderSize] = {};
  // Header and payload can arrive in pieces over several rounds, so the progress of both is kept
  // between calls of ReadFrames.
  size_t head_got = 0;
  bool in_payload = false;
  uint8_t type = 0;
  uint32_t seq = 0;
  std::vector<uint8_t> payload;
  size_t payload_got = 0;
  // The descriptor the host passed last: its shared window for large bulk
  // OUT writes, mapped while a write's bytes lie there.
  int window_fd = -1;

  // Closes only the window's descriptor. The connection's own socket is closed by Loop or Stop.
  ~Link() {
    if (window_fd >= 0) ::close(window_fd);
  }
};

DeviceListener::DeviceListener(std::mutex& mu, Handler& handler) : mu_(mu), handler_(handler) {}

DeviceListener::~DeviceListener() { Stop(); }

bool DeviceListener::Start(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
    return false;
  };
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) return fail("socket path too long: " + path);
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // A successful connect shows that a program still listens there. A file left by an ended one
  // refuses the connection, and it must be removed below, as bind fails on an existing path.
  const int probe = sock::Connect(path);
  if (probe >= 0) {
    ::close(probe);
    return fail("device name in use on the bus: " + path);
  }
  ::unlink(path.c_str());
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0) return fail("socket failed");
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) return fail("bind failed: " + path);
  if (::listen(listen_fd_, 128) != 0) return fail("listen failed");
  struct stat st;
  // Kept so that Stop can tell its own socket file from one that another program has since put at
  // the same path.
  if (::stat(path.c_str(), &st) == 0) socket_inode_ = st.st_ino;
  int p[2];
  // Non-blocking at both ends: Wake must not hang on a full pipe, and Loop drains the pipe until a
  // read fails.
  if (::pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) return fail("pipe failed");
  wake_read_ = p[0];
  wake_write_ = p[1];
  path_ = path;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Allows a new Start after a Stop, which left the flag set.
    stop_ = false;
  }
  io_ = std::thread([this] { Loop(); });
  return true;
}

void DeviceListener::Stop() {
  // No thread means that Start did not succeed or that Stop has already run, so a second call does
  // nothing.
  if (!io_.joinable()) return;
  {
    // The lock is released before the join, because Loop needs it to see the flag.
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
  }
  Wake();
  io_.join();
  // With the thread gone, the sockets are closed here, and the handler gets no OnConnectionEnd for
  // them.
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& kv : links_) {
    ::shutdown(kv.second->conn.fd, SHUT_RDWR);
    ::close(kv.second->conn.fd);
  }
  links_.clear();
  struct stat st;
  if (::stat(path_.c_str(), &st) == 0 && st.st_ino == socket_inode_) ::unlink(path_.c_str());
  ::close(listen_fd_);
  ::close(wake_read_);
  ::close(wake_write_);
  listen_fd_ = wake_read_ = wake_write_ = -1;
}

void DeviceListener::Wake() {
  if (wake_write_ < 0) return;
  const char c = 1;
  const ssize_t r = ::write(wake_write_, &c, 1);
  (void)r;  // a full pipe wakes the thread as well
}

// Frames for an unknown or ending connection are dropped silently, so the device may answer late.
void DeviceListener::Send(uint32_t conn, std::vector<uint8_t>&& frame) {
  auto it = links_.find(conn);
  if (it == links_.end() || it->second->conn.closing) return;
  Link& l = *it->second;
  // With older replies waiting, the socket was already full, and the new frame has to keep its
  // place behind them.
  const bool idle = l.replies.empty();
  l.replies.push_back(std::move(frame));
  // A broken socket is left to the I/O thread: the caller is in the middle
  // of the device's work.
  if (idle && Flush(l) && l.replies.empty()) return;
  // The poll now running may have been set up while the queue was empty, without POLLOUT for this
  // socket; a new round picks it up.
  Wake();  // the I/O thread writes the rest
}

// The pointer holds only while the caller keeps the lock: after that the I/O thread may remove a
// closing connection.
Connection* DeviceListener::Find(uint32_t conn) {
  auto it = links_.find(conn);
  return it == links_.end() ? nullptr : &it->second->conn;
}

// `fn` may mark a connection as closing, as that alone does not change the map.
void DeviceListener::ForEach(const std::function<void(Connection&)>& fn) {
  for (auto& kv : links_) fn(kv.second->conn);
}

// Writes what the socket takes; under the lock. False when the socket broke.
bool DeviceListener::Flush(Link& l) {
  while (!l.replies.empty() && !l.conn.closing) {
    const std::vector<uint8_t>& f = l.replies.front();
    const ssize_t n =
        ::send(l.conn.fd, f.data() + l.reply_offset, f.size() - l.reply_offset, MSG_DONTWAIT | MSG_NOSIGNAL);
    // A full socket is no failure: the frame stays at the front. If it took 60 of 100 bytes
    // before, reply_offset is 60 and the next call sends the other 40.
    if (n < 0) return WouldBlock();
    l.reply_offset += size_t(n);
    if (l.reply_offset == f.size()) {
      l.replies.pop_front();
      l.reply_offset = 0;
    }
  }
  return true;
}

// The connection ended: the device forgets its requests; under the lock.
void DeviceListener::End(Link& l) {
  if (l.conn.closing) return;
  // Set before the handler runs, so that a Send from there to this connection is dropped and a
  // second End does nothing.
  l.conn.closing = true;
  handler_.OnConnectionEnd(l.conn);
}

// Reads from the socket what it has, up to n bytes, keeping a descriptor the
// host passed with them (its shared window).
ssize_t DeviceListener::Receive(Link& l, void* p, size_t n) {
  iovec part{p, n};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  msghdr msg{};
  msg.msg_iov = &part;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  // MSG_CMSG_CLOEXEC keeps a passed descriptor out of programs this process starts, with no gap
  // between receiving and marking it.
  const ssize_t got = ::recvmsg(l.conn.fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  if (got < 0) return got;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // The control message's length includes its header, so that is taken off to get the bytes of
    // descriptors.
    for (size_t at = 0; at + sizeof(int) <= c->cmsg_len - CMSG_LEN(0); at += sizeof(int)) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + at, sizeof fd);
      // The newest window replaces the one before, whose descriptor would otherwise stay open.
      if (l.window_fd >= 0) ::close(l.window_fd);
      l.window_fd = fd;
    }
  }
  return got;
}

// A bulk OUT write whose bytes came in its frame or lie in the shared window
// goes to the device; false when the frame breaks the protocol.
bool DeviceListener::TakeBulkOut(Link& l, std::vector<uint8_t>& payload) {
  BulkBytes bytes;
  if (l.type == wire::kBulkOut) {
    // Moves the payload into a shared owner, so the bytes are not copied and stay alive for as
    // long as the BulkBytes holds it.
    auto frame = std::make_shared<std::vector<uint8_t>>(std::move(payload));
    bytes = BulkBytes{frame, frame->data(), frame->size()};
  } else {
    wire::Reader r(payload.data(), payload.size());
    const uint64_t length = r.U64();
    if (!r.ok() || length > wire::kMaxPayload) return false;
    // A write of length zero skips the mapping, which Map would refuse, and reaches the device
    // with empty bytes.
    if (length > 0) {
      const std::shared_ptr<SharedWindow> view = SharedWindow::Map(l.window_fd, size_t(length));
      if (!view) return false;
      bytes = BulkBytes{view, view->bytes(), view->size()};
    }
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Another thread may have ended the connection while the window was being mapped without the
    // lock.
    if (!l.conn.closing) handler_.OnBulkOut(l.conn, l.seq, std::move(bytes));
  }
  handler_.AfterRound();
  return true;
}

// Reads what the socket has; false when the connection ended or broke the
// framing.
bool DeviceListener::ReadFrames(Link& l) {
  // Goes on until the socket is empty, so one round can deliver several frames.
  for (;;) {
    if (!l.in_payload) {
      const ssize_t n = Receive(l, l.head + l.head_got, wire::kHeaderSize - l.head_got);
      if (n == 0) return false;
      if (n < 0) return WouldBlock();
      l.head_got += size_t(n);
      if (l.head_got < wire::kHeaderSize) continue;
      const uint32_t len = wire::GetU32(l.head);
      // The length covers type and sequence number, 5 bytes, as well as the payload: 13 means a
      // payload of 8. A smaller value than 5 would wrap around in the subtraction.
      if (len < 5 || len - 5 > wire::kMaxPayload) return false;
      l.type = l.head[4];
      l.seq = wire::GetU32(l.head + 5);
      l.in_payload = true;
      l.payload.assign(len - 5, 0);
      l.payload_got = 0;
    }
    // An empty payload must not reach Receive, whose 0 for zero bytes would look like the end of
    // the stream.
    if (l.payload_got < l.payload.size()) {
      const ssize_t n = Receive(l, l.payload.data() + l.payload_got, l.payload.size() - l.payload_got);
      if (n == 0) return false;
      if (n < 0) return WouldBlock();
      l.payload_got += size_t(n);
      if (l.payload_got < l.payload.size()) continue;
    }
    l.in_payload = false;
    l.head_got = 0;
    std::vector<uint8_t> payload;
    payload.swap(l.payload);
    if (l.type == wire::kBulkOut || l.type == wire::kBulkOutShared) {
      // Called without the lock, since TakeBulkOut takes it itself and a std::mutex must not be
      // locked twice by one thread.
      if (!TakeBulkOut(l, payload)) return false;
      continue;
    }
    std::lock_guard<std::mutex> lock(mu_);
    if (!l.conn.closing) handler_.OnFrame(l.conn, l.type, l.seq, payload);
    // The handler ended the connection. True is right here, as the device already knows; the next
    // round closes the socket.
    if (l.conn.closing) return true;
  }
}

void DeviceListener::Loop() {
  std::vector<pollfd> fds;
  std::vector<std::shared_ptr<Link>> order;
  for (;;) {
    fds.clear();
    order.clear();
    // The listening socket is entry 0 and the wake pipe entry 1, so the connection order[i] is at
    // fds[i + 2].
    fds.push_back(pollfd{listen_fd_, POLLIN, 0});
    fds.push_back(pollfd{wake_read_, POLLIN, 0});
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stop_) return;
      for (auto it = links_.begin(); it != links_.end();) {
        Link& l = *it->second;
        // Closed before the poll set is built, so a descriptor number that is free again does not
        // get polled.
        if (l.conn.closing) {
          ::shutdown(l.conn.fd, SHUT_RDWR);
          ::close(l.conn.fd);
          it = links_.erase(it);
          continue;
        }
        // POLLOUT is requested only while replies wait; a socket with room would otherwise make
        // each poll return at once.
        fds.push_back(pollfd{l.conn.fd, short(l.replies.empty() ? POLLIN : POLLIN | POLLOUT), 0});
        order.push_back(it->second);
        ++it;
      }
    }
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) {
      char buf[256];
      // Empties the pipe, so many wake-ups end in a single round.
      while (::read(wake_read_, buf, sizeof buf) > 0) {
      }
    }
    if (fds[0].revents & POLLIN) {
      for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        sock::SetBuffers(fd);
        auto l = std::make_shared<Link>();
        l->conn.fd = fd;
        std::lock_guard<std::mutex> lock(mu_);
        l->conn.id = next_conn_++;
        // After the counter wraps around, 0 is skipped and does not become a connection's id.
        if (next_conn_ == 0) next_conn_ = 1;
        links_[l->conn.id] = l;
      }
    }
    for (size_t i = 0; i < order.size(); ++i) {
      // Hang-ups and errors also lead to a read, which is what reports the end of the connection.
      if (!(fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Link& l = *order[i];
      if (!ReadFrames(l)) {
        std::lock_guard<std::mutex> lock(mu_);
        End(l);
      }
    }
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Tries every connection of this round, even without POLLOUT, as handlers may have queued
      // replies since the poll.
      for (auto& l : order) {
        if (!Flush(*l)) End(*l);
      }
    }
    handler_.AfterRound();
  }
}

}  // namespace usbcable
