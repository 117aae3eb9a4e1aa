// The device end: attach and detach, the requests of hosts, and the events
// the controller takes. The socket side is device_listener, the plug-in
// enumeration device_enumeration, the transfers device_transfers.
#include "platform/usb/usb_device_end.h"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <mutex>

#include "platform/usb/cable_wire.h"
#include "platform/usb/device_enumeration.h"
#include "platform/usb/device_listener.h"
#include "platform/usb/device_transfers.h"

namespace usbcable {
namespace {

// Creates each leading part of the path in turn: for "/run/user/bus" it tries "/run", "/run/user"
// and then the whole. The search starts at pos + 1, which steps over the leading slash.
bool MakeDirs(const std::string& dir) {
  if (dir.empty()) return false;
  for (size_t pos = 0; pos != std::string::npos;) {
    const size_t next = dir.find('/', pos + 1);
    const std::string cur = dir.substr(0, next);
    if (!cur.empty() && ::mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) return false;
    pos = next;
  }
  struct stat st;
  // EEXIST is also what mkdir gives for a plain file of that name, so the final stat makes sure
  // that the path is a directory.
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Steps of a host's reset-device request.
enum ResetStep : int { kResetAddress, kResetConfiguration };

}  // namespace

// State and logic behind DeviceEnd. The listener hands in host requests through the Handler
// methods, the controller takes events and completes them through DeviceEnd, and mu guards the
// state both sides share. Whatever may give the controller something to take sets notifyPending,
// which AfterRound turns into a call of cfg.notify.
struct DeviceEnd::Impl : DeviceListener::Handler {
  explicit Impl(DeviceEndConfig config)
      : cfg(std::move(config)),
        plugged(cfg.plugged),
        listener(mu, *this),
        enumeration(cfg.name),
        transfers([this](uint32_t conn, std::vector<uint8_t>&& frame) { listener.Send(conn, std::move(frame)); },
                  [this](uint8_t endpoint, uint32_t message) {
                    // Runs from inside PumpIn, which still holds references into its queues, so
                    // this must only queue an event and not call back into transfers.
                    Event ev;
                    ev.kind = EventKind::kBulkInTaken;
                    ev.id = message;
                    ev.endpoint = endpoint;
                    PushInternal(std::move(ev));
                  }) {}

  // Events of the device end itself, in arrival order with the requests.
  struct Internal {
    // 0 for an event pushed to the front; numbers drawn from nextArrival start at 1.
    uint64_t arrival;
    Event ev;
  };

  // Members are initialised in the order they are declared: plugged and enumeration read cfg, and
  // listener is given mu, so cfg and mu must stay ahead of them.
  DeviceEndConfig cfg;
  std::string sockPath;
  mutable std::mutex mu;
  bool started = false;
  bool plugged;
  bool connected = false;
  bool attached = false;
  // Goes up at each attach; a connection remembers the value it was opened under, which is how
  // Live tells old ones.
  uint32_t epoch = 0;
  // Id 0 is kept free because BulkInSend returns it for a refusal.
  uint32_t nextId = 1;
  uint64_t nextArrival = 1;
  std::deque<Internal> internal;
  // A host's reset-device request in progress.
  bool resetActive = false;
  // 0 while resetActive is true means that the asking host has gone or cancelled; the steps of the
  // reset still run on.
  uint32_t resetConn = 0;
  uint32_t resetSeq = 0;
  // Guarded by mu. Set freely, even when there may turn out to be nothing to take.
  bool notifyPending = false;
  DeviceListener listener;
  Enumeration enumeration;
  Transfers transfers;

  uint32_t NewId() {
    const uint32_t id = nextId++;
    // After 4294967295 the counter wraps to 0 and is moved on to 1, so 0 is not handed out.
    if (nextId == 0) nextId = 1;
    return id;
  }

