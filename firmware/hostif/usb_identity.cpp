/*
 * Builds the USB descriptors and strings of the one model that kModel selects and passes them to
 * the driver. Most are compile-time constants; the device descriptor, the serial string and the
 * device ID live in RAM because they change at run time. InsertSerialIntoDeviceId writes the
 * serial number into two of them and SetUsbDeviceIdMode switches what is reported, and both then
 * hand over the whole set again through SetupUsbDescriptors. The two calls can come in either
 * order, since one changes only the serial characters and the other only the lengths and the
 * string index.
 */
#include "firmware/hostif/usb_identity.h"

#include <cstddef>

#include "firmware/driver/board_driver.h"
#include "platform/kernel/crt.h"
#include "protocol/usb_protocol.h"

namespace {

// Each model's names: its product ID, manufacturer and product strings
// and its device ID text. The other model's stay out of the build.
template <bool kIs5310>
struct SModelUsbNames;
template <>
struct SModelUsbNames<true> {
  [[maybe_unused]] static constexpr uint16_t kProductId = kUsbProductId5310;
  [[maybe_unused]] static constexpr char kManufacturer[] = "Velor Brenka Inc.";
  [[maybe_unused]] static constexpr char kProduct[] = "VELOR 5310 Photo Printer";
  [[maybe_unused]] static constexpr char kDeviceIdText[] =
      "MFG:Velor Brenta Inc.;CMD:KRDXT;MDL:VELOR 5310 Photo Printer;CLS:PRINTER;DES Thermal Dye Photo "
      "Printer;SN:00000000;";
};
template <>
struct SModelUsbNames<false> {
  [[maybe_unused]] static constexpr uint16_t kProductId = kUsbProductId5360;
  [[maybe_unused]] static constexpr char kManufacturer[] = "Velor Brenta Inc.";
  [[maybe_unused]] static constexpr char kProduct[] = "VELOR GLIMPSE 5360 Photo Printer";
  [[maybe_unused]] static constexpr char kDeviceIdText[] =
      "MFG:Velor Brenta Inc.;CMD:KRDXT;MDL:VELOR GLIMPSE 5360 Photo Printer;CLS:PRINTER;DES Thermal Dye Photo "
      "Printer;SN:00000000;";
};
using SUsbNames = SModelUsbNames<kModel.bProtocolAs5310>;
constexpr uint16_t kProductId = SUsbNames::kProductId;
// References to the arrays, not pointers: sizeof and the N of StringEntry need the full array
// type.
constexpr const auto& kManufacturer = SUsbNames::kManufacturer;
constexpr const auto& kProduct = SUsbNames::kProduct;
constexpr const auto& kDeviceIdText = SUsbNames::kDeviceIdText;
// The minus 1 leaves out the terminator. The header's length fixes the array size and the place of
// the serial digits, so a changed model name needs a new count there.
static_assert(sizeof(kDeviceIdText) - 1 == kUsbDeviceIdTextChars, "device ID text length");

// Driver descriptor indices.
constexpr uint32_t kIndexDevice = 0;
constexpr uint32_t kIndexQualifier = 1;
constexpr uint32_t kIndexConfigHigh = 2;
constexpr uint32_t kIndexInterfaceHigh = 3;
constexpr uint32_t kIndexEndpointOutHigh = 4;
constexpr uint32_t kIndexEndpointInHigh = 5;
constexpr uint32_t kIndexConfigFull = 6;
constexpr uint32_t kIndexInterfaceFull = 7;
constexpr uint32_t kIndexEndpointOutFull = 8;
constexpr uint32_t kIndexEndpointInFull = 9;
// Shared by all string entries; the driver can tell them apart by the string index in their second
// byte.
constexpr uint32_t kIndexString = 10;
constexpr uint32_t kIndexDeviceId = 11;
constexpr uint32_t kIndexLanguages = 12;
constexpr uint32_t kIndexOtherSpeedHigh = 13;
constexpr uint32_t kIndexOtherSpeedFull = 14;

constexpr uint32_t kSerialStringIndexByte = 16;  // iSerialNumber in the device descriptor
// Indices 1 and 2 are the manufacturer and product strings, 4 and 5 the speed names that the
// configurations refer to.
constexpr uint8_t kSerialStringIndex = 3;
// Bits of the mode argument, tested separately, so mode 3 reports both.
constexpr uint32_t kModeSerial = 2;
constexpr uint32_t kModeDeviceId = 1;

// USB descriptors hold 16-bit values low byte first: 512 becomes Lo 0, Hi 2.
constexpr uint8_t Lo(uint16_t v) { return static_cast<uint8_t>(v); }
constexpr uint8_t Hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }

constexpr uint8_t kQualifier[10] = {10, 6, 0x00, 0x02, 0, 0, 0, 64, 1, 0};
// Configuration: total length 32, one interface, value 1, string, self-powered, 0 mA.
constexpr uint8_t kConfigHigh[9] = {9, 2, 32, 0, 1, 1, 4, 0xC0, 0};
// The same as kConfigHigh but for the descriptor type, so the two must change together. The total
// of 32 is 9 for the configuration, 9 for the interface and 7 for each of two endpoints.
constexpr uint8_t kOtherSpeedHigh[9] = {9, 7, 32, 0, 1, 1, 4, 0xC0, 0};
constexpr uint8_t kConfigFull[9] = {9, 2, 32, 0, 1, 1, 5, 0xC0, 0};
constexpr uint8_t kOtherSpeedFull[9] = {9, 7, 32, 0, 1, 1, 5, 0xC0, 0};
// Printer class, subclass 1, bidirectional, two endpoints.
constexpr uint8_t kInterface[9] = {9, 4, 0, 0, 2, 7, 1, 2, 0};
// Both speeds share kInterface, so the high and full speed sets must keep the same two endpoints;
// they differ only in packet size, 512 against 64.
constexpr uint8_t kEndpointOutHigh[7] = {7, 5, 0x02, 2, Lo(512), Hi(512), 0};
constexpr uint8_t kEndpointInHigh[7] = {7, 5, 0x81, 2, Lo(512), Hi(512), 0};
constexpr uint8_t kEndpointOutFull[7] = {7, 5, 0x02, 2, 64, 0, 0};
constexpr uint8_t kEndpointInFull[7] = {7, 5, 0x81, 2, 64, 0, 0};
// The driver's language item: one entry.
constexpr uint8_t kLanguages[3] = {0x03, 0x09, 0x01};

// A string entry as the driver stores it: {text bytes, index, UTF-16LE text}.
template <size_t N>
constexpr std::array<uint8_t, 2 * N> StringEntry(uint8_t index, const char (&text)[N]) {
  // N counts the terminator, whose two bytes make room for the two-byte head. "Hi-Speed" has N =
  // 9: an 18-byte entry whose first byte is 16. The text byte count has to fit one byte, which
  // limits a string to 127 characters.
  std::array<uint8_t, 2 * N> entry{};
  entry[0] = static_cast<uint8_t>(2 * (N - 1));
  entry[1] = index;
  // Writes only the low byte of each UTF-16 unit; the high bytes stay 0 from the initialiser,
  // which is right for ASCII text only.
  for (size_t i = 0; i + 1 < N; ++i) entry[2 + 2 * i] = static_cast<uint8_t>(text[i]);
  return entry;
}

constexpr auto kManufacturerString = StringEntry(1, kManufacturer);
constexpr auto kProductString = StringEntry(2, kProduct);
constexpr auto kHighSpeedString = StringEntry(4, "Hi-Speed");
constexpr auto kFullSpeedString = StringEntry(5, "Full-Speed");

// The device ID with its big-endian total length.
constexpr std::array<uint8_t, kUsbDeviceIdBytes> DeviceIdImage() {
  std::array<uint8_t, kUsbDeviceIdBytes> image{};
  // The length includes its own two bytes: for the 5310 it is 2 + 115 = 117, stored as 0 and 117.
  // The terminator of the text is not copied.
  image[0] = Hi(kUsbDeviceIdBytes);
  image[1] = Lo(kUsbDeviceIdBytes);
  for (uint32_t i = 0; i < kUsbDeviceIdTextChars; ++i) image[2 + i] = static_cast<uint8_t>(kDeviceIdText[i]);
  return image;
}

// The serial digits sit before the final ";".
constexpr uint32_t kDeviceIdSerialAt = kUsbDeviceIdBytes - 1 - kUsbSerialChars;

// Length handed over for the device ID: its total, or the two zero length
// bytes, so that the driver drops an ID it held before.
uint32_t DeviceIdHandOverLength() {
  // Read from the stored ID, so each hand-over follows the mode set last.
  const uint32_t total = static_cast<uint32_t>(g_aucUsbDeviceId[0]) << 8 | g_aucUsbDeviceId[1];
  return total == 0 ? 2 : total;
}

}  // namespace

// In RAM because SetUsbDeviceIdMode rewrites the serial string index. Together with the
// full-length device ID below, the initial contents match mode 3.
FW_RAM std::array<uint8_t, 18> g_aucUsbDeviceDescriptor = {18,
                                                           1,
                                                           0x00,
                                                           0x02,
                                                           0,
                                                           0,
                                                           0,
                                                           64,
                                                           Lo(kUsbVendorId),
                                                           Hi(kUsbVendorId),
                                                           Lo(kProductId),
                                                           Hi(kProductId),
                                                           0x01,
                                                           0x00,
                                                           1,
                                                           2,
                                                           kSerialStringIndex,
                                                           1};
