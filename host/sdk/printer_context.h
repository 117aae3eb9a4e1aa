// The state one calling thread works on: its selected printer with that
// printer's pipes, its page settings, the transport objects and the bindings
// of the libraries it loads.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "host/sdk/colour_adjustment.h"
#include "host/sdk/colour_tables.h"
#include "host/sdk/device_registry.h"
#include "host/sdk/image_pipeline.h"
#include "host/sdk/library_bindings.h"
#include "host/sdk/page_settings.h"
#include "host/sdk/pipe_transport.h"
#include "host/sdk/sharpen_filter.h"

namespace sdk {

constexpr size_t kCanvasBytes = 0x2080000;       // the largest page, 1844 x 6102 RGB
constexpr uint32_t kDiagnosisResultBytes = 128;  // the self-diagnosis result
constexpr uint32_t kPrintIdRecordBytes = 48;

// The page road's state beside the settings the Print Command sends.
struct PageState {
  bool printSizeValid = false;
  uint16_t imageWidth = 0;   // 8-bit RGB, the only format taken
  uint16_t imageHeight = 0;  // two-up: both halves and the gap between them
  uint16_t offsetX = 0;
  uint16_t offsetY = 0;
  // The page from its accepted Print Command to end-page, which holds the
  // printer's lock all that time.
  bool open = false;
  uint32_t imageBytes = 0;   // image bytes placed on the canvas
  bool handedOver = false;   // the canvas went to the pipeline
  bool dataWentOut = false;  // some of the page's printer data reached the printer
};

// A row of the printer-information tags.
struct InfoTag;

class PrinterContext {
 public:
  PrinterContext() = default;
  ~PrinterContext();
  PrinterContext(const PrinterContext&) = delete;
  PrinterContext& operator=(const PrinterContext&) = delete;

  // Creates the parts, binds the libraries, allocates the canvas; the first
  // open of the process enumerates the printers with `enumerator` (the
  // context of thread slot 0); the first open of a context selects device 0.
  // Whatever was done before a failure stays for the next open. The caller
  // holds the lifecycle lock and the process lock.
  int Open(SdkResultCode* rc, PrinterContext& enumerator);
  // Closes everything; the context can be opened again.
  void Close();

  // Enumeration: the device indexes of the printers found go into list (the
  // caller fills it with 0xFF). The caller holds the lifecycle lock; device
  // I/O runs without the process lock. No context's selection changes.
  uint16_t ListupPrinter(uint8_t list[kDeviceCount]);
  uint16_t ListupPrinterSN(uint8_t serials[kDeviceCount * kSerialBytes]);

  // Selection (the caller holds the process lock).
  uint8_t SelectPrinter(uint8_t index, SdkResultCode* rc);
  uint8_t* SelectPrinterSN(const uint8_t* serial, SdkResultCode* rc);
  int GetModelName();

  // The selected printer's lock, shared by every process: waits at most
  // 500 ms. Recursive for the holding thread; each lock needs an unlock.
  int LockDevice(SdkResultCode* rc);
  void UnlockDevice();

  // Monitor passes (the caller holds the process lock).
  void CheckSelectedPresent();
  void DropVanishedDevices();

  // Printer information: the tag's record into buffer (at most *length
  // bytes; *length := the bytes written, 0 when the record cannot be read,
  // unchanged when the printer's lock is not obtained); a NULL buffer asks
  // for the record length only.
  int GetPrinterInfo(uint32_t tag, void* buffer, DWORD* length);
  int SetPrinterInfo(uint32_t tag, const void* data, const DWORD* length, SdkResultCode* rc);

  // The page road.
  int SetPrintSize(const uint8_t* record, DWORD length, SdkResultCode* rc);
  int ImageFormat(int32_t format, int32_t components, int32_t bits, uint32_t width, uint32_t height, uint32_t offsetX,
                  uint32_t offsetY, SdkResultCode* rc);
  int Copies(uint32_t copies, SdkResultCode* rc);
  int SetCutList(const uint8_t* list, SdkResultCode* rc);
  int StartPage(uint16_t* printId, SdkResultCode* rc);
  int Write(const uint8_t* data, DWORD* length, SdkResultCode* rc);
  int EndPage(SdkResultCode* rc);
  int Status(SdkResultCode* rc);
  int StatusAll(const uint8_t* list, SdkResultCode* rcs);
  int CancelCopies(uint32_t printId, SdkResultCode* rc);
  int GetPrintIDStatus(uint32_t printId, uint8_t record[8], SdkResultCode* rc);

