/*
 * Tests the virtual USB cable from both ends. Most tests put a FakeDevice on a private bus
 * directory with MakeDevice, open host connections to it by name, and compare what the host calls
 * return with what the fake recorded. Pipe 0 is the bulk OUT endpoint 0x02 and pipe 1 the bulk IN
 * endpoint 0x81. Calls expected to block run under std::async while the test thread changes the
 * device. Where the order of events matters, a bare DeviceEnd is used and the test takes the
 * events itself.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "platform/usb/usb_device_end.h"
#include "platform/usb/usb_host_end.h"
#include "tests/platform/usb/fake_device.h"
#include "tests/support/temp_dirs.h"

using namespace usbcable;
using usbtest::FakeDevice;
using usbtest::FakeDeviceOptions;
using usbtest::TempBus;

namespace {

// GoogleTest builds a new fixture for each test, so each has its own bus directory and the tests
// can share the name FAKE-0001.
class CableTest : public ::testing::Test {
 protected:
  // Replaces whatever bus directory the options carry. It returns only after the enumeration, so a
  // test can open pipes at once; with connect off there is nothing to wait for. EXPECT is used
  // because ASSERT cannot leave a function that returns a value.
  std::unique_ptr<FakeDevice> MakeDevice(FakeDeviceOptions o = {}) {
    o.busDir = bus_.path();
    auto d = std::make_unique<FakeDevice>(o);
    EXPECT_TRUE(d->Start());
    if (o.connect) {
      EXPECT_TRUE(d->WaitEnumerated());
    }
    return d;
  }
  // The zero vendor and product IDs put no condition on the device; only the name and the pipe
  // select it.
  std::shared_ptr<HostConnection> Open(const std::string& name, int pipe, Status* st = nullptr) {
    Status s;
    auto c = HostConnection::Open(bus_.path(), name, pipe, 0, 0, &s);
    if (st) *st = s;
    return c;
  }
  // Does a single read, so it yields at most one message or a part of one. A failure comes back as
  // the status name in angle brackets, such as <time-out>, which lets one comparison check both
  // status and data.
  std::string ReadString(HostConnection& in, size_t cap = 512, int timeoutMs = 5000) {
    std::vector<char> buf(cap);
    size_t got = 0;
    Status st = in.BulkRead(buf.data(), cap, &got, timeoutMs);
    if (st != Status::kOk) return std::string("<") + StatusName(st) + ">";
    return std::string(buf.data(), got);
  }
  Status Write(HostConnection& out, const std::string& s, size_t* acc = nullptr) {
    size_t a;
    return out.BulkWrite(s.data(), s.size(), acc ? acc : &a);
  }
  TempBus bus_;
};

// Polls a condition that another thread brings about, such as the fake's counters, and tests it
// once more after the deadline.
template <typename F>
bool Eventually(F f, int ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return f();
}

TEST_F(CableTest, EnumeratesLikeAnOperatingSystemAndPublishesIdentity) {
  auto dev = MakeDevice();
  auto list = ListDevices(bus_.path());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "FAKE-0001");
  EXPECT_EQ(list[0].vendorId, 0x1234);
  EXPECT_EQ(list[0].productId, 0x0004);
  EXPECT_EQ(list[0].serial, "00000000");
  EXPECT_EQ(list[0].pipeEndpoints, (std::vector<uint8_t>{0x02, 0x81}));
  EXPECT_TRUE(list[0].present());
  EXPECT_EQ(dev->BusResets(), 1);

  auto setups = dev->Setups();
  // In order: device descriptor, address, configuration header, whole configuration, language
  // list, serial string, set configuration.
  ASSERT_EQ(setups.size(), 7u);
  EXPECT_EQ(setups[0].bRequest, req::kGetDescriptor);
  EXPECT_EQ(setups[0].wValue, 0x0100);
  EXPECT_EQ(setups[1].bRequest, req::kSetAddress);
  EXPECT_EQ(setups[2].wValue, 0x0200);
  // The first 9 bytes carry the total length, 32, which the next request then asks for.
  EXPECT_EQ(setups[2].wLength, 9);
  EXPECT_EQ(setups[3].wLength, 32);
  EXPECT_EQ(setups[4].wValue, 0x0300);
  // Type 3, index 3 is the serial string, asked for in the language 0x0409 that the fake lists as
  // its only one.
  EXPECT_EQ(setups[5].wValue, 0x0303);
  EXPECT_EQ(setups[5].wIndex, 0x0409);
  EXPECT_EQ(setups[6].bRequest, req::kSetConfiguration);
  EXPECT_EQ(setups[6].wValue, 1);

  // Listing and opening never send a control request.
  auto c = Open("FAKE-0001", HostConnection::kDevicePipe);
  ASSERT_TRUE(c);
  ListDevices(bus_.path());
  EXPECT_EQ(dev->Setups().size(), 7u);
}

TEST_F(CableTest, DeviceWithoutSerialSkipsStringRequests) {
  FakeDeviceOptions o;
  o.serial = "";
  auto dev = MakeDevice(o);
  // The usual seven without the language list and the serial string.
  EXPECT_EQ(dev->Setups().size(), 5u);
  auto list = ListDevices(bus_.path());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].serial, "");
}

TEST_F(CableTest, NotPresentUntilSoftConnected) {
  FakeDeviceOptions o;
  o.connect = false;
  auto dev = MakeDevice(o);
  EXPECT_TRUE(ListDevices(bus_.path()).empty());
  DeviceInfo info;
  // A query by name still reports a plugged device that has not connected, while the list leaves
  // it out and opening it fails.
  ASSERT_EQ(QueryDevice(bus_.path(), "FAKE-0001", &info), Status::kOk);
  EXPECT_TRUE(info.plugged);
  EXPECT_FALSE(info.connected);
  EXPECT_FALSE(info.present());
  Status st;
  EXPECT_FALSE(Open("FAKE-0001", HostConnection::kDevicePipe, &st));
  EXPECT_EQ(st, Status::kNoDevice);
  dev->end().SetConnected(true);
  ASSERT_TRUE(dev->WaitEnumerated());
  EXPECT_EQ(ListDevices(bus_.path()).size(), 1u);
}

TEST_F(CableTest, ControlTransferInAndStall) {
  auto dev = MakeDevice();
  auto c = Open("FAKE-0001", HostConnection::kDevicePipe);
  ASSERT_TRUE(c);
  uint8_t buf[1024];
  size_t got = 0;
  SetupPacket s{0xA1, req::kPrinterGetDeviceId, 0, 0, 1024};
  ASSERT_EQ(c->Control(s, nullptr, buf, sizeof buf, &got), Status::kOk);
  std::string id = dev->options().deviceId;
  ASSERT_EQ(got, id.size() + 2);
  // The length prefix has its high byte first and includes its own two bytes.
  EXPECT_EQ(buf[0] << 8 | buf[1], int(id.size() + 2));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf) + 2, got - 2), id);

  // wLength cuts the data stage.
  s.wLength = 10;
  ASSERT_EQ(c->Control(s, nullptr, buf, sizeof buf, &got), Status::kOk);
  EXPECT_EQ(got, 10u);

  // A vendor request that the fake has no branch for, so it reaches the final stall in Control.
  SetupPacket bad{0xC0, 0x55, 0, 0, 4};
  EXPECT_EQ(c->Control(bad, nullptr, buf, sizeof buf, &got), Status::kStall);
  // The connection stays usable after a stall.
  s.wLength = 2;
  EXPECT_EQ(c->Control(s, nullptr, buf, sizeof buf, &got), Status::kOk);
}

TEST_F(CableTest, ControlOutDataStageReachesTheDevice) {
  auto dev = MakeDevice();
  auto c = Open("FAKE-0001", HostConnection::kDevicePipe);
  ASSERT_TRUE(c);
  // The fake stalls it, but the setup is seen with its data stage length.
  uint8_t data[3] = {1, 2, 3};
  SetupPacket s{0x21, 0x09, 0, 0, 3};
  EXPECT_EQ(c->Control(s, data, nullptr, 0, nullptr), Status::kStall);
  auto setups = dev->Setups();
  EXPECT_EQ(setups.back().bRequest, 0x09);
  EXPECT_EQ(setups.back().wLength, 3);
}

TEST_F(CableTest, BulkEchoKeepsMessageBoundaries) {
  auto dev = MakeDevice();
  auto out = Open("FAKE-0001", 0);
  auto in = Open("FAKE-0001", 1);
  ASSERT_TRUE(out && in);
  EXPECT_TRUE(out->isOutPipe());
  EXPECT_TRUE(in->isInPipe());
  size_t acc = 0;
  ASSERT_EQ(Write(*out, "abc", &acc), Status::kOk);
  EXPECT_EQ(acc, 3u);
  // Both messages are written before the first is read, so the IN side has to keep them apart
  // while they queue.
  ASSERT_EQ(Write(*out, "defgh"), Status::kOk);
  EXPECT_EQ(ReadString(*in), "abc");
  EXPECT_EQ(ReadString(*in), "defgh");
  EXPECT_TRUE(Eventually([&] { return dev->InTaken() == 2; }));
}

TEST_F(CableTest, SmallReadsTakeAMessageInParts) {
  auto dev = MakeDevice();
  auto out = Open("FAKE-0001", 0);
  auto in = Open("FAKE-0001", 1);
  ASSERT_EQ(Write(*out, "0123456789"), Status::kOk);
  ASSERT_EQ(Write(*out, "XY"), Status::kOk);
  EXPECT_EQ(ReadString(*in, 4), "0123");
  EXPECT_EQ(ReadString(*in, 4), "4567");
  // The 10 bytes come as 4, 4 and 2: a read stops at the end of a message even with room left, and
  // XY waits for the next read.
  EXPECT_EQ(ReadString(*in, 4), "89");
  EXPECT_EQ(ReadString(*in, 4), "XY");
}

TEST_F(CableTest, ZeroLengthTransfers) {
  auto dev = MakeDevice();
  auto out = Open("FAKE-0001", 0);
  auto in = Open("FAKE-0001", 1);
  // Starts at 99 so that the zero below must have been written by the call.
  size_t acc = 99;
  ASSERT_EQ(out->BulkWrite(nullptr, 0, &acc), Status::kOk);
  EXPECT_EQ(acc, 0u);
  char b[4];
  size_t got = 99;
  ASSERT_EQ(in->BulkRead(b, sizeof b, &got, 2000), Status::kOk);
  EXPECT_EQ(got, 0u);
  // A zero-capacity read returns at once.
  EXPECT_EQ(in->BulkRead(b, 0, &got, 0), Status::kOk);
}

TEST_F(CableTest, WrongDirectionAndMissingPipe) {
  auto dev = MakeDevice();
  auto out = Open("FAKE-0001", 0);
  auto in = Open("FAKE-0001", 1);
  char b[4];
  size_t n;
  EXPECT_EQ(out->BulkRead(b, 4, &n), Status::kInvalid);
  EXPECT_EQ(in->BulkWrite(b, 4, &n), Status::kInvalid);
  Status st;
  // The fake has two endpoints, so pipe 2 does not exist.
  EXPECT_FALSE(Open("FAKE-0001", 2, &st));
  EXPECT_EQ(st, Status::kNoDevice);
  // The IDs are checked along with the name: the wrong product ID is refused, the right one below
  // is accepted.
  EXPECT_FALSE(HostConnection::Open(bus_.path(), "FAKE-0001", 0, 0x1234, 0x9999, &st));
  EXPECT_EQ(st, Status::kNoDevice);
  EXPECT_TRUE(HostConnection::Open(bus_.path(), "FAKE-0001", 0, 0x1234, 0x0004, &st));
  EXPECT_FALSE(Open("NOPE", 0, &st));
  EXPECT_EQ(st, Status::kNoDevice);
}

TEST_F(CableTest, PartialAcceptances) {
  auto dev = MakeDevice();
  // The fake takes the 1000 bytes in reads of up to 100. The host must still see one complete
  // write, and the echo comes back as one message.
  dev->SetAcceptChunk(100);
  auto out = Open("FAKE-0001", 0);
  auto in = Open("FAKE-0001", 1);
  std::string data(1000, 'q');
  size_t acc = 0;
  ASSERT_EQ(Write(*out, data, &acc), Status::kOk);
  EXPECT_EQ(acc, 1000u);
  EXPECT_EQ(ReadString(*in, 2000), data);
}

TEST_F(CableTest, BulkOutBlocksUntilTheDeviceAccepts) {
  auto dev = MakeDevice();
  dev->SetAcceptBulkOut(false);
  auto out = Open("FAKE-0001", 0);
  auto f = std::async(std::launch::async, [&] { return Write(*out, "hold"); });
  // Still waiting after 200 ms shows that a write does not finish before the device takes its
  // bytes.
  EXPECT_EQ(f.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_TRUE(dev->end().BulkOutWaiting());
  dev->SetAcceptBulkOut(true);
  EXPECT_EQ(f.get(), Status::kOk);
  EXPECT_FALSE(dev->end().BulkOutWaiting());
}

TEST_F(CableTest, AbortPipeUnblocksAWriteAndAReader) {
  auto dev = MakeDevice();
  dev->SetAcceptBulkOut(false);
  auto out = Open("FAKE-0001", 0);
  auto in = Open("FAKE-0001", 1);
  auto w = std::async(std::launch::async, [&] { return Write(*out, "hold"); });
  auto r = std::async(std::launch::async, [&] { return ReadString(*in); });
  // Both calls must be under way before the aborts, or there would be nothing to abort.
  ASSERT_TRUE(Eventually([&] { return dev->HeldTransfers() == 1; }));
  ASSERT_TRUE(Eventually([&] { return dev->end().BulkInReaderWaiting(0x81); }));
  ASSERT_EQ(out->AbortPipe(), Status::kOk);
  EXPECT_EQ(w.get(), Status::kAborted);
  ASSERT_EQ(in->AbortPipe(), Status::kOk);
  EXPECT_EQ(r.get(), "<aborted>");
  // Both pipes stay usable.
  dev->SetAcceptBulkOut(true);
  // The aborted transfer is dropped by the fake without an echo, so the next message read is this
  // one and not the held one.
  ASSERT_EQ(Write(*out, "again"), Status::kOk);
  EXPECT_EQ(ReadString(*in), "again");
}

TEST_F(CableTest, CloseUnblocksAWrite) {
  auto dev = MakeDevice();
  dev->SetAcceptBulkOut(false);
  auto out = Open("FAKE-0001", 0);
  auto w = std::async(std::launch::async, [&] { return Write(*out, "hold"); });
  // Gives the write time to block, so that Close meets a transfer in progress.
  EXPECT_EQ(w.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  out->Close();
  EXPECT_EQ(w.get(), Status::kClosed);
  EXPECT_EQ(Write(*out, "x"), Status::kClosed);
}

TEST_F(CableTest, UnplugWakesEveryCallAndReplugComesBackUnderTheSameName) {
  auto dev = MakeDevice();
  dev->SetAcceptBulkOut(false);
  auto out = Open("FAKE-0001", 0);
  auto in = Open("FAKE-0001", 1);
  uint32_t epoch = in->info().epoch;
  auto w = std::async(std::launch::async, [&] { return Write(*out, "hold"); });
  auto r = std::async(std::launch::async, [&] { return ReadString(*in); });
  // Lets the write and the read block before the plug is pulled.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  dev->end().Unplug();
  EXPECT_EQ(w.get(), Status::kDetached);
  EXPECT_EQ(r.get(), "<detached>");
  EXPECT_TRUE(ListDevices(bus_.path()).empty());
  DeviceInfo info;
  // The device end still answers on the bus while unplugged; only its plugged state has changed.
  ASSERT_EQ(QueryDevice(bus_.path(), "FAKE-0001", &info), Status::kOk);
  EXPECT_FALSE(info.plugged);
  Status st;
  EXPECT_FALSE(Open("FAKE-0001", HostConnection::kDevicePipe, &st));
  EXPECT_EQ(Write(*out, "x"), Status::kDetached);

  dev->SetAcceptBulkOut(true);
  dev->end().Plug();
  ASSERT_TRUE(dev->WaitEnumerated());
  EXPECT_EQ(dev->BusResets(), 2);
  // Old handles stay dead; new ones work.
  EXPECT_EQ(Write(*out, "x"), Status::kDetached);
  auto out2 = Open("FAKE-0001", 0);
  auto in2 = Open("FAKE-0001", 1);
  ASSERT_TRUE(out2 && in2);
  // The epoch grows with a new attachment, which tells the new connection from those made before
  // the unplugging.
  EXPECT_GT(in2->info().epoch, epoch);
  ASSERT_EQ(Write(*out2, "back"), Status::kOk);
  EXPECT_EQ(ReadString(*in2), "back");
}

TEST_F(CableTest, SoftDisconnectIsADetach) {
  auto dev = MakeDevice();
  auto in = Open("FAKE-0001", 1);
  auto r = std::async(std::launch::async, [&] { return ReadString(*in); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Only the device's soft connection drops here, the plug stays in; the host sees the same detach
  // as when the cable is pulled.
  dev->end().SetConnected(false);
  EXPECT_EQ(r.get(), "<detached>");
  EXPECT_TRUE(ListDevices(bus_.path()).empty());
  dev->end().SetConnected(true);
  ASSERT_TRUE(dev->WaitEnumerated());
  EXPECT_EQ(ListDevices(bus_.path()).size(), 1u);
}

TEST_F(CableTest, QueuedInDataIsDroppedAtDetach) {
  auto dev = MakeDevice();
  auto out = Open("FAKE-0001", 0);
  ASSERT_EQ(Write(*out, "stale"), Status::kOk);
  // The echo is queued on the fake's thread after the write was released, so the test waits until
  // it is there before detaching.
  EXPECT_TRUE(Eventually([&] { return dev->end().BulkInQueued(0x81) == 1; }));
  dev->end().SetConnected(false);
  EXPECT_EQ(dev->end().BulkInQueued(0x81), 0u);
  EXPECT_EQ(dev->end().BulkInSend(0x81, "x", 1), 0u);  // not attached: dropped
  dev->end().SetConnected(true);
  ASSERT_TRUE(dev->WaitEnumerated());
  auto in = Open("FAKE-0001", 1);
  // A time-out is the expected result: the message from before the detach must not turn up in the
  // new session.
  EXPECT_EQ(ReadString(*in, 512, 200), "<time-out>");
}

TEST_F(CableTest, ReadTimeOutLeavesThePipeUsable) {
  auto dev = MakeDevice();
  auto out = Open("FAKE-0001", 0);
  auto in = Open("FAKE-0001", 1);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadString(*in, 512, 150), "<time-out>");
  // Allows 10 ms less than the 150 ms asked for, to tolerate rounding in the timers.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(140));
  // The read that timed out must be gone from the device's view, or it could take the message
  // written next.
  EXPECT_FALSE(dev->end().BulkInReaderWaiting(0x81));
  ASSERT_EQ(Write(*out, "late"), Status::kOk);
  EXPECT_EQ(ReadString(*in), "late");
}

TEST_F(CableTest, ControlTimeOut) {
  auto dev = MakeDevice();
  auto c = Open("FAKE-0001", HostConnection::kDevicePipe);
  dev->SetControlDelayMs(400);
  uint8_t buf[64];
  size_t got;
  SetupPacket s{0xA1, req::kPrinterGetDeviceId, 0, 0, 64};
  EXPECT_EQ(c->Control(s, nullptr, buf, sizeof buf, &got, 100), Status::kTimeout);
  dev->SetControlDelayMs(0);
  // The fake read its delay when the first request arrived, so that request still takes 400 ms
  // although the setting is now 0. After the 100 ms time-out and these 450 ms the late answer is
  // past, and the next request must get its own.
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  EXPECT_EQ(c->Control(s, nullptr, buf, sizeof buf, &got, 2000), Status::kOk);
  // The ID is longer than 64 bytes, so wLength cuts the reply there.
  EXPECT_EQ(got, 64u);
}

TEST_F(CableTest, ResetPipeSendsClearFeature) {
  auto dev = MakeDevice();
  auto in = Open("FAKE-0001", 1);
  ASSERT_EQ(in->ResetPipe(), Status::kOk);
  auto s = dev->Setups().back();
  EXPECT_EQ(s.bmRequestType, 0x02);
  EXPECT_EQ(s.bRequest, req::kClearFeature);
  // The request names the endpoint by its address, not by its pipe number 1.
  EXPECT_EQ(s.wIndex, 0x81);
}

TEST_F(CableTest, ResetDeviceAbortsTransfersAndReconfigures) {
  auto dev = MakeDevice();
  auto c = Open("FAKE-0001", HostConnection::kDevicePipe);
  auto in = Open("FAKE-0001", 1);
  auto out = Open("FAKE-0001", 0);
  auto r = std::async(std::launch::async, [&] { return ReadString(*in); });
  // The reset has to find a read waiting, or there would be nothing for it to abort.
  EXPECT_TRUE(Eventually([&] { return dev->end().BulkInReaderWaiting(0x81); }));
  size_t before = dev->Setups().size();
  ASSERT_EQ(c->ResetDevice(), Status::kOk);
  EXPECT_EQ(r.get(), "<aborted>");
  auto setups = dev->Setups();
  // Only the address and the configuration are set again; the descriptors are not read a second
  // time.
  ASSERT_EQ(setups.size(), before + 2);
  EXPECT_EQ(setups[before].bRequest, req::kSetAddress);
  EXPECT_EQ(setups[before + 1].bRequest, req::kSetConfiguration);
  EXPECT_EQ(dev->BusResets(), 2);
  // Handles stay open across a reset.
  ASSERT_EQ(Write(*out, "ok"), Status::kOk);
  EXPECT_EQ(ReadString(*in), "ok");
}

TEST_F(CableTest, SeveralConnectionsShareTheDevice) {
  auto dev = MakeDevice();
  auto out1 = Open("FAKE-0001", 0);
  auto out2 = Open("FAKE-0001", 0);
  auto in = Open("FAKE-0001", 1);
  std::string a(100000, 'a'), b(100000, 'b');
  auto w1 = std::async(std::launch::async, [&] { return Write(*out1, a); });
  auto w2 = std::async(std::launch::async, [&] { return Write(*out2, b); });
  EXPECT_EQ(w1.get(), Status::kOk);
  EXPECT_EQ(w2.get(), Status::kOk);
  std::string r1 = ReadString(*in, 200000), r2 = ReadString(*in, 200000);
  // Either write may get through first, but each must arrive as one message with nothing of the
  // other mixed in.
  EXPECT_TRUE((r1 == a && r2 == b) || (r1 == b && r2 == a));
}

TEST_F(CableTest, TwoDevicesAreListedInNameOrder) {
  FakeDeviceOptions o2;
  o2.name = "FAKE-0002";
  o2.productId = 0x0003;
  // Created in reverse order, so the list cannot pass by simply following the order of creation.
  auto d2 = MakeDevice(o2);
  auto d1 = MakeDevice();
  auto list = ListDevices(bus_.path());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "FAKE-0001");
  EXPECT_EQ(list[1].name, "FAKE-0002");
  EXPECT_EQ(list[1].productId, 0x0003);
}

TEST_F(CableTest, StaleSocketFilesAreIgnoredAndReplaced) {
  std::string path = DeviceSocketPath(bus_.path(), "FAKE-0001");
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strcpy(a.sun_path, path.c_str());
  // Binding creates the socket file, and closing the descriptor does not remove it; this is what a
  // killed device process leaves behind.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(fd);  // the file stays, nobody listens
  EXPECT_TRUE(ListDevices(bus_.path()).empty());
  // Start has to get rid of the old file, as binding to an existing path fails.
  auto dev = MakeDevice();
  EXPECT_EQ(ListDevices(bus_.path()).size(), 1u);
}

TEST_F(CableTest, NameInUseAndInvalidNamesAreRefused) {
  auto dev = MakeDevice();
  DeviceEndConfig c;
  c.busDir = bus_.path();
  c.name = "FAKE-0001";
  // The first device is alive and serving this name, unlike the stale file in the test before, so
  // the second must not take it over.
  DeviceEnd twin(c);
  std::string err;
  EXPECT_FALSE(twin.Start(&err));
  EXPECT_NE(err.find("in use"), std::string::npos);
  c.name = "bad#name";
  DeviceEnd bad(c);
  EXPECT_FALSE(bad.Start(&err));
  EXPECT_FALSE(IsValidDeviceName("a/b"));
  EXPECT_TRUE(IsValidDeviceName("5&2a5b3c&0&1"));
}

// No fake answers here: the test itself takes the events and stalls the very first request of the
// enumeration.
TEST_F(CableTest, StalledEnumerationLeavesTheDeviceInvisible) {
  DeviceEndConfig c;
  c.busDir = bus_.path();
  c.name = "MUTE";
  DeviceEnd dev(c);
  ASSERT_TRUE(dev.Start());
  dev.SetConnected(true);
  Event ev;
  ASSERT_TRUE(dev.TakeEvent(&ev));
  EXPECT_EQ(ev.kind, EventKind::kBusReset);
  ASSERT_TRUE(dev.TakeEvent(&ev));
  ASSERT_EQ(ev.kind, EventKind::kSetup);
  // A second setup is not handed out while the first is outstanding.
  EXPECT_FALSE(dev.HasEvent());
  EXPECT_TRUE(dev.ControlStall(ev.id));
  EXPECT_FALSE(dev.ControlStall(ev.id));  // already completed
  EXPECT_TRUE(dev.EnumerationFailed());
  EXPECT_FALSE(dev.IsEnumerated());
  // The failed enumeration hides the device from hosts but does not detach it.
  EXPECT_TRUE(dev.IsAttached());
  EXPECT_TRUE(ListDevices(bus_.path()).empty());
}

TEST_F(CableTest, VbusEventsReachTheController) {
  DeviceEndConfig c;
  c.busDir = bus_.path();
  c.name = "VBUS";
  // Atomic because the callback may run on a thread of the cable; declared before the device so
  // that it outlives it.
  std::atomic<int> notes{0};
  c.notify = [&] { ++notes; };
  DeviceEnd dev(c);
  ASSERT_TRUE(dev.Start());
  dev.Unplug();
  Event ev;
  ASSERT_TRUE(dev.TakeEvent(&ev));
  EXPECT_EQ(ev.kind, EventKind::kVbus);
  EXPECT_FALSE(ev.plugged);
  dev.SetConnected(true);
  // Attaching takes both the plug and the soft connection. The connection was asked for while
  // unplugged, so the device attaches only at Plug.
  EXPECT_FALSE(dev.IsAttached());
  dev.Plug();
  EXPECT_TRUE(dev.IsAttached());
  ASSERT_TRUE(dev.TakeEvent(&ev));
  EXPECT_EQ(ev.kind, EventKind::kVbus);
  EXPECT_TRUE(ev.plugged);
  // The bus reset follows the plug event, so the controller learns of the power before the host's
  // first signal.
  ASSERT_TRUE(dev.TakeEvent(&ev));
  EXPECT_EQ(ev.kind, EventKind::kBusReset);
  EXPECT_TRUE(Eventually([&] { return notes.load() > 0; }));
}

// The throughput is the benchmark's; here 100 MiB in 1 MiB writes must all
// be accepted and reach the device.
TEST_F(CableTest, HundredMegabytesAllReachTheDevice) {
  FakeDeviceOptions o;
  // Without the echo no IN messages pile up unread. The check goes by the byte count, as the fake
  // keeps only the first 64 messages.
  o.echo = false;
  auto dev = MakeDevice(o);
  auto out = Open("FAKE-0001", 0);
  std::vector<uint8_t> chunk(1 << 20, 0x5A);
  for (int i = 0; i < 100; ++i) {
    size_t acc = 0;
    ASSERT_EQ(out->BulkWrite(chunk.data(), chunk.size(), &acc), Status::kOk);
    ASSERT_EQ(acc, chunk.size());
  }
  // The fake counts right after its acceptance, which already released the write.
  EXPECT_TRUE(Eventually([&] { return dev->BulkOutBytes() == (100u << 20); }));
}

// Small writes cross in their frames, large ones in a window the host
// shares with the device, which grows for a larger write and serves again
// for a smaller one: every write arrives whole, in order.
TEST_F(CableTest, WritesOfEverySizeArriveWholeInOrder) {
  FakeDeviceOptions o;
  o.echo = false;
  auto dev = MakeDevice(o);
  auto out = Open("FAKE-0001", 0);
  // The sizes lie just below and at 64 KiB, then rise and fall by turns; the last repeats an
  // earlier size after the largest. Seven writes stay well under the 64 messages the fake keeps.
  const size_t sizes[] = {1, (64 << 10) - 1, 64 << 10, 3 << 20, 100000, (5 << 20) + 7, 64 << 10};
  std::vector<std::vector<uint8_t>> sent;
  for (size_t size : sizes) {
    std::vector<uint8_t> data(size);
    // The pattern shifts with every write and every 4096 bytes, so swapped writes or misplaced
    // pages show up. Write 2 starts with 202, and its byte 4096 is 203.
    for (size_t i = 0; i < size; ++i) data[i] = uint8_t(i * 13 + sent.size() * 101 + (i >> 12));
    size_t acc = 0;
    ASSERT_EQ(out->BulkWrite(data.data(), data.size(), &acc), Status::kOk) << size;
    EXPECT_EQ(acc, size);
    sent.push_back(std::move(data));
  }
  ASSERT_TRUE(Eventually([&] { return dev->BulkOutMessages().size() == sent.size(); }));
  const std::vector<std::vector<uint8_t>> arrived = dev->BulkOutMessages();
  // Compared with == inside EXPECT_TRUE, so a mismatch names the write instead of printing
  // megabytes of data.
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_TRUE(arrived[i] == sent[i]) << "write " << i;
}

TEST_F(CableTest, LargeEchoRoundTrip) {
  auto dev = MakeDevice();
  auto out = Open("FAKE-0001", 0);
  auto in = Open("FAKE-0001", 1);
  std::vector<uint8_t> data(16 << 20);
  // Shifts by one every 8 KiB: byte 0 is 0 and byte 8192 is 1, so a block in the wrong place is
  // noticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + (i >> 13));
  size_t acc = 0;
  ASSERT_EQ(out->BulkWrite(data.data(), data.size(), &acc), Status::kOk);
  std::vector<uint8_t> back(data.size());
  size_t got = 0;
  // A single read with enough room takes the whole 16 MiB message.
  ASSERT_EQ(in->BulkRead(back.data(), back.size(), &got, 10000), Status::kOk);
  ASSERT_EQ(got, data.size());
  EXPECT_TRUE(back == data);
}

// Without a bus named, each user of the machine has one of their own,
// which only that user can enter.
TEST(CableBus, WithoutPrinterUsbBusEachUserHasABusOfTheirOwn) {
  const char* names[] = {"PRINTER_USB_BUS", "XDG_RUNTIME_DIR", "TMPDIR"};
  std::vector<std::pair<std::string, std::string>> saved;
  for (const char* name : names) {
    // The value is copied into a string, because the pointer from getenv may not survive the
    // unsetenv that follows.
    if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
    ::unsetenv(name);
  }
  const std::string temp = testsupport::MakeTempDir("bus-default", "/tmp");
  const std::string runtime = testsupport::MakeTempDir("bus-runtime", "/tmp");
  ::setenv("TMPDIR", temp.c_str(), 1);
  // The order matters: the case without a runtime directory runs while XDG_RUNTIME_DIR is unset,
  // and nothing unsets it between cases. The path under TMPDIR carries the user ID, as that
  // directory may be shared between users.
  const struct {
    const char* runtime;
    std::string bus;
  } cases[] = {
      {nullptr, temp + "/printer-usb-bus-" + std::to_string(::getuid())},
      {runtime.c_str(), runtime + "/printer-usb-bus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bus);
    if (c.runtime != nullptr) ::setenv("XDG_RUNTIME_DIR", c.runtime, 1);
    EXPECT_EQ(BusDirectory(), c.bus);
    struct stat info = {};
    // Asking for the directory must also have created it, with access for its owner alone.
    ASSERT_EQ(::stat(c.bus.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::getuid());
  }
  ::setenv("PRINTER_USB_BUS", "/somewhere/else", 1);
  // A bus named in the environment wins over the other two variables, which are still set, and is
  // returned unchanged.
  EXPECT_EQ(BusDirectory(), "/somewhere/else");
  for (const char* name : names) ::unsetenv(name);
  // Puts back only what was set before, so later tests in this process see the original
  // environment.
  for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace
