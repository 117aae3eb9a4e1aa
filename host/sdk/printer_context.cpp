/*
 * Runs one context's life and its traffic with the printer. Open builds the transport and image
 * objects, binds the libraries and picks a default device; Close takes them down again, and the
 * status, sending and colour methods rely on the objects Open made. Status exchanges run under the
 * printer's lock, while large blocks are cut up by one shared loop that takes a different writer
 * from each caller. Page output comes back from the pipeline through SendPipelineOutput, which
 * finds the calling thread's context and has it convert and write the block.
 */
#include "host/sdk/printer_context.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/sdk/locks.h"
#include "host/sdk/thread_slots.h"

namespace sdk {
namespace {

// Status codes that still let a page be printed.
constexpr bool CountsAsReady(SdkResultCode rc) {
  return rc == SDK_RC_TRIM_TRAY_FULL || rc == SDK_RC_PAPER_JAM_BASE + 74;
}

}  // namespace

PrinterContext::~PrinterContext() = default;

// Once per context: later opens keep what the application has set.
void PrinterContext::InitDefaults() {
  if (defaultsDone_) return;
  page_ = PageSettings{};
  defaultsDone_ = true;
}

int PrinterContext::Open(SdkResultCode* rc, PrinterContext& enumerator) {
  InitDefaults();
  // Each part is created only if missing, so an Open repeated after a failure adds just what is
  // still lacking. The nothrow results are checked together further down.
  if (!sender_) sender_.reset(new (std::nothrow) CommandSender(pipes_, usb_));
  if (!receiver_) receiver_.reset(new (std::nothrow) ReplyReceiver(pipes_, usb_));
  if (!pipeline_)
    pipeline_.reset(new (std::nothrow) ImagePipeline(pipelineSettings_, page_, colorMatch_, SendPipelineOutput));
  if (!sharpenFilter_) sharpenFilter_.reset(new (std::nothrow) SharpenFilter);
  // Built from the filter and the pipeline, so it exists only if both do. That is why the check
  // below can test colorAdjust_ alone for all three.
  if (!colorAdjust_ && pipeline_ && sharpenFilter_) {
    colorAdjust_.reset(new (std::nothrow) ColorAdjustEngine(*sharpenFilter_, *pipeline_, colorMatch_));
  }
  if (!sender_ || !receiver_ || !colorAdjust_) return Failed(SDK_RC_NO_MEMORY, rc);
  if (!UsbLink::Bind(usb_)) return Failed(SDK_RC_USB_LIBRARY, rc);
  if (!ColorMatchLink::Bind(colorMatch_)) return Failed(SDK_RC_COLOR_MATCH_LIBRARY, rc);
  if (!ImageProcLink::Bind(imageProc_)) return Failed(SDK_RC_IMAGE_LIBRARY, rc);
  // Start-page fills the page's part of the canvas before any of it is
  // read, so the canvas stays untouched until then: a context that never
  // prints holds no memory for it.
  if (!canvas_) {
    // Plain new[] leaves the bytes uninitialised; value-initialising here would touch all
    // 34,078,720 of them on every first open.
    canvas_.reset(new (std::nothrow) uint8_t[kCanvasBytes]);
    if (!canvas_) return Failed(SDK_RC_NO_MEMORY, rc);
  }
  // Held to the end of the function, so it covers both the shared registry and the default
  // selection.
  ProcessLocked locked;
  DeviceRegistry& registry = Registry();
  if (!registry.firstEnumerationDone) {
    for (DeviceEntry& entry : registry.entries) entry = DeviceEntry{};
    uint8_t list[kDeviceCount];
    std::memset(list, 0xFF, sizeof list);
    // The flag stays false when no printer is found, so the next Open enumerates again.
    if (enumerator.ListupPrinter(list) == 0) return Failed(SDK_RC_NO_PRINTER_FOUND, rc);
    registry.firstEnumerationDone = true;
  }
  // The outcome is dropped on purpose: Open succeeds even if device 0 cannot be selected, and
  // later opens do not try again.
  if (!defaultSelected_) {
    SdkResultCode ignored;
    SelectPrinter(0, &ignored);
    defaultSelected_ = true;
  }
  *rc = SDK_RC_OK;
  return 1;
}

// colorAdjust_ goes before the filter and pipeline it was built from. The page settings and the
// two "done once" flags are not reset here, so a reopened context keeps its settings.
void PrinterContext::Close() {
  ReleaseDeviceMutexes();
  canvas_.reset();
  printerData_.reset();
  printerDataSize_ = 0;
  CloseAllDevices();
  ColorMatchLink::Unbind(colorMatch_);
  UsbLink::Unbind(usb_);
  ImageProcLink::Unbind(imageProc_);
  sender_.reset();
  receiver_.reset();
  colorAdjust_.reset();
  sharpenFilter_.reset();
  pipeline_.reset();
  heldDeviceLock_ = nullptr;
  deviceLockDepth_ = 0;
}

int PrinterContext::Status(SdkResultCode* rc) {
  if (!LockDevice(rc)) return 0;
  // The reply is read only if the command went out; otherwise *rc keeps the sender's code.
  int result = sender_->SendGetStatusCommand(rc) && receiver_->ReadStatusReply(rc);
  if (CountsAsReady(*rc)) {
    *rc = SDK_RC_OK;
    result = 1;
  }
  *rc = FoldCommunicationCode(*rc);
  UnlockDevice();
  return result;
}

int PrinterContext::StatusAll(const uint8_t* list, SdkResultCode* rcs) {
  const uint8_t before = selectedIndex_;
  const HANDLE writeBefore = pipes_.write;
  const HANDLE readBefore = pipes_.read;
  int anyReady = 0;
  for (uint32_t i = 0; i < kDeviceCount && list[i] != kNoDevice; ++i) {
    SdkResultCode code = SDK_RC_NOT_SELECTED;
    bool present;
    {
      // The process lock covers only the switch of selection; it is released before Status starts
      // its device I/O.
      ProcessLocked locked;
      present = TakeSelection(list[i]);
    }
    if (present) Status(&code);
    // Entries that could not be selected report SDK_RC_NOT_SELECTED, so rcs stays aligned with
    // list.
    rcs[i] = code;
    if (code == SDK_RC_OK) anyReady = 1;
  }
  // The index and both pipe handles go back together, since the transport objects work on pipes_
  // and not on the index.
  if (before < kDeviceCount) {
    selectedIndex_ = before;
    pipes_.Set(writeBefore, readBefore);
  }
  return anyReady;
}

// Any other status, a paper jam for instance, still proves that the printer answers. *rc is
// written only when the result is false.
bool PrinterContext::PrinterAnswers(SdkResultCode* rc) {
  SdkResultCode status;
  Status(&status);
  if (status != SDK_RC_NOT_SELECTED && status != SDK_RC_COMMUNICATION) return true;
  *rc = SDK_RC_COMMUNICATION;
  return false;
}

int PrinterContext::SendCommand(const void* request, DWORD length, void* reply, DWORD* replyLength, SdkResultCode* rc) {
  *replyLength = 0;
  DWORD written = 0;
  if (!sender_->WriteDirect(request, length, &written, rc)) return 0;
  return receiver_->ReadDirect(reply, replyLength, rc);
}

// *written: what the library wrote, also when it failed part-way.
int PrinterContext::WriteImageData(const void* buffer, DWORD length, DWORD* written, SdkResultCode* rc) {
  *written = 0;
  const INT result = ImageProcLink::WriteImage(imageProc_, ippBlock_, &printParams_, pipes_.read, pipes_.write,
                                               static_cast<const BYTE*>(buffer), length, written);
  // A reported success with zero bytes written counts as a communication failure too.
  if (result != 1 || *written == 0) return Failed(SDK_RC_COMMUNICATION, rc);
  *rc = SDK_RC_OK;
  return 1;
}

// Sends the block in pieces of at most kPieceBytes; 1 when every piece (none
// for an empty block) was written, else the failing piece's 0 and code.
template <class Writer>
int PrinterContext::SendInPieces(const void* data, DWORD length, DWORD* sent, SdkResultCode* rc, Writer write) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  *sent = 0;
  while (*sent < length) {
    // A block of kPieceBytes + 10 bytes goes out as one full piece and then one of 10.
    const DWORD piece = std::min<DWORD>(kPieceBytes, length - *sent);
    DWORD written = 0;
    // *sent counts completed pieces only; whatever part of the failing piece was written is not
    // included.
    if (!write(bytes + *sent, piece, &written, rc)) return 0;
    *sent += piece;
  }
  return 1;
}

