// The page road against the fake printer: settings, start-page's exchanges
// and print ID, the writes collected into one page for the image-processing
// library, end-page, the page lock, and the page queries.
#include <atomic>
#include <cstring>
#include <thread>

#include "tests/host/sdk/fake_printer_fixture.h"

namespace {

using sdktest::Accepted;
using sdktest::Bytes;
using sdktest::Packet;
using sdktest::Refused;
using sdktest::WaitFor;

constexpr uint16_t kWide = 1844;
constexpr uint16_t kPageLines = 1240;  // 6x4

// Builds the 10-byte record with the numbers low byte first: width 1844 goes in as 0x34, 0x07. The
// length is a separate argument so that a test can announce a short record.
int SetPrintSize(uint16_t width, uint16_t height, uint8_t layout, SdkResultCode* rc, DWORD length = 10) {
  Bytes record(10, 0);
  record[1] = uint8_t(width);
  record[2] = uint8_t(width >> 8);
  record[3] = uint8_t(height);
  record[4] = uint8_t(height >> 8);
  record[6] = layout;
  return pxrusb_setPrinterInfo(kPINFTAG_MEDIA, record.data(), &length, rc);
}

SdkResultCode ImageFormat(DWORD width, DWORD height, DWORD x = 0, DWORD y = 0, INT format = 3, INT components = 3,
                          INT bits = 8) {
  SdkResultCode rc = 0xFFFF;
  const int result = pxrusb_imageformat(format, components, bits, width, height, x, y, &rc);
  // Return value and code must agree: 1 goes with SDK_RC_OK and nothing else.
  EXPECT_EQ(result == 1, rc == SDK_RC_OK);
  return rc;
}

SdkResultCode StatusCode() {
  SdkResultCode rc = 0xFFFF;
  pxrusb_status(&rc);
  return rc;
}

// An image whose every byte tells its place.
Bytes TestImage(uint32_t width, uint32_t height, uint8_t seed) {
  Bytes image(size_t{width} * height * 3);
  // i * 13 alone would repeat every 256 bytes; the slowly growing second term breaks that, so
  // moved rows or bands show up. The seed tells two images apart.
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13 + i / 4099 + seed);
  return image;
}

// The length is read back after the call: a successful write must report all of it as taken and a
// refused one 0. The code is returned, and the plain result on request.
SdkResultCode Write(Bytes& data, DWORD length, int* result = nullptr) {
  SdkResultCode rc = 0xFFFF;
  DWORD taken = length;
  const int r = pxrusb_write(data.data(), &taken, &rc);
  if (result != nullptr) *result = r;
  EXPECT_EQ(taken, r == 1 ? length : 0u);
  return rc;
}

class PrintJob : public sdktest::OnFakePrinter {
 protected:
  // The base fixture sets itself up first. The media then loaded is wide enough for a 6x4 page and
  // long enough for two of them.
  void SetUp() override {
    OnFakePrinter::SetUp();
    printer_->SetMedia(4, kWide, 6102);
  }
  // A 6x4 page's settings, accepted.
  void SixByFour(uint8_t layout = 0) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    SdkResultCode rc = 0xFFFF;
    ASSERT_EQ(SetPrintSize(kWide, kPageLines, layout, &rc), 1);
    ASSERT_EQ(ImageFormat(kWide, kPageLines), SDK_RC_OK);
  }
  // Expects success or the given code and returns the print ID. A page that started stays open and
  // must be closed with EndPage.
  uint16_t StartPage(SdkResultCode expected = SDK_RC_OK) {
    WORD id = 0xFFFF;
    SdkResultCode rc = 0xFFFF;
    EXPECT_EQ(pxrusb_startpage(&id, &rc), expected == SDK_RC_OK ? 1 : 0);
    EXPECT_EQ(rc, expected);
    return id;
  }
  SdkResultCode EndPage() {
    SdkResultCode rc = 0xFFFF;
    pxrusb_endpage(&rc);
    return rc;
  }
  // The page data the printer received after the last Print Command, once
  // all of it is in.
  Bytes PageData() {
    // Each try takes a new snapshot of the data phases, since the printer may still be receiving.
    // The announced length tells when the last one is complete.
    EXPECT_TRUE(WaitFor([&] {
      const auto phases = printer_->DataPhases();
      return !phases.empty() && phases.back().data.size() >= phases.back().expected;
    }));
    const auto phases = printer_->DataPhases();
    if (phases.empty()) return {};
    // Makes sure the last data phase belongs to a Print Command before its bytes are judged.
    EXPECT_EQ(phases.back().code, kCmdPrint);
    EXPECT_EQ(phases.back().data.size(), phases.back().expected);
    return phases.back().data;
  }
  static Bytes PrintCommandPayload(const Bytes& packet) { return Bytes(packet.begin() + 4, packet.end()); }
};

