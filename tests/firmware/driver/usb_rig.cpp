/*
 * Runs a small USB service on the simulated printer and gives a test the host end of the cable.
 * The constructor puts the callbacks and an empty log in file-level state, which Boot and the
 * service use, so two rigs must not be alive together. Start boots until enumeration and opens the
 * host; after that a test switches between a background run and a pause, and reads the log while
 * paused.
 */
#include "tests/firmware/driver/usb_rig.h"

#include <initializer_list>

#include "firmware/driver/driver_handle.h"
#include "firmware/driver/hrtimer.h"
#include "firmware/driver/usb_driver.h"
#include "platform/kernel/itron.h"

namespace fwtest {
namespace {

UsbServiceLog g_log;
std::function<void()> g_before_connect;
std::function<void()> g_service;

// Low byte first: D0 07 00 00 gives 0x7D0, or 2000. Casting before the shift keeps a top byte of
// 0x80 or more out of a signed int's sign bit.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void Reply(uint8_t tag, uint32_t value) {
  const uint8_t reply[5] = {tag, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  g_log.write_results.push_back(usb_driver_write(kDriverHandle, reply, sizeof reply));
}

// Reads nine bytes, which the caller has checked. A non-zero start result ends the exchange after
// the 'R' reply; otherwise it loops while the busy query gives 1, and no other command is served
// meanwhile.
void Receive(const uint8_t* packet) {
  BspWord args[2] = {Le32(packet + 1), Le32(packet + 5)};
  const int32_t result = usb_driver_ioctl(kDriverHandle, 3, args);
  Reply('R', static_cast<uint32_t>(result));
  if (result != 0) return;
  for (;;) {
    uint32_t ready = 0;
    usb_driver_poll(kDriverHandle, &ready);
    BspWord busy[1] = {};
    usb_driver_ioctl(kDriverHandle, 2, busy);
    if (busy[0] != 1) {
      Reply('D', static_cast<uint32_t>(busy[0]));
      return;
    }
    dly_tsk(2);
  }
}

void Write(uint32_t length) {
  std::vector<uint8_t> data(length);
  for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i);
  g_log.write_results.push_back(usb_driver_write(kDriverHandle, data.data(), length));
}

void DefaultService() {
  const uint32_t handle = kDriverHandle;
  uint8_t packet[512];
  for (;;) {
    uint32_t ready = 0;
    usb_driver_poll(handle, &ready);
    if (ready) {
      uint16_t length = 0;
      usb_driver_read(handle, packet, &length);
      // Logged before the dispatch, so an unknown or too short command is still recorded but gets
      // no answer.
      g_log.commands.emplace_back(packet, packet + length);
      if (length >= 1 && packet[0] == 'E') g_log.write_results.push_back(usb_driver_write(handle, packet, length));
      if (length >= 9 && packet[0] == 'R') Receive(packet);
      if (length >= 5 && packet[0] == 'W') Write(Le32(packet + 1));
    }
    dly_tsk(2);
  }
}

void Boot() {
  HrTimerInit();
  uint32_t handle = 0;
  g_log.open_result = usb_driver_open(&handle);
  // The set-up runs between open and connect, so replaced descriptors are in place before the host
  // can enumerate.
  if (g_before_connect) g_before_connect();
  usb_driver_ioctl(handle, 0, nullptr);
  if (g_service) {
    g_service();
  } else {
    DefaultService();
  }
}

}  // namespace

UsbRig::UsbRig(std::function<void()> before_connect, std::function<void()> service) {
  g_log = UsbServiceLog();
  g_before_connect = std::move(before_connect);
  g_service = std::move(service);
  board::BoardOptions options = fwtest::BenchOptions();
  options.publish_usb = true;
  options.usb_bus_dir = bus_.path();
  bench_ = std::make_unique<TaskBench>(options);
  host_ = std::make_unique<RawUsbHost>(bus_.path(), board::UsbDeviceName(options.model, options.state_dir));
}

UsbRig::~UsbRig() {
  Pause();
  host_->Close();
}

bool UsbRig::Start() {
  bench_->Begin(Boot);
  usbcable::DeviceEnd* cable = usb0().cable();
  if (!RunUntilFromCable(printer(), [cable] { return cable->IsEnumerated(); })) return false;
  // The last request acts after its status stage, at the next interrupt.
  if (!printer().RunFor(10 * vcpu::kMilli)) return false;
  return host_->Open();  // the cable's own thread answers the open
}

void UsbRig::RunInBackground(double speed) {
  // The old run has to end first; the assignment alone would build the new one while the old still
  // drove the printer.
  Pause();
  run_ = std::make_unique<BackgroundRun>(printer(), speed);
}

void UsbRig::Pause() { run_.reset(); }

const UsbServiceLog& UsbRig::log() const { return g_log; }

namespace {

// Low byte first to match Le32; two values make 9 bytes and one makes 5, the lengths
// DefaultService requires.
std::vector<uint8_t> Command(uint8_t tag, std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> packet = {tag};
  for (uint32_t value : values) {
    for (int i = 0; i < 4; ++i) packet.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  return packet;
}

}  // namespace

std::vector<uint8_t> UsbRig::ReceiveCommand(uint32_t destination, uint32_t length) {
  return Command('R', {destination, length});
}

std::vector<uint8_t> UsbRig::WriteCommand(uint32_t length) { return Command('W', {length}); }

}  // namespace fwtest