int PrinterContext::SendRawData(const void* data, DWORD length, SdkResultCode* rc) {
  // An empty block returns 0 here and leaves *rc untouched, whereas SendDataChunks reports success
  // for one.
  if (length == 0) return 0;
  DWORD sent = 0;
  return SendInPieces(data, length, &sent, rc,
                      [this](const void* piece, DWORD size, DWORD* written, SdkResultCode* code) {
                        return WriteImageData(piece, size, written, code);
                      });
}

// *length is the block size on entry and the bytes of completed pieces on return, also after a
// failure. *rc is set explicitly because an empty block never calls the writer.
int PrinterContext::SendDataChunks(const void* data, DWORD* length, SdkResultCode* rc) {
  DWORD sent = 0;
  const int result = SendInPieces(data, *length, &sent, rc,
                                  [this](const void* piece, DWORD size, DWORD* written, SdkResultCode* code) {
                                    return sender_->WriteBulk(piece, size, written, code);
                                  });
  *length = sent;
  if (!result) return 0;
  *rc = SDK_RC_OK;
  return 1;
}

int PrinterContext::SendFileChunks(const void* data, DWORD length, SdkResultCode* rc) {
  if (length == 0) return 0;
  DWORD sent = 0;
  return SendInPieces(data, length, &sent, rc,
                      [this](const void* piece, DWORD size, DWORD* written, SdkResultCode* code) {
                        return sender_->WriteFileChunk(piece, size, written, code);
                      });
}

