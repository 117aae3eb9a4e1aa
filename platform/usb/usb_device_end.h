// Device end of the virtual USB cable, used inside the printer process by the
// simulated USB0 controller model (and by fake devices in tests).
//
// How to use it (controller model):
//   usbcable::DeviceEndConfig cfg;
//   cfg.name = "VB5360-0001";                  // stable instance name
//   cfg.notify = [&] { board.PostUsbEvent(); }; // from the I/O thread: "something changed"
//   usbcable::DeviceEnd dev(cfg);
//   dev.Start(&err);                            // publishes <bus>/<name>.sock
//   ... firmware sets SOFTCONN:  dev.SetConnected(true);
//   ... at the virtual time of the notification, on the printer's thread:
//   usbcable::Event ev;
//   while (dev.TakeEvent(&ev)) switch (ev.kind) {
//     case kBusReset:  reset address/config/FIFOs, raise the reset interrupt;
//     case kSetup:     hand ev.setup (+ ev.data for an OUT data stage) to EP0;
//                      later ControlIn(ev.id, data, n) / ControlAck(ev.id) / ControlStall(ev.id);
//     case kBulkOut:   a host writes ev.length bytes to the OUT endpoint; take
//                      them in packets with BulkOutRead(ev.id, ...) as they arrive;
//     case kBulkInTaken: the host has read message ev.id (a "TX complete" point);
//     case kVbus:      session start/end interrupt (ev.plugged);
//   }
//   ... bulk IN packets as they leave the FIFO: BulkInSend(0x81, p, n, end_of_transfer);
//
// Attach and enumeration.  The device is attached while it is plugged (VBUS,
// test API Plug/Unplug) and connected (the controller's soft connect,
// SetConnected).  At every attach the device end itself does what an operating
// system does once at plug-in, through the same event queue: kBusReset, then
// GET_DESCRIPTOR(device, 18), SET_ADDRESS(1), GET_DESCRIPTOR(configuration, 9),
// GET_DESCRIPTOR(configuration, total length), GET_DESCRIPTOR(string 0) and of
// the serial-number string when the device descriptor names one, and
// SET_CONFIGURATION(value of the first configuration).  It then publishes vendor
// id, product id, serial string and the endpoints of interface 0; only then do
// hosts see the device.  No other control request is ever made by the cable:
// every later one comes from a host application.  A stalled enumeration request
// leaves the device attached but invisible (EnumerationFailed()).
// A detach (Unplug, SetConnected(false), Stop) drops every queued request and
// queued bulk IN message, fails every host call in progress, and closes the
// hosts' handles; a re-attach enumerates again under the same name (so board
// reset = SetConnected(false) ... SetConnected(true)).
//
// Ordering.  Events come out in arrival order.  At most one control transfer
// is outstanding: the next kSetup is handed out only after the previous one was
// completed (or cancelled by its host).  Per OUT endpoint at most one bulk OUT
// transfer is outstanding: the next kBulkOut comes after the previous one was
// read completely (or aborted by the host).  Each host write is one kBulkOut
// (message boundaries kept), handed out once it has arrived with its bytes (a
// large write's lie in a memory window the host shares with the device end,
// so they cross without the socket).  The host's write returns only
// when every byte was read, or with an error when the host aborted the pipe,
// closed the handle, timed out, or the device detached.
//
// Bulk IN.  BulkInSend adds bytes to the endpoint's open message; the end of
// the transfer completes it.  A host read returns when its buffer is full or
// its message is complete, and gets the bytes of an open message as they come
// (a host buffer smaller than a message takes it in parts).  Messages wait in
// the device end until a host reads them.
//
// Threads.  The I/O thread accepts connections, reads requests, answers bus
// queries itself and calls notify (never with a lock held, never from inside a
// call of yours).  Every other function may be called from any thread; none
// blocks on a host: replies are written at once when the socket takes them,
// else by the I/O thread.  Completion calls for a request that no longer
// exists (detached, cancelled, aborted) return false and do nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/usb/usb_cable.h"

