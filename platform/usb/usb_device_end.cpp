#include "platform/usb/usb_device_end.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/usb/cable_wire.h"

namespace usbcable {

namespace {

bool MakeDirs(const std::string& dir) {
  if (dir.empty()) return false;
  std::string cur;
  size_t pos = 0;
  while (pos != std::string::npos) {
    size_t next = dir.find('/', pos + 1);
    cur = dir.substr(0, next);
    if (!cur.empty() && ::mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) return false;
    pos = next;
  }
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Utf16LeToUtf8(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i + 1 < n; i += 2) {
    unsigned c = unsigned(p[i]) | unsigned(p[i + 1]) << 8;
    if (c < 0x80) {
      s += char(c);
    } else if (c < 0x800) {
      s += char(0xC0 | (c >> 6));
      s += char(0x80 | (c & 0x3F));
    } else {
      s += char(0xE0 | (c >> 12));
      s += char(0x80 | ((c >> 6) & 0x3F));
      s += char(0x80 | (c & 0x3F));
    }
  }
  return s;
}

}  // namespace

struct DeviceEnd::Impl {
  enum class Step : uint8_t {
    kHost,          // a host's control transfer (reply kControlDone)
    kResetPipe,     // CLEAR_FEATURE(ENDPOINT_HALT) of a reset-pipe request (reply kDone)
    kDevice,        // enumeration steps
    kAddress,
    kConfigHead,
    kConfigFull,
    kLangIds,
    kSerial,
    kSetConfig,
    kResetAddress,  // steps of a reset-device request
    kResetConfig,
  };
  struct Ctl {
    uint32_t id = 0;
    uint64_t arrival = 0;
    uint32_t conn = 0;
    uint32_t seq = 0;
    Step step = Step::kHost;
    uint8_t setup[8] = {};
    std::vector<uint8_t> out;
  };
  struct Out {
    uint32_t id = 0;
    uint64_t arrival = 0;
    uint32_t conn = 0;
    uint32_t seq = 0;
    uint8_t ep = 0;
    std::vector<uint8_t> data;
    uint64_t size = 0;
    uint64_t accepted = 0;
  };
  struct Internal {
    uint64_t arrival;
    Event ev;
  };
  struct InMsg {
    uint32_t id;
    std::vector<uint8_t> data;
    size_t off;
  };
  struct Reader {
    uint32_t conn, seq, max;
  };
  struct Conn {
    uint32_t id = 0;
    int fd = -1;
    // Under mu:
    bool bound = false;
    bool closing = false;
    uint32_t epoch = 0;
    int pipe = -1;
    uint8_t ep = 0;
    std::deque<std::vector<uint8_t>> outq;
    size_t outOff = 0;
    // I/O thread only:
    uint8_t hdr[wire::kHeaderSize] = {};
    size_t hdrGot = 0;
    bool inPayload = false;
    uint8_t type = 0;
    uint32_t seq = 0;
    std::vector<uint8_t> payload;
    size_t payloadGot = 0;
  };

  DeviceEndConfig cfg;
  std::string busDir;
  std::string sockPath;
  ino_t sockIno = 0;

  mutable std::mutex mu;
  int listenFd = -1;
  int wakeR = -1;
  int wakeW = -1;
  std::thread io;
  std::atomic<bool> stopFlag{false};
  bool started = false;

  bool plugged = true;
  bool connected = false;
  bool attached = false;
  bool enumerated = false;
  bool enumFailed = false;
  uint32_t epoch = 0;
  uint16_t vid = 0, pid = 0;
  std::string serial;
  std::vector<uint8_t> endpoints;
  uint8_t iSerial = 0;
  uint8_t configValue = 1;
  uint16_t langId = 0x0409;

  uint32_t nextId = 1;
  uint64_t nextArrival = 1;
  std::deque<Ctl> ctlQueue;
  bool ctlBusy = false;
  Ctl ctlFlight;
  uint32_t resetConn = 0, resetSeq = 0;
  bool resetActive = false;
  std::map<uint8_t, std::deque<Out>> outQueues;
  std::map<uint8_t, Out> outFlight;
  std::deque<Internal> internal;
  std::map<uint8_t, std::deque<InMsg>> inQueues;
  std::map<uint8_t, std::deque<Reader>> readers;
  std::map<uint32_t, std::shared_ptr<Conn>> conns;
  uint32_t nextConn = 1;
  bool notifyPending = false;

  uint32_t NewId() {
    uint32_t id = nextId++;
    if (nextId == 0) nextId = 1;
    return id;
  }

