// The driver's operations: handles, the bring-up and its failures, connect
// timing, reads and polls, receive ranges, the abandon report, and the bulk
// IN write's time-out and cable loss.
#include "firmware/driver/usb_driver.h"

#include <gtest/gtest.h>

#include <atomic>

#include "firmware/driver/driver_handle.h"
#include "platform/kernel/itron.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/firmware/driver/usb_rig.h"

namespace {

using fwtest::UsbRig;
using usbcable::Status;
using vcpu::kMilli;
using vcpu::kSecond;

using drvtest::kDownload;

// Durations in these tests are differences of this virtual clock, so bounds such as ten seconds or
// two minutes do not depend on how fast the test machine is.
vcpu::Nanos Now() { return vcpu::TheCpu().Now(); }

// The word starts at 7, which is none of the answers expected below (0 idle, 1 receiving, 255
// abandoned), so a query that left it unwritten would show.
uint32_t BusyQuery() {
  BspWord busy[1] = {7};
  EXPECT_EQ(usb_driver_ioctl(kDriverHandle, 2, busy), 0);
  return static_cast<uint32_t>(busy[0]);
}

// Hands back the raw result instead of checking it, because the range test expects refusals from
// it.
int32_t StartReceive(uint32_t destination, uint32_t length) {
  BspWord args[2] = {destination, length};
  return usb_driver_ioctl(kDriverHandle, 3, args);
}

uint32_t Poll() {
  uint32_t ready = 7;
  EXPECT_EQ(usb_driver_poll(kDriverHandle, &ready), 0);
  return ready;
}

// A failed ASSERT in here returns from this helper only; the calling lambda carries on, with the
// failure recorded.
void Open() {
  uint32_t handle = 0;
  ASSERT_EQ(usb_driver_open(&handle), 0);
  ASSERT_EQ(handle, kDriverHandle);
}

// The driver is opened first, so the refusals come from the handle and not from a driver that is
// still closed.
TEST(UsbDriver, EveryOperationRefusesAWrongHandle) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    Open();
    uint32_t ready = 7;
    uint16_t length = 7;
    uint8_t buffer[512];
    BspWord args[3] = {};
    EXPECT_EQ(usb_driver_poll(0, &ready), -1);
    // A refused poll or read still overwrites its output: the 7 set above has to become 0.
    EXPECT_EQ(ready, 0u);
    EXPECT_EQ(usb_driver_read(0, buffer, &length), -1);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(usb_driver_write(0, buffer, 1), -1);
    EXPECT_EQ(usb_driver_ioctl(0, 2, args), -1);
    EXPECT_EQ(usb_driver_close(0), -1);
    // With the right handle an unknown request number gets its own result, -3, distinct from the
    // -1 of a wrong handle.
    EXPECT_EQ(usb_driver_ioctl(kDriverHandle, 7, args), -3);
  }));
}

TEST(UsbDriver, OpenPowersTheControllerAndConfiguresTheBulkEndpoints) {
  fwtest::TaskBench bench;
  vcpu::Nanos took = 0;
  ASSERT_TRUE(bench.Run([&] {
    const vcpu::Nanos start = Now();
    Open();
    took = Now() - start;
  }));
  EXPECT_GE(took, kSecond - kMilli);  // the PHY is held in reset for a second of whole-millisecond ticks
  board::Board& b = bench.board();
  EXPECT_EQ(b.psc1().State(1), board::Psc::kStateEnable);
  EXPECT_FALSE(b.syscfg().Unlocked());
  // Endpoint 1 transmits (bulk IN, 0x81) and endpoint 2 receives (bulk OUT, 0x02). Open itself
  // already sets the high-speed size of 512, before a host has configured anything.
  EXPECT_EQ(b.usb0().TxMaxPacket(1), 512);
  EXPECT_EQ(b.usb0().RxMaxPacket(2), 512);
  EXPECT_FALSE(b.usb0().SoftConnected()) << "open leaves the device off the bus";
}

