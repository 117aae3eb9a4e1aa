// Enumeration, selection, the device lock and the monitor passes of a
// printer context, over the process-wide device registry.
#include <cstring>

#include "host/sdk/locks.h"
#include "host/sdk/printer_context.h"

namespace sdk {
namespace {

constexpr DWORD kMonitorLockWaitMs = 10;

bool Acquired(DWORD wait) { return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED; }

HANDLE OpenDeviceLock(const char* devicePath) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, DeviceLockName(devicePath));
  return mutex == nullptr ? INVALID_HANDLE_VALUE : mutex;
}

void CloseDeviceLock(HANDLE* mutex) {
  if (*mutex == INVALID_HANDLE_VALUE) return;
  CloseHandle(*mutex);
  *mutex = INVALID_HANDLE_VALUE;
}

// A command exchange on a device's own pipes, beside the context's.
struct DeviceExchange {
  DeviceExchange(const DeviceEntry& device, const UsbLibraryBinding& usb) : sender(pipes, usb), receiver(pipes, usb) {
    pipes.Set(device.writePipe, device.readPipe);
  }
  PipeHandles pipes;
  CommandSender sender;
  ReplyReceiver receiver;
};

// Forgets the device: not open, no id, no serial. Pipes and lock are the
// caller's to close first.
void ClearDevice(DeviceEntry* device) {
  device->slot = -1;
  device->usbId = 0;
  std::memset(device->serial, 0, sizeof device->serial);
}

}  // namespace

// ---- enumeration -------------------------------------------------------------

uint16_t PrinterContext::ListupPrinter(uint8_t list[kDeviceCount]) {
  ProcessLocked locked;
  if (!usb_.bound) return 0;
  uint16_t count = 0;
  // Every interface, each time: a printer plugged in after the first
  // enumeration may sit at any index.
  for (uint32_t index = 0; index < kDeviceCount; ++index) {
    int32_t slot = usb_.CheckDeviceName(WORD(index));
    if (slot != -1) {
      if (ListOpenDevice(slot)) list[count++] = uint8_t(slot);
      continue;
    }
    slot = usb_.Open(WORD(index));
    if (slot == -1) continue;
    if (ProbeNewDevice(slot)) list[count++] = uint8_t(slot);
  }
  return count;
}

// A device this process opened before keeps what its probe stored.
bool PrinterContext::ListOpenDevice(int32_t slot) {
  if (slot < 0 || uint32_t(slot) >= kDeviceCount) return false;
  char path[SDKUSB_PATH_CHARS] = {};
  if (!usb_.GetDeviceName(DWORD(slot), path)) return false;
  DeviceEntry& entry = Registry().entries[slot];
  entry.slot = slot;
  if (entry.mutex == INVALID_HANDLE_VALUE) entry.mutex = OpenDeviceLock(path);
  return entry.mutex != INVALID_HANDLE_VALUE;
}

// A device opened just now: accepted ids only, with both pipes, a serial
// number and the clock set. The probe talks to the device through its own
// pipes, without the process lock, and only then enters the registry; a
// device that fails is closed again and tried at the next enumeration.
bool PrinterContext::ProbeNewDevice(int32_t slot) {
  if (uint32_t(slot) >= kDeviceCount) {
    usb_.Close(DWORD(slot));
    return false;
  }
  char path[SDKUSB_PATH_CHARS] = {};
  DeviceEntry probe;
  probe.slot = slot;
  bool listed = false;
  if (usb_.GetDeviceName(DWORD(slot), path)) {
    probe.mutex = OpenDeviceLock(path);
    // Under the device's lock, so that no other process talks to it meanwhile.
    if (probe.mutex != INVALID_HANDLE_VALUE && AcceptedUsbIdOfPath(path, &probe.usbId) && OpenDevicePipes(&probe)) {
      ProcessLockReleased unlocked;
      if (Acquired(WaitForSingleObject(probe.mutex, kWorkerWaitMs))) {
        listed = ReadDeviceSerial(&probe);
        if (listed) SetPrinterClock(&probe);
        ReleaseMutex(probe.mutex);
      }
    }
  }
  DeviceEntry& entry = Registry().entries[slot];
  if (listed) {
    CloseDeviceLock(&entry.mutex);
    entry = probe;
    return true;
  }
  CloseDevicePipes(&probe);
  CloseDeviceLock(&probe.mutex);
  usb_.Close(DWORD(slot));
  ClearDevice(&entry);
  return false;
}

bool PrinterContext::OpenDevicePipes(DeviceEntry* device) {
  uint8_t readPipe = 0;
  uint8_t writePipe = 0;
  if (!PipeMapTable::Lookup(device->usbId, &readPipe, &writePipe)) return false;
  device->readPipe = usb_.GetPipeHandle(DWORD(device->slot), 0, readPipe, 0);
  device->writePipe = usb_.GetPipeHandle(DWORD(device->slot), 0, writePipe, 0);
  return device->readPipe != INVALID_HANDLE_VALUE && device->writePipe != INVALID_HANDLE_VALUE;
}