  void Wake() {
    if (wakeW >= 0) {
      char c = 1;
      ssize_t r = ::write(wakeW, &c, 1);
      (void)r;
    }
  }

  // ---- replies -------------------------------------------------------------
  void Send(uint32_t connId, std::vector<uint8_t>&& frame) {
    if (connId == 0) return;
    auto it = conns.find(connId);
    if (it == conns.end() || it->second->closing) return;
    wire::FinishFrame(frame);
    it->second->outq.push_back(std::move(frame));
  }
  void SendStatus(uint32_t connId, wire::Type type, uint32_t seq, Status st) {
    auto f = wire::StartFrame(type, seq, 9);
    wire::PutU8(f, uint8_t(st));
    if (type == wire::kBulkOutDone) wire::PutU64(f, 0);
    Send(connId, std::move(f));
  }
  void SendOutDone(uint32_t connId, uint32_t seq, Status st, uint64_t accepted) {
    auto f = wire::StartFrame(wire::kBulkOutDone, seq, 9);
    wire::PutU8(f, uint8_t(st));
    wire::PutU64(f, accepted);
    Send(connId, std::move(f));
  }

  DeviceInfo InfoLocked() const {
    DeviceInfo d;
    d.name = cfg.name;
    d.plugged = plugged;
    d.connected = connected;
    d.attached = attached;
    d.enumerated = enumerated;
    d.epoch = epoch;
    if (enumerated) {
      d.vendorId = vid;
      d.productId = pid;
      d.serial = serial;
      d.pipeEndpoints = endpoints;
    }
    return d;
  }

  // ---- attach / detach -----------------------------------------------------
  void QueueCtl(Step step, uint8_t bmRequestType, uint8_t bRequest, uint16_t wValue,
                uint16_t wIndex, uint16_t wLength, bool front = false) {
    Ctl c;
    c.id = NewId();
    c.arrival = front ? 0 : nextArrival++;
    c.step = step;
    SetupPacket s{bmRequestType, bRequest, wValue, wIndex, wLength};
    s.ToBytes(c.setup);
    if (front)
      ctlQueue.push_front(std::move(c));
    else
      ctlQueue.push_back(std::move(c));
    notifyPending = true;
  }

  void PushInternal(Event ev, bool front = false) {
    if (front)
      internal.push_front(Internal{0, std::move(ev)});
    else
      internal.push_back(Internal{nextArrival++, std::move(ev)});
    notifyPending = true;
  }

  void UpdateAttach() {
    bool want = started && plugged && connected;
    if (want && !attached) {
      ++epoch;
      attached = true;
      enumerated = false;
      enumFailed = false;
      vid = pid = 0;
      serial.clear();
      endpoints.clear();
      iSerial = 0;
      Event ev;
      ev.kind = EventKind::kBusReset;
      PushInternal(std::move(ev));
      QueueCtl(Step::kDevice, 0x80, req::kGetDescriptor, uint16_t(req::kDescDevice << 8), 0, 18);
    } else if (!want && attached) {
      attached = false;
      enumerated = false;
      enumFailed = false;
      ctlQueue.clear();
      ctlBusy = false;
      resetActive = false;
      resetConn = 0;
      outQueues.clear();
      outFlight.clear();
      inQueues.clear();
      readers.clear();
      std::deque<Internal> keep;
      for (auto& e : internal)
        if (e.ev.kind == EventKind::kVbus) keep.push_back(std::move(e));
      internal.swap(keep);
      for (auto& kv : conns)
        if (kv.second->bound) kv.second->closing = true;
    }
  }

  // ---- control -------------------------------------------------------------
  void EnumFail(const char* what) {
    enumFailed = true;
    std::fprintf(stderr, "[usbcable] %s: enumeration failed at %s\n", cfg.name.c_str(), what);
  }

  void ParseConfig(const uint8_t* d, size_t n) {
    endpoints.clear();
    int curIf = -1, curAlt = -1;
    size_t off = 0;
    while (off + 2 <= n) {
      uint8_t len = d[off], type = d[off + 1];
      if (len < 2 || off + len > n) break;
      if (type == req::kDescInterface && len >= 4) {
        curIf = d[off + 2];
        curAlt = d[off + 3];
      } else if (type == req::kDescEndpoint && len >= 3 && curIf == 0 && curAlt == 0) {
        endpoints.push_back(d[off + 2]);
      }
      off += len;
    }
  }

  void QueueSetConfig() {
    QueueCtl(Step::kSetConfig, 0x00, req::kSetConfiguration, configValue, 0, 0);
  }