  // A detach leaves the enumeration object as it was until the next Begin, so its result counts
  // only while attached.
  bool Enumerated() const { return attached && enumeration.Done(); }
  // The epoch check matters after a quick re-attach: a connection opened in epoch 3 is not live in
  // epoch 4, even when that enumeration is done.
  bool Live(const Connection& c) const { return c.bound && c.epoch == epoch && Enumerated(); }
  bool IsInEndpoint(uint8_t ep) const {
    const auto& eps = enumeration.Endpoints();
    // Bit 0x80 marks the device-to-host direction: 0x81 can pass, 0x02 cannot.
    return (ep & 0x80) && std::find(eps.begin(), eps.end(), ep) != eps.end();
  }
  bool PipeOpen(uint8_t ep) {
    bool open = false;
    // A connection opened with pipe -1 has endpoint 0 and does not count as an open pipe.
    listener.ForEach([&](Connection& c) { open |= Live(c) && !c.closing && c.pipe >= 0 && c.endpoint == ep; });
    return open;
  }

  // The caller holds mu. The ids, serial and endpoints keep their empty defaults until the
  // enumeration is done.
  DeviceInfo InfoLocked() const {
    DeviceInfo d;
    d.name = cfg.name;
    d.plugged = plugged;
    d.connected = connected;
    d.attached = attached;
    d.enumerated = Enumerated();
    d.epoch = epoch;
    if (d.enumerated) {
      d.vendorId = enumeration.VendorId();
      d.productId = enumeration.ProductId();
      d.serial = enumeration.Serial();
      d.pipeEndpoints = enumeration.Endpoints();
    }
    return d;
  }

  void PushInternal(Event ev, bool front = false) {
    if (front) {
      // Arrival 0 sorts ahead of every numbered request, so PickNext takes this event next.
      internal.push_front(Internal{0, std::move(ev)});
    } else {
      internal.push_back(Internal{nextArrival++, std::move(ev)});
    }
    notifyPending = true;
  }

  // A control transfer of the device end's own.
  void QueueOwnControl(ControlOrigin origin, int step, const SetupPacket& setup, bool front = false) {
    // conn stays 0, which marks the transfer as belonging to no host. At the front it also gets
    // arrival 0, so that PickNext agrees with its queue position.
    ControlTransfer c;
    c.id = NewId();
    c.arrival = front ? 0 : nextArrival++;
    c.origin = origin;
    c.step = step;
    setup.ToBytes(c.setup);
    transfers.QueueControl(std::move(c), front);
    notifyPending = true;
  }

  // ---- attach / detach -----------------------------------------------------
  void UpdateAttach() {
    // Call this after any change of started, plugged or connected, with mu held. Only a change of
    // the combined state acts; a call that leaves it equal does nothing.
    const bool want = started && plugged && connected;
    if (want && !attached) {
      ++epoch;
      attached = true;
      Event ev;
      ev.kind = EventKind::kBusReset;
      // Queued before the first enumeration step, so it has the lower arrival number and the
      // controller sees the bus reset first.
      PushInternal(std::move(ev));
      const Enumeration::Request first = enumeration.Begin();
      QueueOwnControl(ControlOrigin::kEnumeration, first.step, first.setup);
    } else if (!want && attached) {
      attached = false;
      // Waiting hosts get no reply per request here; their connections are marked closing below
      // instead.
      transfers.Clear();
      resetActive = false;
      resetConn = 0;
      std::deque<Internal> keep;
      for (auto& e : internal) {
        // Bus resets and taken messages belong to the attach that just ended, but the controller
        // still has to see the VBUS changes.
        if (e.ev.kind == EventKind::kVbus) keep.push_back(std::move(e));
      }
      internal.swap(keep);
      listener.ForEach([](Connection& c) {
        // Connections that have not opened anything stay, and can still query or open after the
        // next attach.
        if (c.bound) c.closing = true;
      });
    }
  }

  // ---- control completion --------------------------------------------------
  bool CompleteControl(uint32_t id, Status st, const void* data, size_t n) {
    ControlTransfer c;
    // Fails for an id no longer in flight, for example after a detach, a cancel or a device reset.
    if (!transfers.FinishControl(id, &c)) return false;
    const SetupPacket s = SetupPacket::FromBytes(c.setup);
    const uint8_t* d = static_cast<const uint8_t*>(data);
    if (st != Status::kOk || !s.isIn()) n = 0;
    // A host gets at most what it asked for: with wLength 18, 64 bytes from the device are cut to
    // 18. Failed and OUT transfers carry no data at all.
    n = std::min<size_t>(n, s.wLength);
    switch (c.origin) {
      case ControlOrigin::kHost: {
        auto f = wire::StartFrame(wire::kControlDone, c.seq, 1 + n);
        wire::PutU8(f, uint8_t(st));
        wire::PutBytes(f, d, n);
        wire::FinishFrame(f);
        listener.Send(c.conn, std::move(f));
        break;
      }
      case ControlOrigin::kResetPipe: listener.Send(c.conn, wire::StatusFrame(wire::kDone, c.seq, st)); break;
      case ControlOrigin::kEnumeration:
        // Advance gives the next step, if there is one; without one, nothing more is queued for
        // the enumeration.
        if (auto next = enumeration.Advance(c.step, st, d, n)) {
          QueueOwnControl(ControlOrigin::kEnumeration, next->step, next->setup);
        }
        break;
      case ControlOrigin::kResetDevice:
        if (c.step == kResetAddress && st == Status::kOk) {
          // The second step goes to the front, so host control transfers queued meanwhile wait
          // until the configuration is set again.
          QueueOwnControl(ControlOrigin::kResetDevice, kResetConfiguration,
                          SetupPacket{0x00, req::kSetConfiguration, enumeration.ConfigurationValue(), 0, 0}, true);
          break;
        }
        // Reached after the second step, or at once when the address step failed; st is then the
        // result of the whole reset.
        if (resetActive) listener.Send(resetConn, wire::StatusFrame(wire::kDone, resetSeq, st));
        resetActive = false;
        resetConn = 0;
        break;
    }
    // The control slot has just become free, so a transfer that was held back can now be taken.
    if (transfers.ControlPending()) notifyPending = true;
    return true;
  }