bool PrinterContext::ReadDeviceSerial(DeviceEntry* device) {
  DeviceExchange exchange(*device, usb_);
  SdkResultCode rc;
  return exchange.sender.SendGetSerialNoCommand(&rc) && exchange.receiver.ReadSerialReply(device->serial, &rc);
}

bool PrinterContext::SetPrinterClock(DeviceEntry* device) {
  DeviceExchange exchange(*device, usb_);
  SYSTEMTIME now;
  GetLocalTime(&now);
  SdkResultCode rc;
  return exchange.sender.SendSetClockCommand(now, &rc) && exchange.receiver.ReadAck(&rc);
}

uint16_t PrinterContext::ListupPrinterSN(uint8_t serials[kDeviceCount * kSerialBytes]) {
  uint8_t list[kDeviceCount];
  std::memset(list, 0xFF, sizeof list);
  const uint16_t count = ListupPrinter(list);
  if (count < 1 || count >= kDeviceCount) return 0;
  ProcessLocked locked;
  for (uint16_t i = 0; i < count; ++i) {
    std::memcpy(serials + i * kSerialBytes, Registry().entries[list[i]].serial, kSerialBytes);
  }
  return count;
}

// ---- selection -----------------------------------------------------------------

bool PrinterContext::SelectionOpen(uint8_t index) const {
  return index < kDeviceCount && Registry().entries[index].IsOpen();
}

bool PrinterContext::TakeSelection(uint8_t index) {
  if (!SelectionOpen(index)) return false;
  const DeviceEntry& entry = Registry().entries[index];
  selectedIndex_ = index;
  pipes_.Set(entry.writePipe, entry.readPipe);
  return true;
}

// The selected printer is still the one whose pipes this context holds (it
// may have gone and come back with new pipes under the same index).
bool PrinterContext::SelectionCurrent() const {
  const uint8_t index = selectedIndex_;
  if (!SelectionOpen(index)) return false;
  const DeviceEntry& entry = Registry().entries[index];
  return entry.writePipe == pipes_.write && entry.readPipe == pipes_.read;
}

uint8_t PrinterContext::SelectPrinter(uint8_t index, SdkResultCode* rc) {
  ProcessLocked locked;
  *rc = SDK_RC_NO_SUCH_PRINTER;
  if (index == kNoDevice) {
    const uint8_t current = selectedIndex_;
    if (!SelectionOpen(current)) return kNoDevice;
    *rc = SDK_RC_OK;
    return current;
  }
  if (!TakeSelection(index)) return kNoDevice;
  page_.optionA = 1;
  *rc = SDK_RC_OK;
  return index;
}

uint8_t* PrinterContext::SelectPrinterSN(const uint8_t* serial, SdkResultCode* rc) {
  ProcessLocked locked;
  *rc = SDK_RC_NO_SUCH_PRINTER;
  if (serial != nullptr) {
    for (uint32_t i = 0; i < kDeviceCount; ++i) {
      const DeviceEntry& entry = Registry().entries[i];
      if (!entry.IsOpen() || std::memcmp(entry.serial, serial, kSerialBytes) != 0) continue;
      TakeSelection(uint8_t(i));
      std::memcpy(serialCopy_, serial, kSerialBytes);
      *rc = SDK_RC_OK;
      break;
    }
  } else if (selectedIndex_ < kDeviceCount) {
    const DeviceEntry& entry = Registry().entries[selectedIndex_];
    std::memcpy(serialCopy_, entry.serial, kSerialBytes);
    if (entry.IsOpen()) *rc = SDK_RC_OK;
  }
  return serialCopy_;
}

int PrinterContext::GetModelName() {
  ProcessLocked locked;
  const uint8_t index = selectedIndex_;
  return SelectionOpen(index) ? ModelCodeOf(Registry().entries[index].usbId) : 0;
}

// ---- device lock ---------------------------------------------------------------

int PrinterContext::LockDevice(SdkResultCode* rc) {
  HANDLE mutex;
  {
    ProcessLocked locked;
    if (!SelectionCurrent()) {
      *rc = SDK_RC_NOT_SELECTED;
      return 0;
    }
    mutex = Registry().entries[selectedIndex_].mutex;
  }
  if (deviceLockDepth_ != 0 && mutex != heldDeviceLock_) {
    *rc = SDK_RC_UNEXPECTED;  // one printer at a time
    return 0;
  }
  const DWORD wait = WaitForSingleObject(mutex, kDeviceLockWaitMs);
  // An abandoned lock is ours now, as after a plain acquisition.
  if (!Acquired(wait)) {
    *rc = wait == WAIT_TIMEOUT ? SDK_RC_PRINTER_LOCKED : SDK_RC_UNEXPECTED;
    return 0;
  }
  bool stillSelected;
  {
    ProcessLocked locked;
    stillSelected = SelectionCurrent() && Registry().entries[selectedIndex_].mutex == mutex;
  }
  if (!stillSelected) {  // the printer went away while we waited
    ReleaseMutex(mutex);
    *rc = SDK_RC_NOT_SELECTED;
    return 0;
  }
  heldDeviceLock_ = mutex;
  ++deviceLockDepth_;
  *rc = SDK_RC_OK;
  return 1;
}