  void Advance(Step step, Status st, const uint8_t* d, size_t n) {
    bool ok = st == Status::kOk;
    switch (step) {
      case Step::kDevice:
        if (!ok || n < 18 || d[1] != req::kDescDevice) return EnumFail("GET_DESCRIPTOR(device)");
        vid = uint16_t(d[8] | d[9] << 8);
        pid = uint16_t(d[10] | d[11] << 8);
        iSerial = d[16];
        QueueCtl(Step::kAddress, 0x00, req::kSetAddress, 1, 0, 0);
        return;
      case Step::kAddress:
        if (!ok) return EnumFail("SET_ADDRESS");
        QueueCtl(Step::kConfigHead, 0x80, req::kGetDescriptor, uint16_t(req::kDescConfiguration << 8), 0, 9);
        return;
      case Step::kConfigHead: {
        if (!ok || n < 9 || d[1] != req::kDescConfiguration) return EnumFail("GET_DESCRIPTOR(configuration)");
        uint16_t total = uint16_t(d[2] | d[3] << 8);
        configValue = d[5];
        if (total < 9) total = 9;
        QueueCtl(Step::kConfigFull, 0x80, req::kGetDescriptor, uint16_t(req::kDescConfiguration << 8), 0, total);
        return;
      }
      case Step::kConfigFull:
        if (!ok || n < 9 || d[1] != req::kDescConfiguration) return EnumFail("GET_DESCRIPTOR(configuration, full)");
        ParseConfig(d, n);
        if (iSerial)
          QueueCtl(Step::kLangIds, 0x80, req::kGetDescriptor, uint16_t(req::kDescString << 8), 0, 255);
        else
          QueueSetConfig();
        return;
      case Step::kLangIds:
        if (ok && n >= 4 && d[1] == req::kDescString) {
          langId = uint16_t(d[2] | d[3] << 8);
          QueueCtl(Step::kSerial, 0x80, req::kGetDescriptor, uint16_t(req::kDescString << 8 | iSerial), langId, 255);
        } else {
          QueueSetConfig();
        }
        return;
      case Step::kSerial:
        if (ok && n >= 2 && d[1] == req::kDescString) {
          size_t len = std::min<size_t>(n, d[0]);
          serial = Utf16LeToUtf8(d + 2, len >= 2 ? len - 2 : 0);
        }
        QueueSetConfig();
        return;
      case Step::kSetConfig:
        if (!ok) return EnumFail("SET_CONFIGURATION");
        enumerated = true;
        return;
      case Step::kResetAddress:
        if (ok) {
          QueueCtl(Step::kResetConfig, 0x00, req::kSetConfiguration, configValue, 0, 0, true);
          return;
        }
        [[fallthrough]];
      case Step::kResetConfig:
        if (resetActive) SendStatus(resetConn, wire::kDone, resetSeq, st);
        resetActive = false;
        resetConn = 0;
        return;
      case Step::kHost:
      case Step::kResetPipe:
        return;
    }
  }

  bool CompleteCtl(uint32_t id, Status st, const void* data, size_t n) {
    if (!ctlBusy || ctlFlight.id != id) return false;
    ctlBusy = false;
    Ctl c = std::move(ctlFlight);
    SetupPacket s = SetupPacket::FromBytes(c.setup);
    const uint8_t* d = static_cast<const uint8_t*>(data);
    if (st != Status::kOk || !s.isIn()) n = 0;
    n = std::min<size_t>(n, s.wLength);
    if (c.step == Step::kHost) {
      auto f = wire::StartFrame(wire::kControlDone, c.seq, 1 + n);
      wire::PutU8(f, uint8_t(st));
      wire::PutBytes(f, d, n);
      Send(c.conn, std::move(f));
    } else if (c.step == Step::kResetPipe) {
      SendStatus(c.conn, wire::kDone, c.seq, st);
    } else {
      Advance(c.step, st, d, n);
    }
    if (!ctlQueue.empty()) notifyPending = true;
    return true;
  }

  // ---- bulk ----------------------------------------------------------------
  bool IsInEndpoint(uint8_t ep) const {
    return (ep & 0x80) && std::find(endpoints.begin(), endpoints.end(), ep) != endpoints.end();
  }

  void PumpIn(uint8_t ep) {
    auto& q = inQueues[ep];
    auto& rd = readers[ep];
    while (!q.empty() && !rd.empty()) {
      Reader r = rd.front();
      rd.pop_front();
      InMsg& m = q.front();
      size_t n = std::min<size_t>(r.max, m.data.size() - m.off);
      auto f = wire::StartFrame(wire::kBulkInDone, r.seq, 1 + n);
      wire::PutU8(f, uint8_t(Status::kOk));
      wire::PutBytes(f, m.data.data() + m.off, n);
      Send(r.conn, std::move(f));
      m.off += n;
      if (m.off >= m.data.size()) {
        Event ev;
        ev.kind = EventKind::kBulkInTaken;
        ev.id = m.id;
        ev.endpoint = ep;
        q.pop_front();
        PushInternal(std::move(ev));
      }
    }
  }