  // Maintenance, parameters, diagnosis, tone curves and downloads.
  int WakeUpStandby(uint32_t value, SdkResultCode* rc);
  int BlinkLED(SdkResultCode* rc);
  int ResetPrinter(SdkResultCode* rc);
  int ResetErrHistory(SdkResultCode* rc);
  int SetParameter(uint32_t id, uint32_t value, SdkResultCode* rc);
  int GetParameter(uint32_t id, uint32_t* value, SdkResultCode* rc);
  int GetEEPROM(uint32_t item, uint8_t* value, SdkResultCode* rc);
  int SetEepromBackupParameter(const void* data, uint32_t length, SdkResultCode* rc);
  // The reply payload goes to reply (room for 290 bytes), its length to
  // *replyLength.
  int UniversalCommand(const uint8_t* data, uint32_t length, uint8_t* reply, uint8_t* replyLength, SdkResultCode* rc);
  int GetDiagnostic(void* buffer, DWORD* length, SdkResultCode* rc);
  int SetDiagnostic(uint32_t a, uint32_t b, uint32_t c, uint8_t* result, SdkResultCode* rc);
  int CommandDiagnostic(uint32_t a, uint32_t b, uint32_t c, void* reply, SdkResultCode* rc);
  int SetPrinterToneCurve(uint32_t type, uint32_t curve, const void* data, SdkResultCode* rc);
  int GetPrinterToneCurve(uint32_t type, uint32_t curve, uint16_t* values, SdkResultCode* rc);
  int SetLaminatePattern(uint32_t mode, const void* data, SdkResultCode* rc);
  int UpdateLaminate(uint32_t target, const char* path, SdkResultCode* rc);
  int UpdateFirmware(uint32_t kind, const char* path, SdkResultCode* rc);

  // Raw pass-through and piece senders.
  int SendCommand(const void* request, DWORD length, void* reply, DWORD* replyLength, SdkResultCode* rc);
  int SendRawData(const void* data, DWORD length, SdkResultCode* rc);
  int SendDataChunks(const void* data, DWORD* length, SdkResultCode* rc);
  int SendFileChunks(const void* data, DWORD length, SdkResultCode* rc);

  // Host image pipeline and colour adjustment.
  int SetIccTable(const char* inputProfile, const char* outputProfile, uint16_t intent, const uint8_t* const tables[6],
                  SdkResultCode* rc);
  void SetMtf(const int32_t* kernel);
  int ColorAdjustment(const char* parameterFile, const char* inputProfile, const char* outputProfile, uint16_t width,
                      uint16_t height, uint8_t* image, SdkResultCode* rc);
  int ColorAdjustmentEx(const void* record, const char* inputProfile, const char* outputProfile, uint16_t width,
                        uint16_t height, uint8_t* image, SdkResultCode* rc);
  // The pipeline's sending step: the block through the image-processing
  // library into the page's printer data, which goes to the printer.
  int SendProcessedImage(uint8_t* data, DWORD* size, SdkResultCode* rc);

 private:
  void InitDefaults();
  bool SelectionOpen(uint8_t index) const;
  bool TakeSelection(uint8_t index);
  bool SelectionCurrent() const;
  bool ListOpenDevice(int32_t slot);
  bool ProbeNewDevice(int32_t slot);
  bool OpenDevicePipes(DeviceEntry* device);
  // One exchange each on the device's own pipes (the caller holds its lock).
  bool ReadDeviceSerial(DeviceEntry* device);
  bool SetPrinterClock(DeviceEntry* device);
  void CloseDevicePipes(DeviceEntry* device);
  void CloseSelectedPipes();
  // Closes the device and its pipes (process lock held); the entry is free.
  void ForgetDevice(DeviceEntry* device);
  void DropGoneSelection();
  void CloseAllDevices();
  void ReleaseDeviceMutexes();
  int WriteImageData(const void* buffer, DWORD length, DWORD* written, SdkResultCode* rc);
  template <class Writer>
  int SendInPieces(const void* data, DWORD length, DWORD* sent, SdkResultCode* rc, Writer write);

