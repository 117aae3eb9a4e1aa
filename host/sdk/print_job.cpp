// The page road: print size, image format and cut list; start-page, which
// holds the printer's lock until end-page; the writes, collected on the
// canvas until the page is whole and then run through the host pipeline
// into the image-processing library; and the page queries.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "host/sdk/locks.h"
#include "host/sdk/printer_context.h"

namespace sdk {
namespace {

// The print size record: [1..2] width, [3..4] height, [6] layout mode.
constexpr DWORD kPrintSizeRecordBytes = 10;
constexpr uint32_t kPrintSizeWidthAt = 1;
constexpr uint32_t kPrintSizeHeightAt = 3;
constexpr uint32_t kPrintSizeLayoutAt = 6;

// Media classes of the media record's byte 0 and the widths they take.
constexpr uint8_t kMediaNarrow = 3;
constexpr uint8_t kMediaWide = 4;
constexpr uint16_t kNarrowMaxWidth = 1548;
constexpr uint16_t kWideMaxWidth = 1844;
constexpr uint16_t kMinWidth = 1200;
constexpr uint16_t kMinHeight = 600;
constexpr uint16_t kMaxHeight = 6102;
constexpr uint32_t kMediaWidthAt = offsetof(SMediaInfoReply, usLargestWidth);
constexpr uint32_t kMediaLengthAt = offsetof(SMediaInfoReply, usLargestLength);

// Two-up: two halves of 1240 lines with 12 blank lines between them.
constexpr uint16_t kTwoUpWidth = 1844;
constexpr uint16_t kTwoUpHalfLines = 1240;
constexpr uint16_t kTwoUpGapLines = 12;
constexpr uint16_t kTwoUpSecondHalfLine = kTwoUpHalfLines + kTwoUpGapLines;
constexpr uint16_t kTwoUpPageLines = 2492;
constexpr uint16_t kTwoUpCuts[] = {18, 1222, 1270, 2474};

constexpr uint32_t kImageFormatRgb = 3;
constexpr uint32_t kImageBits = 8;
constexpr uint32_t kMaxImageSide = 8194;

constexpr uint16_t kFirstCutMin = 12;
constexpr uint16_t kCutMax = 3624;
constexpr uint16_t kCutSpacingMin = 12;
constexpr uint16_t kLastCutMargin = 19;  // the last cut lies at most this far above the page end
constexpr uint8_t kCutCountMin = 2;

// Where the print-ID record keeps the six print IDs the printer holds, and
// each page buffer's state and queued IDs.
constexpr uint32_t kHeldIdAt[6] = {0, 9, 19, 21, 24, 26};
struct PageBufferEntry {
  uint32_t idAt;
  uint32_t stateAt;
  uint32_t queuedAt[2];
};
constexpr PageBufferEntry kPageBuffers[2] = {{0, 8, {19, 21}}, {9, 17, {24, 26}}};
constexpr uint8_t kPageBufferPrinting = 0x12;

// The printer holds the page: it prints it, or waits with it.
bool IsHeldState(uint16_t state) { return state == kPrintIdStatePrinting || state == kPrintIdStateSlitting; }

// A page buffer that prints holds the ID, as its own or a queued one.
bool PrintingBufferHolds(const uint8_t* record, uint8_t id) {
  for (const PageBufferEntry& buffer : kPageBuffers) {
    const bool holds =
        record[buffer.idAt] == id || record[buffer.queuedAt[0]] == id || record[buffer.queuedAt[1]] == id;
    if (holds && record[buffer.stateAt] == kPageBufferPrinting) return true;
  }
  return false;
}

// The code of a print-ID state without the printer's status: a page queued,
// or held while the printer waits, reads as printing. A page said to wait
// with no copy left and fewer printed than ordered was dropped: it prints
// no more, and reads finished with the copies it printed.
uint16_t PrintIdStateCode(uint16_t state, const uint16_t counts[3]) {
  const bool dropped = counts[0] == 0 && counts[1] < counts[2];
  switch (state) {
    case kPrintIdStateQueued: return dropped ? SDK_RC_PRINT_FINISHED : SDK_RC_PRINTING_LAST;
    case kPrintIdStatePrinting:
    case kPrintIdStateSlitting: return SDK_RC_PRINTING_LAST;
    case kPrintIdStateFinished: return SDK_RC_PRINT_FINISHED;
    case kPrintIdStateUnknown: return SDK_RC_NO_SUCH_PRINT_ID;
    default: return 0;
  }
}

uint16_t U16At(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

// A list of count positions: the first from 12 on, each further one at least
// 12 above the one before, none above 3624.
bool CutPositionsValid(const uint16_t* positions, uint8_t count) {
  if (positions[0] < kFirstCutMin || positions[0] > kCutMax) return false;
  for (uint8_t i = 1; i < count; ++i) {
    if (positions[i] > kCutMax || positions[i] < positions[i - 1] + kCutSpacingMin) return false;
  }
  return true;
}

}  // namespace

uint8_t MaxPrintId(uint32_t count, const uint8_t* values) {
  return count == 0 ? 0 : *std::max_element(values, values + count);
}

uint8_t NextPrintId(const uint8_t held[6]) {
  const uint32_t next = MaxPrintId(6, held) + 1u;
  if (next <= 255) return uint8_t(next);
  for (uint32_t id = 1; id <= 255; ++id) {
    if (std::find(held, held + 6, uint8_t(id)) == held + 6) return uint8_t(id);
  }
  return 1;
}

// ---- settings ----------------------------------------------------------------------------

int PrinterContext::SetPrintSize(const uint8_t* record, DWORD length, SdkResultCode* rc) {
  state_.printSizeValid = false;
  if (length < kPrintSizeRecordBytes) return Failed(SDK_RC_BAD_ARGUMENT, rc);
  const uint16_t width = U16At(record + kPrintSizeWidthAt);
  const uint16_t height = U16At(record + kPrintSizeHeightAt);
  page_.layoutMode = record[kPrintSizeLayoutAt];
  if (page_.layoutMode == kLayoutTwoUp && (width != kTwoUpWidth || height != kTwoUpHalfLines)) {
    return Failed(SDK_RC_SIZE_DOES_NOT_FIT, rc);
  }
  uint8_t media[sizeof(SMediaInfoReply)];
  DWORD got = sizeof media;
  if (!GetPrinterInfo(kPINFTAG_MEDIA, media, &got)) return Failed(SDK_RC_SIZE_DOES_NOT_FIT, rc);
  const uint16_t maxWidth = media[0] == kMediaWide ? kWideMaxWidth : media[0] == kMediaNarrow ? kNarrowMaxWidth : 0;
  const uint16_t mediaWidth = U16At(media + kMediaWidthAt);
  const uint16_t mediaLength = U16At(media + kMediaLengthAt);
  if (width < kMinWidth || width > maxWidth || width > mediaWidth || height < kMinHeight || height > kMaxHeight ||
      height > mediaLength) {
    return Failed(SDK_RC_SIZE_DOES_NOT_FIT, rc);
  }
  page_.printWidth = mediaWidth;
  page_.printHeight = height;
  state_.printSizeValid = true;
  *rc = SDK_RC_OK;
  return 1;
}

int PrinterContext::ImageFormat(int32_t format, int32_t components, int32_t bits, uint32_t width, uint32_t height,
                                uint32_t offsetX, uint32_t offsetY, SdkResultCode* rc) {
  if (width < 1 || width > kMaxImageSide || height < 1 || height > kMaxImageSide ||
      format != int32_t(kImageFormatRgb) || components != int32_t(kRgbBytes) || bits != int32_t(kImageBits)) {
    return Failed(SDK_RC_BAD_ARGUMENT, rc);
  }
  if (uint64_t{width} + offsetX > page_.printWidth || uint64_t{height} + offsetY > page_.printHeight) {
    return Failed(SDK_RC_BAD_ARGUMENT, rc);
  }
  state_.imageWidth = uint16_t(width);
  state_.imageHeight = uint16_t(page_.layoutMode == kLayoutTwoUp ? 2 * height + kTwoUpGapLines : height);
  state_.offsetX = uint16_t(offsetX);
  state_.offsetY = uint16_t(offsetY);
  state_.imageBytes = 0;
  *rc = SDK_RC_OK;
  return 1;
}

int PrinterContext::Copies(uint32_t copies, SdkResultCode* rc) {
  page_.copies = uint16_t(copies);
  *rc = SDK_RC_OK;
  return 1;
}

// A rejected list stays stored (its positions only when its count was in
// range), so that start-page refuses it.
int PrinterContext::SetCutList(const uint8_t* list, SdkResultCode* rc) {
  return Exchange(rc, [&]() -> int {
    std::fill(std::begin(page_.cutPositions), std::end(page_.cutPositions), uint16_t{0});
    if (list == nullptr) {
      page_.cutCount = kCutCountDefaultList;
      page_.cutPositions[0] = kFirstCutMin;
      page_.cutPositions[1] = uint16_t(page_.printHeight - kFirstCutMin);
    } else {
      page_.cutCount = list[0];
      if (page_.cutCount < kCutCountMin || page_.cutCount > kCutPositions) return Failed(SDK_RC_BAD_ARGUMENT, rc);
      for (uint32_t i = 0; i < kCutPositions; ++i) page_.cutPositions[i] = U16At(list + 1 + 2 * i);
      if (!CutPositionsValid(page_.cutPositions, page_.cutCount)) return Failed(SDK_RC_BAD_ARGUMENT, rc);
    }
    return Acknowledged(sender_->SendSetCutListCommand(page_, rc), rc);
  });
}

// The image lies within the print size, and the page within the canvas.
bool PrinterContext::PageGeometryValid() const {
  return state_.imageWidth != 0 && state_.imageHeight != 0 &&
         uint32_t{state_.imageWidth} + state_.offsetX <= page_.printWidth &&
         uint32_t{state_.imageHeight} + state_.offsetY <= page_.printHeight && PageBytes() <= kCanvasBytes;
}

// ---- start, write, end -------------------------------------------------------------------

int PrinterContext::StartPage(uint16_t* printId, SdkResultCode* rc) {
  if (printId != nullptr) *printId = 0;
  // One page at a time: the printer may still wait for the open page's data.
  if (state_.open) return Failed(SDK_RC_BAD_ARGUMENT, rc);
  if (!LockDevice(rc)) return 0;
  if (!StartPageSteps(printId, rc)) {
    *rc = FoldCommunicationCode(*rc);
    UnlockDevice();
    return 0;
  }
  state_.open = true;
  state_.imageBytes = 0;
  state_.handedOver = false;
  state_.dataWentOut = false;
  pipeline_->SelectMode();
  std::memset(canvas_.get(), 0xFF, PageBytes());
  *rc = SDK_RC_OK;
  return 1;
}

int PrinterContext::StartPageSteps(uint16_t* printId, SdkResultCode* rc) {
  if (sender_->SendGetStatusCommand(rc) && !receiver_->ReadStatusReply(rc)) return 0;
  if (!state_.printSizeValid) return Failed(SDK_RC_BAD_ARGUMENT, rc);
  if (page_.layoutMode == kLayoutTwoUp) {
    page_.printHeight = kTwoUpPageLines;
    page_.cutCount = uint8_t(std::size(kTwoUpCuts));
    std::fill(std::begin(page_.cutPositions), std::end(page_.cutPositions), uint16_t{0});
    std::copy(std::begin(kTwoUpCuts), std::end(kTwoUpCuts), page_.cutPositions);
  }
  if (page_.cutCount != kCutCountDefaultList &&
      (page_.cutCount < kCutCountMin || page_.cutCount > kCutPositions ||
       page_.cutPositions[page_.cutCount - 1] + kLastCutMargin < page_.printHeight)) {
    return Failed(SDK_RC_BAD_ARGUMENT, rc);
  }
  if (!PageGeometryValid()) return Failed(SDK_RC_BAD_ARGUMENT, rc);
  if (page_.layoutMode == kLayoutTwoUp) {
    SdkResultCode ignored;
    Acknowledged(sender_->SendSetCutListCommand(page_, &ignored), &ignored);
  }

  uint8_t record[kPrintIdRecordBytes];
  if (!ReadPrintIdRecord(record, rc)) return Failed(SDK_RC_COMMUNICATION, rc);
  uint8_t held[6];
  for (uint32_t i = 0; i < 6; ++i) held[i] = record[kHeldIdAt[i]];
  page_.printId = uint16_t(NextPrintId(held) | selectedIndex_ << 8);
  if (printId != nullptr) *printId = page_.printId;

  if (sender_->SendGetStatusCommand(rc)) {
    uint8_t reply[kReplyReadBytes] = {};
    DWORD got = 0;
    if (!receiver_->ReadStatusRecord(reply, sizeof reply, &got, rc)) return 0;
    if (BothPageBuffersBusy(reply)) return Failed(SDK_RC_BUSY, rc);
  }
  if (!ReadIppBlock(rc)) return 0;
  if (!ImageProcLink::CheckIpp(imageProc_, page_.printWidth, page_.printHeight, ippBlock_)) {
    return Failed(SDK_RC_PAGE_SIZE_REJECTED, rc);
  }
  DWORD announced = 0;
  if (!ImageProcLink::GetMemorySize(imageProc_, &announced, page_.printWidth, page_.printHeight, ippBlock_)) {
    return Failed(SDK_RC_NO_MEMORY, rc);
  }
  // The printer receives the announced bytes rounded up to even.
  printerData_.reset();
  printerDataSize_ = 0;
  printerData_.reset(new (std::nothrow) uint8_t[BulkOutLength(announced)]);
  if (!printerData_) return Failed(SDK_RC_NO_MEMORY, rc);
  printerDataSize_ = BulkOutLength(announced);
  return Acknowledged(sender_->SendPrintCommand(page_, &printParams_, rc), rc);
}

int PrinterContext::ReadIppBlock(SdkResultCode* rc) {
  std::memset(ippBlock_, 0, sizeof ippBlock_);
  uint16_t total = 0;
  if (!sender_->SendIppRequestCommand(page_, rc) || !receiver_->ReadIppTotal(&total, rc)) return 0;
  return receiver_->ReadIppStream(ippBlock_, sizeof ippBlock_, total, rc);
}

// A whole image, a band of it (placed after the bytes before it) or, two-up,
// one half. Once the page's image is complete, the page goes to the
// pipeline in one block; the page then takes no more data.
int PrinterContext::Write(const uint8_t* data, DWORD* length, SdkResultCode* rc) {
  if (data == nullptr || length == nullptr || *length == 0) {
    *rc = SDK_RC_OK;
    return 1;
  }
  const DWORD taken = *length;
  *length = 0;
  {
    ProcessLocked locked;
    if (!SelectionCurrent()) return Failed(SDK_RC_NOT_SELECTED, rc);
  }
  if (!state_.open || !printerData_) return Failed(SDK_RC_NO_MEMORY, rc);
  if (state_.handedOver || !PageGeometryValid()) return Failed(SDK_RC_BAD_ARGUMENT, rc);
  const uint32_t rowBytes = uint32_t{state_.imageWidth} * kRgbBytes;
  uint32_t imageComplete;
  if (page_.layoutMode == kLayoutTwoUp) {
    const uint32_t half = rowBytes * kTwoUpHalfLines;
    if (taken != half || state_.imageHeight != kTwoUpPageLines) return Failed(SDK_RC_BAD_ARGUMENT, rc);
    // The first half written goes below the gap, the second on top.
    const uint32_t line = state_.imageBytes == half ? 0 : kTwoUpSecondHalfLine;
    PlaceImageBytes(data, half, line * rowBytes);
    state_.imageBytes += half;
    imageComplete = 2 * half;
  } else {
    const uint32_t whole = rowBytes * state_.imageHeight;
    if (taken == whole) state_.imageBytes = 0;  // a whole image replaces any band before it
    if (taken > whole - state_.imageBytes) return Failed(SDK_RC_BAD_ARGUMENT, rc);
    PlaceImageBytes(data, taken, state_.imageBytes);
    state_.imageBytes += taken;
    imageComplete = whole;
  }
  if (state_.imageBytes == imageComplete && !HandOverPage(rc)) return 0;
  *length = taken;
  *rc = SDK_RC_OK;
  return 1;
}

// Image bytes from imageByte on, each image row at its place on the page.
void PrinterContext::PlaceImageBytes(const uint8_t* data, uint32_t length, uint32_t imageByte) {
  const uint32_t rowBytes = uint32_t{state_.imageWidth} * kRgbBytes;
  const uint32_t pageRowBytes = uint32_t{page_.printWidth} * kRgbBytes;
  while (length != 0) {
    const uint32_t row = imageByte / rowBytes;
    const uint32_t column = imageByte % rowBytes;
    const uint32_t bytes = std::min(length, rowBytes - column);
    std::memcpy(canvas_.get() + size_t{state_.offsetY + row} * pageRowBytes + state_.offsetX * kRgbBytes + column, data,
                bytes);
    data += bytes;
    length -= bytes;
    imageByte += bytes;
  }
}

// The first lookup-table set, then the page's stage, then the sending step.
int PrinterContext::HandOverPage(SdkResultCode* rc) {
  uint8_t* page = canvas_.get();
  DWORD size = PageBytes();
  if (pipelineSettings_.firstSetActive) pipeline_->ApplyLuts(page, page, size / kRgbBytes, LutChoice::kFirst);
  state_.handedOver = true;
  if (!pipeline_->Process(page, &size, rc)) return Failed(SDK_RC_COMMUNICATION, rc);
  return 1;
}

// A page none of whose data went out gets the announced length in zero
// bytes: the printer's intake refuses that header and frees the page buffer,
// where it would otherwise wait for the data and then restart.
int PrinterContext::EndPage(SdkResultCode* rc) {
  page_.copies = 1;
  const bool open = state_.open;
  int result = 1;
  *rc = SDK_RC_OK;
  if (open && !state_.dataWentOut) {
    result = 0;
    *rc = SendZeroPageData(rc) ? SDK_RC_BAD_ARGUMENT : SDK_RC_COMMUNICATION;
  }
  state_.open = false;
  state_.imageBytes = 0;
  state_.handedOver = false;
  state_.dataWentOut = false;
  printerData_.reset();
  printerDataSize_ = 0;
  if (open) UnlockDevice();
  return result;
}

int PrinterContext::SendZeroPageData(SdkResultCode* rc) {
  std::memset(printerData_.get(), 0, printerDataSize_);
  DWORD written = 0;
  return WriteImageData(printerData_.get(), printerDataSize_, &written, rc);
}

// ---- queries -----------------------------------------------------------------------------

// Print ID 0 cancels every page; another printer's print ID none, for its
// low byte may name a page of this printer.
int PrinterContext::CancelCopies(uint32_t printId, SdkResultCode* rc) {
  return Exchange(rc, [&]() -> int {
    if (printId != 0 && !OfSelectedPrinter(printId)) return Failed(SDK_RC_BAD_ARGUMENT, rc);
    return Acknowledged(sender_->SendCancelPrintJobCommand(uint16_t(printId), rc), rc);
  });
}

// Record: the reply's three counts and the page's state code.
int PrinterContext::GetPrintIDStatus(uint32_t printId, uint8_t out[8], SdkResultCode* rc) {
  uint16_t values[4] = {};
  *rc = SDK_RC_OK;
  const int result = Exchange(rc, [&]() -> int {
    uint8_t record[kPrintIdRecordBytes];
    if (!ReadPrintIdRecord(record, rc)) return Failed(SDK_RC_COMMUNICATION, rc);
    if (printId == 0) {
      SdkResultCode code;
      if (!sender_->SendGetStatusCommand(rc)) return 0;
      receiver_->ReadPrintIDStatusReply(&code);
      values[3] = code;
      return 1;
    }
    if (!OfSelectedPrinter(printId)) return Failed(SDK_RC_BAD_ARGUMENT, rc);
    const uint8_t id = uint8_t(printId);
    const auto readState = [&](uint16_t* state) {
      SPrintIdStatusReply reply;
      DWORD got = 0;
      if (!sender_->SendGetPrinterIDStatusCommand(id, rc) ||
          !receiver_->ReadPrintIDReply(&reply, sizeof reply, &got, rc) || got != sizeof reply) {
        return false;
      }
      values[0] = reply.usCopiesRemaining;
      values[1] = reply.usCopiesPrinted;
      values[2] = reply.usCopiesOrdered;
      *state = reply.usState;
      return true;
    };
    uint16_t state = 0;
    if (!readState(&state)) return Failed(SDK_RC_COMMUNICATION, rc);
    if (IsHeldState(state)) {
      // The status read after the ID's state: a page buffer that prints holds
      // the ID, and the printer's status tells how far it is.
      SdkResultCode code = SDK_RC_COMMUNICATION;
      if (!ReadPrintIdRecord(record, rc, &code)) {
        values[3] = SDK_RC_COMMUNICATION;
        return Failed(SDK_RC_COMMUNICATION, rc);
      }
      if (PrintingBufferHolds(record, id) && code != SDK_RC_NO_SUCH_PRINT_ID) {
        values[3] = code;
        return 1;
      }
      // Not so: the page has finished since, or the printer holds it while
      // it waits (a head cooling wait); its state says which.
      if (!readState(&state)) {
        values[3] = SDK_RC_COMMUNICATION;
        return Failed(SDK_RC_COMMUNICATION, rc);
      }
    }
    values[3] = PrintIdStateCode(state, values);
    return 1;
  });
  std::memcpy(out, values, sizeof values);
  return result;
}

}  // namespace sdk