  // Fails every bulk request on endpoint ep (all connections).
  void AbortEndpoint(uint8_t ep, Status st) {
    auto oq = outQueues.find(ep);
    if (oq != outQueues.end()) {
      for (auto& o : oq->second) SendOutDone(o.conn, o.seq, st, 0);
      oq->second.clear();
    }
    auto of = outFlight.find(ep);
    if (of != outFlight.end()) {
      SendOutDone(of->second.conn, of->second.seq, st, of->second.accepted);
      outFlight.erase(of);
      notifyPending = true;
    }
    auto rd = readers.find(ep);
    if (rd != readers.end()) {
      for (auto& r : rd->second) SendStatus(r.conn, wire::kBulkInDone, r.seq, st);
      rd->second.clear();
    }
  }

  // A host connection ended: its requests go away without replies.
  void DropConn(Conn& c) {
    c.closing = true;
    uint32_t id = c.id;
    for (auto it = ctlQueue.begin(); it != ctlQueue.end();)
      it = (it->conn == id) ? ctlQueue.erase(it) : it + 1;
    if (ctlBusy && ctlFlight.conn == id) {
      ctlBusy = false;  // superseded: a completion of it returns false
      if (!ctlQueue.empty()) notifyPending = true;
    }
    for (auto& kv : outQueues) {
      auto& q = kv.second;
      for (auto it = q.begin(); it != q.end();) it = (it->conn == id) ? q.erase(it) : it + 1;
    }
    for (auto it = outFlight.begin(); it != outFlight.end();) {
      if (it->second.conn == id) {
        it = outFlight.erase(it);
        notifyPending = true;
      } else {
        ++it;
      }
    }
    for (auto& kv : readers) {
      auto& q = kv.second;
      for (auto it = q.begin(); it != q.end();) it = (it->conn == id) ? q.erase(it) : it + 1;
    }
    if (resetActive && resetConn == id) resetConn = 0;
  }

  void Cancel(Conn& c, uint32_t seq) {
    uint32_t id = c.id;
    for (auto it = ctlQueue.begin(); it != ctlQueue.end(); ++it) {
      if (it->conn == id && it->seq == seq) {
        SendStatus(id, it->step == Step::kHost ? wire::kControlDone : wire::kDone, seq, Status::kAborted);
        ctlQueue.erase(it);
        return;
      }
    }
    if (ctlBusy && ctlFlight.conn == id && ctlFlight.seq == seq) {
      SendStatus(id, ctlFlight.step == Step::kHost ? wire::kControlDone : wire::kDone, seq, Status::kAborted);
      ctlBusy = false;
      if (!ctlQueue.empty()) notifyPending = true;
      return;
    }
    for (auto& kv : outQueues) {
      auto& q = kv.second;
      for (auto it = q.begin(); it != q.end(); ++it) {
        if (it->conn == id && it->seq == seq) {
          SendOutDone(id, seq, Status::kAborted, 0);
          q.erase(it);
          return;
        }
      }
    }
    for (auto it = outFlight.begin(); it != outFlight.end(); ++it) {
      if (it->second.conn == id && it->second.seq == seq) {
        SendOutDone(id, seq, Status::kAborted, it->second.accepted);
        outFlight.erase(it);
        notifyPending = true;
        return;
      }
    }
    for (auto& kv : readers) {
      auto& q = kv.second;
      for (auto it = q.begin(); it != q.end(); ++it) {
        if (it->conn == id && it->seq == seq) {
          SendStatus(id, wire::kBulkInDone, seq, Status::kAborted);
          q.erase(it);
          return;
        }
      }
    }
    if (resetActive && resetConn == id && resetSeq == seq) {
      SendStatus(id, wire::kDone, seq, Status::kAborted);
      resetConn = 0;
    }
  }

  // ---- host frames ---------------------------------------------------------
  void HandleFrame(Conn& c, uint8_t type, uint32_t seq, std::vector<uint8_t>& payload) {
    wire::Reader r(payload.data(), payload.size());
    bool live = c.bound && c.epoch == epoch && attached && enumerated;
    switch (type) {
      case wire::kQuery: {
        auto f = wire::StartFrame(wire::kInfo, seq, 64);
        wire::PutU8(f, uint8_t(Status::kOk));
        wire::PutInfo(f, InfoLocked());
        Send(c.id, std::move(f));
        return;
      }
      case wire::kOpen: {
        int32_t pipe = int32_t(r.U32());
        uint16_t wantVid = r.U16(), wantPid = r.U16();
        Status st = Status::kOk;
        if (!r.ok() || c.bound) {
          st = Status::kInvalid;
        } else if (!attached || !enumerated || (wantVid && wantVid != vid) || (wantPid && wantPid != pid)) {
          st = Status::kNoDevice;
        } else if (pipe < -1 || pipe >= int32_t(endpoints.size())) {
          st = Status::kNoDevice;
        }
        if (st == Status::kOk) {
          c.bound = true;
          c.epoch = epoch;
          c.pipe = pipe;
          c.ep = pipe >= 0 ? endpoints[size_t(pipe)] : 0;
        }
        auto f = wire::StartFrame(wire::kOpenReply, seq, 80);
        wire::PutU8(f, uint8_t(st));
        wire::PutU32(f, c.id);
        wire::PutInfo(f, InfoLocked());
        Send(c.id, std::move(f));
        return;
      }
      case wire::kControl: {
        if (!live || payload.size() < 8) {
          SendStatus(c.id, wire::kControlDone, seq, live ? Status::kInvalid : Status::kDetached);
          return;
        }
        Ctl ctl;
        ctl.id = NewId();
        ctl.arrival = nextArrival++;
        ctl.conn = c.id;
        ctl.seq = seq;
        ctl.step = Step::kHost;
        std::memcpy(ctl.setup, payload.data(), 8);
        SetupPacket s = SetupPacket::FromBytes(ctl.setup);
        if (!s.isIn()) {
          size_t n = std::min<size_t>(payload.size() - 8, s.wLength);
          ctl.out.assign(payload.begin() + 8, payload.begin() + 8 + long(n));
        }
        ctlQueue.push_back(std::move(ctl));
        notifyPending = true;
        return;
      }
      case wire::kBulkOut: {
        if (!live || c.pipe < 0 || (c.ep & 0x80)) {
          SendOutDone(c.id, seq, live ? Status::kInvalid : Status::kDetached, 0);
          return;
        }
        Out o;
        o.id = NewId();
        o.arrival = nextArrival++;
        o.conn = c.id;
        o.seq = seq;
        o.ep = c.ep;
        o.size = payload.size();
        o.data = std::move(payload);
        outQueues[c.ep].push_back(std::move(o));
        notifyPending = true;
        return;
      }
      case wire::kBulkIn: {
        uint32_t max = r.U32();
        if (!live || c.pipe < 0 || !(c.ep & 0x80) || !r.ok()) {
          SendStatus(c.id, wire::kBulkInDone, seq, live ? Status::kInvalid : Status::kDetached);
          return;
        }
        readers[c.ep].push_back(Reader{c.id, seq, max});
        PumpIn(c.ep);
        return;
      }
      case wire::kCancel:
        Cancel(c, r.U32());
        return;
      case wire::kAbortPipe:
      case wire::kResetPipe: {
        uint32_t target = r.U32();
        auto it = conns.find(target);
        if (!r.ok() || it == conns.end() || !it->second->bound || it->second->closing ||
            it->second->epoch != epoch || !attached || !enumerated || it->second->pipe < 0) {
          SendStatus(c.id, wire::kDone, seq, Status::kNoDevice);
          return;
        }
        uint8_t ep = it->second->ep;
        if (type == wire::kAbortPipe) {
          AbortEndpoint(ep, Status::kAborted);
          SendStatus(c.id, wire::kDone, seq, Status::kOk);
        } else {
          Ctl ctl;
          ctl.id = NewId();
          ctl.arrival = nextArrival++;
          ctl.conn = c.id;
          ctl.seq = seq;
          ctl.step = Step::kResetPipe;
          SetupPacket s{0x02, req::kClearFeature, 0 /*ENDPOINT_HALT*/, ep, 0};
          s.ToBytes(ctl.setup);
          ctlQueue.push_back(std::move(ctl));
          notifyPending = true;
        }
        return;
      }
      case wire::kResetDevice: {
        if (!live) {
          SendStatus(c.id, wire::kDone, seq, Status::kDetached);
          return;
        }
        if (resetActive) {
          SendStatus(c.id, wire::kDone, seq, Status::kInvalid);
          return;
        }
        for (uint8_t ep : endpoints) AbortEndpoint(ep, Status::kAborted);
        inQueues.clear();
        if (ctlBusy) {
          if (ctlFlight.step == Step::kHost)
            SendStatus(ctlFlight.conn, wire::kControlDone, ctlFlight.seq, Status::kAborted);
          else if (ctlFlight.step == Step::kResetPipe)
            SendStatus(ctlFlight.conn, wire::kDone, ctlFlight.seq, Status::kAborted);
          ctlBusy = false;
        }
        resetActive = true;
        resetConn = c.id;
        resetSeq = seq;
        QueueCtl(Step::kResetAddress, 0x00, req::kSetAddress, 1, 0, 0, true);
        Event ev;
        ev.kind = EventKind::kBusReset;
        PushInternal(std::move(ev), true);
        return;
      }
      default:
        c.closing = true;  // protocol error
        DropConn(c);
        return;
    }
  }

