// A photo printed end to end through the host's client layer: the SDK's
// command senders and reply readers with the image-processing library over
// the USB access library, against the firmware booted in this process. The
// printer runs unpaced; the cable holds it to the wall clock only while it
// waits on the host. What the head burnt is the image through the tone
// tables of the block the printer sent.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "firmware/base/model.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/status_items.h"
#include "host/sdk/library_bindings.h"
#include "host/sdk/pipe_transport.h"
#include "protocol/usb_protocol.h"
#include "tests/integration/host_on_firmware.h"
#include "tests/integration/print_check.h"

namespace {

using hosttest::PollUntil;
using printcheck::Bytes;
using printcheck::kWidth;

// What the host reads of the printer with Get Status.
struct Status {
  uint8_t code = 0xFF;
  SStatusReply reply = {};
};

class ClientPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("WIN32_DLL_PATH", LIBRARY_DIR, 1);
    printer_ = hosttest::BootPublishedPrinter(bus_);
    ASSERT_NE(printer_, nullptr);
    recorder_ = std::make_unique<printcheck::StatusRecorder>(printer_->board().cpu());
    recorder_->Start();
    ASSERT_TRUE(sdk::UsbLink::Bind(usb_));
    ASSERT_TRUE(sdk::ImageProcLink::Bind(imageProc_));
    Resume();
    ASSERT_TRUE(PollUntil([this] { return (slot_ = usb_.Open(0)) >= 0; }, std::chrono::seconds(10)));
    pipes_.Set(usb_.GetPipeHandle(slot_, 0, 0, 0), usb_.GetPipeHandle(slot_, 0, 1, 0));
    ASSERT_NE(pipes_.write.load(), INVALID_HANDLE_VALUE);
    ASSERT_NE(pipes_.read.load(), INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    if (slot_ >= 0) {
      usb_.ClosePipe(pipes_.write);
      usb_.ClosePipe(pipes_.read);
      usb_.Close(slot_);
    }
    run_.reset();
    if (recorder_) recorder_->Stop();
    printer_.reset();
    sdk::UsbLink::Unbind(usb_);
    sdk::ImageProcLink::Unbind(imageProc_);
  }

  void Resume() { run_ = std::make_unique<fwtest::BackgroundRun>(*printer_, 0); }
  void Pause() { run_.reset(); }

  bool GetStatus(Status* status) {
    SdkResultCode rc = 0;
    uint8_t reply[sdk::kReplyReadBytes] = {};
    DWORD length = 0;
    if (!sender_.SendGetStatusCommand(&rc) || !receiver_.ReadStatusRecord(reply, sizeof reply, &length, &rc) ||
        length != sizeof(SHostReplyHeader) + StatusReplySize(kModel5310)) {
      return false;
    }
    status->code = reply[offsetof(SHostReplyHeader, ucStatusCode)];
    std::memcpy(&status->reply, reply + sizeof(SHostReplyHeader), length - sizeof(SHostReplyHeader));
    return true;
  }
  bool PrintIdState(uint8_t id, uint16_t* state) {
    SdkResultCode rc = 0;
    SPrintIdStatusReply reply = {};
    DWORD length = 0;
    if (!sender_.SendGetPrinterIDStatusCommand(id, &rc) ||
        !receiver_.ReadPrintIDReply(&reply, sizeof reply, &length, &rc) || length != sizeof reply) {
      return false;
    }
    *state = reply.usState;
    return true;
  }

  // The page as the SDK sends it: status, the default cut list, the block,
  // the Print Command, then the page data the image-processing library
  // makes of the image.
  void SendPage(const sdk::PageSettings& page, const Bytes& image, uint8_t block[kIppBlockBytesWithPlaneTables]) {
    SdkResultCode rc = 0;
    Status status;
    ASSERT_TRUE(GetStatus(&status));
    ASSERT_EQ(status.code, 0x00);
    ASSERT_TRUE(sender_.SendSetCutListCommand(page, &rc) && receiver_.ReadAck(&rc)) << rc;
    uint16_t total = 0;
    ASSERT_TRUE(sender_.SendIppRequestCommand(page, &rc) && receiver_.ReadIppTotal(&total, &rc)) << rc;
    ASSERT_EQ(total, kIppBlockBytes);
    ASSERT_TRUE(receiver_.ReadIppStream(block, kIppBlockBytesWithPlaneTables, total, &rc)) << rc;
    ASSERT_EQ(sdk::ImageProcLink::CheckIpp(imageProc_, page.printWidth, page.printHeight, block), 1);
    DWORD size = 0;
    ASSERT_EQ(sdk::ImageProcLink::GetMemorySize(imageProc_, &size, page.printWidth, page.printHeight, block), 1);
    PrintCommandParams params = {};
    ASSERT_TRUE(sender_.SendPrintCommand(page, &params, &rc) && receiver_.ReadAck(&rc)) << rc;
    Bytes data(BulkOutLength(size));
    ASSERT_EQ(sdk::ImageProcLink::ImageProc(imageProc_, data.data(), image.data(), page.printWidth, page.printHeight,
                                            block, &params),
              1);
    DWORD written = 0;
    ASSERT_EQ(sdk::ImageProcLink::WriteImage(imageProc_, block, &params, pipes_.read, pipes_.write, data.data(),
                                             DWORD(data.size()), &written),
              1);
    ASSERT_EQ(written, data.size());
  }

