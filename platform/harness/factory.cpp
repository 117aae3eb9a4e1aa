#include "platform/harness/factory.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/harness/harness.h"
#include "platform/harness/host_link.h"
#include "platform/usb/usb_host_end.h"
#include "protocol/usb_protocol.h"

namespace board {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The factory's book of the printers it shipped to a bus: the last number
// given.
constexpr char kSerialBook[] = "factory-serial-numbers";
constexpr uint32_t kLastPrinterNumber = 9999999;  // seven digits
// The factory's ribbons carry tags of a lot of their own.
constexpr uint32_t kRibbonTagLot = 0x46000000;
constexpr uint32_t kNewRibbonPrints = 750;
constexpr char kWorkFolder[] = ".factory";
// Marks a printer made whole in the work folder: what is left of its moving
// in is finished by the next start.
constexpr char kMadeMark[] = "made";
// A first start-up takes seconds of wall time here; the station gives up
// after a minute.
constexpr auto kStationLimit = std::chrono::seconds(60);
constexpr int kWriteTimeoutMs = 5000;
// The printer answers once its application has run the request (it waits
// up to 10 s of virtual time for it).
constexpr int kReplyTimeoutMs = 30000;
constexpr auto kRetryPause = std::chrono::milliseconds(10);

std::string ErrnoText() { return std::strerror(errno); }

// The next printer number of the bus's book, counted under a lock that the
// programs on the bus share.
uint32_t NextPrinterNumber(const std::string& bus_dir) {
  std::error_code error;
  fs::create_directories(bus_dir, error);
  const std::string path = bus_dir + "/" + kSerialBook;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw std::runtime_error("cannot open the factory's book " + path + ": " + ErrnoText());
  std::string failure;
  uint32_t number = 0;
  if (::flock(fd, LOCK_EX) != 0) {
    failure = ErrnoText();
  } else {
    char text[16] = {};
    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    if (got < 0) failure = ErrnoText();
    const unsigned long last = std::strtoul(text, nullptr, 10);
    number = last >= kLastPrinterNumber ? 1 : static_cast<uint32_t>(last) + 1;
    const int length = std::snprintf(text, sizeof text, "%u\n", number);
    if (failure.empty() && (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text, length, 0) != length)) failure = ErrnoText();
  }
  ::close(fd);  // also unlocks
  if (!failure.empty()) throw std::runtime_error("cannot keep the factory's book " + path + ": " + failure);
  return number;
}

std::string SerialNumber(int model, uint32_t number) {
  char serial[16];
  std::snprintf(serial, sizeof serial, "%c%07u", model == 5310 ? 'T' : 'Y', number);
  return serial;
}

// The station's host end: sends "Set Serial No." to a printer on the
// station's bus, from a thread of its own while the printer runs, until the
// printer takes it.
class SerialStation {
 public:
  SerialStation(std::string bus_dir, std::string device, const std::string& serial)
      : link_(std::move(bus_dir), std::move(device)) {
    request_ = HostRequest(kCmdSerialNoWrite, std::vector<uint8_t>(serial.begin(), serial.end()));
    thread_ = std::thread([this] { Serve(); });
  }
  ~SerialStation() {
    stop_ = true;
    link_.Close();
    thread_.join();
  }
  SerialStation(const SerialStation&) = delete;
  SerialStation& operator=(const SerialStation&) = delete;

  bool Done() const { return done_; }

 private:
  void Serve() {
    while (!stop_ && !done_) {
      done_ = Exchange();
      if (!done_) std::this_thread::sleep_for(kRetryPause);
    }
  }

  // One request and its reply; whether the printer took the serial number.
  // It refuses it while it starts up.
  bool Exchange() {
    std::vector<uint8_t> reply;
    if (!link_.Exchange(request_, &reply, kWriteTimeoutMs, kReplyTimeoutMs)) return false;
    SHostReplyHeader header = {};
    if (reply.size() < sizeof header) return false;
    std::memcpy(&header, reply.data(), sizeof header);
    return header.ucKind == kReplyKindAccepted && header.ucClass == kReplyClassDone;
  }

