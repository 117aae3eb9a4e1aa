// The USB identity and the bulk IN stream on the firmware's own USB driver
// over the cable, with one bench task doing the start-up's and the USB
// task's part.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "firmware/base/model.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/hrtimer.h"
#include "firmware/hostif/mailbox.h"
#include "firmware/hostif/usb_identity.h"
#include "firmware/hostif/usb_task.h"
#include "firmware/print/image_proc_param.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/itron.h"
#include "protocol/usb_protocol.h"
#include "tests/firmware/driver/usb_rig.h"

namespace {

// A bench whose task opens the drivers as the main task does, runs its
// body's start-up part, connects, and serves on.
class HostBench {
 public:
  HostBench(std::function<void()> setup, std::function<void()> serve) {
    g_setup = std::move(setup);
    g_serve = std::move(serve);
    board::BoardOptions options = fwtest::BenchOptions();
    options.publish_usb = true;
    options.usb_bus_dir = bus_.path();
    bench_ = std::make_unique<fwtest::TaskBench>(options);
    host_ = std::make_unique<fwtest::RawUsbHost>(bus_.path(), board::UsbDeviceName(options.model, options.state_dir));
  }
  ~HostBench() {
    run_.reset();
    host_->Close();
  }

  bool Start() {
    bench_->Begin([] {
      HrTimerInit();
      OpenDrivers();
      g_setup();
      BspUsbConnect();
      g_serve();
    });
    usbcable::DeviceEnd* cable = usb0().cable();
    if (!fwtest::RunUntilFromCable(printer(), [cable] { return cable->IsEnumerated(); })) return false;
    if (!host_->Open()) return false;
    run_ = std::make_unique<fwtest::BackgroundRun>(printer(), 10);
    return true;
  }
  void Pause() { run_.reset(); }
  void Resume() { run_ = std::make_unique<fwtest::BackgroundRun>(printer(), 10); }

  board::Printer& printer() { return bench_->printer(); }
  board::Usb0& usb0() { return bench_->board().usb0(); }
  fwtest::RawUsbHost& host() { return *host_; }

