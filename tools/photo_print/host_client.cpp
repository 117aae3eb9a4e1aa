#include "tools/photo_print/host_client.h"

#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>

#include "tools/photo_print/photo.h"

namespace photoprint {
namespace {

// Every exchange holds the printer to the wall clock while it lasts: between
// polls the printer runs ahead. Short, so that the end of a print is seen
// within a printer second or so rather than after seconds of idling that a
// print's time would then count.
constexpr auto kPollPause = std::chrono::milliseconds(5);
constexpr uint8_t kReady = 0x00;
// No page is smaller than this; touching a byte in each maps them all.
constexpr size_t kMemoryPageBytes = 4096;
// The block's extra lines are counted in one byte.
constexpr uint32_t kMostExtendLines = 255;

bool Failed(const std::string& what, SdkResultCode rc, std::string* error) {
  *error = what + " failed (SDK code " + std::to_string(rc) + ")";
  return false;
}

bool PollUntil(const std::function<bool()>& done, const GiveUp& give_up) {
  while (!done()) {
    if (give_up()) return false;
    std::this_thread::sleep_for(kPollPause);
  }
  return true;
}

}  // namespace

HostClient::~HostClient() {
  if (slot_ >= 0) {
    usb_.ClosePipe(pipes_.write);
    usb_.ClosePipe(pipes_.read);
    usb_.Close(slot_);
  }
  sdk::UsbLink::Unbind(usb_);
  sdk::ImageProcLink::Unbind(image_proc_);
}

bool HostClient::Open(const GiveUp& give_up, std::string* error) {
  if (!sdk::UsbLink::Bind(usb_)) return Failed("loading VB5310UsbCtrl", SDK_RC_USB_LIBRARY, error);
  if (!sdk::ImageProcLink::Bind(image_proc_)) return Failed("loading VB5310IP", SDK_RC_IMAGE_LIBRARY, error);
  if (!PollUntil([this] { return (slot_ = usb_.Open(0)) >= 0; }, give_up)) {
    return Failed("finding the printer on the bus", SDK_RC_NO_PRINTER_FOUND, error);
  }
  pipes_.Set(usb_.GetPipeHandle(slot_, 0, 0, 0), usb_.GetPipeHandle(slot_, 0, 1, 0));
  return (pipes_.write.load() != INVALID_HANDLE_VALUE && pipes_.read.load() != INVALID_HANDLE_VALUE) ||
         Failed("opening the printer's pipes", SDK_RC_COMMUNICATION, error);
}

bool HostClient::Status(uint8_t* code, uint8_t* error_group, SdkResultCode* rc) {
  uint8_t reply[sdk::kReplyReadBytes] = {};
  DWORD length = 0;
  if (!sender_.SendGetStatusCommand(rc) || !receiver_.ReadStatusRecord(reply, sizeof reply, &length, rc) ||
      length < sizeof(SHostReplyHeader)) {
    return false;
  }
  *code = reply[offsetof(SHostReplyHeader, ucStatusCode)];
  *error_group = reply[offsetof(SHostReplyHeader, ucErrorGroup)];
  return true;
}

bool HostClient::AwaitReady(const GiveUp& give_up, std::string* error) {
  uint8_t code = 0xFF, group = 0;
  SdkResultCode rc = SDK_RC_OK;
  return PollUntil([&] { return Status(&code, &group, &rc) && code == kReady; }, give_up) ||
         Failed("waiting for ready, status " + std::to_string(code) + ", error group " + std::to_string(group), rc,
                error);
}

// Mapping the pages of fresh memory costs more than writing them; mapped
// before the Print Command, they cost no printer time at the wall clock's
// pace, and mapped beside the page's first exchanges no wall time either.
HostClient::PageBuffer HostClient::MappedBuffer(size_t room) {
  PageBuffer buffer{std::unique_ptr<uint8_t[]>(new uint8_t[room]), room};
  for (size_t at = 0; at < room; at += kMemoryPageBytes) buffer.bytes[at] = 0;
  return buffer;
}

bool HostClient::StartPage(uint16_t lines, std::string* error) {
  page_.printWidth = kPageWidth;
  page_.printHeight = lines;
  page_.printId = page_.printId % 255 + 1;
  const size_t most =
      BulkOutLength(PageDataLength(page_.printWidth, PageDataLines(lines, page_.copies, true), kMostExtendLines));
  if (most > data_.room) mapping_ = std::async(std::launch::async, &HostClient::MappedBuffer, most);
  SdkResultCode rc = SDK_RC_OK;
  uint16_t total = 0;
  if (!sender_.SendSetCutListCommand(page_, &rc) || !receiver_.ReadAck(&rc)) return Failed("Set Cut List", rc, error);
  if (!sender_.SendIppRequestCommand(page_, &rc) || !receiver_.ReadIppTotal(&total, &rc) ||
      !receiver_.ReadIppStream(block_, sizeof block_, total, &rc)) {
    return Failed("reading the image-processing block", rc, error);
  }
  DWORD size = 0;
  if (sdk::ImageProcLink::CheckIpp(image_proc_, page_.printWidth, page_.printHeight, block_) != 1 ||
      sdk::ImageProcLink::GetMemorySize(image_proc_, &size, page_.printWidth, page_.printHeight, block_) != 1) {
    return Failed("the image-processing library's page", SDK_RC_PAGE_SIZE_REJECTED, error);
  }
  data_bytes_ = BulkOutLength(size);
  if (mapping_.valid()) {
    PageBuffer mapped = mapping_.get();
    if (mapped.room > data_.room) data_ = std::move(mapped);
  }
  if (data_bytes_ > data_.room) data_ = MappedBuffer(data_bytes_);
  // An odd page's padding byte is the only one the library does not write.
  if (data_bytes_ > size) data_.bytes[size] = 0;
  return (sender_.SendPrintCommand(page_, &params_, &rc) && receiver_.ReadAck(&rc)) ||
         Failed("the Print Command", rc, error);
}

bool HostClient::MakePageData(const RgbImage& page, std::string* error) {
  return sdk::ImageProcLink::ImageProc(image_proc_, data_.bytes.get(), page.rgb.data(), page_.printWidth,
                                       page_.printHeight, block_, &params_) == 1 ||
         Failed("making the page data", SDK_RC_IMAGE_LIBRARY, error);
}

bool HostClient::SendPageData(std::string* error) {
  DWORD written = 0;
  return (sdk::ImageProcLink::WriteImage(image_proc_, block_, &params_, pipes_.read, pipes_.write, data_.bytes.get(),
                                         DWORD(data_bytes_), &written) == 1 &&
          written == data_bytes_) ||
         Failed("sending the page data", SDK_RC_COMMUNICATION, error);
}

bool HostClient::AwaitPrinted(const GiveUp& give_up, std::string* error) {
  SdkResultCode rc = SDK_RC_OK;
  uint8_t code = 0xFF, group = 0;
  const auto finished = [&] {
    SPrintIdStatusReply reply = {};
    DWORD length = 0;
    return sender_.SendGetPrinterIDStatusCommand(uint8_t(page_.printId), &rc) &&
           receiver_.ReadPrintIDReply(&reply, sizeof reply, &length, &rc) && length == sizeof reply &&
           reply.usState == kPrintIdStateFinished;
  };
  const auto failed = [&] { return give_up() || (Status(&code, &group, &rc) && group != 0); };
  if (!PollUntil(finished, failed)) {
    return Failed("printing, status " + std::to_string(code) + ", error group " + std::to_string(group), rc, error);
  }
  return AwaitReady(give_up, error);
}

ToneTables HostClient::PageToneTables() const {
  ToneTables tables;
  for (size_t plane = 0; plane < tables.size(); ++plane) {
    SIppData data;
    std::memcpy(&data, block_ + offsetof(SPulseIppHeader, asPlane) + plane * sizeof data, sizeof data);
    std::memcpy(tables[plane].data(), data.ausToneTable, sizeof data.ausToneTable);
  }
  return tables;
}

}  // namespace photoprint