  // ---- event choice --------------------------------------------------------
  enum class Pick { kNone, kInternal, kControl, kOut };
  Pick PickNext(uint8_t* outEp) const {
    Pick pick = Pick::kNone;
    uint64_t best = UINT64_MAX;
    if (!internal.empty()) {
      pick = Pick::kInternal;
      best = internal.front().arrival;
    }
    if (!ctlBusy && !ctlQueue.empty() && ctlQueue.front().arrival < best) {
      pick = Pick::kControl;
      best = ctlQueue.front().arrival;
    }
    for (auto& kv : outQueues) {
      if (kv.second.empty() || outFlight.count(kv.first)) continue;
      if (kv.second.front().arrival < best) {
        pick = Pick::kOut;
        best = kv.second.front().arrival;
        *outEp = kv.first;
      }
    }
    return pick;
  }

  // ---- I/O thread ----------------------------------------------------------
  // Reads what the socket has; false when the connection ended.
  bool ReadConn(Conn& c) {
    for (;;) {
      if (!c.inPayload) {
        ssize_t n = ::recv(c.fd, c.hdr + c.hdrGot, wire::kHeaderSize - c.hdrGot, MSG_DONTWAIT);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.hdrGot += size_t(n);
        if (c.hdrGot < wire::kHeaderSize) continue;
        uint32_t len = wire::GetU32(c.hdr);
        if (len < 5 || len - 5 > wire::kMaxPayload) return false;
        c.type = c.hdr[4];
        c.seq = wire::GetU32(c.hdr + 5);
        c.payload.assign(len - 5, 0);
        c.payloadGot = 0;
        c.inPayload = true;
      }
      if (c.payloadGot < c.payload.size()) {
        ssize_t n = ::recv(c.fd, c.payload.data() + c.payloadGot, c.payload.size() - c.payloadGot, MSG_DONTWAIT);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.payloadGot += size_t(n);
        if (c.payloadGot < c.payload.size()) continue;
      }
      c.inPayload = false;
      c.hdrGot = 0;
      std::vector<uint8_t> payload;
      payload.swap(c.payload);
      std::lock_guard<std::mutex> lock(mu);
      if (!c.closing) HandleFrame(c, c.type, c.seq, payload);
      if (c.closing) return true;
    }
  }

  void Flush(Conn& c) {
    while (!c.outq.empty() && !c.closing) {
      auto& f = c.outq.front();
      ssize_t n = ::send(c.fd, f.data() + c.outOff, f.size() - c.outOff, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        DropConn(c);
        return;
      }
      c.outOff += size_t(n);
      if (c.outOff == f.size()) {
        c.outq.pop_front();
        c.outOff = 0;
      }
    }
  }