 private:
  static std::function<void()> g_setup;
  static std::function<void()> g_serve;
  usbtest::TempBus bus_;
  std::unique_ptr<fwtest::TaskBench> bench_;
  std::unique_ptr<fwtest::RawUsbHost> host_;
  std::unique_ptr<fwtest::BackgroundRun> run_;
};

std::function<void()> HostBench::g_setup;
std::function<void()> HostBench::g_serve;

void IdleForever() {
  for (;;) dly_tsk(1000);
}

#if MODEL_5310
const char kProduct[] = "VELOR 5310 Photo Printer";
const char kManufacturer[] = "Velor Brenka Inc.";
#else
const char kProduct[] = "VELOR GLIMPSE 5360 Photo Printer";
const char kManufacturer[] = "Velor Brenta Inc.";
#endif

struct CableModeCase {
  uint32_t mode;
  uint8_t serialIndex;
  bool deviceId;
  bool withSerial;
};
void PrintTo(const CableModeCase& c, std::ostream* os) { *os << "mode " << c.mode; }

class DriverModeOnCable : public ::testing::TestWithParam<CableModeCase> {};

TEST_P(DriverModeOnCable, HostReadsDescriptorsAndDeviceId) {
  const CableModeCase c = GetParam();
  HostBench rig(
      [c] {
        InsertSerialIntoDeviceId("S0012345");
        SetUsbDeviceIdMode(c.mode);
      },
      IdleForever);
  ASSERT_TRUE(rig.Start());
  const auto device = rig.host().GetDescriptor(1, 0, 18);
  ASSERT_TRUE(device.ok());
  ASSERT_EQ(device.data.size(), 18u);
  EXPECT_EQ(device.data[10] | device.data[11] << 8, kModel5310 ? 0x0003 : 0x0004);
  EXPECT_EQ(device.data[16], c.serialIndex);
  EXPECT_EQ(fwtest::RawUsbHost::StringText(rig.host().GetDescriptor(3, 1, 255).data), kManufacturer);
  EXPECT_EQ(fwtest::RawUsbHost::StringText(rig.host().GetDescriptor(3, 2, 255).data), kProduct);
  EXPECT_EQ(fwtest::RawUsbHost::StringText(rig.host().GetDescriptor(3, 3, 255).data), "S0012345");
  const auto id = rig.host().GetDeviceId(1024);
  EXPECT_EQ(id.ok(), c.deviceId);
  if (!c.deviceId) return;
  ASSERT_GE(id.data.size(), 2u);
  EXPECT_EQ(static_cast<size_t>(id.data[0] << 8 | id.data[1]), id.data.size());
  const std::string text(id.data.begin() + 2, id.data.end());
  EXPECT_EQ(text.find("MFG:Velor Brenta Inc.;CMD:KRDXT;MDL:"), 0u);
  EXPECT_NE(text.find(kProduct), std::string::npos);
  const bool hasSerial = text.size() >= 12 && text.compare(text.size() - 12, 12, "SN:S0012345;") == 0;
  EXPECT_EQ(hasSerial, c.withSerial) << text;
  if (!c.withSerial) {
    EXPECT_EQ(text.substr(text.size() - 14), "Photo Printer;");
  }
}

INSTANTIATE_TEST_SUITE_P(AllModes, DriverModeOnCable,
                         ::testing::Values(CableModeCase{3, 3, true, true}, CableModeCase{1, 0, true, false},
                                           CableModeCase{2, 3, false, false}, CableModeCase{0, 0, false, false}),
                         [](const ::testing::TestParamInfo<CableModeCase>& info) {
                           return "Mode" + std::to_string(info.param.mode);
                         });

constexpr uint16_t kBlockLength = 10288;
// USB-task steps of the bench, one every 2 ms.
std::atomic<uint32_t> g_steps{0};

// The USB task's steps, with the application's answer to the block request
// given by the same task.
void StreamSetup() {
  InitHostMailboxes();
  InitHostChannel();
  InitUsbCommandLayer();
}

void StreamService() {
  uint8_t* block = static_cast<uint8_t*>(board::BusToHost(GetIppBlockAddress(), kBlockLength));
  for (uint32_t i = 0; i < kBlockLength; ++i) block[i] = static_cast<uint8_t>(i * 7);
  for (;;) {
    UsbTaskStep();
    ++g_steps;
    if (ExchangeMailboxPresence(kMailboxToApp, kMailboxPresent, 0) == 0) {
      const uint8_t answer[5] = {0, static_cast<uint8_t>(kBlockLength), kBlockLength >> 8, 0, 0};
      SendHostReply(sizeof answer, 33, answer);
    }
    dly_tsk(2);
  }
}

TEST(BulkInStream, BlockArrivesAsCountedPackets) {
  HostBench rig(StreamSetup, StreamService);
  ASSERT_TRUE(rig.Start());
  const uint32_t stepsBefore = g_steps;
  std::vector<uint8_t> request = {0x0D, 0x40, 12, 0, 1, 2, 0xD0, 0x04, 1, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(rig.host().BulkWrite(request.data(), request.size()), usbcable::Status::kOk);
  const auto reply = rig.host().BulkRead(512);
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(reply.data, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0x30, 0x28, 0, 0}));
  std::vector<uint8_t> data;
  for (int packet = 0; packet < 54; ++packet) {
    const auto chunk = rig.host().BulkRead(512);
    ASSERT_TRUE(chunk.ok());
    ASSERT_GE(chunk.data.size(), 2u);
    EXPECT_EQ(chunk.data[0], 53 - packet);
    EXPECT_EQ(chunk.data[1], packet < 53 ? 192 : 112);
    EXPECT_EQ(chunk.data.size(), 2u + chunk.data[1]);
    data.insert(data.end(), chunk.data.begin() + 2, chunk.data.end());
  }
  // At most one packet per 2 ms step: the reply's step and 54 packet steps at least.
  EXPECT_GE(g_steps - stepsBefore, 55u);
  ASSERT_EQ(data.size(), kBlockLength);
  for (uint32_t i = 0; i < kBlockLength; ++i) ASSERT_EQ(data[i], static_cast<uint8_t>(i * 7)) << i;
  EXPECT_FALSE(rig.host().BulkRead(512, 200).ok());  // nothing after the last packet
}