  // ---- requests of hosts (DeviceListener::Handler) -------------------------
  void OnFrame(Connection& c, uint8_t type, uint32_t seq, std::vector<uint8_t>& payload) override {
    wire::Reader r(payload.data(), payload.size());
    const bool live = Live(c);
    switch (type) {
      case wire::kQuery: {
        auto f = wire::StartFrame(wire::kInfo, seq, 64);
        wire::PutU8(f, uint8_t(Status::kOk));
        wire::PutInfo(f, InfoLocked());
        wire::FinishFrame(f);
        listener.Send(c.id, std::move(f));
        return;
      }
      case wire::kOpen: {
        const int32_t pipe = int32_t(r.U32());
        const uint16_t wantVid = r.U16(), wantPid = r.U16();
        const auto& eps = enumeration.Endpoints();
        Status st = Status::kOk;
        // A connection opens only once; a second open on it is kInvalid and leaves the first as it
        // was.
        if (!r.ok() || c.bound) {
          st = Status::kInvalid;
        } else if (!Enumerated() || (wantVid && wantVid != enumeration.VendorId()) ||
                   (wantPid && wantPid != enumeration.ProductId()) || pipe < -1 || pipe >= int32_t(eps.size())) {
          st = Status::kNoDevice;
        }
        if (st == Status::kOk) {
          c.bound = true;
          c.epoch = epoch;
          c.pipe = pipe;
          c.endpoint = pipe >= 0 ? eps[size_t(pipe)] : 0;
          notifyPending = true;  // a pipe opened
        }
        auto f = wire::StartFrame(wire::kOpenReply, seq, 80);
        wire::PutU8(f, uint8_t(st));
        // Other connections name this id when they ask for an abort or reset of this one's pipe.
        wire::PutU32(f, c.id);
        wire::PutInfo(f, InfoLocked());
        wire::FinishFrame(f);
        listener.Send(c.id, std::move(f));
        return;
      }
      case wire::kControl: {
        // The payload is the 8 setup bytes followed by the OUT data.
        if (!live || payload.size() < 8) {
          listener.Send(c.id, wire::StatusFrame(wire::kControlDone, seq, live ? Status::kInvalid : Status::kDetached));
          return;
        }
        ControlTransfer ctl;
        ctl.id = NewId();
        ctl.arrival = nextArrival++;
        ctl.conn = c.id;
        ctl.seq = seq;
        std::copy(payload.begin(), payload.begin() + 8, ctl.setup);
        const SetupPacket s = SetupPacket::FromBytes(ctl.setup);
        if (!s.isIn()) {
          // Takes the smaller of what came and what the setup announces: a 20-byte payload with
          // wLength 10 gives 10 bytes, a 12-byte one gives 4.
          const size_t n = std::min<size_t>(payload.size() - 8, s.wLength);
          ctl.out.assign(payload.begin() + 8, payload.begin() + 8 + long(n));
        }
        transfers.QueueControl(std::move(ctl));
        notifyPending = true;
        return;
      }
      case wire::kBulkIn: {
        const uint32_t max = r.U32();
        if (!live || c.pipe < 0 || !(c.endpoint & 0x80) || !r.ok()) {
          // A connection that is no longer live gets kDetached; a live one with the wrong kind of
          // pipe or a short payload gets kInvalid.
          listener.Send(c.id, wire::StatusFrame(wire::kBulkInDone, seq, live ? Status::kInvalid : Status::kDetached));
          return;
        }
        transfers.AddReader(c.endpoint, c.id, seq, max);
        notifyPending = true;  // the host may have taken what the device waited with
        return;
      }
      case wire::kCancel: {
        bool released = false;
        const uint32_t target = r.U32();
        if (transfers.Cancel(c.id, target, &released)) {
          if (released) notifyPending = true;
        } else if (resetActive && resetConn == c.id && resetSeq == target) {
          listener.Send(c.id, wire::StatusFrame(wire::kDone, target, Status::kAborted));
          resetConn = 0;
        }
        return;
      }
      case wire::kAbortPipe:
      case wire::kResetPipe: {
        // The pipe is named by the id of its connection, which need not be the one asking.
        Connection* target = listener.Find(r.U32());
        if (!r.ok() || !target || target->closing || !Live(*target) || target->pipe < 0) {
          listener.Send(c.id, wire::StatusFrame(wire::kDone, seq, Status::kNoDevice));
          return;
        }
        const uint8_t ep = target->endpoint;
        if (type == wire::kAbortPipe) {
          // Fails the requests of every connection on that endpoint, and their replies are sent
          // before the kOk below.
          transfers.AbortEndpoint(ep, Status::kAborted);
          listener.Send(c.id, wire::StatusFrame(wire::kDone, seq, Status::kOk));
          notifyPending = true;
        } else {
          ControlTransfer ctl;
          ctl.id = NewId();
          ctl.arrival = nextArrival++;
          ctl.conn = c.id;
          ctl.seq = seq;
          // No kDone is sent now: it goes out when the device completes this transfer, or when it
          // is cancelled or aborted. Bulk requests on the pipe are left alone.
          ctl.origin = ControlOrigin::kResetPipe;
          SetupPacket{0x02, req::kClearFeature, 0 /*ENDPOINT_HALT*/, ep, 0}.ToBytes(ctl.setup);
          transfers.QueueControl(std::move(ctl));
          notifyPending = true;
        }
        return;
      }
      case wire::kResetDevice: {
        if (!live) {
          listener.Send(c.id, wire::StatusFrame(wire::kDone, seq, Status::kDetached));
          return;
        }
        if (resetActive) {
          listener.Send(c.id, wire::StatusFrame(wire::kDone, seq, Status::kInvalid));
          return;
        }
        // The epoch does not change and the enumeration result stays, so open connections remain
        // live through the reset; only their bulk requests and the control transfer in flight are
        // failed. Control transfers still queued run after the reset steps.
        for (uint8_t ep : enumeration.Endpoints()) transfers.AbortEndpoint(ep, Status::kAborted);
        transfers.DropInMessages();
        // Frees the control slot; without this the address step below could not be handed out
        // until the device had answered the old transfer.
        transfers.AbortControlInFlight(Status::kAborted);
        resetActive = true;
        resetConn = c.id;
        resetSeq = seq;
        // This step and the bus reset below both have arrival 0. PickNext prefers internal events
        // on a tie, so the controller sees the bus reset, then SET_ADDRESS, then
        // SET_CONFIGURATION.
        QueueOwnControl(ControlOrigin::kResetDevice, kResetAddress, SetupPacket{0x00, req::kSetAddress, 1, 0, 0}, true);
        Event ev;
        ev.kind = EventKind::kBusReset;
        PushInternal(std::move(ev), true);
        return;
      }
      default:  // protocol error
        c.closing = true;
        // Drops the connection's transfers right away, so the device is not handed further
        // requests from it.
        OnConnectionEnd(c);
        return;
    }
  }

