// Control transfers over the virtual cable: enumeration with the default
// descriptors, descriptor lengths and pieces, the printer class's device ID,
// requests acted on after their status stage, and the test modes.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "firmware/core/key_mng.h"
#include "firmware/driver/usb_driver.h"
#include "protocol/usb_protocol.h"
#include "tests/firmware/driver/usb_rig.h"

namespace {

using fwtest::RawUsbHost;
using fwtest::UsbRig;
using usbcable::Status;
using vcpu::kSecond;
using Bytes = std::vector<uint8_t>;

// The product ID depends on the model the tests are built for. Its high byte is 0, so this value
// also serves as the whole ID.
constexpr uint8_t kProductIdLow = PRINTER_MODEL == 5310 ? 0x03 : 0x04;
constexpr uint8_t kVendorLow = kUsbVendorId & 0xFF;
constexpr uint8_t kVendorHigh = kUsbVendorId >> 8;
// 91 characters. With the two length bytes in front the device ID is 93 bytes long, hence the 0x5D
// expected below.
const std::string kDefaultDeviceId =
    "MFG:TARVELIO;CMD:KRDXT;MDL:PXR-R7710;CLS:PRINTER;DES:Thermal Dye Photo Printer;SN:00000000;";

constexpr uint8_t kDevice = 0x00;
constexpr uint8_t kInterface = 0x01;
constexpr uint8_t kEndpoint = 0x02;

// The total length of 32 is 9 + 9 + 7 + 7. The same layout serves as configuration (type 2) and as
// other-speed configuration (type 7); only the type, the name's string index and the bulk packet
// size differ. The size is little-endian: 0x00, 0x02 is 512 and 64, 0 is 64.
Bytes Configuration(uint8_t type, uint8_t name, uint8_t max_packet_low, uint8_t max_packet_high) {
  return {9,
          type,
          32,
          0,
          1,
          1,
          name,
          0xC0,
          0,  // configuration
          9,
          4,
          0,
          0,
          2,
          7,
          1,
          2,
          0,  // printer interface
          7,
          5,
          0x02,
          2,
          max_packet_low,
          max_packet_high,
          0,  // bulk OUT
          7,
          5,
          0x81,
          2,
          max_packet_low,
          max_packet_high,
          0};  // bulk IN
}

// A string slot as the command layer hands it over: text length, index, text.
Bytes StringSlot(uint8_t index, const std::string& text) {
  // The slot's first byte counts the text only, whereas the descriptor sent to the host counts its
  // two header bytes as well: 49 characters give 98 here and 100 on the bus. A text of 126
  // characters is the longest that still fits there, as 254.
  Bytes slot = {static_cast<uint8_t>(2 * text.size()), index};
  for (char c : text) {
    slot.push_back(static_cast<uint8_t>(c));
    slot.push_back(0);
  }
  return slot;
}

// Index 10 is the manufacturer string and index 11 the device ID in the uses below.
void Replace(uint32_t index, const Bytes& data) {
  ASSERT_EQ(UsbSetDescriptor(index, data.data(), static_cast<uint32_t>(data.size())), 0);
}

class UsbEp0 : public ::testing::Test {
 protected:
  // Starts the rig and leaves the firmware running in the background. Tests that must set up the
  // controller before the cable enumerates it, or that step time themselves, build the rig on
  // their own instead.
  void Start(std::function<void()> before_connect = {}) {
    rig_ = std::make_unique<UsbRig>(std::move(before_connect));
    ASSERT_TRUE(rig_->Start());
    rig_->RunInBackground();
  }
  RawUsbHost& host() { return rig_->host(); }
  board::Usb0& usb0() { return rig_->usb0(); }
  // The sizes of the last IN data stage's packets (read while paused).
  std::vector<size_t> InPackets() {
    rig_->Pause();
    // Copied while the firmware stands still, because the next control transfer would replace the
    // list. Call this right after the request of interest.
    std::vector<size_t> packets = usb0().LastControlInPackets();
    rig_->RunInBackground();
    return packets;
  }
  // Null until a test builds it, so host() and usb0() may be used only after that.
  std::unique_ptr<UsbRig> rig_;
};

TEST_F(UsbEp0, EnumeratesWithTheDefaultDescriptors) {
  Start();
  // What the cable learnt when it enumerated the device at attach.
  const usbcable::DeviceInfo& info = host().info();
  EXPECT_EQ(info.vendorId, kUsbVendorId);
  EXPECT_EQ(info.productId, kProductIdLow);
  EXPECT_EQ(info.serial, "00000000");
  EXPECT_EQ(info.pipeEndpoints, (Bytes{0x02, 0x81}));

  RawUsbHost::Enumeration e;
  // 7 is the address the host assigns during this enumeration; it is read back from the controller
  // at the end.
  ASSERT_TRUE(host().Enumerate(&e, 7));
  EXPECT_EQ(e.device,
            (Bytes{18, 1, 0x00, 0x02, 0, 0, 0, 64, kVendorLow, kVendorHigh, kProductIdLow, 0, 0x01, 0x00, 1, 2, 3, 1}));
  EXPECT_EQ(e.configuration, Configuration(2, 4, 0x00, 0x02));
  EXPECT_EQ(e.language_ids, (Bytes{4, 3, 0x09, 0x04}));
  EXPECT_EQ(e.strings, (std::vector<std::string>{"TARVELIO TECHNOLOGY", "PXR-R7710", "00000000"}));
  // The length is big-endian and counts itself: 0x005D is 93, two length bytes and 91 characters.
  Bytes id = {0x00, 0x5D};
  id.insert(id.end(), kDefaultDeviceId.begin(), kDefaultDeviceId.end());
  EXPECT_EQ(e.device_id, id);
  rig_->Pause();
  EXPECT_EQ(usb0().FunctionAddress(), 7);
  EXPECT_TRUE(usb0().HighSpeed());
}

TEST_F(UsbEp0, DescriptorLengthsFollowWLength) {
  Start();
  struct Case {
    const char* what;
    uint8_t type;
    uint8_t index;
    uint16_t length;
    Bytes expected;
  };
  const Bytes config = Configuration(2, 4, 0x00, 0x02);
  // A cut descriptor keeps the length byte of the whole one: two bytes of the manufacturer string
  // still start with 40, which is 2 + 2 * 19. The device qualifier has its own pattern: a request
  // for exactly 10 bytes returns all of it, one for 255 just its first four.
  const Case cases[] = {
      {"device",
       1,
       0,
       64,
       {18, 1, 0x00, 0x02, 0, 0, 0, 64, kVendorLow, kVendorHigh, kProductIdLow, 0, 0x01, 0x00, 1, 2, 3, 1}},
      {"configuration head", 2, 0, 9, Bytes(config.begin(), config.begin() + 9)},
      {"configuration set", 2, 0, 255, config},
      {"configuration cut", 2, 0, 4, Bytes(config.begin(), config.begin() + 4)},
      {"qualifier whole", 6, 0, 10, {10, 6, 0x00, 0x02, 0, 0, 0, 64, 1, 0}},
      {"qualifier head", 6, 0, 255, {10, 6, 0x00, 0x02}},
      {"other speed at high speed", 7, 0, 255, Configuration(7, 5, 64, 0)},
      {"string 0", 3, 0, 255, {4, 3, 0x09, 0x04}},
      {"string cut", 3, 1, 2, {40, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RawUsbHost::Reply reply = host().GetDescriptor(c.type, c.index, c.length);
    ASSERT_EQ(reply.status, Status::kOk);
    EXPECT_EQ(reply.data, c.expected);
  }
}

TEST_F(UsbEp0, RefusedRequestsStallAndTheNextOneIsServed) {
  Start();
  struct Case {
    const char* what;
    uint8_t request_type;
    uint8_t request;
    uint16_t value;
    uint16_t index;
  };
  // For descriptor requests the value holds the type in its high byte and the index in its low
  // byte, so 0x0306 is string 6.
  const Case cases[] = {
      {"string 6", 0x80, 6, 0x0306, 0},
      {"interface descriptor", 0x80, 6, 0x0400, 0},
      {"SET_DESCRIPTOR", 0x00, 7, 0x0100, 0},
      {"vendor request", 0xC0, 1, 0, 0},
      {"printer class GET_PORT_STATUS", 0xA1, 1, 0, 0},
      {"status of endpoint 0", 0x82, 0, 0, 0x00},
      {"status of endpoint 3", 0x82, 0, 0, 0x83},
      {"status of the other recipient", 0x83, 0, 0, 0},
      {"SYNCH_FRAME", 0x82, 12, 0, 0x81},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(host().Control(c.request_type, c.request, c.value, c.index, 2).status, Status::kStall);
    // A stall must end with the refused request: the device descriptor is served in full straight
    // after it, before the next case.
    EXPECT_EQ(host().GetDescriptor(1, 0, 18).data.size(), 18u);
  }
}

// The command layer replaces the descriptors before it connects.
struct PieceCase {
  const char* name;
  std::string manufacturer;  // empty: the default
  // The wLength of the request; total is the number of bytes that come back, and packets how they
  // are split at endpoint 0's limit of 64.
  uint16_t length;
  size_t total;
  std::vector<size_t> packets;
};
void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.name; }

class UsbStringPieces : public UsbEp0, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(UsbStringPieces, GoOutInPacketSizedPieces) {
  const PieceCase& c = GetParam();
  Start([&c] {
    // Runs ahead of the connect, so the enumeration at attach already sees the new string.
    if (!c.manufacturer.empty()) Replace(10, StringSlot(1, c.manufacturer));
  });
  const RawUsbHost::Reply reply = host().GetDescriptor(3, 1, c.length);
  ASSERT_EQ(reply.status, Status::kOk);
  ASSERT_EQ(reply.data.size(), c.total);
  // A reply cut to two bytes has a header but no text to compare.
  if (c.total > 2) {
    EXPECT_EQ(reply.data[0], c.manufacturer.empty() ? 40 : 2 + 2 * c.manufacturer.size());
    // Two bytes of header, then two bytes per character: a reply of 64 bytes carries (64 - 2) / 2
    // = 31 characters.
    EXPECT_EQ(
        RawUsbHost::StringText(reply.data),
        (c.manufacturer.empty() ? std::string("TARVELIO TECHNOLOGY") : c.manufacturer).substr(0, (c.total - 2) / 2));
  }
  EXPECT_EQ(InPackets(), c.packets);
}

// 49 characters make 2 + 98 = 100 bytes, sent as 64 + 36; cut to 64 they fill a single packet. 126
// characters make 254 bytes, three full packets and one of 62.
INSTANTIATE_TEST_SUITE_P(Strings, UsbStringPieces,
                         ::testing::Values(PieceCase{"Default40Bytes", "", 255, 40, {40}},
                                           PieceCase{"CutToTwoBytes", "", 2, 2, {2}},
                                           PieceCase{"Hundred", std::string(49, 'M'), 255, 100, {64, 36}},
                                           PieceCase{"HundredCutToOnePacket", std::string(49, 'M'), 64, 64, {64}},
                                           PieceCase{"TwoFullPackets", std::string(63, 'M'), 255, 128, {64, 64}},
                                           PieceCase{"Longest", std::string(126, 'M'), 255, 254, {64, 64, 64, 62}}),
                         [](const ::testing::TestParamInfo<PieceCase>& info) { return info.param.name; });

struct DeviceIdCase {
  const char* name;
  Bytes id;  // empty: the default
  uint16_t length;
  Status status;
  size_t total;
  std::vector<size_t> packets;
};
void PrintTo(const DeviceIdCase& c, std::ostream* os) { *os << c.name; }

class UsbDeviceId : public UsbEp0, public ::testing::WithParamInterface<DeviceIdCase> {};

// The length field and the number of stored bytes are separate on purpose, so that an ID can claim
// more than it holds. The stored count includes the two length bytes, which is why the letters
// start at offset 2.
Bytes DeviceIdOf(uint16_t length_field, size_t stored) {
  Bytes id = {static_cast<uint8_t>(length_field >> 8), static_cast<uint8_t>(length_field)};
  for (size_t i = 2; i < stored; ++i) id.push_back(static_cast<uint8_t>('A' + i % 26));
  return id;
}

TEST_P(UsbDeviceId, HasItsBigEndianLengthAndIsCutToWLength) {
  const DeviceIdCase& c = GetParam();
  Start([&c] {
    // An empty vector keeps the default ID. The refused case is different: it hands over two zero
    // bytes, an ID whose length field says 0.
    if (!c.id.empty()) Replace(11, c.id);
  });
  const RawUsbHost::Reply reply = host().GetDeviceId(c.length);
  ASSERT_EQ(reply.status, c.status);
  if (c.status != Status::kOk) return;
  ASSERT_EQ(reply.data.size(), c.total);
  if (c.id.empty()) {
    EXPECT_EQ(reply.data[0], 0x00);
    // Cut to 10 bytes, the reply is the length field and the first 8 characters, "MFG:TARV".
    EXPECT_EQ(std::string(reply.data.begin() + 2, reply.data.end()), kDefaultDeviceId.substr(0, c.total - 2));
  } else {
    // The length field comes back as stored, even where it exceeds the data: 0x0FFF claims 4095
    // bytes while 256 arrive.
    EXPECT_EQ(reply.data, Bytes(c.id.begin(), c.id.begin() + static_cast<long>(c.total)));
  }
  EXPECT_EQ(InPackets(), c.packets);
}

// The default's 93 bytes go out as 64 + 29. For the two longer IDs 256 bytes are four full
// packets.
INSTANTIATE_TEST_SUITE_P(
    DeviceIds, UsbDeviceId,
    ::testing::Values(DeviceIdCase{"Default", {}, 1024, Status::kOk, 93, {64, 29}},
                      DeviceIdCase{"CutToWLength", {}, 10, Status::kOk, 10, {10}},
                      DeviceIdCase{"EmptyIsRefused", {0x00, 0x00}, 1024, Status::kStall, 0, {}},
                      // 0x0100: the length bytes' sum would say 1.
                      DeviceIdCase{"LengthOf256", DeviceIdOf(0x0100, 256), 1024, Status::kOk, 256, {64, 64, 64, 64}},
                      DeviceIdCase{
                          "LengthBeyondItsStorage", DeviceIdOf(0x0FFF, 256), 1024, Status::kOk, 256, {64, 64, 64, 64}}),
    [](const ::testing::TestParamInfo<DeviceIdCase>& info) { return info.param.name; });

TEST_F(UsbEp0, RequestsWithoutDataStageActAfterTheirStatusStage) {
  Start();
  ASSERT_EQ(host().SetAddress(5), Status::kOk);
  // Accepted on the bus, then found bad: no stall, the address stays.
  ASSERT_EQ(host().SetAddress(200), Status::kOk);
  ASSERT_EQ(host().SetConfiguration(1), Status::kOk);
  EXPECT_EQ(host().Control(0x80, 8, 0, 0, 1).data, Bytes{1});        // GET_CONFIGURATION
  ASSERT_EQ(host().Control(0x01, 11, 0, 0, 0).status, Status::kOk);  // SET_INTERFACE
  EXPECT_EQ(host().Control(0x81, 10, 0, 0, 1).data, Bytes{0});       // GET_INTERFACE

  // Bit 0 of the device status is self-powered and bit 1 remote wakeup, so the feature turns 0x01
  // into 0x03 and back.
  EXPECT_EQ(host().GetStatus(kDevice, 0).data, (Bytes{0x01, 0}));
  ASSERT_EQ(host().SetFeature(kDevice, 1, 0), Status::kOk);  // remote wakeup
  EXPECT_EQ(host().GetStatus(kDevice, 0).data, (Bytes{0x03, 0}));
  ASSERT_EQ(host().ClearFeature(kDevice, 1, 0), Status::kOk);
  EXPECT_EQ(host().GetStatus(kDevice, 0).data, (Bytes{0x01, 0}));
  EXPECT_EQ(host().GetStatus(kInterface, 0).data, (Bytes{0, 0}));
  rig_->Pause();
  // Still the 5 from the first request. USB addresses end at 127, so the 200 was acknowledged but
  // never took effect.
  EXPECT_EQ(usb0().FunctionAddress(), 5);
}

TEST_F(UsbEp0, ClearingTheHaltOfBulkInRestartsAtData0) {
  Start();
  // The rig's service sends a packet that starts with 'E' back unchanged. Its four bytes are one
  // IN packet, which moves the data toggle from 0 to 1, as checked below.
  const Bytes echo = {'E', 1, 2, 3};
  ASSERT_EQ(host().BulkWrite(echo.data(), echo.size()), Status::kOk);
  ASSERT_EQ(host().BulkRead(512).data, echo);
  ASSERT_EQ(host().SetFeature(kEndpoint, 0, 0x81), Status::kOk);
  EXPECT_EQ(host().GetStatus(kEndpoint, 0x81).data, (Bytes{1, 0}));
  // The halt is kept per endpoint: stopping bulk IN leaves bulk OUT running.
  EXPECT_EQ(host().GetStatus(kEndpoint, 0x02).data, (Bytes{0, 0}));
  rig_->Pause();
  EXPECT_EQ(usb0().BulkInDataToggle(), 1);
  rig_->RunInBackground();
  ASSERT_EQ(host().ClearFeature(kEndpoint, 0, 0x81), Status::kOk);
  EXPECT_EQ(host().GetStatus(kEndpoint, 0x81).data, (Bytes{0, 0}));
  rig_->Pause();
  EXPECT_EQ(usb0().BulkInDataToggle(), 0);
  rig_->RunInBackground();
  // Host and device must both be back at DATA0 for this to work; with the toggles out of step the
  // host would take the new packet for a repeat and drop it.
  ASSERT_EQ(host().BulkWrite(echo.data(), echo.size()), Status::kOk);
  EXPECT_EQ(host().BulkRead(512).data, echo);
}

TEST_F(UsbEp0, FullSpeedConfigurationSetsSixtyFourBytePackets) {
  rig_ = std::make_unique<UsbRig>();
  // Has to come before Start, because the speed is settled when the device attaches and is
  // enumerated.
  rig_->usb0().SetHighSpeedHost(false);
  ASSERT_TRUE(rig_->Start());
  EXPECT_FALSE(usb0().HighSpeed());
  // The cable's enumeration configured the device.
  EXPECT_EQ(usb0().TxMaxPacket(1), 64);
  EXPECT_EQ(usb0().RxMaxPacket(2), 64);
  rig_->RunInBackground();
  // The mirror image of the high-speed case: the current configuration has 64-byte packets and
  // string 5, while the other-speed one describes 512 bytes with string 4.
  EXPECT_EQ(host().GetDescriptor(2, 0, 255).data, Configuration(2, 5, 64, 0));
  EXPECT_EQ(host().GetDescriptor(7, 0, 255).data, Configuration(7, 4, 0x00, 0x02));
}

// Opening the driver already sets 512, so this checks that being configured at high speed does not
// change it.
TEST_F(UsbEp0, HighSpeedConfigurationKeepsFiveHundredTwelveBytePackets) {
  Start();
  rig_->Pause();
  EXPECT_EQ(usb0().TxMaxPacket(1), 512);
  EXPECT_EQ(usb0().RxMaxPacket(2), 512);
}

TEST_F(UsbEp0, TestModes) {
  Start();
  // The test selector sits in the high byte of wIndex, hence the shifts by 8.
  ASSERT_EQ(host().SetFeature(kDevice, 2, 1 << 8), Status::kOk);  // Test_J
  rig_->Pause();
  EXPECT_EQ(usb0().TestMode(), 0x02);
  rig_->RunInBackground();
  ASSERT_EQ(host().SetFeature(kDevice, 2, 4 << 8), Status::kOk);  // Test_Packet
  EXPECT_EQ(host().SetFeature(kDevice, 2, 5 << 8), Status::kOk);  // unknown: accepted, then ignored
  rig_->Pause();
  // The unknown selector 5 left the mode as the Test_Packet request had set it.
  EXPECT_EQ(usb0().TestMode(), 0x08);
  const Bytes& packet = usb0().TestPacket();
  ASSERT_EQ(packet.size(), 53u);
  EXPECT_EQ(packet[9], 0xAA);
  EXPECT_EQ(packet.back(), 0x7E);
}

TEST_F(UsbEp0, ADataStageTheHostLeavesIsResetAfterHalfASecond) {
  rig_ = std::make_unique<UsbRig>();
  ASSERT_TRUE(rig_->Start());
  // Held only after Start, since the enumeration itself needs control IN transfers to go through.
  usb0().HoldControlIn(true);
  // The device ID takes two packets: the first one stays in the FIFO.
  auto request = std::async(std::launch::async, [this] { return host().Control(0xA1, 0, 0, 0, 1024, 300).status; });
  board::Printer& printer = rig_->printer();
  ASSERT_TRUE(fwtest::RunUntilFromCable(rig_->printer(), [this] { return usb0().Ep0InPending(); }));
  const vcpu::Nanos first_piece = printer.Now();
  // The host never takes the first 64 of the 93 bytes, so it is the firmware that clears the
  // pending packet. That must happen 500 to 504 ms after it was seen.
  ASSERT_TRUE(printer.RunUntil([this] { return !usb0().Ep0InPending(); }, kSecond));
  EXPECT_GE(printer.Now() - first_piece, kSecond / 2);
  EXPECT_LE(printer.Now() - first_piece, kSecond / 2 + 4 * vcpu::kMilli);
  // Waits for the host's thread to finish before the hold is released; otherwise the old request
  // could still pick up data.
  EXPECT_EQ(request.get(), Status::kTimeout);
  usb0().HoldControlIn(false);
  rig_->RunInBackground();
  EXPECT_EQ(host().GetDescriptor(1, 0, 18).data.size(), 18u);
}

TEST_F(UsbEp0, AControlTransferEndsAHostPanelSession) {
  Start();
  rig_->Pause();
  // The firmware uses this variable too, so the test touches it only while the rig is paused.
  g_ulMenuLevel = 1;
  rig_->RunInBackground();
  ASSERT_EQ(host().GetDescriptor(1, 0, 18).status, Status::kOk);
  rig_->Pause();
  // One ordinary descriptor request is enough to move the level from 1 to 255.
  EXPECT_EQ(g_ulMenuLevel, 255u);
  g_ulMenuLevel = 223;  // the normal level stays
  rig_->RunInBackground();
  ASSERT_EQ(host().GetDescriptor(1, 0, 18).status, Status::kOk);
  rig_->Pause();
  EXPECT_EQ(g_ulMenuLevel, 223u);
}

}  // namespace