void PrinterContext::UnlockDevice() {
  if (deviceLockDepth_ == 0) return;
  ReleaseMutex(heldDeviceLock_);
  if (--deviceLockDepth_ != 0) return;
  heldDeviceLock_ = nullptr;
  if (pipes_.deviceGone) DropGoneSelection();
}

// ---- closing and the monitor -----------------------------------------------------

void PrinterContext::CloseDevicePipes(DeviceEntry* device) {
  if (device->writePipe != INVALID_HANDLE_VALUE && !WriteDirectionTimedOut()) usb_.ClosePipe(device->writePipe);
  if (device->readPipe != INVALID_HANDLE_VALUE && !ReadDirectionTimedOut()) usb_.ClosePipe(device->readPipe);
  device->writePipe = INVALID_HANDLE_VALUE;
  device->readPipe = INVALID_HANDLE_VALUE;
}

void PrinterContext::CloseSelectedPipes() {
  const uint8_t index = selectedIndex_;
  if (!SelectionOpen(index)) return;
  CloseDevicePipes(&Registry().entries[index]);
  pipes_.Set(INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE);
}

void PrinterContext::CheckSelectedPresent() {
  const uint8_t index = selectedIndex_;
  if (!usb_.bound || !SelectionOpen(index)) return;
  DeviceEntry& entry = Registry().entries[index];
  if (usb_.CheckDevice(entry.slot)) return;
  // A command exchange holding the lock finishes first; a later pass retries.
  if (!Acquired(WaitForSingleObject(entry.mutex, kMonitorLockWaitMs))) return;
  CloseSelectedPipes();
  ReleaseMutex(entry.mutex);
  selectedIndex_ = kNoDevice;
  // Forgotten whole, not left open without its pipes: a printer already back
  // under the same path (a reset) would be listed again on the pipes just
  // closed, and every exchange with it would fail.
  ForgetDevice(&entry);
}

void PrinterContext::DropVanishedDevices() {
  if (!usb_.bound) return;
  for (uint32_t i = 0; i < kDeviceCount; ++i) {
    DeviceEntry& entry = Registry().entries[i];
    if (entry.IsOpen() && !usb_.CheckDevice(entry.slot)) ForgetDevice(&entry);
  }
}

// An exchange found the selected printer gone from under its pipes. It may
// be back already under the same path, where the monitor cannot tell it
// from the device these pipes belonged to: forget it, so that the next
// enumeration opens it anew.
void PrinterContext::DropGoneSelection() {
  ProcessLocked locked;
  if (SelectionCurrent()) ForgetDevice(&Registry().entries[selectedIndex_]);
  selectedIndex_ = kNoDevice;
  pipes_.Set(INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE);
}

void PrinterContext::ForgetDevice(DeviceEntry* device) {
  usb_.Close(DWORD(device->slot));
  CloseDevicePipes(device);
  ClearDevice(device);
  // A lock some thread still holds stays open until the next enumeration of
  // this device or the close of all devices.
  if (Acquired(WaitForSingleObject(device->mutex, 0))) {
    ReleaseMutex(device->mutex);
    CloseDeviceLock(&device->mutex);
  }
}

void PrinterContext::CloseAllDevices() {
  DeviceRegistry& registry = Registry();
  for (uint32_t i = 0; i < kDeviceCount; ++i) {
    DeviceEntry& entry = registry.entries[i];
    if (entry.IsOpen()) {
      if (usb_.bound) usb_.Close(DWORD(entry.slot));
      ClearDevice(&entry);
    }
    CloseDeviceLock(&entry.mutex);
    if (usb_.bound) CloseDevicePipes(&entry);
  }
  registry.firstEnumerationDone = false;
  defaultSelected_ = false;
}

void PrinterContext::ReleaseDeviceMutexes() {
  for (uint32_t i = 0; i < kDeviceCount; ++i) {
    DeviceEntry& entry = Registry().entries[i];
    if (entry.mutex == INVALID_HANDLE_VALUE) continue;
    ReleaseMutex(entry.mutex);
    CloseDeviceLock(&entry.mutex);
    std::memset(entry.serial, 0, sizeof entry.serial);
  }
}

}  // namespace sdk
