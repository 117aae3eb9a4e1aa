// A photo printed end to end through the host's client layer: the SDK's
// command senders and reply readers with the image-processing library over
// the USB access library, against the firmware booted in this process. The
// printer runs unpaced; the cable holds it to the wall clock only while it
// waits on the host. What the head burnt is the image through the tone
// tables of the block the printer sent.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "firmware/app/event_mng.h"
#include "firmware/core/counter.h"
#include "firmware/core/model.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/status_items.h"
#include "host/sdk/library_bindings.h"
#include "host/sdk/pipe_transport.h"
#include "protocol/usb_protocol.h"
#include "tests/integration/host_on_firmware.h"

namespace {

using Bytes = std::vector<uint8_t>;
using hosttest::PollUntil;

constexpr uint16_t kWidth = 1844;
constexpr uint32_t kCounterCut = 3;
constexpr uint32_t kCounterMainteInches = 5;
constexpr uint32_t kCounterHeadInches = 6;
constexpr uint32_t kCounterRollUnits = 9;  // the 6x8 roll's pair: units, then inches
constexpr uint32_t kCounterRollInches = 10;
constexpr uint32_t kCounterOccur = 21;
constexpr uint32_t kCounterSkipped = 22;

// Samples the printer status code every 50 us of virtual time, in the
// printer's own thread, and keeps each change.
class StatusRecorder {
 public:
  explicit StatusRecorder(vcpu::Cpu& cpu) : cpu_(cpu) {}
  // Both with the printer paused.
  void Start() { Sample(); }
  void Stop() { cpu_.Cancel(event_); }
  std::vector<uint32_t> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::move(codes_);
  }

 private:
  void Sample() {
    const uint32_t code = GetStatusItem(kStatusItemPrinterStatus);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (codes_.empty() || codes_.back() != code) codes_.push_back(code);
    }
    event_ = cpu_.ScheduleIn(50 * vcpu::kMicro, [this] { Sample(); }, true);
  }
  vcpu::Cpu& cpu_;
  vcpu::EventId event_;
  std::mutex mutex_;
  std::vector<uint32_t> codes_;
};

// The photo: every channel runs through all 256 densities, each in its own
// direction, so a plane taking the wrong channel or line shows.
Bytes MakeImage(uint32_t height) {
  Bytes rgb(size_t{kWidth} * height * 3);
  uint8_t* p = rgb.data();
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      *p++ = uint8_t(x + y);
      *p++ = uint8_t(3 * x + 7 * y);
      *p++ = uint8_t(x ^ (y >> 2));
    }
  }
  return rgb;
}

// What the host reads of the printer with Get Status.
struct Status {
  uint8_t code = 0xFF;
  SStatusReply reply = {};
};

uint32_t Count(uint32_t number) {
  uint32_t count = 0;
  CounterByNumber(number)->Get(&count);
  return count;
}

struct Counts {
  uint32_t cut, mainte_inches, head_inches, roll_units, roll_inches, occur, skipped;
};
Counts ReadCounts() {
  return {Count(kCounterCut),        Count(kCounterMainteInches), Count(kCounterHeadInches), Count(kCounterRollUnits),
          Count(kCounterRollInches), Count(kCounterOccur),        Count(kCounterSkipped)};
}

bool InOrder(const std::vector<uint32_t>& codes, const std::vector<uint32_t>& expected) {
  auto at = codes.begin();
  for (uint32_t code : expected) {
    at = std::find(at, codes.end(), code);
    if (at == codes.end()) return false;
    ++at;
  }
  return true;
}