TEST(UsbDriver, OpenFailsWhenTheHardwareDoesNotComeUp) {
  struct Case {
    const char* what;
    std::function<void(board::Board&)> fault;
    vcpu::Nanos at_least;
  };
  const Case cases[] = {
      {"PHY clock", [](board::Board& b) { b.usb0().SetPhyClockFault(true); }, 11 * kSecond},
      {"power domain", [](board::Board& b) { b.psc1().StallDomain(0, true); }, 10 * kSecond},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new bench for each case keeps one fault from leaking into the next; the fault has to be in
    // place before open runs.
    fwtest::TaskBench bench;
    c.fault(bench.board());
    int32_t result = 0;
    uint32_t handle = 7;
    vcpu::Nanos took = 0;
    ASSERT_TRUE(bench.Run([&] {
      const vcpu::Nanos start = Now();
      result = usb_driver_open(&handle);
      took = Now() - start;
    }));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(handle, 0u);
    // The failure must fall in a one-second window: the PHY clock case between 11 and 12 virtual
    // seconds, the power domain case between 10 and 11.
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.at_least + kSecond);
    EXPECT_FALSE(bench.board().syscfg().Unlocked()) << "locked again after a failure";
  }
}

TEST(UsbDriver, ConnectAttachesOnlyAfterTheDisconnectWait) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Initialise());
  std::atomic<bool> connecting{false};
  // Begin leaves the task running while the test steps time itself, which is what allows a look at
  // the bus in the middle of the connect call.
  bench.Begin([&] {
    Open();
    connecting = true;
    EXPECT_EQ(usb_driver_ioctl(kDriverHandle, 0, nullptr), 0);
  });
  ASSERT_TRUE(bench.printer().RunUntil([&] { return connecting.load(); }, 5 * kSecond));
  // The flag is set just before the connect request, so the device must still be off the bus 1400
  // ms into the call and attached by about 1600 ms.
  ASSERT_TRUE(bench.printer().RunFor(1400 * kMilli));
  EXPECT_FALSE(bench.board().usb0().SoftConnected());
  ASSERT_TRUE(bench.printer().RunUntil([&] { return bench.Done(); }, 200 * kMilli));
  EXPECT_TRUE(bench.board().usb0().SoftConnected());
}

TEST(UsbDriver, ReadsAndPollsWithoutAPacket) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    Open();
    EXPECT_EQ(Poll(), 0u);
    uint8_t buffer[512];
    uint16_t length = 7;
    EXPECT_EQ(usb_driver_read(kDriverHandle, buffer, &length), -2);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(usb_driver_read(kDriverHandle, nullptr, &length), -2);
  }));
}

// The accepted range is 0xC0000000 up to, but not including, 0xC8000000. From 0xC7FFFF00 a length
// of 0x100 ends exactly at the limit and is taken, while 0x101 is one byte too long. 0xFFFFFF00 +
// 0x200 wraps to 0x100 in 32 bits, so a check on the wrapped end alone would not notice it.
TEST(UsbDriver, AReceiveRangeMustLieInSdram) {
  struct Case {
    uint32_t destination;
    uint32_t length;
    int32_t result;
    uint32_t busy;
  };
  const Case cases[] = {
      {0xBFFFFFFF, 1, -1, 0},     {0xC7FFFF00, 0x101, -1, 0},      {0xC8000000, 1, -1, 0}, {0x80000000, 16, -1, 0},
      {0xFFFFFF00, 0x200, -1, 0}, {0xC0000000, 0xFFFFFFFF, -1, 0}, {0xC7FFFF00, 0, 0, 0},  // nothing to receive
      {0xC7FFFF00, 0x100, 0, 1},
  };
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&] {
    Open();
    // The order of the cases matters: the accepted receive stays busy once started, so it comes
    // last, after the cases that expect an idle driver.
    for (const Case& c : cases) {
      EXPECT_EQ(StartReceive(c.destination, c.length), c.result) << std::hex << c.destination << " " << c.length;
      EXPECT_EQ(BusyQuery(), c.busy) << std::hex << c.destination << " " << c.length;
    }
  }));
}