  // Queues a host's write with its bytes, whose owner pointer moves along and keeps them alive
  // until the transfer is erased. A refused write is answered at once with 0 bytes taken.
  void OnBulkOut(Connection& c, uint32_t seq, BulkBytes&& bytes) override {
    const bool live = Live(c);
    if (!live || c.pipe < 0 || (c.endpoint & 0x80)) {
      listener.Send(c.id, wire::OutDoneFrame(seq, live ? Status::kInvalid : Status::kDetached, 0));
      return;
    }
    BulkOutTransfer t;
    t.id = NewId();
    t.arrival = nextArrival++;
    t.conn = c.id;
    t.seq = seq;
    t.endpoint = c.endpoint;
    t.bytes = std::move(bytes);
    notifyPending = true;
    transfers.QueueBulkOut(std::move(t));
  }

  void OnConnectionEnd(Connection& c) override {
    transfers.DropConnection(c.id);
    // The reset itself goes on, since the device may already have taken one of its steps.
    if (resetActive && resetConn == c.id) resetConn = 0;
    notifyPending = true;  // a transfer the device held may be gone, a pipe closed
  }

  // Locks mu itself, so it must be called without it. Reading and clearing the flag under one lock
  // loses no request made in between, and cfg.notify runs unlocked so that it can call TakeEvent,
  // which takes the same mutex.
  void AfterRound() override {
    bool notify;
    {
      std::lock_guard<std::mutex> lock(mu);
      notify = notifyPending;
      notifyPending = false;
    }
    if (notify && cfg.notify) cfg.notify();
  }

  // Runs a completion of the device's under the lock; what it leaves for the
  // controller to take is notified by the I/O thread.
  template <class Fn>
  auto Completing(Fn fn) {
    std::unique_lock<std::mutex> lock(mu);
    auto result = fn(*this);
    // Only read here: the flag stays set for AfterRound to clear.
    const bool wake = notifyPending;
    lock.unlock();
    if (wake) listener.Wake();
    return result;
  }