// Walks each check along its limits, mostly with one value that just passes and a neighbour that
// just fails.
TEST_F(PrintJob, PrintSizeImageFormatAndCutListChecks) {
  const struct {
    uint8_t mediaClass;
    uint16_t mediaWidth, mediaLength, width, height;
    uint8_t layout;
    DWORD length;
    SdkResultCode rc;
  } sizes[] = {
      {4, kWide, 6102, kWide, kPageLines, 2, 10, SDK_RC_OK},
      {3, 1548, 6102, 1548, kPageLines, 2, 10, SDK_RC_SIZE_DOES_NOT_FIT},
      {4, kWide, 6102, kWide, 6103, 0, 10, SDK_RC_SIZE_DOES_NOT_FIT},
      {4, kWide, 6102, 1199, kPageLines, 0, 10, SDK_RC_SIZE_DOES_NOT_FIT},
      {4, kWide, 6102, 1200, 600, 0, 10, SDK_RC_OK},
      {4, kWide, 6102, 1200, 599, 0, 10, SDK_RC_SIZE_DOES_NOT_FIT},
      {3, 1548, 6102, 1548, kPageLines, 0, 10, SDK_RC_OK},
      {3, 1548, 6102, 1549, kPageLines, 0, 10, SDK_RC_SIZE_DOES_NOT_FIT},
      {4, 1600, 3000, 1601, kPageLines, 0, 10, SDK_RC_SIZE_DOES_NOT_FIT},
      {4, 1600, 3000, 1600, 3001, 0, 10, SDK_RC_SIZE_DOES_NOT_FIT},
      {0, 0, 0, kWide, kPageLines, 0, 10, SDK_RC_SIZE_DOES_NOT_FIT},
      {4, kWide, 6102, kWide, kPageLines, 0, 9, SDK_RC_BAD_ARGUMENT},
  };
  // The limits shown are 1200 x 600 at least and the loaded media at most; 1199, 599 and one more
  // than the media's width or length fail. Layout 2 passes on class 4 but not on class 3, and a
  // 9-byte record is refused as an argument, not as a size.
  for (const auto& c : sizes) {
    printer_->SetMedia(c.mediaClass, c.mediaWidth, c.mediaLength);
    SdkResultCode rc = 0xFFFF;
    EXPECT_EQ(SetPrintSize(c.width, c.height, c.layout, &rc, c.length), c.rc == SDK_RC_OK ? 1 : 0);
    EXPECT_EQ(rc, c.rc) << c.width << "x" << c.height << " layout " << int(c.layout) << " on " << int(c.mediaClass);
  }

  // Back to a known media and an accepted print size, since the last row of the table was refused.
  printer_->SetMedia(4, kWide, 6102);
  SixByFour();
  const struct {
    DWORD width, height, x, y;
    INT format, components, bits;
    SdkResultCode rc;
  } formats[] = {
      {kWide, kPageLines, 0, 0, 3, 3, 8, SDK_RC_OK},
      {kWide, kPageLines, 0, 0, 4, 3, 8, SDK_RC_BAD_ARGUMENT},
      {kWide, kPageLines, 0, 0, 3, 4, 8, SDK_RC_BAD_ARGUMENT},
      {kWide, kPageLines, 0, 0, 3, 3, 16, SDK_RC_BAD_ARGUMENT},
      {0, kPageLines, 0, 0, 3, 3, 8, SDK_RC_BAD_ARGUMENT},
      {8195, kPageLines, 0, 0, 3, 3, 8, SDK_RC_BAD_ARGUMENT},
      {kWide, kPageLines + 10, 0, 0, 3, 3, 8, SDK_RC_BAD_ARGUMENT},
      {1800, kPageLines - 10, 0, 11, 3, 3, 8, SDK_RC_BAD_ARGUMENT},
      {1800, 1200, 44, 40, 3, 3, 8, SDK_RC_OK},
      {1800, 1200, 45, 40, 3, 3, 8, SDK_RC_BAD_ARGUMENT},
      {1800, 1200, 0xFFFFFFFF, 0, 3, 3, 8, SDK_RC_BAD_ARGUMENT},
  };
  // The image must lie inside the page with its offset: 1800 + 44 = 1844 passes, 1800 + 45 does
  // not. The offset 0xFFFFFFFF would wrap to 1799 in a 32-bit sum and seem to fit, yet it must be
  // refused.
  for (const auto& c : formats) {
    EXPECT_EQ(ImageFormat(c.width, c.height, c.x, c.y, c.format, c.components, c.bits), c.rc)
        << c.width << "x" << c.height << "+" << c.x << "+" << c.y;
  }

  // Drops the packets of the set-up so that each later call returns only what its own step sent.
  NewPackets();
  const struct {
    Bytes list;  // count, then u16 positions
    SdkResultCode rc;
  } cuts[] = {
      {{17, 12, 0, 24, 0}, SDK_RC_BAD_ARGUMENT},
      {{1, 12, 0}, SDK_RC_BAD_ARGUMENT},
      {{2, 12, 0, 23, 0}, SDK_RC_BAD_ARGUMENT},
      {{2, 11, 0, 30, 0}, SDK_RC_BAD_ARGUMENT},
      {{3, 12, 0, 100, 0, 0x29, 0x0E}, SDK_RC_BAD_ARGUMENT},  // 3625
      {{2, 12, 0, 24, 0}, SDK_RC_OK},
      {{3, 12, 0, 100, 0, 0x28, 0x0E}, SDK_RC_OK},  // 3624
  };
  // Rows pin the rules: 2 to 16 cuts, the first at 12 or later, at least 12 lines between
  // neighbours (24 passes, 23 fails), and none past 3624.
  for (const auto& c : cuts) {
    Bytes list = c.list;
    // The list has a fixed 33 bytes: the count and room for 16 two-byte positions.
    list.resize(33, 0);
    SdkResultCode rc = 0xFFFF;
    EXPECT_EQ(pxrusb_setCutList(list.data(), &rc), c.rc == SDK_RC_OK ? 1 : 0);
    EXPECT_EQ(rc, c.rc) << int(c.list[0]);
    const std::vector<Bytes> sent = NewPackets();
    // An accepted list goes to the printer at once and unchanged; a refused one sends nothing.
    if (c.rc == SDK_RC_OK) {
      EXPECT_EQ(sent, std::vector<Bytes>{Packet(kCmdSetCutList, list)});
    } else {
      EXPECT_TRUE(sent.empty());
    }
  }
  SdkResultCode rc = 0xFFFF;
  // Without a list the defaults for the present print size are sent: count byte 255 and cuts at 12
  // and 1228, which is 12 lines from each end of the 1240.
  EXPECT_EQ(pxrusb_setCutList(nullptr, &rc), 1);
  Bytes defaults = {255, 12, 0, uint8_t(kPageLines - 12), uint8_t((kPageLines - 12) >> 8)};
  defaults.resize(33, 0);
  EXPECT_EQ(NewPackets(), std::vector<Bytes>{Packet(kCmdSetCutList, defaults)});
}