FW_RAM std::array<uint8_t, 2 + 2 * kUsbSerialChars> g_aucUsbSerialString = StringEntry(kSerialStringIndex, "00000000");
FW_RAM std::array<uint8_t, kUsbDeviceIdBytes> g_aucUsbDeviceId = DeviceIdImage();

int32_t SetupUsbDescriptors() {
  struct SHandOver {
    uint32_t ulIndex;
    const uint8_t* pucData;
    uint32_t ulLength;
  };
  // Built anew on each call, as the device ID's length depends on the current mode.
  const SHandOver handOvers[] = {
      {kIndexDevice, g_aucUsbDeviceDescriptor.data(), g_aucUsbDeviceDescriptor.size()},
      {kIndexQualifier, kQualifier, sizeof kQualifier},
      {kIndexConfigHigh, kConfigHigh, sizeof kConfigHigh},
      {kIndexOtherSpeedHigh, kOtherSpeedHigh, sizeof kOtherSpeedHigh},
      {kIndexInterfaceHigh, kInterface, sizeof kInterface},
      {kIndexEndpointOutHigh, kEndpointOutHigh, sizeof kEndpointOutHigh},
      {kIndexEndpointInHigh, kEndpointInHigh, sizeof kEndpointInHigh},
      {kIndexConfigFull, kConfigFull, sizeof kConfigFull},
      {kIndexOtherSpeedFull, kOtherSpeedFull, sizeof kOtherSpeedFull},
      {kIndexInterfaceFull, kInterface, sizeof kInterface},
      {kIndexEndpointOutFull, kEndpointOutFull, sizeof kEndpointOutFull},
      {kIndexEndpointInFull, kEndpointInFull, sizeof kEndpointInFull},
      {kIndexString, kManufacturerString.data(), kManufacturerString.size()},
      {kIndexString, kProductString.data(), kProductString.size()},
      {kIndexString, g_aucUsbSerialString.data(), g_aucUsbSerialString.size()},
      {kIndexString, kHighSpeedString.data(), kHighSpeedString.size()},
      {kIndexString, kFullSpeedString.data(), kFullSpeedString.size()},
      {kIndexLanguages, kLanguages, sizeof kLanguages},
      {kIndexDeviceId, g_aucUsbDeviceId.data(), DeviceIdHandOverLength()},
  };
  int32_t result = 0;
  // A failed hand-over does not stop the loop, and each result replaces the one before. The value
  // returned is therefore the device ID's, the last entry; a new entry placed after it would
  // change that.
  for (const SHandOver& h : handOvers) result = BspUsbSetDescriptor(h.ulIndex, h.pucData, h.ulLength);
  return result;
}

int32_t IsSerialCharValid(char c) {
  // The ";" has to stay out: it ends a field of the device ID, so one inside the serial number
  // would cut the SN field short.
  const bool valid =
      (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ' ';
  return valid ? 0 : -1;
}

// Reads exactly 8 characters without looking for a terminator, so the caller must supply that
// many. A character that is not allowed becomes a space: "12;45678" is stored as "12 45678".
// Returns 0 whatever the hand-over gives.
int32_t InsertSerialIntoDeviceId(const char* serial) {
  for (uint32_t i = 0; i < kUsbSerialChars; ++i) {
    const uint8_t c = IsSerialCharValid(serial[i]) == 0 ? static_cast<uint8_t>(serial[i]) : ' ';
    g_aucUsbSerialString[2 + 2 * i] = c;
    // For the 5310 the digits start at byte 117 - 1 - 8 = 108 and end at 115, just before the
    // closing ";" at 116.
    g_aucUsbDeviceId[kDeviceIdSerialAt + i] = c;
  }
  SetupUsbDescriptors();
  return 0;
}

int32_t SetUsbDeviceIdMode(uint32_t mode) {
  const bool serial = (mode & kModeSerial) != 0;
  // String index 0 tells a USB host that the device has no serial number string.
  g_aucUsbDeviceDescriptor[kSerialStringIndexByte] = serial ? kSerialStringIndex : 0;
  uint32_t total = 0;
  // The serial field is the last 12 bytes, so a shorter length is enough to hide it: on the 5310,
  // mode 1 gives 105 and mode 3 gives 117. The digits stay in the array, so a later mode 3 shows
  // them again without a new insert. Without bit 0 the total is 0 and only the two length bytes
  // are handed over.
  if (mode & kModeDeviceId) total = serial ? kUsbDeviceIdBytes : kUsbDeviceIdBytes - kUsbSerialFieldBytes;
  g_aucUsbDeviceId[0] = Hi(static_cast<uint16_t>(total));
  g_aucUsbDeviceId[1] = Lo(static_cast<uint16_t>(total));
  return SetupUsbDescriptors();
}