  void Loop() {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<Conn>> order;
    while (!stopFlag.load()) {
      fds.clear();
      order.clear();
      fds.push_back(pollfd{listenFd, POLLIN, 0});
      fds.push_back(pollfd{wakeR, POLLIN, 0});
      {
        std::lock_guard<std::mutex> lock(mu);
        for (auto it = conns.begin(); it != conns.end();) {
          Conn& c = *it->second;
          if (c.closing) {
            ::shutdown(c.fd, SHUT_RDWR);
            ::close(c.fd);
            it = conns.erase(it);
            continue;
          }
          short ev = POLLIN;
          if (!c.outq.empty()) ev |= POLLOUT;
          fds.push_back(pollfd{c.fd, ev, 0});
          order.push_back(it->second);
          ++it;
        }
      }
      int r = ::poll(fds.data(), fds.size(), -1);
      if (r < 0 && errno != EINTR) break;
      if (stopFlag.load()) break;
      if (fds[1].revents) {
        char buf[256];
        while (::read(wakeR, buf, sizeof buf) > 0) {
        }
      }
      if (fds[0].revents & POLLIN) {
        for (;;) {
          int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (fd < 0) break;
          auto c = std::make_shared<Conn>();
          c->fd = fd;
          std::lock_guard<std::mutex> lock(mu);
          c->id = nextConn++;
          if (nextConn == 0) nextConn = 1;
          conns[c->id] = c;
        }
      }
      for (size_t i = 0; i < order.size(); ++i) {
        short re = fds[i + 2].revents;
        Conn& c = *order[i];
        if (re & (POLLIN | POLLHUP | POLLERR)) {
          if (!ReadConn(c)) {
            std::lock_guard<std::mutex> lock(mu);
            DropConn(c);
          }
        }
      }
      bool notify;
      {
        std::lock_guard<std::mutex> lock(mu);
        for (auto& kv : conns) Flush(*kv.second);
        notify = notifyPending;
        notifyPending = false;
      }
      if (notify && cfg.notify) cfg.notify();
    }
  }
};

DeviceEnd::DeviceEnd(DeviceEndConfig config) : impl_(new Impl) {
  impl_->cfg = std::move(config);
  impl_->plugged = impl_->cfg.plugged;
}

DeviceEnd::~DeviceEnd() { Stop(); }

bool DeviceEnd::Start(std::string* error) {
  Impl& d = *impl_;
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    if (d.listenFd >= 0) ::close(d.listenFd);
    d.listenFd = -1;
    return false;
  };
  {
    std::lock_guard<std::mutex> lock(d.mu);
    if (d.started) return fail("already started");
  }
  if (!IsValidDeviceName(d.cfg.name)) return fail("invalid device name '" + d.cfg.name + "'");
  d.busDir = d.cfg.busDir.empty() ? BusDirectory() : d.cfg.busDir;
  if (!MakeDirs(d.busDir)) return fail("cannot create bus directory " + d.busDir);
  d.sockPath = DeviceSocketPath(d.busDir, d.cfg.name);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (d.sockPath.size() >= sizeof(addr.sun_path)) return fail("socket path too long: " + d.sockPath);
  std::memcpy(addr.sun_path, d.sockPath.c_str(), d.sockPath.size() + 1);
  int probe = sock::Connect(d.sockPath);
  if (probe >= 0) {
    ::close(probe);
    return fail("device name in use on the bus: " + d.sockPath);
  }
  ::unlink(d.sockPath.c_str());
  d.listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (d.listenFd < 0) return fail("socket failed");
  if (::bind(d.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
    return fail("bind failed: " + d.sockPath);
  if (::listen(d.listenFd, 128) != 0) return fail("listen failed");
  struct stat st;
  if (::stat(d.sockPath.c_str(), &st) == 0) d.sockIno = st.st_ino;
  int p[2];
  if (::pipe2(p, O_NONBLOCK | O_CLOEXEC) != 0) return fail("pipe failed");
  d.wakeR = p[0];
  d.wakeW = p[1];
  d.stopFlag = false;
  {
    std::lock_guard<std::mutex> lock(d.mu);
    d.started = true;
    d.UpdateAttach();
  }
  d.io = std::thread([&d] { d.Loop(); });
  return true;
}

void DeviceEnd::Stop() {
  Impl& d = *impl_;
  {
    std::lock_guard<std::mutex> lock(d.mu);
    if (!d.started) return;
    d.started = false;
    d.UpdateAttach();
  }
  d.stopFlag = true;
  d.Wake();
  if (d.io.joinable()) d.io.join();
  std::lock_guard<std::mutex> lock(d.mu);
  for (auto& kv : d.conns) {
    ::shutdown(kv.second->fd, SHUT_RDWR);
    ::close(kv.second->fd);
  }
  d.conns.clear();
  struct stat st;
  if (::stat(d.sockPath.c_str(), &st) == 0 && st.st_ino == d.sockIno) ::unlink(d.sockPath.c_str());
  ::close(d.listenFd);
  ::close(d.wakeR);
  ::close(d.wakeW);
  d.listenFd = d.wakeR = d.wakeW = -1;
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
    d.PushInternal(std::move(ev));
    d.UpdateAttach();
  }
  d.Wake();
}

void DeviceEnd::Unplug() {
  Impl& d = *impl_;
  {
    std::lock_guard<std::mutex> lock(d.mu);
    if (!d.plugged) return;
    d.plugged = false;
    d.UpdateAttach();
    Event ev;
    ev.kind = EventKind::kVbus;
    ev.plugged = false;
    d.PushInternal(std::move(ev));
  }
  d.Wake();
}

bool DeviceEnd::IsPlugged() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->plugged;
}

void DeviceEnd::SetConnected(bool connected) {
  Impl& d = *impl_;
  {
    std::lock_guard<std::mutex> lock(d.mu);
    if (d.connected == connected) return;
    d.connected = connected;
    d.UpdateAttach();
  }
  d.Wake();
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
  return impl_->enumerated;
}

