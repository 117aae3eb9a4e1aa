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

constexpr size_t kCanvasBytes = 0x2080000;  // the largest page, 1844 x 6102 RGB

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

  // Printer operations.
  int Status(SdkResultCode* rc);
  int StatusAll(const uint8_t* list, SdkResultCode* rcs);
  int SendCommand(const void* request, DWORD length, void* reply, DWORD* replyLength, SdkResultCode* rc);
  int SendRawData(const void* data, DWORD length, SdkResultCode* rc);
  int SendDataChunks(const void* data, DWORD* length, SdkResultCode* rc);
  int SendFileChunks(const void* data, DWORD length, SdkResultCode* rc);

  // Host image pipeline and colour adjustment.
  int SetIccTable(const char* inputProfile, const char* outputProfile, uint16_t intent,
                  const uint8_t* const tables[6], SdkResultCode* rc);
  void SetMtf(const int32_t* kernel);
  int ColorAdjustment(const char* parameterFile, const char* inputProfile, const char* outputProfile,
                      uint16_t width, uint16_t height, uint8_t* image, SdkResultCode* rc);
  int ColorAdjustmentEx(const void* record, const char* inputProfile, const char* outputProfile, uint16_t width,
                        uint16_t height, uint8_t* image, SdkResultCode* rc);
  // The pipeline's sending step: the block through the image-processing
  // library into the page's printer data, which goes to the printer.
  int SendProcessedImage(uint8_t* data, DWORD* size, SdkResultCode* rc);

 private:
  bool SelectionOpen(uint8_t index) const;
  bool TakeSelection(uint8_t index);
  bool SelectionCurrent() const;
  bool ListOpenDevice(int32_t slot);
  bool ProbeNewDevice(int32_t slot);
  bool OpenDevicePipes(DeviceEntry* device);
  bool ReadSerialAndSetClock(DeviceEntry* device);
  void CloseDevicePipes(DeviceEntry* device);
  void CloseSelectedPipes();
  void CloseAllDevices();
  void ReleaseDeviceMutexes();
  int WriteImageData(const void* buffer, DWORD length, DWORD* written, SdkResultCode* rc);
  template <class Writer>
  int SendInPieces(const void* data, DWORD length, DWORD* sent, SdkResultCode* rc, Writer write);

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

// The sending step of every context's pipeline: the calling thread's
// context sends the block (1501 when the thread has none).
int SendPipelineOutput(uint8_t* data, DWORD* size, SdkResultCode* rc);

}  // namespace sdk