  // A print ID's high byte names the printer whose page it is.
  bool OfSelectedPrinter(uint32_t printId) const { return ((printId >> 8) & 0xFF) == selectedIndex_; }
  // Runs steps (returning 1/0 and setting *rc) under the printer's lock;
  // communication codes reach the caller as 2600.
  template <class Steps>
  int Exchange(SdkResultCode* rc, Steps steps) {
    if (!LockDevice(rc)) return 0;
    const int result = steps();
    *rc = FoldCommunicationCode(*rc);
    UnlockDevice();
    return result;
  }
  // The status check of operations that need a printer that answers: false
  // with 2600 when none is selected or it does not answer.
  bool PrinterAnswers(SdkResultCode* rc);
  int Acknowledged(int sent, SdkResultCode* rc) { return sent && receiver_->ReadAck(rc); }

  // Printer information. The status check's code tells the record whether
  // the printer shows its service menu.
  int ReadInfoRecord(const InfoTag& tag, SdkResultCode statusCheck, uint8_t* record);
  int SetInfoTag(uint16_t tag, const uint8_t* data, const DWORD* length, SdkResultCode* rc);
  int ReadStatusReply(uint8_t reply[kReplyReadBytes], SdkResultCode* rc);
  // The record from one Get Status; with `printIdCode`, that reply's status
  // by the print-ID rule too.
  int ReadPrintIdRecord(uint8_t record[kPrintIdRecordBytes], SdkResultCode* rc, SdkResultCode* printIdCode = nullptr);
  int ReadEngineInfo(uint8_t components, uint8_t* record);
  int ReadErrorLog(uint8_t* record);
  int ReadParameterValue(uint8_t id, uint32_t* value, SdkResultCode* rc);
  int ReadDiagnosisResult(uint8_t result[kDiagnosisResultBytes], SdkResultCode* rc);
  // One Universal Command: its reply payload (at most kUniversalReplyBytes).
  int ServiceCommand(const uint8_t* request, uint32_t length, uint8_t* reply, uint8_t* replyLength, SdkResultCode* rc);
  int ReadServiceAnswer(const uint8_t* request, uint32_t length, uint32_t bytes, uint8_t* reply);
  int SetThroughService(const uint8_t* request, uint32_t length, SdkResultCode* rc);

  // The page road.
  bool PageGeometryValid() const;
  uint32_t PageBytes() const { return uint32_t(page_.printWidth) * kRgbBytes * page_.printHeight; }
  int StartPageSteps(uint16_t* printId, SdkResultCode* rc);
  int ReadIppBlock(SdkResultCode* rc);
  void PlaceImageBytes(const uint8_t* data, uint32_t length, uint32_t imageByte);
  int HandOverPage(SdkResultCode* rc);
  int SendZeroPageData(SdkResultCode* rc);

  bool defaultsDone_ = false;
  bool defaultSelected_ = false;

  UsbLibraryBinding usb_;
  ColorMatchBinding colorMatch_;
  ImageProcBinding imageProc_;

  PipeHandles pipes_;
  std::atomic<uint8_t> selectedIndex_{kNoDevice};
  uint8_t serialCopy_[kSerialBytes] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  HANDLE heldDeviceLock_ = nullptr;
  uint32_t deviceLockDepth_ = 0;

  PageSettings page_;
  PageState state_;
  uint8_t ippBlock_[kIppBlockBytesWithPlaneTables] = {};
  PrintCommandParams printParams_ = {};
  PipelineSettings pipelineSettings_;
  // The page's printer data, of the size the image-processing library
  // announced at page start.
  std::unique_ptr<uint8_t[]> printerData_;
  DWORD printerDataSize_ = 0;

  std::unique_ptr<uint8_t[]> canvas_;
  std::unique_ptr<CommandSender> sender_;
  std::unique_ptr<ReplyReceiver> receiver_;
  std::unique_ptr<ImagePipeline> pipeline_;
  std::unique_ptr<SharpenFilter> sharpenFilter_;
  std::unique_ptr<ColorAdjustEngine> colorAdjust_;
};

inline int Failed(SdkResultCode code, SdkResultCode* rc) {
  *rc = code;
  return 0;
}

// The largest of the values.
uint8_t MaxPrintId(uint32_t count, const uint8_t* values);
// The next page's print ID (1-255) after the six the printer holds.
uint8_t NextPrintId(const uint8_t held[6]);
// The curve number as sent: bits 0-6, or bits 0-4 alone when bit 7 is set.
uint8_t ToneCurveWireNumber(uint32_t curve);

// The sending step of every context's pipeline: the calling thread's
// context sends the block (1501 when the thread has none).
int SendPipelineOutput(uint8_t* data, DWORD* size, SdkResultCode* rc);

}  // namespace sdk
