/*
 * Plays a USB printer at the device end of the virtual cable. DeviceEnd reports activity through
 * the notify callback, which only sets wake_. The thread in Run then drains the events: control
 * requests are answered at once, while bulk OUT transfers queue in held_ until ServeHeld reads
 * them and echoes, answers or drops them. Test threads reach the settings and counters under mu_,
 * which is never held across a call into end_ for data or a reply. Start must come before
 * WaitEnumerated.
 */
#include "tests/platform/usb/fake_device.h"

#include <chrono>
#include <cstring>

#include "tests/support/temp_dirs.h"

namespace usbtest {

using usbcable::Event;
using usbcable::EventKind;
using usbcable::SetupPacket;

// The standard 18-byte USB device descriptor. 16-bit fields go low byte first, so vendor 0x1234
// becomes 0x34, 0x12. The string indexes 1, 2 and 3 must match those Control answers; a serial
// index of 0 tells the host there is no serial string to ask for.
std::vector<uint8_t> FakeDeviceDescriptor(uint16_t vid, uint16_t pid, bool withSerial) {
  return {18,
          1,
          0x00,
          0x02,
          0,
          0,
          0,
          64,
          uint8_t(vid),
          uint8_t(vid >> 8),
          uint8_t(pid),
          uint8_t(pid >> 8),
          0x01,
          0x00,
          1,
          2,
          uint8_t(withSerial ? 3 : 0),
          1};
}

// Four descriptors in one block of 9 + 9 + 7 + 7 = 32 bytes, the total stated in the third and
// fourth bytes; change both together. The interface has two bulk endpoints of 512 bytes, OUT 0x02
// and then IN 0x81.
std::vector<uint8_t> FakeConfigDescriptor() {
  return {9, 2, 32, 0, 1,    1, 4,    0xC0, 0, 9, 4, 0,    0, 2,    7,    1,
          2, 0, 7,  5, 0x02, 2, 0x00, 0x02, 0, 7, 5, 0x81, 2, 0x00, 0x02, 0};
}

// Widens each character to two bytes, low byte first, which is right for ASCII only. The length
// must fit one byte: 8 characters give 18, and 126 characters are the most that fit.
static std::vector<uint8_t> StringDescriptor(const std::string& s) {
  std::vector<uint8_t> d{uint8_t(2 + 2 * s.size()), 3};
  for (char c : s) {
    d.push_back(uint8_t(c));
    d.push_back(0);
  }
  return d;
}

// opt_ is declared before end_, so it is already filled when this lambda reads the bus directory
// and name from it.
FakeDevice::FakeDevice(FakeDeviceOptions options)
    : opt_(std::move(options)), end_([this] {
        usbcable::DeviceEndConfig c;
        c.busDir = opt_.busDir;
        c.name = opt_.name;
        c.notify = [this] {
          std::lock_guard<std::mutex> lock(mu_);
          wake_ = true;
          cv_.notify_all();
        };
        return c;
      }()) {}

// The thread is joined first so that it no longer uses end_ when that stops. Stop runs here in the
// body because mu_ and cv_, which the notify callback uses, are destroyed before end_.
FakeDevice::~FakeDevice() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
    cv_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  end_.Stop();
}

// The serving thread runs before the cable end starts, so it is there for the first events. After
// a failure it keeps running until the destructor joins it.
bool FakeDevice::Start() {
  thread_ = std::thread([this] { Run(); });
  std::string err;
  if (!end_.Start(&err)) {
    fprintf(stderr, "FakeDevice start: %s\n", err.c_str());
    return false;
  }
  if (opt_.connect) end_.SetConnected(true);
  return true;
}

bool FakeDevice::WaitEnumerated(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (end_.IsEnumerated()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One last look, in case the enumeration finished during the final sleep.
  return end_.IsEnumerated();
}

// Setting wake_ makes Run serve the transfers already held without waiting for a new cable event.
void FakeDevice::SetAcceptBulkOut(bool accept) {
  std::lock_guard<std::mutex> lock(mu_);
  accept_ = accept;
  wake_ = true;
  cv_.notify_all();
}

void FakeDevice::SetAcceptChunk(size_t bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  chunk_ = bytes;
}

void FakeDevice::SetControlDelayMs(int ms) {
  std::lock_guard<std::mutex> lock(mu_);
  controlDelayMs_ = ms;
}

std::vector<SetupPacket> FakeDevice::Setups() {
  std::lock_guard<std::mutex> lock(mu_);
  return setups_;
}

int FakeDevice::BusResets() {
  std::lock_guard<std::mutex> lock(mu_);
  return busResets_;
}

uint64_t FakeDevice::BulkOutBytes() {
  std::lock_guard<std::mutex> lock(mu_);
  return outBytes_;
}

std::vector<std::vector<uint8_t>> FakeDevice::BulkOutMessages() {
  std::lock_guard<std::mutex> lock(mu_);
  return outMessages_;
}

int FakeDevice::InTaken() {
  std::lock_guard<std::mutex> lock(mu_);
  return inTaken_;
}

size_t FakeDevice::HeldTransfers() {
  std::lock_guard<std::mutex> lock(mu_);
  return held_.size();
}

void FakeDevice::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stop_) {
    // The predicate catches a notification that came while events were being handled; the 50 ms
    // limit makes the thread look again even without one.
    cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return wake_ || stop_; });
    if (stop_) break;
    // Cleared before the events are drained, so a notification during the drain leads to another
    // pass. The lock is dropped because Handle and ServeHeld take mu_ themselves.
    wake_ = false;
    lock.unlock();
    Event ev;
    while (end_.TakeEvent(&ev)) Handle(ev);
    ServeHeld();
    lock.lock();
  }
}

