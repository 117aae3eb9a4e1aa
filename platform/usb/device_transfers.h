// Private to platform/usb: the transfers a device end holds for its hosts.
// Control transfers are handed to the device one at a time in arrival order.
// Per OUT endpoint the host writes are handed out one at a time, each with
// its bytes, which the device reads in parts. Per IN endpoint
// the device's messages wait for the host reads; a message may still be
// open (more bytes to come), and a read gets its bytes as they come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/usb/cable_wire.h"

namespace usbcable {

// Who asked for a control transfer, and so where its completion goes.
enum class ControlOrigin : uint8_t {
  kHost,         // a host's control transfer (reply kControlDone)
  kResetPipe,    // CLEAR_FEATURE(ENDPOINT_HALT) of a reset-pipe request (reply kDone)
  kEnumeration,  // a step of the plug-in enumeration
  kResetDevice,  // a step of a host's reset-device request
};

struct ControlTransfer {
  uint32_t id = 0;
  uint64_t arrival = 0;
  uint32_t conn = 0;  // the host connection (0: the device end's own)
  uint32_t seq = 0;
  ControlOrigin origin = ControlOrigin::kHost;
  int step = 0;  // of the enumeration or the reset
  uint8_t setup[8] = {};
  std::vector<uint8_t> out;  // OUT data stage
};

// The bytes of a bulk OUT write as they reached the device end: read off
// the socket, or where the host's shared window holds them.
struct BulkBytes {
  std::shared_ptr<const void> owner;  // keeps `data` alive
  const uint8_t* data = nullptr;
  size_t size = 0;
};

struct BulkOutTransfer {
  uint32_t id = 0;
  uint64_t arrival = 0;
  uint32_t conn = 0;
  uint32_t seq = 0;
  uint8_t endpoint = 0;
  BulkBytes bytes;     // what the host writes
  uint64_t taken = 0;  // of them, read by the device
};

class Transfers {
 public:
  // Writes a finished reply frame to a host connection.
  using ReplyFn = std::function<void(uint32_t conn, std::vector<uint8_t>&& frame)>;
  // A complete IN message has been read completely.
  using TakenFn = std::function<void(uint8_t endpoint, uint32_t message)>;

  Transfers(ReplyFn reply, TakenFn taken) : reply_(std::move(reply)), taken_(std::move(taken)) {}

  // Forgets every transfer without a reply (detach).
  void Clear();

  // --- control ---
  void QueueControl(ControlTransfer c, bool front = false);
  // The next one to hand out; null while one is with the device.
  const ControlTransfer* NextControl() const;
  ControlTransfer& StartControl();
  // Takes the one with the device if it is `id`.
  bool FinishControl(uint32_t id, ControlTransfer* done);
  // The one with the device ends unanswered by it: a host waiting for it gets
  // `st` (reset-device).
  void AbortControlInFlight(Status st);
  bool ControlPending() const { return !control_queue_.empty(); }

  // --- bulk OUT ---
  void QueueBulkOut(BulkOutTransfer t);
  // The next write to hand out: the earliest of the endpoints that have none
  // with the device.
  const BulkOutTransfer* NextBulkOut() const;
  BulkOutTransfer& StartBulkOut(uint8_t endpoint);
  // Copies up to `max` bytes of the write with the device; the last
  // one completes the host's write. False when the write is gone.
  bool ReadBulkOut(uint32_t id, void* to, size_t max, size_t* got, bool* completed);
  const BulkOutTransfer* BulkOutInFlight(uint32_t id) const;
  // A host write waits: queued, or with the device and not all taken.
  bool OutWaiting() const;

  // --- bulk IN ---
  // Adds bytes to the endpoint's open message (a new one if none is open);
  // `end` completes it. Returns the message id.
  uint32_t SendIn(uint8_t endpoint, uint32_t id_if_new, const void* data, size_t length, bool end);
  void AddReader(uint8_t endpoint, uint32_t conn, uint32_t seq, uint32_t max);
  size_t CompleteInMessages(uint8_t endpoint) const;  // complete messages not read completely
  bool InBytesWaiting(uint8_t endpoint) const;        // bytes of any message not yet read
  bool ReaderWaiting(uint8_t endpoint) const;
  // Takes back complete message `id` while no host read has had any of it.
  bool WithdrawIn(uint8_t endpoint, uint32_t id);
  void DropInMessages();

  // --- hosts ---
  // A connection ended: its requests go away without replies. True when one
  // the device held went away (the next may be handed out).
  bool DropConnection(uint32_t conn);
  // A host gave request `seq` up: it is answered kAborted. False when no
  // such request waits here.
  bool Cancel(uint32_t conn, uint32_t seq, bool* released);
  // Fails every bulk request on the endpoint (all connections) with `st`.
  void AbortEndpoint(uint8_t endpoint, Status st);

 private:
  struct InMessage {
    uint32_t id = 0;
    std::vector<uint8_t> data;
    size_t offset = 0;  // read so far of `data`
    bool complete = false;
    bool started = false;  // a read has had some of it
  };
  struct Reader {
    uint32_t conn = 0;
    uint32_t seq = 0;
    uint32_t max = 0;
    uint32_t delivered = 0;
  };
  struct InEndpoint {
    std::deque<InMessage> messages;
    std::deque<Reader> readers;
  };

  void ReplyControl(const ControlTransfer& c, Status st);
  void PumpIn(uint8_t endpoint);

  ReplyFn reply_;
  TakenFn taken_;
  std::deque<ControlTransfer> control_queue_;
  bool control_busy_ = false;
  ControlTransfer control_flight_;
  std::map<uint8_t, std::deque<BulkOutTransfer>> out_queues_;
  std::map<uint8_t, BulkOutTransfer> out_flight_;
  std::map<uint8_t, InEndpoint> in_;
};

}  // namespace usbcable