int PrinterContext::SetIccTable(const char* inputProfile, const char* outputProfile, uint16_t intent,
                                const uint8_t* const tables[6], SdkResultCode* rc) {
  return pipeline_->SetIccTable(inputProfile, outputProfile, intent, tables, rc);
}

// Changes only the stored settings, so unlike SetIccTable it does not need pipeline_ to exist.
void PrinterContext::SetMtf(const int32_t* kernel) { pipelineSettings_.mtf.Set(kernel); }

int PrinterContext::ColorAdjustment(const char* parameterFile, const char* inputProfile, const char* outputProfile,
                                    uint16_t width, uint16_t height, uint8_t* image, SdkResultCode* rc) {
  return colorAdjust_->AdjustWithFile(parameterFile, inputProfile, outputProfile, width, height, image, rc);
}

int PrinterContext::ColorAdjustmentEx(const void* record, const char* inputProfile, const char* outputProfile,
                                      uint16_t width, uint16_t height, uint8_t* image, SdkResultCode* rc) {
  return colorAdjust_->AdjustWithRecord(record, inputProfile, outputProfile, width, height, image, rc);
}

// *size is only tested for zero: the conversion goes by the page's print width and height, and the
// write always covers the full printerDataSize_.
int PrinterContext::SendProcessedImage(uint8_t* data, DWORD* size, SdkResultCode* rc) {
  if (data == nullptr || size == nullptr || *size == 0) {
    *rc = SDK_RC_OK;
    return 1;
  }
  if (!printerData_) return Failed(SDK_RC_NO_MEMORY, rc);
  // The buffer stays for the page's end, which then sends it as zeros.
  if (!ImageProcLink::ImageProc(imageProc_, printerData_.get(), data, page_.printWidth, page_.printHeight, ippBlock_,
                                &printParams_)) {
    return Failed(SDK_RC_BAD_ARGUMENT, rc);
  }
  DWORD written = 0;
  const int sent = WriteImageData(printerData_.get(), printerDataSize_, &written, rc);
  // Recorded before the result is looked at, because a write that failed part-way has still put
  // page data into the printer.
  if (written != 0) state_.dataWentOut = true;
  if (!sent) *size = 0;
  return sent;
}

// The callback receives no context argument, so the pipeline has to call it on a thread that has a
// context attached.
int SendPipelineOutput(uint8_t* data, DWORD* size, SdkResultCode* rc) {
  PrinterContext* context = CallingContext();
  if (context == nullptr) return Failed(SDK_RC_NOT_ATTACHED, rc);
  return context->SendProcessedImage(data, size, rc);
}

}  // namespace sdk
