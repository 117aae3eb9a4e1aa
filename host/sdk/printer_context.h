// The state one calling thread works on: its selected printer with that
// printer's pipes, its page settings, the transport objects and the bindings
// of the libraries it loads.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "host/sdk/device_registry.h"
#include "host/sdk/library_bindings.h"
#include "host/sdk/page_settings.h"
#include "host/sdk/pipe_transport.h"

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

  std::unique_ptr<uint8_t[]> canvas_;
  std::unique_ptr<CommandSender> sender_;
  std::unique_ptr<ReplyReceiver> receiver_;
};

}  // namespace sdk
