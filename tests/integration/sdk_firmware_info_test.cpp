// Printer information and the maintenance exchanges that the printer's USB
// task answers by itself, against the booted firmware of this test's model
// in this process, with the image-processing stand-in loaded. One printer
// serves every test of the program.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "firmware/base/model.h"
#include "host/sdk/VB5310upgrade.h"
#include "protocol/usb_protocol.h"
#include "tests/integration/host_on_firmware.h"

namespace {

// Tests read a reply raw from the printer with Exchange, then compare it with what Get returns for
// the SDK tags drawn from the same bytes.
class SdkInfoOnFirmware : public hosttest::SdkOnBootedPrinter {
 protected:
  // Copies `count` bytes from `from`, then zero-fills or cuts to `size`; `from + count` must lie
  // within `bytes`, as nothing here checks it.
  static Bytes Range(const Bytes& bytes, size_t from, size_t count, size_t size) {
    Bytes part(bytes.begin() + long(from), bytes.begin() + long(from + count));
    part.resize(size, 0);
    return part;
  }
};

// The expected values are built from one raw status reply taken first, so the printer's status has
// to stay the same until the last tag is read.
TEST_F(SdkInfoOnFirmware, StatusTagsAreTheStatusReplysBytes) {
  const Bytes reply = Exchange(kCmdGetStatus);
  // Stops the test on a short reply, since the fixed payload offsets below would read past its
  // end.
  ASSERT_EQ(reply.size(), sizeof(SHostReplyHeader) + StatusReplySize(kModel5310));
  const Bytes p(reply.begin() + sizeof(SHostReplyHeader), reply.end());
  // Payload bytes 0 to 25 are followed directly by bytes 56 to 59, which land at 26 to 29; the
  // rest of the 128 is zero.
  Bytes statusEx = Range(p, 0, 26, 26);
  statusEx.insert(statusEx.end(), p.begin() + 56, p.begin() + 60);
  statusEx.resize(128, 0);
  // The device number is no part of the payload: it is woven in between the payload's bytes, 28
  // bytes in all before the padding to 48.
  Bytes printIds = {p[28], device_};
  printIds.insert(printIds.end(), p.begin() + 29, p.begin() + 35);
  for (uint8_t b : {p[35], p[36], device_}) printIds.push_back(b);
  printIds.insert(printIds.end(), p.begin() + 37, p.begin() + 43);
  for (uint8_t b : {p[43], p[44], p[45], device_, p[46], device_, p[47], p[48], device_, p[49], device_}) {
    printIds.push_back(b);
  }
  printIds.resize(48, 0);
  Bytes bits(64, 0);
  for (int k = 0; k < 4; ++k) {
    // Each payload byte holds four bit pairs, spread out pair by pair: with p[61] = 0x08, pair 1
    // is 2 and goes to bits[7].
    for (int i = 0; i < 6; ++i) bits[6 * k + i] = (p[60 + i] >> (2 * k)) & 3;
  }

  EXPECT_EQ(Get(kPINFTAG_STATUS), Range(p, 0, 28, 28));
  EXPECT_EQ(Get(kPINFTAG_STATUSEX), statusEx);
  EXPECT_EQ(Get(kPINFTAG_PRINTIDSTATUS), printIds);
  EXPECT_EQ(Get(kPINFTAG_PAGESTATUS), Range(printIds, 0, 18, 18));
  EXPECT_EQ(Get(kPINFTAG_STATUSBITS), Range(bits, 0, 18, 18));
  EXPECT_EQ(Get(kPINFTAG_STATUSBITSEX), bits);
  // A room of 20 reaches past the usual 18 into the first two bytes of the fourth pair's group.
  EXPECT_EQ(Get(kPINFTAG_STATUSBITSEX, 20), Range(bits, 0, 20, 20));
  EXPECT_EQ(Get(kPINFTAG_STATUSBYTE66), Bytes{p[66]});
  // The model 5310's payload ends at byte 66.
  EXPECT_EQ(Get(kPINFTAG_STATUSBLOCK), kModel5310 ? Bytes(32, 0) : Range(p, 67, 22, 32));
  // Ready: no error group and detail.
  EXPECT_EQ(Get(kPINFTAG_ERRORCODE), (Bytes{0, 0}));
}

TEST_F(SdkInfoOnFirmware, IdentityTags) {
  Bytes usbId = {
      uint8_t(kUsbVendorId), uint8_t(kUsbVendorId >> 8), 3, 0, 'V', 'E', 'L', 'O', 'R', ' ', '5', '3', '1', '0'};
  // The vendor id goes low byte first; the 14 bytes listed are zero-filled to 23.
  usbId.resize(23, 0);
  EXPECT_EQ(Get(kPINFTAG_USBID), usbId);
  const Bytes serial = {'0', '0', '0', '0', '0', '0', '0', '0'};  // a first start-up's serial
  EXPECT_EQ(Get(kPINFTAG_SERIAL), serial);
  EXPECT_EQ(Get(kPINFTAG_SERIALNO), serial);
  const Bytes block8 = Exchange(kCmdIdentifierRead);
  ASSERT_EQ(block8.size(), sizeof(SHostReplyHeader) + 8);
  EXPECT_EQ(Get(kPINFTAG_BLOCK8), Bytes(block8.begin() + sizeof(SHostReplyHeader), block8.end()));

  DWORD length = 0;
  // With no buffer the call still succeeds and gives the tag's length.
  EXPECT_EQ(pxrusb_getPrinterInfo(kPINFTAG_FWINFO, nullptr, &length), 1);
  EXPECT_EQ(length, 153u);
  EXPECT_EQ(Get(1000), Bytes{});
}

TEST_F(SdkInfoOnFirmware, EepromItemWakeUpAndLaminatePatternReset) {
  SdkResultCode rc = 0xFFFF;
  // Preset to a value other than the expected 0, so that an item left unwritten fails the test.
  BYTE item = 0xEE;
  EXPECT_EQ(pxrusb_getEEPROM(1, &item, &rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  EXPECT_EQ(item, 0);
  // The printer has no wake-up command: class 5.
  EXPECT_EQ(pxrusb_WakeUpStandby(1, &rc), 0);
  EXPECT_EQ(rc, SDK_RC_COMMUNICATION);
  EXPECT_EQ(pxrusb_setLaminatePattern(2, nullptr, &rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  EXPECT_EQ(pxrusb_status(&rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
}

}  // namespace