namespace usbcable {

enum class EventKind : uint8_t {
  kBusReset,     // USB reset: address 0, unconfigured, endpoints and FIFOs flushed
  kSetup,        // control transfer (setup + OUT data stage)
  kBulkOut,      // one host bulk OUT write
  kBulkInTaken,  // a message of BulkInSend has been read completely by a host
  kVbus,         // VBUS changed through Plug/Unplug
};

struct Event {
  EventKind kind = EventKind::kBusReset;
  uint32_t id = 0;            // kSetup, kBulkOut: request id; kBulkInTaken: message id
  uint8_t setup[8] = {};      // kSetup: the setup packet as sent on the wire
  uint8_t endpoint = 0;       // kBulkOut, kBulkInTaken: endpoint address
  bool plugged = false;       // kVbus: new VBUS state
  uint64_t length = 0;        // kBulkOut: bytes the host writes (0: ZLP)
  std::vector<uint8_t> data;  // kSetup: OUT data stage (host-to-device with wLength > 0)
  SetupPacket Setup() const { return SetupPacket::FromBytes(setup); }
};

struct DeviceEndConfig {
  std::string busDir;  // empty: BusDirectory() at Start
  std::string name;    // device name (IsValidDeviceName); the socket is <busDir>/<name>.sock
  // Called on the I/O thread (no lock held) when TakeEvent may have something,
  // bulk OUT bytes arrived, or a host read or opened or closed a pipe; it may
  // call any function of the DeviceEnd except Stop and the destructor.
  std::function<void()> notify;
  bool plugged = true;  // VBUS at construction
};

class DeviceEnd {
 public:
  explicit DeviceEnd(DeviceEndConfig config);
  ~DeviceEnd();  // Stop()
  DeviceEnd(const DeviceEnd&) = delete;
  DeviceEnd& operator=(const DeviceEnd&) = delete;

  // Creates the bus directory if needed, binds the socket (a stale socket file
  // of an ended program is replaced; a live device of the same name makes Start
  // fail) and starts the I/O thread.
  bool Start(std::string* error = nullptr);
  // Detaches, stops the I/O thread and removes the socket file.
  void Stop();
  std::string SocketPath() const;

  // Test API: VBUS.
  void Plug();
  void Unplug();
  bool IsPlugged() const;

  // Controller: soft connect / disconnect.
  void SetConnected(bool connected);
  bool IsConnected() const;
  bool IsAttached() const;    // plugged && connected
  bool IsEnumerated() const;  // visible to hosts
  bool EnumerationFailed() const;
  DeviceInfo Info() const;
  // A host has the device or one of its pipes open (bus queries do not count).
  bool HostConnected() const;

  // Takes the next event (non-blocking); false when there is none.
  bool TakeEvent(Event* out);
  bool HasEvent() const;

  // Control completion.  ControlIn: data stage IN (cut to wLength) and status
  // OK; ControlAck: status OK with no data (OUT / no-data requests, or a
  // zero-length IN data stage); ControlStall: STALL.
  bool ControlIn(uint32_t id, const void* data, size_t length);
  bool ControlAck(uint32_t id);
  bool ControlStall(uint32_t id);

  // Bulk OUT: takes up to `max` bytes of transfer `id` that have arrived
  // (*got may be 0: the host has not sent them yet; a call with max 0
  // completes an empty transfer).  The host's write completes with its last
  // byte.  Returns false when the transfer no longer exists (aborted, host
  // gone, detached): drop the rest.
  bool BulkOutRead(uint32_t id, void* to, size_t max, size_t* got);
  // A host write waits for the device to take its bytes.
  bool BulkOutWaiting() const;

  // Bulk IN: adds bytes to the endpoint's open message; `end` completes it.
  // Returns its message id (reported again by kBulkInTaken), or 0 when the
  // device is not attached or the endpoint is not an IN endpoint of
  // interface 0 (data dropped).
  uint32_t BulkInSend(uint8_t endpoint, const void* data, size_t length, bool end = true);
  // Takes back complete message `id` (a packet flushed from the
  // controller's FIFO) while no host read has had any of it; false when a
  // read has it, or had some of it.
  bool BulkInWithdraw(uint8_t endpoint, uint32_t id);
  size_t BulkInQueued(uint8_t endpoint) const;       // complete messages not yet read completely
  bool BulkInReaderWaiting(uint8_t endpoint) const;  // a host read is waiting
  // Bytes of a message wait and no host read is waiting for them.
  bool BulkInUnread(uint8_t endpoint) const;
  // A host has the endpoint's pipe open.
  bool PipeOpen(uint8_t endpoint) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace usbcable