  HostLink link_;
  std::vector<uint8_t> request_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The station's bus: in the work folder, so that it goes with what a
// factory stopped half-way left; in the temp folder, gone with the station,
// where a socket in the work folder would have too long a path.
class StationBus {
 public:
  StationBus(const std::string& work_dir, const std::string& device) : path_(work_dir + "/bus") {
    if (usbcable::DeviceSocketPath(path_, device).size() < sizeof(sockaddr_un{}.sun_path)) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/printer-factory-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make the station's bus: " + ErrnoText());
    path_ = pattern;
    temporary_ = true;
  }
  ~StationBus() {
    std::error_code error;
    if (temporary_) fs::remove_all(path_, error);
  }
  StationBus(const StationBus&) = delete;
  StationBus& operator=(const StationBus&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool temporary_ = false;
};

// Boots the new printer in `work_dir` on the station's bus, sets its serial
// number and switches it off; then puts the media in.
void Build(const KernelConfig& firmware, const FactoryOrder& order, const std::string& work_dir,
           const FactoryPrinter& made) {
  const std::string device = UsbDeviceName(order.model, work_dir);
  StationBus bus(work_dir, device);
  BoardOptions options;
  options.model = order.model;
  options.state_dir = work_dir;
  options.publish_usb = true;
  options.usb_bus_dir = bus.path();
  Printer printer(firmware, options);
  {
    SerialStation station(bus.path(), device, made.serial);
    const Clock::time_point limit = Clock::now() + kStationLimit;
    while (!station.Done()) {
      if (Clock::now() >= limit) throw std::runtime_error("the factory's station could not set the serial number");
      if (!printer.RunFor(10 * vcpu::kMilli)) {
        throw std::runtime_error("the printer halted at the factory: " + printer.HaltReason());
      }
    }
  }
  printer.PowerOff();
  Board& b = printer.board();
  if (order.media) {
    b.InsertPaper();
    RibbonOrder ribbon;
    ribbon.media = RibbonMedia::k6x8;
    ribbon.prints_left = kNewRibbonPrints;
    ribbon.tag_serial = made.ribbon_tag_serial;
    b.InsertRibbon(BuildRibbon(ribbon));
  } else {
    b.TakeOutPaper();
  }
  b.Persist();
}

// Moves the printer made in the work folder into the state directory, file
// by file, and removes the folder.
void MoveIn(const std::string& work_dir, const std::string& state_dir) {
  for (const fs::directory_entry& entry : fs::directory_iterator(work_dir)) {
    if (entry.is_regular_file() && entry.path().filename() != kMadeMark) {
      fs::rename(entry.path(), state_dir + "/" + entry.path().filename().string());
    }
  }
  fs::remove_all(work_dir);
}

}  // namespace

std::optional<FactoryPrinter> MakeNewPrinter(const KernelConfig& firmware, const FactoryOrder& order) {
  const std::string work_dir = order.state_dir + "/" + kWorkFolder;
  const std::string made_mark = work_dir + "/" + kMadeMark;
  std::error_code error;
  if (!Board::IsNew(order.state_dir) && !fs::exists(made_mark, error)) return std::nullopt;
  const StateDirectory lock(order.state_dir);
  if (fs::exists(made_mark)) {  // a program killed while it moved the printer in
    MoveIn(work_dir, order.state_dir);
    return std::nullopt;
  }
  if (!Board::IsNew(order.state_dir)) return std::nullopt;  // another program made it meanwhile
  fs::remove_all(work_dir);                                 // what a factory stopped half-way left

  FactoryPrinter made;
  const uint32_t number = NextPrinterNumber(order.usb_bus_dir.empty() ? usbcable::BusDirectory() : order.usb_bus_dir);
  made.serial = SerialNumber(order.model, number);
  if (order.media) made.ribbon_tag_serial = kRibbonTagLot | number;
  made.media = order.media ? "6-inch paper threaded and a new 6x8 ribbon (" + std::to_string(kNewRibbonPrints) +
                                 " prints) put in"
                           : "no paper and no ribbon put in";
  try {
    Build(firmware, order, work_dir, made);
    WriteStateFile(made_mark, {});
  } catch (...) {
    fs::remove_all(work_dir, error);
    throw;
  }
  MoveIn(work_dir, order.state_dir);
  return made;
}

}  // namespace board
