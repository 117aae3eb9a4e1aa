// The USB identity of each model: descriptors, strings and the device ID
// with the serial number in each driver mode.
#include "firmware/hostif/usb_identity.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/usb_protocol.h"
#include "tests/support/fw_bench.h"

namespace {

#if MODEL_5310
constexpr uint16_t kProductId = 0x0003;
const char kIdText[] =
    "MFG:Velor Brenta Inc.;CMD:KRDXT;MDL:VELOR 5310 Photo Printer;CLS:PRINTER;DES Thermal Dye Photo Printer;";
#else
constexpr uint16_t kProductId = 0x0004;
const char kIdText[] =
    "MFG:Velor Brenta Inc.;CMD:KRDXT;MDL:VELOR GLIMPSE 5360 Photo Printer;CLS:PRINTER;DES Thermal Dye Photo "
    "Printer;";
#endif

// The length sits in the first two bytes, high byte first, and counts those two bytes as well: a
// text of 111 characters without a serial gives 113.
uint32_t DeviceIdLength() { return static_cast<uint32_t>(g_aucUsbDeviceId[0]) << 8 | g_aucUsbDeviceId[1]; }

std::string DeviceIdText() {
  const uint32_t length = DeviceIdLength();
  // With no device ID the length is 0; raising it to 2 gives an empty range, where an end before
  // the start would be undefined behaviour.
  return std::string(g_aucUsbDeviceId.begin() + 2, g_aucUsbDeviceId.begin() + (length < 2 ? 2 : length));
}

std::string SerialString() {
  std::string text;
  for (size_t i = 2; i < g_aucUsbSerialString.size(); i += 2) text += static_cast<char>(g_aucUsbSerialString[i]);
  return text;
}

TEST(UsbIdentity, DeviceDescriptorNamesTheModel) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] { InsertSerialIntoDeviceId("A1234567"); }));
  const auto& d = g_aucUsbDeviceDescriptor;
  EXPECT_EQ(d[0], 18);
  EXPECT_EQ(d[1], 1);
  EXPECT_EQ(d[2] | d[3] << 8, 0x0200);
  EXPECT_EQ(d[7], 64);
  EXPECT_EQ(d[8] | d[9] << 8, kUsbVendorId);
  EXPECT_EQ(d[10] | d[11] << 8, kProductId);
  EXPECT_EQ(d[12] | d[13] << 8, 0x0001);
  EXPECT_EQ(d[14], 1);
  EXPECT_EQ(d[15], 2);
  EXPECT_EQ(d[16], 3);
  EXPECT_EQ(d[17], 1);
}

struct ModeCase {
  uint32_t mode;
  uint8_t serialIndex;
  // Only zero or non-zero matters, since the test works the length out from the text; the 1 in the
  // table just says that an ID exists.
  uint32_t idLength;  // 0: no device ID
  bool withSerial;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << "mode " << c.mode; }

class DriverMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(DriverMode, ChoosesSerialIndexAndDeviceId) {
  const ModeCase c = GetParam();
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([&] {
    InsertSerialIntoDeviceId("S0012345");
    SetUsbDeviceIdMode(c.mode);
  }));
  EXPECT_EQ(g_aucUsbDeviceDescriptor[16], c.serialIndex);
  // The - 1 drops the terminating NUL and the + 2 adds the length bytes. A serial adds 12 more: 3
  // for "SN:", 8 for the number and 1 for the semicolon.
  const uint32_t base = sizeof(kIdText) - 1 + 2;
  const uint32_t expected = c.idLength == 0 ? 0 : (c.withSerial ? base + 12 : base);
  EXPECT_EQ(DeviceIdLength(), expected);
  if (expected != 0) {
    EXPECT_EQ(DeviceIdText(), std::string(kIdText) + (c.withSerial ? "SN:S0012345;" : ""));
  }
}

// Bit 0 of the mode turns on the device ID and bit 1 the serial string index. The serial joins the
// ID only with both set, as in mode 3; mode 2 keeps index 3 but has no ID.
INSTANTIATE_TEST_SUITE_P(AllModes, DriverMode,
                         ::testing::Values(ModeCase{3, 3, 1, true}, ModeCase{1, 0, 1, false}, ModeCase{2, 3, 0, false},
                                           ModeCase{0, 0, 0, false}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                           return "Mode" + std::to_string(info.param.mode);
                         });

TEST(UsbIdentity, DeviceIdLengthsAsQuoted) {
  // 125 and 113 on the model 5360, 117 and 105 on the model 5310.
  const uint32_t withSerial = kModel5310 ? 117 : 125;
  fwtest::TaskBench bench;
  uint32_t lengths[2] = {};
  ASSERT_TRUE(bench.Run([&] {
    SetUsbDeviceIdMode(3);
    lengths[0] = DeviceIdLength();
    SetUsbDeviceIdMode(1);
    lengths[1] = DeviceIdLength();
  }));
  EXPECT_EQ(lengths[0], withSerial);
  EXPECT_EQ(lengths[1], withSerial - 12);
}

TEST(UsbIdentity, InvalidSerialCharactersBecomeSpaces) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    // A bad character is replaced, not dropped, so the serial keeps its eight places: # and 0xFF
    // turn into spaces, and the real space stays.
    InsertSerialIntoDeviceId("AB#d-_ \xFF");
    SetUsbDeviceIdMode(3);
  }));
  EXPECT_EQ(SerialString(), "AB d-_  ");
  EXPECT_EQ(DeviceIdText(), std::string(kIdText) + "SN:AB d-_  ;");
  EXPECT_EQ(g_aucUsbSerialString[0], 16);
  EXPECT_EQ(g_aucUsbSerialString[1], 3);
  EXPECT_EQ(g_aucUsbSerialString[3], 0);  // UTF-16 high byte
}

TEST(UsbIdentity, SerialCharacterClasses) {
  for (char c : std::string("azAZ09-_ ")) EXPECT_EQ(IsSerialCharValid(c), 0) << c;
  // The characters / : @ [ ` { are the direct neighbours of the digit and letter ranges, so a
  // bound that is off by one shows up here.
  for (char c : std::string("#;:.\t/@[`{")) EXPECT_EQ(IsSerialCharValid(c), -1) << c;
}

}  // namespace
