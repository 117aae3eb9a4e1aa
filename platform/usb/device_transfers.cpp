/*
 * Queues and tracks the control, bulk OUT and bulk IN transfers between hosts and the device, and
 * sends hosts their reply frames. A control or OUT transfer moves from its queue to an in-flight
 * slot by a Next call followed by a Start call, and leaves the slot when it is finished, read out,
 * cancelled or aborted. IN data runs the other way: bytes from the device and reads from hosts
 * meet in one pump, which either side's arrival sets going. The class has no lock of its own, so
 * callers must serialise their calls.
 */
#include "platform/usb/device_transfers.h"

#include <algorithm>
#include <cstring>

namespace usbcable {
namespace {

// Bytes of an open message go to a waiting read in pieces of at least this
// size (or when they fill it), not packet by packet.
constexpr size_t kInPieceBytes = 64 << 10;

}  // namespace

// control_flight_ keeps its old contents, but with control_busy_ false FinishControl refuses its
// id, so a late completion does nothing.
void Transfers::Clear() {
  control_queue_.clear();
  control_busy_ = false;
  out_queues_.clear();
  out_flight_.clear();
  in_.clear();
}

// ---------------------------------------------------------------- control --

void Transfers::ReplyControl(const ControlTransfer& c, Status st) {
  // Steps of the enumeration and of a device reset match neither origin and send nothing here; a
  // finished reset is answered by CompleteControl in the device end.
  if (c.origin == ControlOrigin::kHost) reply_(c.conn, wire::StatusFrame(wire::kControlDone, c.seq, st));
  if (c.origin == ControlOrigin::kResetPipe) reply_(c.conn, wire::StatusFrame(wire::kDone, c.seq, st));
}

// Hand-out follows queue position, not the arrival number: a transfer put in front overtakes those
// already waiting.
void Transfers::QueueControl(ControlTransfer c, bool front) {
  if (front) {
    control_queue_.push_front(std::move(c));
  } else {
    control_queue_.push_back(std::move(c));
  }
}

const ControlTransfer* Transfers::NextControl() const {
  return control_busy_ || control_queue_.empty() ? nullptr : &control_queue_.front();
}

// Needs a waiting transfer and a free slot, as a non-null NextControl shows: front() of an empty
// deque is undefined, and a busy slot would be overwritten. The reference stays good for moving
// data out of the slot.
ControlTransfer& Transfers::StartControl() {
  control_flight_ = std::move(control_queue_.front());
  control_queue_.pop_front();
  control_busy_ = true;
  return control_flight_;
}

bool Transfers::FinishControl(uint32_t id, ControlTransfer* done) {
  // The id check turns away a late answer to a transfer that was aborted or cancelled meanwhile;
  // *done is then left untouched.
  if (!control_busy_ || control_flight_.id != id) return false;
  control_busy_ = false;
  *done = std::move(control_flight_);
  return true;
}

void Transfers::AbortControlInFlight(Status st) {
  if (!control_busy_) return;
  // Queued transfers stay where they are; only the slot is freed, so the next one can be handed
  // out.
  ReplyControl(control_flight_, st);
  control_busy_ = false;
}

// --------------------------------------------------------------- bulk OUT --

void Transfers::QueueBulkOut(BulkOutTransfer t) { out_queues_[t.endpoint].push_back(std::move(t)); }

// Compares the heads of the queues by arrival. With heads 7 on endpoint 0x02 and 5 on 0x04 the
// result is 5; while 0x04 has a write in flight it is skipped and the result is 7. The pointer is
// good only until that queue changes.
const BulkOutTransfer* Transfers::NextBulkOut() const {
  const BulkOutTransfer* next = nullptr;
  for (auto& kv : out_queues_) {
    if (kv.second.empty() || out_flight_.count(kv.first)) continue;
    if (!next || kv.second.front().arrival < next->arrival) next = &kv.second.front();
  }
  return next;
}

// The endpoint must have a queued write and none in flight, as for one NextBulkOut returned;
// otherwise front() is undefined or a running write is overwritten without a reply.
BulkOutTransfer& Transfers::StartBulkOut(uint8_t endpoint) {
  auto& queue = out_queues_[endpoint];
  BulkOutTransfer& t = out_flight_[endpoint] = std::move(queue.front());
  queue.pop_front();
  return t;
}

const BulkOutTransfer* Transfers::BulkOutInFlight(uint32_t id) const {
  for (auto& kv : out_flight_) {
    if (kv.second.id == id) return &kv.second;
  }
  return nullptr;
}

bool Transfers::OutWaiting() const {
  // An entry stays in out_flight_ until its last byte is read, so its presence alone means the
  // device still has to read it.
  if (!out_flight_.empty()) return true;
  return std::any_of(out_queues_.begin(), out_queues_.end(), [](const auto& kv) { return !kv.second.empty(); });
}

bool Transfers::ReadBulkOut(uint32_t id, void* to, size_t max, size_t* got, bool* completed) {
  *got = 0;
  *completed = false;
  // The map is keyed by endpoint, so the id has to be searched for.
  auto it = std::find_if(out_flight_.begin(), out_flight_.end(), [&](auto& kv) { return kv.second.id == id; });
  if (it == out_flight_.end()) return false;
  BulkOutTransfer& t = it->second;
  *got = std::min(max, t.bytes.size - size_t(t.taken));
  // A write of no bytes may have a null data pointer, which memcpy must not get even for size 0.
  if (*got > 0) std::memcpy(to, t.bytes.data + t.taken, *got);
  t.taken += *got;
  // A write of 100 bytes read with max 64 gives 64, then 36; the second call brings taken to 100
  // and completes it. A write of no bytes completes at the first call, with *got 0.
  if (t.taken == t.bytes.size) {
    // The reply comes before the erase because t refers to the map entry.
    reply_(t.conn, wire::OutDoneFrame(t.seq, Status::kOk, t.bytes.size));
    out_flight_.erase(it);
    *completed = true;
  }
  return true;
}

// ---------------------------------------------------------------- bulk IN --

uint32_t Transfers::SendIn(uint8_t endpoint, uint32_t id_if_new, const void* data, size_t length, bool end) {
  InEndpoint& e = in_[endpoint];
  // id_if_new counts only when a message is begun here; bytes added to an open message keep that
  // message's id, which is what the caller gets back.
  if (e.messages.empty() || e.messages.back().complete) e.messages.push_back(InMessage{id_if_new, {}, 0, false});
  InMessage& m = e.messages.back();
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (length) m.data.insert(m.data.end(), p, p + length);
  m.complete = end;
  // Saved before the pump, which may hand out the whole message and pop it, leaving m dangling.
  const uint32_t id = m.id;
  PumpIn(endpoint);
  return id;
}

void Transfers::AddReader(uint8_t endpoint, uint32_t conn, uint32_t seq, uint32_t max) {
  in_[endpoint].readers.push_back(Reader{conn, seq, max, 0});
  PumpIn(endpoint);
}

// Gives the waiting reads what the messages hold. A read ends when its
// buffer is full or its message is complete; bytes of an open message go to
// the host as they come, in pieces.
void Transfers::PumpIn(uint8_t endpoint) {
  InEndpoint& e = in_[endpoint];
  while (!e.messages.empty() && !e.readers.empty()) {
    InMessage& m = e.messages.front();
    Reader& r = e.readers.front();
    const size_t available = m.data.size() - m.offset;
    const size_t room = r.max - r.delivered;
    const size_t n = std::min(available, room);
    // A read with max 512 of a complete 1000-byte message ends full with 512; the next read ends
    // with the remaining 488. A complete message with nothing left still ends one read, with 0
    // bytes, which is how an end sent without data reaches the host. A max of 0 ends at once.
    const bool read_done = n == room || (m.complete && n == available);
    if (!read_done && n < kInPieceBytes) break;  // the open message has too little new
    auto f = wire::StartFrame(read_done ? wire::kBulkInDone : wire::kBulkInData, r.seq, 1 + n);
    // Only the frame that ends the read carries a status byte before its bytes.
    if (read_done) wire::PutU8(f, uint8_t(Status::kOk));
    wire::PutBytes(f, m.data.data() + m.offset, n);
    wire::FinishFrame(f);
    reply_(r.conn, std::move(f));
    r.delivered += uint32_t(n);
    m.offset += n;
    m.started = true;
    if (read_done) e.readers.pop_front();
    if (m.offset == m.data.size() && m.complete) {
      // Reported before the pop, since m.id lives in the message.
      taken_(endpoint, m.id);
      e.messages.pop_front();
    } else if (m.offset == m.data.size()) {
      m.data.clear();  // what an open message holds is only what is still unread
      m.offset = 0;
    }
  }
}

size_t Transfers::CompleteInMessages(uint8_t endpoint) const {
  auto it = in_.find(endpoint);
  if (it == in_.end()) return 0;
  return size_t(std::count_if(it->second.messages.begin(), it->second.messages.end(),
                              [](const InMessage& m) { return m.complete; }));
}

bool Transfers::InBytesWaiting(uint8_t endpoint) const {
  auto it = in_.find(endpoint);
  if (it == in_.end()) return false;
  for (const InMessage& m : it->second.messages) {
    // A complete message counts even with no bytes left, because a read is still needed to take
    // its end.
    if (m.complete || m.offset < m.data.size()) return true;
  }
  return false;
}

bool Transfers::ReaderWaiting(uint8_t endpoint) const {
  auto it = in_.find(endpoint);
  return it != in_.end() && !it->second.readers.empty();
}

bool Transfers::WithdrawIn(uint8_t endpoint, uint32_t id) {
  auto it = in_.find(endpoint);
  if (it == in_.end()) return false;
  auto& messages = it->second.messages;
  auto m = std::find_if(messages.begin(), messages.end(), [id](const InMessage& x) { return x.id == id; });
  // Once a read has had bytes, withdrawing the rest would leave the host with a cut-off message,
  // so started blocks it.
  if (m == messages.end() || !m->complete || m->started) return false;
  messages.erase(m);
  return true;
}

void Transfers::DropInMessages() {
  // The reads stay queued, and taken_ is not called. An open message goes too, so the next SendIn
  // begins a new one.
  for (auto& kv : in_) kv.second.messages.clear();
}

// ------------------------------------------------------------------ hosts --

bool Transfers::DropConnection(uint32_t conn) {
  bool released = false;
  auto of_conn = [conn](const auto& x) { return x.conn == conn; };
  // remove_if keeps the order of the other connections' transfers.
  control_queue_.erase(std::remove_if(control_queue_.begin(), control_queue_.end(), of_conn), control_queue_.end());
  if (control_busy_ && control_flight_.conn == conn) {
    control_busy_ = false;  // superseded: a completion of it returns false
    released = true;
  }
  for (auto& kv : out_queues_)
    kv.second.erase(std::remove_if(kv.second.begin(), kv.second.end(), of_conn), kv.second.end());
  for (auto it = out_flight_.begin(); it != out_flight_.end();) {
    if (it->second.conn == conn) {
      it = out_flight_.erase(it);
      released = true;
    } else {
      ++it;
    }
  }
  // Messages belong to the endpoint, not to a connection, so they stay for a later reader.
  for (auto& kv : in_) {
    auto& readers = kv.second.readers;
    readers.erase(std::remove_if(readers.begin(), readers.end(), of_conn), readers.end());
  }
  return released;
}

bool Transfers::Cancel(uint32_t conn, uint32_t seq, bool* released) {
  *released = false;
  // Sequence numbers are matched together with the connection, so equal numbers from two hosts do
  // not collide.
  auto is = [&](const auto& x) { return x.conn == conn && x.seq == seq; };
  auto c = std::find_if(control_queue_.begin(), control_queue_.end(), is);
  if (c != control_queue_.end()) {
    ReplyControl(*c, Status::kAborted);
    control_queue_.erase(c);
    return true;
  }
  // Only transfers the device held set *released: a queued one occupied no slot, so removing it
  // makes no slot free.
  if (control_busy_ && is(control_flight_)) {
    ReplyControl(control_flight_, Status::kAborted);
    control_busy_ = false;
    *released = true;
    return true;
  }
  for (auto& kv : out_queues_) {
    auto t = std::find_if(kv.second.begin(), kv.second.end(), is);
    if (t != kv.second.end()) {
      reply_(conn, wire::OutDoneFrame(seq, Status::kAborted, 0));
      kv.second.erase(t);
      return true;
    }
  }
  for (auto it = out_flight_.begin(); it != out_flight_.end(); ++it) {
    if (is(it->second)) {
      // Reports how much the device had read, for instance 64 of a 100-byte write; a queued write
      // reports 0.
      reply_(conn, wire::OutDoneFrame(seq, Status::kAborted, it->second.taken));
      out_flight_.erase(it);
      *released = true;
      return true;
    }
  }
  for (auto& kv : in_) {
    auto& readers = kv.second.readers;
    auto r = std::find_if(readers.begin(), readers.end(), is);
    if (r != readers.end()) {
      reply_(conn, wire::StatusFrame(wire::kBulkInDone, seq, Status::kAborted));
      readers.erase(r);
      return true;
    }
  }
  return false;
}

// The address includes the direction bit, so an OUT address finds writes and an IN address finds
// reads. IN messages are kept; a caller that wants them gone calls DropInMessages as well.
void Transfers::AbortEndpoint(uint8_t endpoint, Status st) {
  auto queue = out_queues_.find(endpoint);
  if (queue != out_queues_.end()) {
    for (auto& t : queue->second) reply_(t.conn, wire::OutDoneFrame(t.seq, st, 0));
    queue->second.clear();
  }
  auto flight = out_flight_.find(endpoint);
  if (flight != out_flight_.end()) {
    reply_(flight->second.conn, wire::OutDoneFrame(flight->second.seq, st, flight->second.taken));
    out_flight_.erase(flight);
  }
  auto in = in_.find(endpoint);
  if (in != in_.end()) {
    for (auto& r : in->second.readers) reply_(r.conn, wire::StatusFrame(wire::kBulkInDone, r.seq, st));
    in->second.readers.clear();
  }
}

}  // namespace usbcable
