// A small fake USB printer on the virtual cable, for tests: answers the
// standard descriptors, the printer-class GET_DEVICE_ID (0xA1/0), acknowledges
// SET_ADDRESS / SET_CONFIGURATION / CLEAR_FEATURE, stalls everything else, and
// echoes every bulk OUT transfer as one bulk IN message (or swallows it, or
// answers it through a callback).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/usb/usb_device_end.h"

namespace usbtest {

struct FakeDeviceOptions {
  std::string busDir;
  std::string name = "FAKE-0001";
  uint16_t vendorId = 0x1234;
  uint16_t productId = 0x0004;
  std::string serial = "00000000";  // empty: the device descriptor names no serial string
  std::string deviceId =
      "MFG:Velor Brenta Inc.;CMD:KRDXT;MDL:VELOR GLIMPSE 5360 Photo Printer;CLS:PRINTER;DES Thermal Dye Photo "
      "Printer;SN:00000000;";
  bool echo = true;  // bulk OUT comes back as bulk IN; false: data is only counted
  // When set, replaces the echo: each bulk OUT transfer is handed to it and
  // the messages it returns go back as bulk IN, in order.
  std::function<std::vector<std::vector<uint8_t>>(const std::vector<uint8_t>&)> answer;
  bool connect = true;  // soft connect at Start
  // false: BulkOutMessages stays empty, and each bulk OUT transfer lands in
  // the buffer of the one before (a benchmark's long run).
  bool keepMessages = true;
};

class FakeDevice {
 public:
  explicit FakeDevice(FakeDeviceOptions options);
  ~FakeDevice();

  bool Start();
  usbcable::DeviceEnd& end() { return end_; }
  const FakeDeviceOptions& options() const { return opt_; }

  // Waits until hosts can see the device.
  bool WaitEnumerated(int timeoutMs = 5000);

  // Bulk OUT acceptance: false holds every transfer (the host write blocks).
  void SetAcceptBulkOut(bool accept);
  // Accept in pieces of this many bytes (0: all at once).
  void SetAcceptChunk(size_t bytes);
  // Delay (ms) before answering control requests.
  void SetControlDelayMs(int ms);

  std::vector<usbcable::SetupPacket> Setups();  // every control request seen
  int BusResets();
  uint64_t BulkOutBytes();                              // bytes accepted so far (counted just after the acceptance)
  std::vector<std::vector<uint8_t>> BulkOutMessages();  // when echo is false or answer set (the first 64, if kept)
  int InTaken();
  size_t HeldTransfers();  // bulk OUT transfers taken but not read completely yet

 private:
  void Run();
  void Handle(usbcable::Event& ev);
  void Control(const usbcable::Event& ev);
  void ServeHeld();

  FakeDeviceOptions opt_;
  usbcable::DeviceEnd end_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool wake_ = false;
  bool stop_ = false;
  bool accept_ = true;
  size_t chunk_ = 0;
  int controlDelayMs_ = 0;
  // A bulk OUT transfer taken from the cable, its bytes read so far.
  struct Held {
    uint32_t id;
    std::vector<uint8_t> data;
    size_t got;
  };
  std::deque<Held> held_;
  std::vector<uint8_t> spare_;  // a served transfer's buffer, when messages are not kept
  std::vector<usbcable::SetupPacket> setups_;
  int busResets_ = 0;
  uint64_t outBytes_ = 0;
  std::vector<std::vector<uint8_t>> outMessages_;
  int inTaken_ = 0;
  std::thread thread_;
};

// Device descriptors as the fake answers them.
std::vector<uint8_t> FakeDeviceDescriptor(uint16_t vid, uint16_t pid, bool withSerial);
std::vector<uint8_t> FakeConfigDescriptor();

// A fresh, short bus directory under /tmp (removed when its test ends).
class TempBus {
 public:
  TempBus();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace usbtest