// A host that takes no bulk IN data: the reply runs into the driver's 10 s
// send limit, and no stream follows it (each packet would wait 10 s more).
TEST(BulkInStream, NoStreamFollowsAReplyTheHostDidNotTake) {
  HostBench rig(StreamSetup, StreamService);
  ASSERT_TRUE(rig.Start());
  rig.Pause();
  rig.usb0().HoldBulkIn(true);
  rig.Resume();
  std::vector<uint8_t> request = {0x0D, 0x40, 12, 0, 1, 2, 0xD0, 0x04, 1, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(rig.host().BulkWrite(request.data(), request.size()), usbcable::Status::kOk);
  // The task is blocked in the send for 10 s of virtual time; afterwards it
  // steps every 2 ms again, unless it is stuck in the stream's packets.
  const uint32_t stepsBefore = g_steps;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (g_steps - stepsBefore < 100 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_GE(g_steps - stepsBefore, 100u);
  rig.Pause();
  rig.usb0().HoldBulkIn(false);
  rig.Resume();
  const std::vector<uint8_t> status = {0x01, 0x00, 0, 0};
  ASSERT_EQ(rig.host().BulkWrite(status.data(), status.size()), usbcable::Status::kOk);
  const auto reply = rig.host().BulkRead(512);
  ASSERT_TRUE(reply.ok());
  ASSERT_EQ(reply.data.size(), sizeof(SHostReplyHeader) + StatusReplySize(kModel5310));
  EXPECT_EQ(reply.data[0], kReplyKindAccepted);
}

// The application's part for the allow test: a status notice whenever the
// test sets a new status, and result 1 for every request that gets through
// (the error log answers class 0 on every path).
std::atomic<int> g_noticeStatus{-1};

void AllowService() {
  for (;;) {
    const int status = g_noticeStatus.exchange(-1);
    if (status >= 0) {
      uint8_t notice[4 + kStatusReplySize5360] = {5, 0x4A, static_cast<uint8_t>(status), 0};
      SendHostReply(4 + StatusReplySize(kModel5310), 0x1002, notice);
    }
    UsbTaskStep();
    uint16_t code = 0;
    if (ExchangeMailboxPresence(kMailboxToApp, kMailboxPresent, kMailboxReading) == 0) {
      ReadMailboxWord(kMailboxToApp, 2, &code);
      WriteMailboxWord(kMailboxToApp, 0, 0);
      const uint8_t answer[1] = {kReplyClassRefused};
      SendHostReply(sizeof answer, static_cast<uint16_t>(code - 0x8000), answer);
    }
    dly_tsk(2);
  }
}

struct AllowRow {
  uint8_t status;
  uint8_t print, setParameter, errorLog;  // expected classes: 1 passed to the application
};

TEST(AllowOnCable, CommandsAreRefusedByTheStatusOfTheLastNotice) {
  HostBench rig(StreamSetup, AllowService);
  ASSERT_TRUE(rig.Start());
  const uint8_t seventy = kModel5310 ? 0x70 : kReplyClassRefused;  // no slitter: 0x7x refuses all
  const AllowRow rows[] = {
      {0x00, 1, 1, 0},
      {0x11, 1, 1, 0},
      {0x31, 0x31, 0x31, 0},
      {0x34, 1, 0x34, 0},
      {0x35, 0x35, 0x35, 0},
      {0x61, 1, 0x61, 0},
      {0x70, seventy, 0x70, kModel5310 ? uint8_t{0x70} : uint8_t{0}},
  };
  auto exchange = [&](uint16_t code, std::vector<uint8_t> payload) {
    std::vector<uint8_t> packet = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8),
                                   static_cast<uint8_t>(payload.size()), 0};
    packet.insert(packet.end(), payload.begin(), payload.end());
    EXPECT_EQ(rig.host().BulkWrite(packet.data(), packet.size()), usbcable::Status::kOk);
    return rig.host().BulkRead(512);
  };
  for (const AllowRow& row : rows) {
    g_noticeStatus = row.status;
    const auto status = exchange(kCmdGetStatus, {});
    ASSERT_TRUE(status.ok());
    if (status.data[7] != row.status) {  // the notice may come a step later
      const auto again = exchange(kCmdGetStatus, {});
      ASSERT_TRUE(again.ok());
      EXPECT_EQ(again.data[7], row.status);
    }
    EXPECT_EQ(status.data[2], 5);
    EXPECT_EQ(status.data[3], 0x4A);
    EXPECT_EQ(exchange(kCmdPrint, std::vector<uint8_t>(28, 0)).data[1], row.print) << std::hex << int(row.status);
    EXPECT_EQ(exchange(kCmdSetParameter, {62, 3, 0, 0, 0}).data[1], row.setParameter) << std::hex << int(row.status);
    EXPECT_EQ(exchange(kCmdGetErrorLog, {0, 0}).data[1], row.errorLog) << std::hex << int(row.status);
  }
}

}  // namespace
