// Bulk traffic over the virtual cable: command packets reach the task whole
// and in order, bulk IN writes reach the host as one read, and bulk OUT
// receives land in SDRAM byte for byte, within what was announced.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/firmware/driver/driver_test_support.h"
#include "tests/firmware/driver/usb_rig.h"

namespace {

using fwtest::RawUsbHost;
using fwtest::UsbRig;
using usbcable::Status;
using vcpu::kMilli;
using vcpu::kSecond;
using Bytes = std::vector<uint8_t>;

using drvtest::kDownload;

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes data(n);
  for (auto& b : data) b = static_cast<uint8_t>(gen());
  return data;
}

Bytes Reply(uint8_t tag, uint32_t value) {
  return {tag, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
          static_cast<uint8_t>(value >> 24)};
}

class UsbBulk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig_.Start());
    rig_.RunInBackground();
  }
  RawUsbHost& host() { return rig_.host(); }
  void Write(const Bytes& data) { ASSERT_EQ(host().BulkWrite(data.data(), data.size()), Status::kOk); }
  // Pauses the firmware and lets it run on alone until the service has seen
  // `count` command packets.
  void WaitForCommands(size_t count) {
    rig_.Pause();
    ASSERT_TRUE(rig_.printer().RunUntil([&] { return rig_.log().commands.size() >= count; }, kSecond));
  }
  const uint8_t* Sdram(uint32_t address) { return rig_.printer().board().sdram() + (address - 0xC0000000); }
  UsbRig rig_;
};

