// A printer whose one task serves the USB device driver the way the USB task
// does, published on a private cable bus, with a raw host to talk to it.
//
// The task opens the driver, runs an optional set-up (descriptor
// replacements), connects, and then runs a given service or, by default,
// polls every 2 ms. The default service records every command packet and
// answers by its first byte:
//   'E'  echo: the packet goes back on bulk IN;
//   'W'  write: u32 length; that many bytes (byte i is i & 0xFF) go back in
//        one bulk IN write;
//   'R'  bulk receive: u32 destination and u32 length (little-endian) start
//        a receive; the reply is 'R' and the i32 result, and once the receive
//        has ended 'D' and the busy query's value (0 done, 255 abandoned).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "tests/platform/usb/fake_device.h"
#include "tests/support/fw_bench.h"
#include "tests/support/usb_raw_host.h"

namespace fwtest {

struct UsbServiceLog {
  int32_t open_result = 1;
  std::vector<std::vector<uint8_t>> commands;
  std::vector<int32_t> write_results;
};

class UsbRig {
 public:
  explicit UsbRig(std::function<void()> before_connect = {}, std::function<void()> service = {});
  ~UsbRig();

  // Boots the service (as fast as virtual time goes) until the cable has
  // enumerated the device, and opens the raw host.
  bool Start();
  // Runs the firmware on its own thread while the test acts as the host.
  void RunInBackground(double speed = 10);
  // Stops the background run; the firmware is paused afterwards.
  void Pause();

  board::Printer& printer() { return bench_->printer(); }
  board::Usb0& usb0() { return bench_->board().usb0(); }
  RawUsbHost& host() { return *host_; }
  // What the service did (read while paused).
  const UsbServiceLog& log() const;

  // Command packets of the default service.
  static std::vector<uint8_t> ReceiveCommand(uint32_t destination, uint32_t length);
  static std::vector<uint8_t> WriteCommand(uint32_t length);

 private:
  usbtest::TempBus bus_;
  std::unique_ptr<TaskBench> bench_;
  std::unique_ptr<RawUsbHost> host_;
  std::unique_ptr<BackgroundRun> run_;
};

}  // namespace fwtest