  // ---- events --------------------------------------------------------------
  enum class Pick { kNone, kInternal, kControl, kBulkOut };
  // Picks the lowest arrival among the three heads: internal 5, control 3 and bulk 4 give the
  // control transfer. The strict comparisons let an internal event win a tie. While a control
  // transfer is in flight NextControl is null, but bulk writes and internal events still go out.
  Pick PickNext() const {
    Pick pick = Pick::kNone;
    uint64_t best = UINT64_MAX;
    if (!internal.empty()) {
      pick = Pick::kInternal;
      best = internal.front().arrival;
    }
    if (const ControlTransfer* c = transfers.NextControl(); c && c->arrival < best) {
      pick = Pick::kControl;
      best = c->arrival;
    }
    if (const BulkOutTransfer* t = transfers.NextBulkOut(); t && t->arrival < best) pick = Pick::kBulkOut;
    return pick;
  }
};

DeviceEnd::DeviceEnd(DeviceEndConfig config) : impl_(new Impl(std::move(config))) {}

// Stop returns at once when the device end was not started or has already been stopped.
DeviceEnd::~DeviceEnd() { Stop(); }

bool DeviceEnd::Start(std::string* error) {
  Impl& d = *impl_;
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  {
    std::lock_guard<std::mutex> lock(d.mu);
    if (d.started) return fail("already started");
  }
  if (!IsValidDeviceName(d.cfg.name)) return fail("invalid device name '" + d.cfg.name + "'");
  const std::string busDir = d.cfg.busDir.empty() ? BusDirectory() : d.cfg.busDir;
  if (!MakeDirs(busDir)) return fail("cannot create bus directory " + busDir);
  const std::string path = DeviceSocketPath(busDir, d.cfg.name);
  // Called without mu held. On failure started is still false, so Start can be tried again.
  if (!d.listener.Start(path, error)) return false;
  std::lock_guard<std::mutex> lock(d.mu);
  d.sockPath = path;
  // Must come before UpdateAttach, which reads it; a device already plugged and connected attaches
  // right here.
  d.started = true;
  d.UpdateAttach();
  d.listener.Wake();
  return true;
}

void DeviceEnd::Stop() {
  Impl& d = *impl_;
  {
    std::lock_guard<std::mutex> lock(d.mu);
    if (!d.started) return;
    d.started = false;
    // With started false this detaches, dropping the transfers and marking bound connections as
    // closing before the listener stops.
    d.UpdateAttach();
  }
  // Runs without mu, because the listener's AfterRound callback takes that lock.
  d.listener.Stop();
  std::lock_guard<std::mutex> lock(d.mu);
  // Removes what the detach kept, namely VBUS events not yet taken.
  d.internal.clear();
}

std::string DeviceEnd::SocketPath() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->sockPath;
}

void DeviceEnd::Plug() {
  Impl& d = *impl_;
  {
    std::lock_guard<std::mutex> lock(d.mu);
    if (d.plugged) return;
    d.plugged = true;
    Event ev;
    ev.kind = EventKind::kVbus;
    ev.plugged = true;
    // Queued ahead of UpdateAttach, so the controller learns of VBUS before the bus reset that an
    // attach brings.
    d.PushInternal(std::move(ev));
    d.UpdateAttach();
  }
  d.listener.Wake();
}

void DeviceEnd::Unplug() {
  Impl& d = *impl_;
  {
    std::lock_guard<std::mutex> lock(d.mu);
    if (!d.plugged) return;
    d.plugged = false;
    // Detaching keeps VBUS events, so a plug event not yet taken still comes before the unplug
    // event queued below.
    d.UpdateAttach();
    Event ev;
    ev.kind = EventKind::kVbus;
    ev.plugged = false;
    d.PushInternal(std::move(ev));
  }
  d.listener.Wake();
}

bool DeviceEnd::IsPlugged() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->plugged;
}

// Queues no event for the change itself; an attach that follows from it shows up as a bus reset.
void DeviceEnd::SetConnected(bool connected) {
  Impl& d = *impl_;
  {
    std::lock_guard<std::mutex> lock(d.mu);
    if (d.connected == connected) return;
    d.connected = connected;
    d.UpdateAttach();
  }
  d.listener.Wake();
}

bool DeviceEnd::IsConnected() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->connected;
}

bool DeviceEnd::IsAttached() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->attached;
}

bool DeviceEnd::IsEnumerated() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->Enumerated();
}

bool DeviceEnd::EnumerationFailed() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // An old failure from before a detach does not count.
  return impl_->attached && impl_->enumeration.Failed();
}

DeviceInfo DeviceEnd::Info() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->InfoLocked();
}