bool DeviceEnd::EnumerationFailed() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->enumFailed;
}

DeviceInfo DeviceEnd::Info() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->InfoLocked();
}

bool DeviceEnd::HostConnected() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  for (auto& kv : impl_->conns) {
    const Impl::Conn& c = *kv.second;
    if (c.bound && !c.closing && c.epoch == impl_->epoch && impl_->attached) return true;
  }
  return false;
}

bool DeviceEnd::TakeEvent(Event* out) {
  Impl& d = *impl_;
  std::lock_guard<std::mutex> lock(d.mu);
  uint8_t ep = 0;
  switch (d.PickNext(&ep)) {
    case Impl::Pick::kNone:
      return false;
    case Impl::Pick::kInternal:
      *out = std::move(d.internal.front().ev);
      d.internal.pop_front();
      return true;
    case Impl::Pick::kControl: {
      Impl::Ctl& c = d.ctlQueue.front();
      Event ev;
      ev.kind = EventKind::kSetup;
      ev.id = c.id;
      std::memcpy(ev.setup, c.setup, 8);
      ev.data = std::move(c.out);
      d.ctlFlight = std::move(c);
      d.ctlFlight.out.clear();
      d.ctlBusy = true;
      d.ctlQueue.pop_front();
      *out = std::move(ev);
      return true;
    }
    case Impl::Pick::kOut: {
      auto& q = d.outQueues[ep];
      Impl::Out& o = q.front();
      Event ev;
      ev.kind = EventKind::kBulkOut;
      ev.id = o.id;
      ev.endpoint = ep;
      ev.data = std::move(o.data);
      o.data.clear();
      d.outFlight[ep] = std::move(o);
      q.pop_front();
      *out = std::move(ev);
      return true;
    }
  }
  return false;
}

bool DeviceEnd::HasEvent() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  uint8_t ep;
  return impl_->PickNext(&ep) != Impl::Pick::kNone;
}

bool DeviceEnd::ControlIn(uint32_t id, const void* data, size_t length) {
  bool ok;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    ok = impl_->CompleteCtl(id, Status::kOk, data, length);
  }
  if (ok) impl_->Wake();
  return ok;
}

bool DeviceEnd::ControlAck(uint32_t id) { return ControlIn(id, nullptr, 0); }

bool DeviceEnd::ControlStall(uint32_t id) {
  bool ok;
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    ok = impl_->CompleteCtl(id, Status::kStall, nullptr, 0);
  }
  if (ok) impl_->Wake();
  return ok;
}

bool DeviceEnd::BulkOutAccept(uint32_t id, size_t bytes) {
  Impl& d = *impl_;
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(d.mu);
    auto it = d.outFlight.begin();
    for (; it != d.outFlight.end(); ++it)
      if (it->second.id == id) break;
    if (it == d.outFlight.end()) return false;
    Impl::Out& o = it->second;
    o.accepted = std::min<uint64_t>(o.size, o.accepted + bytes);
    if (o.accepted == o.size && (bytes > 0 || o.size == 0)) {
      d.SendOutDone(o.conn, o.seq, Status::kOk, o.size);
      uint8_t ep = it->first;
      d.outFlight.erase(it);
      if (!d.outQueues[ep].empty()) d.notifyPending = true;
      wake = true;
    }
  }
  if (wake) d.Wake();
  return true;
}

size_t DeviceEnd::BulkOutRemaining(uint32_t id) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  for (auto& kv : impl_->outFlight)
    if (kv.second.id == id) return size_t(kv.second.size - kv.second.accepted);
  return 0;
}

uint32_t DeviceEnd::BulkInSend(uint8_t endpoint, const void* data, size_t length) {
  Impl& d = *impl_;
  uint32_t id;
  {
    std::lock_guard<std::mutex> lock(d.mu);
    if (!d.attached || !d.IsInEndpoint(endpoint)) return 0;
    id = d.NewId();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    d.inQueues[endpoint].push_back(Impl::InMsg{id, std::vector<uint8_t>(p, p + length), 0});
    d.PumpIn(endpoint);
  }
  d.Wake();
  return id;
}

size_t DeviceEnd::BulkInQueued(uint8_t endpoint) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->inQueues.find(endpoint);
  return it == impl_->inQueues.end() ? 0 : it->second.size();
}

bool DeviceEnd::BulkInReaderWaiting(uint8_t endpoint) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->readers.find(endpoint);
  return it != impl_->readers.end() && !it->second.empty();
}

}  // namespace usbcable