// Both lists pass pxrusb_setCutList, as the page's length is only compared at the start: a last
// cut at 1220 stops the page, one at 1221 lets it begin.
TEST_F(PrintJob, StartPageRefusesAStoredListWhoseLastCutEndsTooEarly) {
  SixByFour();
  for (const auto& [last, rc] :
       {std::pair{kPageLines - 20, SDK_RC_BAD_ARGUMENT}, std::pair{kPageLines - 19, SDK_RC_OK}}) {
    Bytes list = {2, 12, 0, uint8_t(last), uint8_t(last >> 8)};
    list.resize(33, 0);
    SdkResultCode code = 0xFFFF;
    ASSERT_EQ(pxrusb_setCutList(list.data(), &code), 1);
    StartPage(rc);
    // After a refused start no page is open and end-page just succeeds. After a good start it
    // finds no data and reports an error.
    EXPECT_EQ(EndPage(), rc == SDK_RC_OK ? SDK_RC_BAD_ARGUMENT : SDK_RC_OK);  // no data: zeros
  }
  // A rejected list stays and keeps the page from starting.
  Bytes rejected = {17};
  rejected.resize(33, 0);
  SdkResultCode code = 0xFFFF;
  // The count of 17 is refused here, but the next start still meets this list and not the accepted
  // one before it.
  EXPECT_EQ(pxrusb_setCutList(rejected.data(), &code), 0);
  StartPage(SDK_RC_BAD_ARGUMENT);
}

// The next ID is one above the largest the printer reports, with 255 left out: {255, 1, 2} gives
// 3, and all zeros give 1.
TEST_F(PrintJob, ThePrintIdFollowsTheLargestTheHolds) {
  SixByFour();
  const struct {
    uint8_t bank0, bank1, queued;
    uint16_t next;
  } cases[] = {{3, 7, 0, 8}, {255, 1, 2, 3}, {0, 0, 0, 1}};
  for (const auto& c : cases) {
    printer_->EditStatus([&](SStatusReply& s) {
      s.sBank0.ucPrintId = c.bank0;
      s.sBank1.ucPrintId = c.bank1;
      s.ucBank1PrintId2 = c.queued;
    });
    // The caller's ID carries the device number in its high byte and the printer's own ID in the
    // low one.
    EXPECT_EQ(StartPage(), c.next + device_ * 256);
    // Closes the page, without which the next row could not start one.
    EndPage();
  }
}