TEST_F(UsbBulk, CommandPacketsReachTheTaskWholeAndInOrder) {
  const Bytes packets[] = {{'C'}, RandomBytes(300, 1), RandomBytes(512, 2), RandomBytes(77, 3)};
  for (const Bytes& p : packets) Write(p);
  // A write longer than a packet arrives as packets: 512 bytes, then the rest.
  const Bytes longer = RandomBytes(600, 4);
  Write(longer);
  WaitForCommands(6);
  const auto& commands = rig_.log().commands;
  ASSERT_EQ(commands.size(), 6u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(commands[i], packets[i]) << i;
  EXPECT_EQ(commands[4], Bytes(longer.begin(), longer.begin() + 512));
  EXPECT_EQ(commands[5], Bytes(longer.begin() + 512, longer.end()));
}

TEST_F(UsbBulk, ABulkInWriteReachesTheHostAsOneRead) {
  for (uint32_t length : {1u, 100u, 511u, 512u, 513u, 1024u, 5000u}) {
    SCOPED_TRACE(length);
    Write(UsbRig::WriteCommand(length));
    const RawUsbHost::Reply reply = host().BulkRead(8192);
    ASSERT_EQ(reply.status, Status::kOk);
    ASSERT_EQ(reply.data.size(), length);
    for (uint32_t i = 0; i < length; ++i) ASSERT_EQ(reply.data[i], static_cast<uint8_t>(i)) << i;
  }
  rig_.Pause();
  for (int32_t result : rig_.log().write_results) EXPECT_EQ(result, 0);
}

struct ReceiveCase {
  const char* name;
  uint32_t length;
  size_t chunk;  // bytes per host write
};
void PrintTo(const ReceiveCase& c, std::ostream* os) { *os << c.name; }

class UsbBulkReceive : public UsbBulk, public ::testing::WithParamInterface<ReceiveCase> {};

TEST_P(UsbBulkReceive, LandsInSdramByteForByte) {
  const ReceiveCase& c = GetParam();
  const Bytes data = RandomBytes(c.length, c.length);
  Write(UsbRig::ReceiveCommand(kDownload, c.length));
  ASSERT_EQ(host().BulkRead(64).data, Reply('R', 0));
  for (size_t offset = 0; offset < data.size(); offset += c.chunk) {
    const size_t n = std::min(c.chunk, data.size() - offset);
    ASSERT_EQ(host().BulkWrite(data.data() + offset, n), Status::kOk);
  }
  ASSERT_EQ(host().BulkRead(64, 10000).data, Reply('D', 0));
  rig_.Pause();
  EXPECT_EQ(std::memcmp(Sdram(kDownload), data.data(), data.size()), 0);
  EXPECT_EQ(*Sdram(kDownload + c.length), 0) << "a byte beyond the receive";
  // The command buffer serves the host again.
  rig_.RunInBackground();
  Write({'C', 'x'});
  WaitForCommands(2);
  EXPECT_EQ(rig_.log().commands.back(), (Bytes{'C', 'x'}));
}

INSTANTIATE_TEST_SUITE_P(Sizes, UsbBulkReceive,
                         ::testing::Values(ReceiveCase{"OnePacket", 100, 100},
                                           ReceiveCase{"PiecesAndPackets", 200000, 200000},
                                           ReceiveCase{"FourMegabytesInOneWrite", (4u << 20) + 123, (4u << 20) + 123},
                                           ReceiveCase{"ShortPacketsOnTheWay", 1000000, 100000},
                                           ReceiveCase{"PageChunks", 300000, 4096}),
                         [](const ::testing::TestParamInfo<ReceiveCase>& info) { return info.param.name; });

// A host that sends a page of 110 MB slowly, pausing between its pieces,
// into a printer running as fast as it goes: time waits for the host instead
// of running into the driver's two-minute progress time-out.
TEST_F(UsbBulk, ASlowHostsHundredAndTenMegabytesArriveWithoutATimeOut) {
  constexpr uint32_t kLength = 110000000;
  constexpr size_t kPieces = 10;
  Bytes data(kLength);
  for (uint32_t i = 0; i < kLength; ++i) data[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  rig_.RunInBackground(0);
  Write(UsbRig::ReceiveCommand(kDownload, kLength));
  ASSERT_EQ(host().BulkRead(64).data, Reply('R', 0));
  const size_t piece = kLength / kPieces;
  for (size_t offset = 0; offset < data.size(); offset += piece) {
    if (offset > 0) std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(host().BulkWrite(data.data() + offset, std::min(piece, data.size() - offset)), Status::kOk);
  }
  ASSERT_EQ(host().BulkRead(64, 60000).data, Reply('D', 0));
  rig_.Pause();
  EXPECT_EQ(std::memcmp(Sdram(kDownload), data.data(), data.size()), 0);
}

// A host busy for seconds between the receive's announcement and its write,
// as an application that prepares its page only then, or one descheduled on
// a loaded machine: with the pipe open the receive waits on the host as long
// as it takes, and time does not run free into the progress time-out.
TEST_F(UsbBulk, AHostBusyForSecondsBeforeItsWriteStillLandsIt) {
  const Bytes data = RandomBytes(300000, 7);
  rig_.RunInBackground(0);
  Write(UsbRig::ReceiveCommand(kDownload, uint32_t(data.size())));
  ASSERT_EQ(host().BulkRead(64).data, Reply('R', 0));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  Write(data);
  ASSERT_EQ(host().BulkRead(64, 60000).data, Reply('D', 0));
  rig_.Pause();
  EXPECT_EQ(std::memcmp(Sdram(kDownload), data.data(), data.size()), 0);
}

TEST_F(UsbBulk, AHostSendingMoreThanAnnouncedAbandonsTheReceive) {
  Bytes data = RandomBytes(1100, 9);
  data[1024] = 'C';  // the last packet must not look like a command of the service
  Write(UsbRig::ReceiveCommand(kDownload, 1000));
  ASSERT_EQ(host().BulkRead(64).data, Reply('R', 0));
  Write(data);
  ASSERT_EQ(host().BulkRead(64).data, Reply('D', 255));
  WaitForCommands(2);
  EXPECT_EQ(std::memcmp(Sdram(kDownload), data.data(), 1000), 0);
  EXPECT_EQ(*Sdram(kDownload + 1000), 0) << "nothing lands beyond the receive";
  // The host's last packet (bytes 1024-1099) is not lost: it arrives next.
  EXPECT_EQ(rig_.log().commands.back(), Bytes(data.begin() + 1024, data.end()));
}

// The host gives up half way and closes the printer; then it comes back.
TEST_F(UsbBulk, AReceiveThatStallsIsAbandonedAfterTwoMinutes) {
  // 195 full packets: the second 64 KiB piece is left half filled.
  const Bytes data = RandomBytes(195 * 512, 5);
  Write(UsbRig::ReceiveCommand(kDownload, 200000));
  ASSERT_EQ(host().BulkRead(64).data, Reply('R', 0));
  Write(data);
  host().Close();
  rig_.Pause();
  ASSERT_TRUE(rig_.printer().RunFor(119 * kSecond));
  EXPECT_EQ(rig_.log().write_results.size(), 1u) << "still receiving";
  ASSERT_TRUE(rig_.printer().RunUntil([&] { return rig_.log().write_results.size() == 2; }, 2 * kSecond));
  EXPECT_EQ(std::memcmp(Sdram(kDownload), data.data(), data.size()), 0);
  rig_.RunInBackground();
  ASSERT_TRUE(host().Open());
  EXPECT_EQ(host().BulkRead(64).data, Reply('D', 255));
  Write({'C', 'y'});
  WaitForCommands(2);
  EXPECT_EQ(rig_.log().commands.back(), (Bytes{'C', 'y'}));
}

}  // namespace