// Picking and starting happen under one lock, so the head that PickNext chose is still the head
// when it is taken. The control or bulk transfer then stays in flight under ev.id until it is
// completed or dropped.
bool DeviceEnd::TakeEvent(Event* out) {
  Impl& d = *impl_;
  std::lock_guard<std::mutex> lock(d.mu);
  switch (d.PickNext()) {
    case Impl::Pick::kNone: return false;
    case Impl::Pick::kInternal:
      *out = std::move(d.internal.front().ev);
      d.internal.pop_front();
      return true;
    case Impl::Pick::kControl: {
      ControlTransfer& c = d.transfers.StartControl();
      Event ev;
      ev.kind = EventKind::kSetup;
      ev.id = c.id;
      std::copy(c.setup, c.setup + 8, ev.setup);
      // Only the OUT data moves out. The setup bytes are copied, because CompleteControl reads the
      // direction and wLength from the slot again.
      ev.data = std::move(c.out);
      c.out.clear();
      *out = std::move(ev);
      return true;
    }
    case Impl::Pick::kBulkOut: {
      // NextBulkOut cannot be null here: PickNext just chose it under the same lock.
      const BulkOutTransfer& t = d.transfers.StartBulkOut(d.transfers.NextBulkOut()->endpoint);
      Event ev;
      ev.kind = EventKind::kBulkOut;
      ev.id = t.id;
      ev.endpoint = t.endpoint;
      // The event carries only the length; the bytes are fetched with BulkOutRead under this id.
      ev.length = t.bytes.size;
      *out = std::move(ev);
      return true;
    }
  }
  return false;
}

bool DeviceEnd::HasEvent() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->PickNext() != Impl::Pick::kNone;
}

bool DeviceEnd::ControlIn(uint32_t id, const void* data, size_t length) {
  return impl_->Completing([&](Impl& d) { return d.CompleteControl(id, Status::kOk, data, length); });
}

// Completes with an empty data stage, which for an IN request means an answer of 0 bytes.
bool DeviceEnd::ControlAck(uint32_t id) { return ControlIn(id, nullptr, 0); }

bool DeviceEnd::ControlStall(uint32_t id) {
  return impl_->Completing([&](Impl& d) { return d.CompleteControl(id, Status::kStall, nullptr, 0); });
}

bool DeviceEnd::BulkOutRead(uint32_t id, void* to, size_t max, size_t* got) {
  return impl_->Completing([&](Impl& d) {
    bool completed = false;
    if (!d.transfers.ReadBulkOut(id, to, max, got, &completed)) return false;
    // The finished write was holding back later ones on its endpoint. Finishing is the moment when
    // the next becomes takeable, so the controller is told only then.
    if (completed && d.transfers.NextBulkOut()) d.notifyPending = true;  // the next write may be handed out
    return true;
  });
}

bool DeviceEnd::BulkOutWaiting() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->transfers.OutWaiting();
}

uint32_t DeviceEnd::BulkInSend(uint8_t endpoint, const void* data, size_t length, bool end) {
  return impl_->Completing([&](Impl& d) -> uint32_t {
    // Refuses with 0 when detached or when the endpoint is not an IN endpoint of the enumerated
    // device.
    if (!d.attached || !d.IsInEndpoint(endpoint)) return 0;
    // An id is drawn on each call, even when the bytes join an open message, so message ids can
    // have gaps. A waiting read may take the message within this call, which queues kBulkInTaken.
    return d.transfers.SendIn(endpoint, d.NewId(), data, length, end);
  });
}

bool DeviceEnd::BulkInWithdraw(uint8_t endpoint, uint32_t id) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->transfers.WithdrawIn(endpoint, id);
}

size_t DeviceEnd::BulkInQueued(uint8_t endpoint) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->transfers.CompleteInMessages(endpoint);
}

bool DeviceEnd::BulkInReaderWaiting(uint8_t endpoint) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->transfers.ReaderWaiting(endpoint);
}

bool DeviceEnd::BulkInUnread(uint8_t endpoint) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // False while a read waits, even if PumpIn is holding back a small piece of an open message for
  // it: those bytes have a reader already.
  return impl_->transfers.InBytesWaiting(endpoint) && !impl_->transfers.ReaderWaiting(endpoint);
}

bool DeviceEnd::HostConnected() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  bool connected = false;
  impl_->listener.ForEach(
      [&](Connection& c) { connected |= c.bound && !c.closing && c.epoch == impl_->epoch && impl_->attached; });
  return connected;
}

bool DeviceEnd::PipeOpen(uint8_t endpoint) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->PipeOpen(endpoint);
}

}  // namespace usbcable