// Follows one page from the start to the last byte: the commands sent, the library calls in their
// order, and the data the printer ends up with.
TEST_F(PrintJob, ASixByFourPageGoesOutOnceAsTheImageLibraryAnnouncedIt) {
  SixByFour();
  Bytes image = TestImage(kWide, kPageLines, 1);
  NewPackets();
  // Forgets earlier library calls so that the indexes below begin with this page.
  ForgetImageCalls();
  const uint16_t id = StartPage();
  EXPECT_EQ(id, 1 + device_ * 256);
  const std::vector<Bytes> start = NewPackets();
  // Three status requests, the request for the block with the page's height, then the Print
  // Command.
  ASSERT_EQ(start.size(), 5u);
  EXPECT_EQ(start[0], Packet(kCmdGetStatus));
  EXPECT_EQ(start[1], Packet(kCmdGetStatus));
  EXPECT_EQ(start[2], Packet(kCmdGetStatus));
  EXPECT_EQ(start[3],
            Packet(kCmdIppBlock, {0x01, 0x03, uint8_t(kPageLines), uint8_t(kPageLines >> 8), 1, 0, 0, 0, 0, 0, 0, 0}));
  // The expected Print Command payload: ID 1, one copy as two bytes, width and height low byte
  // first, zeros up to byte 15, then mode and options, 28 bytes in all.
  Bytes print = {1, 1, 0, uint8_t(kWide), uint8_t(kWide >> 8), uint8_t(kPageLines), uint8_t(kPageLines >> 8)};
  print.resize(15, 0);
  print.push_back(0x01);  // print mode 1
  print.push_back(0x18);  // options D and E
  print.resize(28, 0);
  EXPECT_EQ(start[4], Packet(kCmdPrint, print));

  EXPECT_EQ(Write(image, DWORD(image.size())), SDK_RC_OK);
  EXPECT_EQ(EndPage(), SDK_RC_OK);
  const Bytes data = PageData();
  // 8 bytes for each of the 2,286,560 pixels and 7936 more: 18,300,416.
  EXPECT_EQ(data.size(), 8u * kWide * kPageLines + 7936);
  // Writing and ending the page send no further commands; the page data is kept apart as a data
  // phase.
  EXPECT_TRUE(NewPackets().empty());

  const std::vector<RecordedImageCall> calls = ImageCalls();
  ASSERT_EQ(calls.size(), 4u);
  // The first two calls belong to the start of the page, the last two to the write that completes
  // it.
  const ImageCall order[] = {ImageCall::kCheckIpp, ImageCall::kGetMemorySize, ImageCall::kImageProc,
                             ImageCall::kWriteImage};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(calls[i].call, order[i]) << i;
    EXPECT_EQ(calls[i].result, 1) << i;
  }
  EXPECT_EQ(calls[2].width, kWide);
  EXPECT_EQ(calls[2].height, kPageLines);
  // The parameters given to the library must match the Print Command byte for byte, or the data
  // would not fit what was announced.
  for (size_t i : {2, 3}) {
    const auto* params = reinterpret_cast<const uint8_t*>(&calls[i].params);
    EXPECT_EQ(Bytes(params, params + 28), print) << i;
  }
  EXPECT_EQ(calls[3].length, data.size());
  // The image covers the whole page, so the library must get it without a changed byte.
  EXPECT_EQ(LastImage(), image);
  EXPECT_EQ(StatusCode(), SDK_RC_OK);  // the lock is free again
}

// Sends a smaller image in many pieces and checks that the library sees a single full page with
// white around it.
TEST_F(PrintJob, BandsCollectIntoOnePageAtTheImagesPlace) {
  printer_->SetMedia(4, kWide, 6102);
  SdkResultCode rc = 0xFFFF;
  ASSERT_EQ(SetPrintSize(kWide, kPageLines, 0, &rc), 1);
  const uint32_t width = 1000, height = 600, x = 100, y = 50;
  ASSERT_EQ(ImageFormat(width, height, x, y), SDK_RC_OK);
  Bytes image = TestImage(width, height, 2);
  ForgetImageCalls();
  StartPage();
  // Bands that split rows; none goes out before the last.
  const DWORD band = 7777;
  for (DWORD at = 0; at < image.size(); at += band) {
    Bytes piece(image.begin() + at, image.begin() + std::min<size_t>(image.size(), at + band));
    EXPECT_EQ(Write(piece, DWORD(piece.size())), SDK_RC_OK);
    if (at + band < image.size()) {
      // Until the last piece only the two calls made at the start of the page may have happened.
      EXPECT_EQ(ImageCalls().size(), 2u) << at;
    }
  }
  EXPECT_EQ(EndPage(), SDK_RC_OK);
  // Waits for the printer to have the whole page before the calls are looked at.
  PageData();
  const std::vector<RecordedImageCall> calls = ImageCalls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[3].call, ImageCall::kWriteImage);

  // Builds the expected page: all white, then each image row copied to its offset. Row 0 lands at
  // byte (50 x 1844 + 100) x 3 = 276,900.
  Bytes page(size_t{kWide} * kPageLines * 3, 0xFF);
  for (uint32_t row = 0; row < height; ++row) {
    std::copy_n(image.begin() + long(row) * width * 3, width * 3, page.begin() + (long(y + row) * kWide + x) * 3);
  }
  EXPECT_EQ(LastImage(), page);
}