TEST(UsbDriver, AnAbandonedReceiveIsReportedOnce) {
  fwtest::TaskBench bench;
  vcpu::Nanos started = 0;
  vcpu::Nanos abandoned = 0;
  ASSERT_TRUE(bench.Run(
      [&] {
        Open();
        ASSERT_EQ(StartReceive(kDownload, 1000), 0);
        started = Now();
        uint32_t busy = 1;
        // The loop keeps the answer that ended it. Asking again would lose it, since the 255 is
        // given once and the next query already says 0.
        while ((busy = BusyQuery()) == 1) {
          EXPECT_EQ(Poll(), 0u);
          dly_tsk(2);
        }
        abandoned = Now();
        EXPECT_EQ(busy, 255u);
        EXPECT_EQ(BusyQuery(), 0u);
        EXPECT_EQ(Poll(), 0u);  // back to the command buffer, no packet
      },
      200 * kSecond));
  EXPECT_GE(abandoned - started, 120 * kSecond);
  EXPECT_LT(abandoned - started, 121 * kSecond);
}

// No host is on this bus, so a write that did try to send a packet would run into the time-out of
// the next test instead of returning 0.
TEST(UsbDriver, BulkInWritesThatSendNothing) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    Open();
    const uint8_t byte = 0;
    EXPECT_EQ(usb_driver_write(kDriverHandle, &byte, 0), 0);
    EXPECT_EQ(usb_driver_write(kDriverHandle, nullptr, 5), -2);
  }));
}

TEST(UsbDriver, APacketThatTheHostDoesNotTakeFailsTheWriteAfterTenSeconds) {
  fwtest::TaskBench bench;  // no host on the bus
  vcpu::Nanos took = 0;
  int32_t result = 0;
  ASSERT_TRUE(bench.Run([&] {
    Open();
    const uint8_t data[2000] = {};
    const vcpu::Nanos start = Now();
    // 2000 bytes make four packets of up to 512. The upper bound of 10.1 s shows that the write
    // gives up at the first packet not taken, rather than waiting ten seconds for each of the
    // four.
    result = usb_driver_write(kDriverHandle, data, sizeof data);
    took = Now() - start;
  }));
  EXPECT_EQ(result, -2);
  EXPECT_GE(took, 10 * kSecond);
  EXPECT_LT(took, 10 * kSecond + 100 * kMilli);
}

// Services of the rig run after connect, on the firmware's task.
std::atomic<int32_t> g_result{1};
std::atomic<vcpu::Nanos> g_done_at{0};

std::atomic<bool> g_host_attached{false};

TEST(UsbDriver, PullingTheCableEndsAWriteWithinOnePollPeriod) {
  // 1 means that the service has not finished; the driver's results here are 0 or negative. The
  // variable is shared with the close test, so each sets it again before its rig starts.
  g_result = 1;
  UsbRig rig({}, [] {
    // Virtual time runs on while the host attaches: the write, and its
    // packet time-out, start once it has.
    while (!g_host_attached) dly_tsk(1);
    const uint8_t data[2000] = {};
    g_result = usb_driver_write(kDriverHandle, data, sizeof data);
    g_done_at = Now();
  });
  rig.usb0().HoldBulkIn(true);  // the host reads nothing
  ASSERT_TRUE(rig.Start());
  g_host_attached = true;
  // 100 ms is far below the ten-second packet time-out, so the -2 seen later can only come from
  // the cable.
  ASSERT_TRUE(rig.printer().RunFor(100 * kMilli));
  EXPECT_EQ(g_result.load(), 1) << "the write waits for the host";
  rig.usb0().Unplug();
  constexpr vcpu::Nanos kSlice = 100 * vcpu::kMicro;
  ASSERT_TRUE(fwtest::RunUntilFromCable(
      rig.printer(), [&] { return !rig.usb0().Vbus(); }, 10000, kSlice));
  const vcpu::Nanos unplugged = rig.printer().Now() - kSlice;  // VBUS went within the last slice
  ASSERT_TRUE(rig.printer().RunUntil([] { return g_result.load() != 1; }, kSecond, kSlice));
  EXPECT_EQ(g_result.load(), -2);
  EXPECT_GT(g_done_at.load(), unplugged);
  // The limit is 2 ms for the poll period plus two slices of 100 µs for the coarseness of the
  // stepping, 2.2 ms in all.
  EXPECT_LE(g_done_at.load() - unplugged, 2 * kMilli + 2 * kSlice);
}