void FakeDevice::Handle(Event& ev) {
  switch (ev.kind) {
    case EventKind::kBusReset: {
      std::lock_guard<std::mutex> lock(mu_);
      ++busResets_;
      held_.clear();
      return;
    }
    case EventKind::kSetup: Control(ev); return;
    case EventKind::kBulkOut: {
      std::lock_guard<std::mutex> lock(mu_);
      // Takes over the buffer of an earlier transfer when one was put aside, which saves an
      // allocation; otherwise spare_ is empty and resize allocates.
      std::vector<uint8_t> data = std::move(spare_);
      data.resize(ev.length);
      held_.push_back(Held{ev.id, std::move(data), 0});
      return;
    }
    case EventKind::kBulkInTaken: {
      std::lock_guard<std::mutex> lock(mu_);
      ++inTaken_;
      return;
    }
    case EventKind::kVbus: return;
  }
}

// Takes the held transfers' bytes as they arrive; a transfer whose bytes the
// host has not all sent yet waits for the next notification.
void FakeDevice::ServeHeld() {
  for (;;) {
    Held* h;
    size_t chunk;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!accept_ || held_.empty()) return;
      // The pointer stays good without the lock: only this thread adds to or removes from held_,
      // and push_back on a deque leaves references to its elements valid.
      h = &held_.front();
      chunk = chunk_;
    }
    bool alive = true;
    for (;;) {
      const size_t left = h->data.size() - h->got;
      size_t got = 0;
      alive = end_.BulkOutRead(h->id, h->data.data() + h->got, chunk ? std::min(chunk, left) : left, &got);
      h->got += got;
      // Tested before the check for no progress, so a zero-length transfer counts as complete.
      // With a chunk of 100, a transfer of 1000 bytes takes ten full reads to get here.
      if (!alive || h->got == h->data.size()) break;
      if (got == 0) return;  // the rest has not come yet
      if (chunk) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    std::vector<uint8_t> data = std::move(h->data);
    {
      std::lock_guard<std::mutex> lock(mu_);
      held_.pop_front();
      // A transfer that ended early, by an abort for example, is dropped without being counted or
      // echoed.
      if (!alive) continue;
      outBytes_ += data.size();
      // Plain echo keeps no messages, as they go back to the host anyway.
      if ((!opt_.echo || opt_.answer) && opt_.keepMessages && outMessages_.size() < 64) outMessages_.push_back(data);
    }
    if (opt_.answer) {
      for (const auto& message : opt_.answer(data)) end_.BulkInSend(0x81, message.data(), message.size());
    } else if (opt_.echo) {
      end_.BulkInSend(0x81, data.data(), data.size());
    }
    if (!opt_.keepMessages) {
      std::lock_guard<std::mutex> lock(mu_);
      spare_ = std::move(data);
    }
  }
}

void FakeDevice::Control(const Event& ev) {
  SetupPacket s = ev.Setup();
  int delay;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Recorded before the delay and whatever the answer, so Setups also shows stalled and
    // timed-out requests. The delay sleeps on the serving thread and holds up bulk transfers too.
    setups_.push_back(s);
    delay = controlDelayMs_;
  }
  if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  namespace req = usbcable::req;
  if (s.bmRequestType == 0x80 && s.bRequest == req::kGetDescriptor) {
    // The high byte is the descriptor type and the low byte its index: 0x0303 asks for string 3,
    // the serial.
    uint8_t type = uint8_t(s.wValue >> 8), index = uint8_t(s.wValue);
    std::vector<uint8_t> d;
    if (type == req::kDescDevice) {
      d = FakeDeviceDescriptor(opt_.vendorId, opt_.productId, !opt_.serial.empty());
    } else if (type == req::kDescConfiguration && index == 0) {
      d = FakeConfigDescriptor();
    } else if (type == req::kDescString) {
      if (index == 0)
        d = {4, 3, 0x09, 0x04};
      else if (index == 1)
        d = StringDescriptor("Velor Brenta Inc.");
      else if (index == 2)
        d = StringDescriptor("VELOR GLIMPSE 5360 Photo Printer");
      else if (index == 3 && !opt_.serial.empty())
        d = StringDescriptor(opt_.serial);
    }
    if (d.empty())
      end_.ControlStall(ev.id);
    else
      end_.ControlIn(ev.id, d.data(), d.size());
    return;
  }
  if (s.bmRequestType == 0x00 && (s.bRequest == req::kSetAddress || s.bRequest == req::kSetConfiguration)) {
    end_.ControlAck(ev.id);
    return;
  }
  if (s.bmRequestType == 0x02 && s.bRequest == req::kClearFeature) {
    end_.ControlAck(ev.id);
    return;
  }
  if (s.bmRequestType == 0xA1 && s.bRequest == req::kPrinterGetDeviceId && !opt_.deviceId.empty()) {
    // The two leading bytes hold the length, high byte first, and count themselves: an ID of 10
    // characters is announced as 12.
    size_t total = opt_.deviceId.size() + 2;
    std::vector<uint8_t> d{uint8_t(total >> 8), uint8_t(total)};
    d.insert(d.end(), opt_.deviceId.begin(), opt_.deviceId.end());
    end_.ControlIn(ev.id, d.data(), d.size());
    return;
  }
  end_.ControlStall(ev.id);
}

TempBus::TempBus() : path_(testsupport::MakeTempDir("usbbus", "/tmp")) {}

}  // namespace usbtest