// The order matters, as each write depends on how much the page has collected so far.
TEST_F(PrintJob, WritesThatDoNotFitThePageAreRefused) {
  Bytes image = TestImage(kWide, kPageLines, 3);
  EXPECT_EQ(Write(image, DWORD(image.size())), SDK_RC_NO_MEMORY);  // no page open
  SixByFour();
  StartPage();
  Bytes half(image.begin(), image.begin() + long(image.size() / 2));
  EXPECT_EQ(Write(half, DWORD(half.size())), SDK_RC_OK);
  // 3,429,840 bytes are in already, so one byte less than a full image no longer fits. The refusal
  // leaves the page usable.
  EXPECT_EQ(Write(image, DWORD(image.size() - 1)), SDK_RC_BAD_ARGUMENT);  // past the image's end
  // A write as long as the whole image replaces what was collected and completes the page.
  EXPECT_EQ(Write(image, DWORD(image.size())), SDK_RC_OK);                // a whole image starts again
  EXPECT_EQ(Write(image, 3), SDK_RC_BAD_ARGUMENT);                        // the page has gone out
  EXPECT_EQ(EndPage(), SDK_RC_OK);
  // Of all these writes only the complete image reached the printer.
  EXPECT_EQ(printer_->DataPhases().size(), 1u);
  int result = 0;
  DWORD none = 0;
  SdkResultCode rc = 0xFFFF;
  // A length of 0 succeeds even with no page open, unlike the first write of this test.
  result = pxrusb_write(image.data(), &none, &rc);
  EXPECT_EQ(result, 1);  // nothing to write
  EXPECT_EQ(rc, SDK_RC_OK);
}

// Two 6x4 prints share one long page. The first image is held back, and the library and the
// printer get data only once the second has come.
TEST_F(PrintJob, TwoUpSendsNothingUntilTheSecondHalf) {
  SixByFour(2);
  Bytes first = TestImage(kWide, kPageLines, 4);
  Bytes second = TestImage(kWide, kPageLines, 5);
  NewPackets();
  ForgetImageCalls();
  StartPage();
  const std::vector<Bytes> start = NewPackets();
  ASSERT_GE(start.size(), 2u);
  // The joined page has 1240 + 12 + 1240 = 2492 lines. Each half is cut 18 lines inside its ends:
  // 18 and 1222, then 1252 + 18 = 1270 and 2492 - 18 = 2474.
  Bytes cuts = {4, 18, 0, 0xC6, 0x04, 0xF6, 0x04, 0xAA, 0x09};  // 18, 1222, 1270, 2474
  cuts.resize(33, 0);
  EXPECT_EQ(start[1], Packet(kCmdSetCutList, cuts));
  // In this layout a half is not collected from pieces; a write 3 bytes short is refused.
  EXPECT_EQ(Write(first, DWORD(first.size() - 3)), SDK_RC_BAD_ARGUMENT);
  EXPECT_EQ(Write(first, DWORD(first.size())), SDK_RC_OK);
  // After the first half the library has still had only the two calls of the page start.
  EXPECT_EQ(ImageCalls().size(), 2u);
  EXPECT_EQ(Write(second, DWORD(second.size())), SDK_RC_OK);
  EXPECT_EQ(EndPage(), SDK_RC_OK);
  const Bytes data = PageData();
  // The length is for the joined page: 8 x 1844 x 2492 + 7936 = 36,769,920 bytes.
  EXPECT_EQ(data.size(), 8u * kWide * 2492 + 7936);
  // The second half on top, 12 white lines, the first half below.
  Bytes page = second;
  page.resize(page.size() + size_t{kWide} * 12 * 3, 0xFF);
  page.insert(page.end(), first.begin(), first.end());
  EXPECT_EQ(LastImage(), page);
  const std::vector<RecordedImageCall> calls = ImageCalls();
  ASSERT_EQ(calls.size(), 4u);
  // The block check already runs with the joined height, before any image has come.
  EXPECT_EQ(calls[0].height, 2492);
  // The low three bits of option B carry the layout, 2.
  EXPECT_EQ(calls[2].params.ucOptionB & 0x07, 2);
}