class ClientPrint : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("WIN32_DLL_PATH", LIBRARY_DIR, 1);
    printer_ = hosttest::BootPublishedPrinter(bus_);
    ASSERT_NE(printer_, nullptr);
    recorder_ = std::make_unique<StatusRecorder>(printer_->board().cpu());
    recorder_->Start();
    ASSERT_TRUE(usb_.Bind());
    ASSERT_TRUE(imageProc_.Bind());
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
    usb_.Unbind();
    imageProc_.Unbind();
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
    if (!sender_.SendGetPrinterIDStatusCommand(id, &rc) || !receiver_.ReadPayload(&reply, sizeof reply, &length, &rc) ||
        length != sizeof reply) {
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
    ASSERT_EQ(imageProc_.CheckIpp(page.printWidth, page.printHeight, block), 1);
    DWORD size = 0;
    ASSERT_EQ(imageProc_.GetMemorySize(&size, page.printWidth, page.printHeight, block), 1);
    PrintCommandParams params = {};
    ASSERT_TRUE(sender_.SendPrintCommand(page, &params, &rc) && receiver_.ReadAck(&rc)) << rc;
    Bytes data(BulkOutLength(size));
    ASSERT_EQ(imageProc_.ImageProc(data.data(), image.data(), page.printWidth, page.printHeight, block, &params), 1);
    DWORD written = 0;
    ASSERT_EQ(imageProc_.WriteImage(block, &params, pipes_.read, pipes_.write, data.data(), DWORD(data.size()), &written),
              1);
    ASSERT_EQ(written, data.size());
  }

  // Each colour plane burnt line by line is tone[255 - channel] of the
  // image, then white for the extra lines; the overcoat is tone[255].
  void ExpectPlanesMatch(const Bytes& image, uint16_t height, const uint8_t* block) {
    static constexpr uint32_t kChannel[3] = {2, 1, 0};  // yellow from blue, magenta green, cyan red
    const board::HeadFpga& head = printer_->board().head_fpga();
    const auto& runs = head.PlaneRuns();
    EXPECT_EQ(head.Underruns(), 0u);
    if (runs.size() != kIppPlanes) {
      ADD_FAILURE() << runs.size() << " planes burnt";
      return;
    }
    for (uint32_t plane = 0; plane < kIppPlanes; ++plane) {
      SCOPED_TRACE(plane);
      SIppData data;
      std::memcpy(&data, block + offsetof(SPulseIppHeader, asPlane) + plane * sizeof(SIppData), sizeof data);
      const uint16_t* tone = data.ausToneTable;
      const auto& run = runs[plane];
      EXPECT_EQ(run.plane, plane);
      EXPECT_EQ(run.width, kWidth);
      if (plane == 3) {
        EXPECT_GT(run.lines.size(), height - 20u);
      } else {
        EXPECT_GE(run.lines.size(), size_t{height});
      }
      std::vector<uint16_t> expected(kWidth);
      for (uint32_t i = 0; i < run.lines.size(); ++i) {
        for (uint32_t x = 0; x < kWidth; ++x) {
          expected[x] = plane == 3    ? tone[255]
                        : i < height ? tone[255 - image[(size_t{i} * kWidth + x) * 3 + kChannel[plane]]]
                                     : tone[0];
        }
        const auto& words = head.BurntLines()[run.lines[i]].words;
        if (!std::equal(expected.begin(), expected.end(), words.begin())) {
          ADD_FAILURE() << "line " << i << " differs";
          return;
        }
      }
    }
  }

  usbtest::TempBus bus_;
  std::unique_ptr<board::Printer> printer_;
  std::unique_ptr<StatusRecorder> recorder_;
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
    const Bytes image = MakeImage(c.height);

    Pause();
    printer_->board().head_fpga().ClearBurntLines();
    recorder_->Take();
    const Counts before = ReadCounts();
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
    ASSERT_EQ(state, kPrintIdStateFinished) << "error " << std::hex << GetStatusItem(kStatusItemErrorGroup) << "/"
                                            << GetStatusItem(kStatusItemErrorDetail) << ", status codes "
                                            << ::testing::PrintToString(recorder_->Take());
    Status end;
    const bool idle = PollUntil([&] { return GetStatus(&end) && end.code == 0x00; }, std::chrono::seconds(60));
    Pause();
    ASSERT_TRUE(idle) << "status " << int(end.code) << ", error " << std::hex << GetStatusItem(kStatusItemErrorGroup)
                      << "/" << GetStatusItem(kStatusItemErrorDetail);

    EXPECT_TRUE(states.count(kPrintIdStatePrinting));
    EXPECT_EQ(states.count(kPrintIdStateSlitting), c.slit != 0 ? 1u : 0u);
    const std::vector<uint32_t> codes = recorder_->Take();
    EXPECT_TRUE(InOrder(codes, {0x61, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69}) &&
                (InOrder(codes, {0x69, 0x6A, 0x6C, 0x00}) || InOrder(codes, {0x69, 0x6B, 0x6C, 0x00}) ||
                 InOrder(codes, {0x69, 0x70, 0x6C, 0x00})))
        << ::testing::PrintToString(codes);
    EXPECT_EQ(g_ulJobOpen, 0u);

    ExpectPlanesMatch(image, c.height, block);

    const Counts after = ReadCounts();
    // The reply is packed: its fields are read by value.
    EXPECT_EQ(uint32_t{end.reply.ulTotal}, start.reply.ulTotal + c.units);
    EXPECT_EQ(uint32_t{end.reply.ulMainte}, start.reply.ulMainte + c.units);
    EXPECT_EQ(uint32_t{end.reply.ulHead}, start.reply.ulHead + c.units);
    EXPECT_EQ(uint32_t{end.reply.ulRibbonRemaining}, start.reply.ulRibbonRemaining - c.units);
    EXPECT_EQ(uint32_t{end.reply.ulCut}, start.reply.ulCut + 2);
    EXPECT_EQ(after.cut, before.cut + 2);
    EXPECT_EQ(after.mainte_inches, before.mainte_inches + 4 * c.units);
    EXPECT_EQ(after.head_inches, before.head_inches + 4 * c.units);
    EXPECT_EQ(after.roll_units, before.roll_units + c.units);
    EXPECT_EQ(after.roll_inches, before.roll_inches + 4 * c.units);
    // Only a 6x4 keeps the rest of its panel for the next print.
    EXPECT_EQ(after.occur, before.occur + (c.units == 1 ? 1 : 0));
    EXPECT_EQ(after.skipped, before.skipped);
    if (!kModel5310) {
      // "L-Slit" counts the length the blade slit.
      if (c.slit != 0) {
        EXPECT_GT(uint32_t{end.reply.ulLeftSlit}, start.reply.ulLeftSlit);
      } else {
        EXPECT_EQ(uint32_t{end.reply.ulLeftSlit}, start.reply.ulLeftSlit);
      }
      EXPECT_EQ(uint32_t{end.reply.ulRightSlit}, start.reply.ulRightSlit);
    }
  }
}

}  // namespace