std::atomic<uint32_t> g_ready_while_busy{7};
std::atomic<uint32_t> g_ready_after{7};
std::atomic<int32_t> g_second_read{7};
// Not atomic, unlike its neighbours: the service fills it before it stores g_second_read, and the
// test reads it only after seeing that store.
std::vector<uint8_t> g_command;

TEST(UsbDriver, APollReportsNoPacketWhileABulkReceiveRuns) {
  UsbRig rig({}, [] {
    while (Poll() == 0) dly_tsk(2);
    EXPECT_EQ(StartReceive(kDownload, 1000), 0);
    g_ready_while_busy = Poll();
    while (BusyQuery() == 1) {
      Poll();
      dly_tsk(2);
    }
    g_ready_after = Poll();
    uint8_t packet[512];
    uint16_t length = 0;
    EXPECT_EQ(usb_driver_read(kDriverHandle, packet, &length), 0);
    g_command.assign(packet, packet + length);
    // The one packet has been consumed, so this read finds nothing and returns -2. Its store also
    // tells the test that the service is through, so it has to stay last.
    g_second_read = usb_driver_read(kDriverHandle, packet, &length);
  });
  ASSERT_TRUE(rig.Start());
  rig.RunInBackground();
  const std::vector<uint8_t> command = {'X', 1, 2};
  const std::vector<uint8_t> data(1000, 0x5A);
  ASSERT_EQ(rig.host().BulkWrite(command.data(), command.size()), Status::kOk);
  ASSERT_EQ(rig.host().BulkWrite(data.data(), data.size()), Status::kOk);
  rig.Pause();
  ASSERT_TRUE(rig.printer().RunUntil([] { return g_second_read.load() != 7; }, kSecond));
  EXPECT_EQ(g_ready_while_busy.load(), 0u);
  EXPECT_EQ(g_ready_after.load(), 1u);
  EXPECT_EQ(g_command, command);
  EXPECT_EQ(g_second_read.load(), -2);
  EXPECT_EQ(rig.printer().board().sdram()[kDownload - 0xC0000000 + 999], 0x5A);
}

std::atomic<bool> g_close{false};

TEST(UsbDriver, CloseTakesTheDeviceOffTheBus) {
  g_result = 1;
  UsbRig rig({}, [] {
    while (!g_close) dly_tsk(2);
    g_result = usb_driver_close(kDriverHandle);
  });
  ASSERT_TRUE(rig.Start());
  g_close = true;
  ASSERT_TRUE(rig.printer().RunUntil([] { return g_result.load() != 1; }, 2 * kSecond));
  EXPECT_EQ(g_result.load(), 0);
  EXPECT_FALSE(rig.usb0().SoftConnected());
  EXPECT_FALSE(rig.usb0().cable()->IsAttached());
  // A plain request for the device descriptor, which a connected device would answer; the host now
  // finds nothing attached.
  EXPECT_EQ(rig.host().Control(0x80, 6, 0x0100, 0, 18).status, Status::kDetached);
}

}  // namespace