// The Print Command has already announced a length, and the printer waits for that many bytes.
// End-page makes them up with zeros, so that the next command is not read as page data, and still
// reports the missing page.
TEST_F(PrintJob, EndPageWithoutDataSendsTheAnnouncedLengthAsZeros) {
  SixByFour();
  StartPage();
  SdkResultCode rc = 0xFFFF;
  EXPECT_EQ(pxrusb_endpage(&rc), 0);
  EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
  const Bytes data = PageData();
  // PageData has checked the length; here each byte must be zero.
  EXPECT_EQ(std::count(data.begin(), data.end(), 0), long(data.size()));
  EXPECT_EQ(StatusCode(), SDK_RC_OK);
  // A second end-page only resets the page.
  EXPECT_EQ(EndPage(), SDK_RC_OK);
}

// The same rule as for a page without data, reached by another way: the image came, but the
// library failed to convert it.
TEST_F(PrintJob, APageTheImageLibraryCouldNotMakeEndsAsZeros) {
  SixByFour();
  StartPage();
  // Arms one failure, which the full write below runs into.
  FailNextImageProc();
  Bytes image = TestImage(kWide, kPageLines, 7);
  EXPECT_EQ(Write(image, DWORD(image.size())), SDK_RC_COMMUNICATION);
  EXPECT_EQ(Write(image, DWORD(image.size())), SDK_RC_BAD_ARGUMENT);  // the page was handed over
  SdkResultCode rc = 0xFFFF;
  // Nothing of the page went out, so end-page fills the announced length and reports the error,
  // after which the printer answers again.
  EXPECT_EQ(pxrusb_endpage(&rc), 0);
  EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
  const Bytes data = PageData();
  EXPECT_EQ(std::count(data.begin(), data.end(), 0), long(data.size()));
  EXPECT_EQ(StatusCode(), SDK_RC_OK);
}

// The lock is taken by a successful start and belongs to the calling thread, so a second thread is
// needed to see it.
TEST_F(PrintJob, AnOpenPageHoldsThePrinterUntilEndPage) {
  ASSERT_EQ(pxrusb_MakeThread(2), 1);
  auto otherThreadsStatus = [&] {
    SdkResultCode code = 0xFFFF;
    // The other thread selects the same printer, asks for its status and closes its own selection
    // again. The join guarantees that code is set before it is returned.
    std::thread other([&] {
      SdkResultCode ignored;
      pxrusb_selectPrinter(device_, &ignored);
      pxrusb_status(&code);
      pxrusb_close();
    });
    other.join();
    return code;
  };
  // A start that fails lets go of the lock.
  StartPage(SDK_RC_BAD_ARGUMENT);  // no print size yet
  EXPECT_EQ(otherThreadsStatus(), SDK_RC_OK);

  SixByFour();
  StartPage();
  EXPECT_EQ(otherThreadsStatus(), SDK_RC_PRINTER_LOCKED);
  // The refused second start must not release the lock of the page that is open; the check after
  // the write would show it.
  StartPage(SDK_RC_BAD_ARGUMENT);  // one page at a time
  Bytes image = TestImage(kWide, kPageLines, 6);
  EXPECT_EQ(Write(image, DWORD(image.size())), SDK_RC_OK);
  // Sending the whole page is not enough to free the printer. Only end-page does that.
  EXPECT_EQ(otherThreadsStatus(), SDK_RC_PRINTER_LOCKED);
  EXPECT_EQ(EndPage(), SDK_RC_OK);
  EXPECT_EQ(otherThreadsStatus(), SDK_RC_OK);
}

// Goes through the ways a start can fail, in the order of its exchanges. None of them leaves a
// page open, so the next start needs no end-page between.
TEST_F(PrintJob, AFullPrinterOrABadBlockStopsTheStart) {
  SixByFour();
  printer_->SetBankStates(1, 2);
  NewPackets();
  StartPage(SDK_RC_BUSY);
  // Only the status request went out: no block was asked for and no page announced.
  EXPECT_EQ(NewPackets().size(), 1u);  // the status rule stops it at once
  printer_->SetBankStates(0, 0);

  // A block longer than the context holds: every packet is read, so the next
  // command gets its own reply.
  Bytes block(17969, 0x11);
  std::vector<Bytes> answer = {Accepted({0x31, 0x46, 0, 0})};
  for (Bytes& packet : sdktest::BulkPackets(block, kIppBlockChunk)) answer.push_back(packet);
  printer_->Script(kCmdIppBlock, answer);
  StartPage(SDK_RC_COMMUNICATION);
  // Had packets of the long block been left unread, this request would get one of them as its
  // answer. It also shows that the lock is free.
  EXPECT_EQ(StatusCode(), SDK_RC_OK);
  // A block the library does not take.
  block.resize(kIppBlockBytes);
  answer = {Accepted({0x30, 0x28, 0, 0})};
  for (Bytes& packet : sdktest::BulkPackets(block, kIppBlockChunk)) answer.push_back(packet);
  printer_->Script(kCmdIppBlock, answer);
  StartPage(SDK_RC_PAGE_SIZE_REJECTED);
  // The printer refuses the page.
  printer_->Script(kCmdPrint, {Refused(kReplyClassNoBuffer)});
  StartPage(SDK_RC_BUSY);
  EXPECT_EQ(StatusCode(), SDK_RC_OK);
}