  usbtest::TempBus bus_;
  std::unique_ptr<board::Printer> printer_;
  std::unique_ptr<printcheck::StatusRecorder> recorder_;
  std::unique_ptr<fwtest::BackgroundRun> run_;
  sdk::UsbLibraryBinding usb_;
  sdk::ImageProcBinding imageProc_;
  int slot_ = -1;
  sdk::PipeHandles pipes_;
  sdk::CommandSender sender_{pipes_, usb_};
  sdk::ReplyReceiver receiver_{pipes_, usb_};
};

// The pages one after another on one printer: a 6x8, on the 5360 a 6x8
// slit down the middle, then a 6x4 that keeps the rest of its panel.
TEST_F(ClientPrint, PagesPrintAsTheImageThroughTheToneTables) {
  struct Case {
    const char* what;
    uint16_t height;
    uint16_t slit;
    uint32_t units;  // print units, four inches each
  };
  std::vector<Case> cases = {{"6x8", 2434, 0, 2}};
  if (!kModel5310) cases.push_back({"6x8 slit at 922 dots", 2434, 922, 2});
  cases.push_back({"6x4", 1240, 0, 1});

  uint8_t printId = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ++printId;
    sdk::PageSettings page;
    page.printWidth = kWidth;
    page.printHeight = c.height;
    page.printId = printId;
    page.slit.position1 = c.slit;
    const Bytes image = printcheck::MakeImage(c.height);

    Pause();
    printer_->board().head_fpga().RecordBurntLines();
    recorder_->Take();
    const printcheck::Counts before = printcheck::ReadCounts();
    Resume();
    Status start;
    ASSERT_TRUE(GetStatus(&start));

    uint8_t block[kIppBlockBytesWithPlaneTables] = {};
    SendPage(page, image, block);
    if (HasFatalFailure()) return;

    // The print ID's states as the host sees them, until it is finished.
    std::set<uint16_t> states;
    uint16_t state = 0;
    ASSERT_TRUE(PollUntil(
        [&] {
          if (!PrintIdState(printId, &state)) return false;
          states.insert(state);
          return state == kPrintIdStateFinished || GetStatusItem(kStatusItemErrorGroup) != 0;
        },
        std::chrono::seconds(300)))
        << "print-ID states " << ::testing::PrintToString(states) << ", status codes "
        << ::testing::PrintToString(recorder_->Take());
    ASSERT_EQ(state, kPrintIdStateFinished)
        << "error " << std::hex << GetStatusItem(kStatusItemErrorGroup) << "/" << GetStatusItem(kStatusItemErrorDetail)
        << ", status codes " << ::testing::PrintToString(recorder_->Take());
    Status end;
    const bool idle = PollUntil([&] { return GetStatus(&end) && end.code == 0x00; }, std::chrono::seconds(60));
    Pause();
    ASSERT_TRUE(idle) << "status " << int(end.code) << ", error " << std::hex << GetStatusItem(kStatusItemErrorGroup)
                      << "/" << GetStatusItem(kStatusItemErrorDetail);

    EXPECT_TRUE(states.count(kPrintIdStatePrinting));
    // The slitting state lasts only while a blade stands at its slit, often
    // between two polls; the slit itself shows in the counters below.
    printcheck::ExpectPageStatusCodes(recorder_->Take());
    EXPECT_EQ(g_ulJobOpen, 0u);

    printcheck::ExpectPlanesMatch(printer_->board().head_fpga(), image, c.height, block);
    printcheck::ExpectCounted(start.reply, end.reply, before, printcheck::ReadCounts(),
                              {c.units, c.slit != 0, false, 0});
  }
}

}  // namespace