// A Get Printer ID Status reply for print ID 5: copies left, 2 printed of 3.
Bytes PrintIdReply(uint16_t state, uint16_t left = 1) {
  SPrintIdStatusReply reply{5, left, 2, 3, state};
  const auto* bytes = reinterpret_cast<const uint8_t*>(&reply);
  return Accepted(Bytes(bytes, bytes + sizeof reply));
}

// A Get Status reply whose page buffer holds print ID 5 (bank 1: as its
// second image) in the given state.
Bytes StatusWithId5(bool bank1, uint8_t bankState, uint8_t printerStatus) {
  SStatusReply s{};
  (bank1 ? s.ucBank1PrintId2 : s.sBank0.ucPrintId) = 5;
  (bank1 ? s.sBank1.ucState : s.sBank0.ucState) = bankState;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&s);
  return Accepted(Bytes(bytes, bytes + sizeof s), printerStatus);
}

// The printer as the exchanges of one query find it: the buffers before
// the ID's state, the state, then (for a page it holds) the status after it
// and, when that shows no printing page of the ID, the state once more. The
// page may start, finish or wait between any two of them: whatever it does,
// a page the printer holds or has finished never reads as unknown.
TEST_F(PrintJob, PrintIdStatusByThePrintersWordAndItsStatusAfterIt) {
  struct Buffers {
    bool bank1;
    uint8_t bankState;
    uint8_t printerStatus;
  };
  const struct {
    const char* what;
    Buffers before;
    uint16_t state;
    Buffers after;
    uint16_t again;  // 0: not asked
    uint16_t code;
    uint16_t left = 1;  // copies left in the replies
  } cases[] = {
      {"queued", {false, 2, 0x61}, kPrintIdStateQueued, {}, 0, SDK_RC_PRINTING_LAST},
      {"finished", {false, 0, 0}, kPrintIdStateFinished, {}, 0, SDK_RC_PRINT_FINISHED},
      {"never seen", {false, 0, 0}, kPrintIdStateUnknown, {}, 0, SDK_RC_NO_SUCH_PRINT_ID},
      {"a state of no meaning", {false, 0x12, 0x63}, 7, {}, 0, 0},
      {"printing", {false, 0x12, 0x63}, kPrintIdStatePrinting, {false, 0x12, 0x63}, 0, 2202},
      {"printing, queued in bank 1", {true, 0x12, 0x65}, kPrintIdStatePrinting, {true, 0x12, 0x65}, 0, 2204},
      {"being slit, a blade away", {false, 0x12, 0x6B}, kPrintIdStateSlitting, {false, 0x12, 0x70}, 0, 2210},
      {"started after the buffers were read", {false, 3, 0x61}, kPrintIdStatePrinting, {false, 0x12, 0x63}, 0, 2202},
      {"finished before the status, the job ended",
       {false, 0x12, 0x6B},
       kPrintIdStateSlitting,
       {false, 0, 0},
       kPrintIdStateFinished,
       SDK_RC_PRINT_FINISHED},
      {"finished before the status, the next page prints",
       {false, 0x12, 0x69},
       kPrintIdStatePrinting,
       {false, 0, 0x63},
       kPrintIdStateFinished,
       SDK_RC_PRINT_FINISHED},
      {"held in a head cooling wait",
       {false, 0x12, 0x34},
       kPrintIdStatePrinting,
       {false, 0x12, 0x34},
       kPrintIdStatePrinting,
       SDK_RC_PRINTING_LAST},
      {"held, its buffer not yet printing",
       {false, 2, 0x61},
       kPrintIdStatePrinting,
       {false, 2, 0x61},
       kPrintIdStatePrinting,
       SDK_RC_PRINTING_LAST},
      {"gone before the status",
       {false, 0x12, 0x63},
       kPrintIdStatePrinting,
       {false, 0, 0},
       kPrintIdStateUnknown,
       SDK_RC_NO_SUCH_PRINT_ID},
      // Dropped or cancelled: no copy left, fewer printed than ordered.
      {"dropped, read as finished", {false, 0, 0}, kPrintIdStateFinished, {}, 0, SDK_RC_PRINT_FINISHED, 0},
      {"dropped, read as waiting with no copy left",
       {false, 0, 0},
       kPrintIdStateQueued,
       {},
       0,
       SDK_RC_PRINT_FINISHED,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only a printing or slitting page is followed by a second status request; queued, finished
    // and unknown are settled by the first answer.
    const bool held = c.state == kPrintIdStatePrinting || c.state == kPrintIdStateSlitting;
    // Replies of one command are used in the order they were scripted, so the status before must
    // be queued ahead of the status after.
    printer_->Script(kCmdGetStatus, {StatusWithId5(c.before.bank1, c.before.bankState, c.before.printerStatus)});
    printer_->Script(kCmdGetPrintIdStatus, {PrintIdReply(c.state, c.left)});
    if (held) {
      // This later status decides the code of a printing page: the slitting row has 0x6B before
      // and 0x70 after, and expects 2210.
      printer_->Script(kCmdGetStatus, {StatusWithId5(c.after.bank1, c.after.bankState, c.after.printerStatus)});
    }
    // Asked again when the later status shows no printing page of this ID. That second answer
    // tells a finished page from one that is held or gone.
    if (c.again != 0) printer_->Script(kCmdGetPrintIdStatus, {PrintIdReply(c.again, c.left)});
    NewPackets();
    BYTE out[8] = {};
    SdkResultCode rc = 0xFFFF;
    EXPECT_EQ(pxrusb_getPrintIDStatus(5 + device_ * 256, out, &rc), 1);
    EXPECT_EQ(rc, SDK_RC_OK);
    // The result is four 16-bit numbers: copies left, copies printed, copies ordered and the code.
    const uint16_t expected[4] = {c.left, 2, 3, c.code};
    uint16_t got[4];
    // Copied out rather than cast, since the byte buffer need not be aligned for 16-bit reads.
    std::memcpy(got, out, sizeof got);
    EXPECT_EQ(std::vector<uint16_t>(got, got + 4), std::vector<uint16_t>(expected, expected + 4));
    std::vector<Bytes> sent = {Packet(kCmdGetStatus), Packet(kCmdGetPrintIdStatus, {5})};
    if (held) sent.push_back(Packet(kCmdGetStatus));
    if (c.again != 0) sent.push_back(Packet(kCmdGetPrintIdStatus, {5}));
    // Comparing the whole list also catches a request too many.
    EXPECT_EQ(NewPackets(), sent);
  }

  // Print ID 0: the printer's own state by the print-ID rule.
  printer_->SetStatus(kPrinterStatusPrintStart);
  BYTE out[8] = {};
  SdkResultCode rc = 0xFFFF;
  EXPECT_EQ(pxrusb_getPrintIDStatus(0, out, &rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  EXPECT_EQ(out[6] | out[7] << 8, SDK_RC_PRINTING_FIRST);
  EXPECT_EQ(NewCommands(), (std::vector<uint16_t>{kCmdGetStatus, kCmdGetStatus}));

  // Another printer's print ID.
  EXPECT_EQ(pxrusb_getPrintIDStatus(5 + (device_ + 1) * 256, out, &rc), 0);
  EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
  EXPECT_EQ(NewCommands(), std::vector<uint16_t>{kCmdGetStatus});
}

TEST_F(PrintJob, CancelCopiesSendsThePrintIdsLowByte) {
  SdkResultCode rc = 0xFFFF;
  // The high byte only selects the printer and is taken off; the command carries 5.
  EXPECT_EQ(pxrusb_cancelCopies(5 + device_ * 256, &rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  EXPECT_EQ(NewPackets(), std::vector<Bytes>{Packet(kCmdCancelPrintJob, {5})});
  // 0 cancels every page.
  EXPECT_EQ(pxrusb_cancelCopies(0, &rc), 1);
  EXPECT_EQ(NewPackets(), std::vector<Bytes>{Packet(kCmdCancelPrintJob, {0})});
  // Another printer's page 5 is not this printer's.
  EXPECT_EQ(pxrusb_cancelCopies(5 + (device_ + 1) * 256, &rc), 0);
  EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
  // A cancel for another device is refused before anything is sent. Otherwise this printer would
  // drop its own page 5.
  EXPECT_TRUE(NewPackets().empty());
  // A refusal by the printer itself reaches the caller as the same bad-argument code.
  printer_->Script(kCmdCancelPrintJob, {Refused(kReplyClassRefused)});
  EXPECT_EQ(pxrusb_cancelCopies(9 + device_ * 256, &rc), 0);
  EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
}

}  // namespace
