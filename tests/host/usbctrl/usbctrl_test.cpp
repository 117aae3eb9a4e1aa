#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/usbctrl/VB5310UsbCtrl.h"
#include "tests/platform/usb/fake_device.h"
#include "tests/support/child_program.h"
#include "tests/support/temp_dirs.h"

namespace {

const char kGuidText[] = "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

struct MutexDirEnv : ::testing::Environment {
  void SetUp() override { ::setenv("WIN32_MUTEX_DIR", testsupport::MakeTempDir("usbctrl", "/tmp").c_str(), 1); }
};
auto* const kMutexEnv = ::testing::AddGlobalTestEnvironment(new MutexDirEnv);

// Waits until the count of open descriptors settles at `want` (the fake
// device's end of each connection lives in this process too).
bool FdCountBecomes(int want);

int OpenFdCount() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

bool FdCountBecomes(int want) {
  for (int i = 0; i < 500; ++i) {
    if (OpenFdCount() == want) return true;
    usleep(2000);
  }
  return OpenFdCount() == want;
}

class UsbCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("PRINTER_USB_BUS", bus_.path().c_str(), 1); }
  void TearDown() override {
    for (DWORD i = 0; i < SDKUSB_SLOT_COUNT; ++i) SDKUsb_Close(i);
  }
  usbtest::FakeDevice& AddDevice(const std::string& name, uint16_t pid = 0x0004, std::string serial = "00000000") {
    usbtest::FakeDeviceOptions o;
    o.busDir = bus_.path();
    o.name = name;
    o.productId = pid;
    o.serial = serial;
    std::string sn = serial.empty() ? "00000000" : serial;
    o.deviceId =
        "MFG:Velor Brenta Inc.;CMD:KRDXT;MDL:VELOR GLIMPSE 5360 Photo Printer;CLS:PRINTER;"
        "DES Thermal Dye Photo Printer;SN:" +
        sn + ";";
    devices_.push_back(std::make_unique<usbtest::FakeDevice>(o));
    EXPECT_TRUE(devices_.back()->Start());
    EXPECT_TRUE(devices_.back()->WaitEnumerated());
    return *devices_.back();
  }
  static std::string PathOf(const std::string& name, const char* pid = "0004") {
    return std::string("\\\\?\\usb#vid_1234&pid_") + pid + "#" + name + "#" + kGuidText;
  }
  usbtest::TempBus bus_;
  std::vector<std::unique_ptr<usbtest::FakeDevice>> devices_;
};

TEST_F(UsbCtrlTest, TheThirteenExportsBindByName) {
  ::setenv("WIN32_DLL_PATH", USBCTRL_DIR, 1);
  HMODULE lib = LoadLibraryA("VB5310UsbCtrl.dll");
  ::unsetenv("WIN32_DLL_PATH");
  ASSERT_NE(lib, nullptr);
  const char* names[] = {"SDKUsb_Open",
                         "SDKUsb_OpenEx",
                         "SDKUsb_Close",
                         "SDKUsb_GetDeviceHandle",
                         "SDKUsb_GetDeviceName",
                         "SDKUsb_GetPipeHandle",
                         "SDKUsb_ClosePipe",
                         "SDKUsb_AbortPipe",
                         "SDKUsb_ResetPipe",
                         "SDKUsb_CheckDeviceName",
                         "SDKUsb_CheckDevice",
                         "SDKUsb_ResetDevice",
                         "SDKUsb_GetDeviceIDString"};
  for (const char* n : names) EXPECT_NE(GetProcAddress(lib, n), nullptr) << n;
  EXPECT_EQ(GetProcAddress(lib, "UsbDeviceTable"), nullptr);
  auto open = reinterpret_cast<PFN_SDKUsb_Open>(GetProcAddress(lib, "SDKUsb_Open"));
  EXPECT_EQ(open(0), -1);  // no printer on the bus
  FreeLibrary(lib);
}

TEST_F(UsbCtrlTest, EnumeratesAndOpensDevicesIntoSlots) {
  AddDevice("PRN-A");
  AddDevice("PRN-B", 0x0003);
  EXPECT_EQ(SDKUsb_CheckDeviceName(0), -1);
  EXPECT_EQ(SDKUsb_Open(0), 0);
  EXPECT_EQ(SDKUsb_CheckDeviceName(0), 0);
  EXPECT_EQ(SDKUsb_CheckDeviceName(1), -1);
  EXPECT_EQ(SDKUsb_OpenEx(1, 7, 9), 1);
  EXPECT_EQ(SDKUsb_CheckDeviceName(1), 1);
  // An index equal to the number of present interfaces: -1 everywhere.
  EXPECT_EQ(SDKUsb_Open(2), -1);
  EXPECT_EQ(SDKUsb_OpenEx(2, 0, 0), -1);
  EXPECT_EQ(SDKUsb_CheckDeviceName(2), -1);

  char name[SDKUSB_PATH_CHARS];
  ASSERT_EQ(SDKUsb_GetDeviceName(0, name), 1);
  EXPECT_STREQ(name, PathOf("PRN-A").c_str());
  ASSERT_EQ(SDKUsb_GetDeviceName(1, name), 1);
  EXPECT_STREQ(name, PathOf("PRN-B", "0003").c_str());
  // What the SDK derives from the path: vendor id at 8-11 and product id at 17-20 after the first 4 characters.
  std::string tail = std::string(name).substr(4);
  EXPECT_EQ(tail.substr(8, 4), "1234");
  EXPECT_EQ(tail.substr(17, 4), "0003");
  EXPECT_EQ(SDKUsb_GetDeviceName(2, name), 0);
  EXPECT_EQ(SDKUsb_GetDeviceHandle(2), INVALID_HANDLE_VALUE);
  EXPECT_NE(SDKUsb_GetDeviceHandle(0), INVALID_HANDLE_VALUE);
}

TEST_F(UsbCtrlTest, OpeningTheSameIndexTwiceGivesOneSlotAndOneHandle) {
  AddDevice("PRN-A");
  int fds = OpenFdCount();
  int slot = SDKUsb_Open(0);
  ASSERT_EQ(slot, 0);
  HANDLE h = SDKUsb_GetDeviceHandle(0);
  // One device connection: its host end and, in this process, the fake's end.
  EXPECT_TRUE(FdCountBecomes(fds + 2));
  EXPECT_EQ(SDKUsb_Open(0), 0);
  EXPECT_EQ(SDKUsb_GetDeviceHandle(0), h);
  EXPECT_TRUE(FdCountBecomes(fds + 2));
  EXPECT_EQ(SDKUsb_GetDeviceHandle(1), INVALID_HANDLE_VALUE);
}

TEST_F(UsbCtrlTest, TheLowestFreeSlotIsTakenAgain) {
  AddDevice("PRN-A");
  AddDevice("PRN-B");
  ASSERT_EQ(SDKUsb_Open(0), 0);
  SDKUsb_Close(0);
  EXPECT_EQ(SDKUsb_GetDeviceHandle(0), INVALID_HANDLE_VALUE);
  char name[SDKUSB_PATH_CHARS];
  EXPECT_EQ(SDKUsb_GetDeviceName(0, name), 0);
  SDKUsb_Close(0);  // closing a free slot changes nothing
  EXPECT_EQ(SDKUsb_Open(1), 0);
  EXPECT_EQ(SDKUsb_Open(0), 1);
  ASSERT_EQ(SDKUsb_GetDeviceName(0, name), 1);
  EXPECT_STREQ(name, PathOf("PRN-B").c_str());
}

// Another thread closes and opens the slot meanwhile: a name read either
// finds the slot free or reads the whole path.
TEST_F(UsbCtrlTest, NamesReadWhileTheSlotChangesAreWhole) {
  AddDevice("PRN-A");
  const std::string path = PathOf("PRN-A");
  std::atomic<bool> done{false};
  std::thread changer([&] {
    for (int i = 0; i < 100; ++i) {
      SDKUsb_Open(0);
      SDKUsb_Close(0);
    }
    done = true;
  });
  int whole = 0, torn = 0;
  while (!done) {
    char name[SDKUSB_PATH_CHARS] = {};
    if (SDKUsb_GetDeviceName(0, name) == 1) (path == name ? whole : torn)++;
  }
  changer.join();
  EXPECT_EQ(torn, 0) << whole << " whole names";
}

TEST_F(UsbCtrlTest, DeviceIdStringLengthIsTheTextPlusThree) {
  auto& dev = AddDevice("PRN-A", 0x0004, "AB12CD34");
  std::string text = dev.options().deviceId;
  int slot = SDKUsb_Open(0);
  ASSERT_EQ(slot, 0);
  DWORD len = 12345;
  ASSERT_EQ(SDKUsb_GetDeviceIDString(0, nullptr, &len), 1);
  EXPECT_EQ(len, text.size() + 3);
  std::vector<BYTE> buf(len, 0xEE);
  DWORD len2 = len;
  ASSERT_EQ(SDKUsb_GetDeviceIDString(0, buf.data(), &len2), 1);
  EXPECT_EQ(len2, len);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data())), text);
  EXPECT_NE(text.find("SN:AB12CD34;"), std::string::npos);

  // A small buffer: the ID is cut to the capacity, and so is the length.
  std::vector<BYTE> small(10, 0xEE);
  DWORD cap = 10;
  ASSERT_EQ(SDKUsb_GetDeviceIDString(0, small.data(), &cap), 1);
  EXPECT_EQ(cap, 13u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(small.data()), 10), text.substr(0, 10));

  // A free slot: the driver call fails, the length is left alone.
  len = 77;
  EXPECT_EQ(SDKUsb_GetDeviceIDString(5, nullptr, &len), 0);
  EXPECT_EQ(len, 77u);
  EXPECT_EQ(SDKUsb_GetDeviceIDString(0, nullptr, nullptr), 0);
  // Each query is one GET_DEVICE_ID control request (0xA1/0).
  auto setups = dev.Setups();
  EXPECT_EQ(setups.back().bmRequestType, 0xA1);
  EXPECT_EQ(setups.back().bRequest, 0);
}

TEST_F(UsbCtrlTest, EachDeviceAnswersWithItsOwnId) {
  AddDevice("PRN-A", 0x0004, "11111111");
  AddDevice("PRN-B", 0x0004, "22222222");
  ASSERT_EQ(SDKUsb_Open(0), 0);
  ASSERT_EQ(SDKUsb_Open(1), 1);
  for (DWORD s = 0; s < 2; ++s) {
    BYTE buf[1024] = {};
    DWORD len = sizeof buf;
    ASSERT_EQ(SDKUsb_GetDeviceIDString(s, buf, &len), 1);
    std::string id(reinterpret_cast<char*>(buf));
    EXPECT_EQ(len, id.size() + 3);
    EXPECT_NE(id.find(s == 0 ? "SN:11111111;" : "SN:22222222;"), std::string::npos) << id;
  }
}

TEST_F(UsbCtrlTest, PipesCarryACommandAndItsAnswer) {
  AddDevice("PRN-A");
  int slot = SDKUsb_Open(0);
  ASSERT_EQ(slot, 0);
  HANDLE rd = SDKUsb_GetPipeHandle(DWORD(slot), 0, 1, 0);
  HANDLE wr = SDKUsb_GetPipeHandle(DWORD(slot), 0, 0, 2);  // flag 2: blocking I/O
  ASSERT_NE(rd, INVALID_HANDLE_VALUE);
  ASSERT_NE(wr, INVALID_HANDLE_VALUE);
  EXPECT_NE(rd, wr);
  // Pipes are opened with no sharing: not twice while open. The device
  // stays present for the probe that reopens its path.
  EXPECT_EQ(SDKUsb_GetPipeHandle(DWORD(slot), 0, 1, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(SDKUsb_CheckDevice(slot), 1);
  const BYTE command[] = {0x01, 0x40, 0x00, 0x00, 0x04, 0x00, 'p', 'i', 'n', 'g'};
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(wr, command, sizeof command, &n, nullptr));
  EXPECT_EQ(n, sizeof command);
  BYTE reply[300];
  ASSERT_TRUE(ReadFile(rd, reply, 300, &n, nullptr));
  ASSERT_EQ(n, sizeof command);  // the fake echoes the packet as one transfer
  EXPECT_EQ(std::memcmp(reply, command, n), 0);
  SDKUsb_ClosePipe(rd);
  SDKUsb_ClosePipe(wr);
  SDKUsb_ClosePipe(INVALID_HANDLE_VALUE);

  HANDLE ov = SDKUsb_GetPipeHandle(DWORD(slot), 0, 1, 1);  // overlapped
  EXPECT_NE(ov, INVALID_HANDLE_VALUE);
  SDKUsb_ClosePipe(ov);
  EXPECT_EQ(SDKUsb_GetPipeHandle(DWORD(slot), 0, 2, 0), INVALID_HANDLE_VALUE);  // no third pipe
  EXPECT_EQ(SDKUsb_GetPipeHandle(DWORD(slot), 1, 0, 0), INVALID_HANDLE_VALUE);  // no interface 1
  EXPECT_EQ(SDKUsb_GetPipeHandle(3, 0, 0, 0), INVALID_HANDLE_VALUE);            // free slot
  EXPECT_EQ(SDKUsb_GetPipeHandle(DWORD(-1), 0, 0, 0), INVALID_HANDLE_VALUE);
  // Closing the slot does not close pipes the caller holds.
  HANDLE keep = SDKUsb_GetPipeHandle(DWORD(slot), 0, 0, 0);
  SDKUsb_Close(DWORD(slot));
  EXPECT_TRUE(CloseHandle(keep));
}

// Two applications on one printer: the pipes one holds are refused to the
// other (it still gets its slot, and its probe finds the device), until the
// holder closes them or dies.
TEST_F(UsbCtrlTest, PipesHeldByAnotherProcessAreRefused) {
  AddDevice("PRN-A");
  ASSERT_EQ(SDKUsb_Open(0), 0);
  const std::string device = PathOf("PRN-A");
  const std::vector<std::string> helper = {PIPE_HELPER, std::to_string(GENERIC_READ | GENERIC_WRITE), "0"};
  auto other = [&](const char* mode) {
    std::vector<std::string> argv = helper;
    argv.insert(argv.end(), {mode, device, device + "\\if000pipe000", device + "\\if000pipe001"});
    return std::make_unique<testsupport::ChildProgram>(argv);
  };
  const std::string refused = " " + std::to_string(ERROR_SHARING_VIOLATION);

  HANDLE wr = SDKUsb_GetPipeHandle(0, 0, 0, 0);
  HANDLE rd = SDKUsb_GetPipeHandle(0, 0, 1, 0);
  ASSERT_NE(wr, INVALID_HANDLE_VALUE);
  ASSERT_NE(rd, INVALID_HANDLE_VALUE);
  EXPECT_EQ(other("try")->ReadLine(std::chrono::seconds(60)), "errors 0" + refused + refused);
  SDKUsb_ClosePipe(wr);
  SDKUsb_ClosePipe(rd);
  EXPECT_EQ(other("try")->ReadLine(std::chrono::seconds(60)), "errors 0 0 0");

  auto holder = other("hold");
  ASSERT_EQ(holder->ReadLine(std::chrono::seconds(60)), "errors 0 0 0");
  EXPECT_EQ(SDKUsb_GetPipeHandle(0, 0, 0, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(SDKUsb_GetPipeHandle(0, 0, 1, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(SDKUsb_CheckDevice(0), 1);
  holder->Signal(SIGKILL);
  holder->Wait();
  wr = SDKUsb_GetPipeHandle(0, 0, 0, 0);
  rd = SDKUsb_GetPipeHandle(0, 0, 1, 0);
  EXPECT_NE(wr, INVALID_HANDLE_VALUE);
  EXPECT_NE(rd, INVALID_HANDLE_VALUE);
  SDKUsb_ClosePipe(wr);
  SDKUsb_ClosePipe(rd);
}

TEST_F(UsbCtrlTest, UnplugIsReportedAndReplugComesBackUnderTheSamePath) {
  auto& dev = AddDevice("PRN-A");
  int slot = SDKUsb_Open(0);
  ASSERT_EQ(slot, 0);
  char before[SDKUSB_PATH_CHARS];
  ASSERT_EQ(SDKUsb_GetDeviceName(0, before), 1);
  EXPECT_EQ(SDKUsb_CheckDevice(0), 1);
  EXPECT_EQ(SDKUsb_CheckDevice(-1), 0);
  EXPECT_EQ(SDKUsb_CheckDevice(1), 0);
  EXPECT_EQ(SDKUsb_CheckDevice(500), 0);
  size_t setups = dev.Setups().size();
  EXPECT_EQ(SDKUsb_CheckDevice(0), 1);
  EXPECT_EQ(dev.Setups().size(), setups);  // the presence probe sends no control request

  dev.end().Unplug();
  EXPECT_EQ(SDKUsb_CheckDevice(0), 0);
  EXPECT_NE(SDKUsb_GetDeviceHandle(0), INVALID_HANDLE_VALUE);  // the slot stays open
  EXPECT_EQ(SDKUsb_CheckDeviceName(0), -1);                    // no interface 0 now
  EXPECT_EQ(SDKUsb_Open(0), -1);

  dev.end().Plug();
  ASSERT_TRUE(dev.WaitEnumerated());
  EXPECT_EQ(SDKUsb_CheckDevice(0), 1);
  EXPECT_EQ(SDKUsb_CheckDeviceName(0), 0);  // same path, same slot
  char after[SDKUSB_PATH_CHARS];
  ASSERT_EQ(SDKUsb_GetDeviceName(0, after), 1);
  EXPECT_STREQ(before, after);

  // A board reset (soft disconnect and connect) keeps the path as well.
  dev.end().SetConnected(false);
  EXPECT_EQ(SDKUsb_CheckDevice(0), 0);
  dev.end().SetConnected(true);
  ASSERT_TRUE(dev.WaitEnumerated());
  EXPECT_EQ(SDKUsb_CheckDevice(0), 1);
  // The old device handle died with the detach; closing and opening again works.
  DWORD len = 0;
  EXPECT_EQ(SDKUsb_GetDeviceIDString(0, nullptr, &len), 0);
  SDKUsb_Close(0);
  ASSERT_EQ(SDKUsb_Open(0), 0);
  EXPECT_EQ(SDKUsb_GetDeviceIDString(0, nullptr, &len), 1);
}

TEST_F(UsbCtrlTest, DriverRequests) {
  auto& dev = AddDevice("PRN-A");
  ASSERT_EQ(SDKUsb_Open(0), 0);
  HANDLE rd = SDKUsb_GetPipeHandle(0, 0, 1, 0);
  HANDLE wr = SDKUsb_GetPipeHandle(0, 0, 0, 0);
  EXPECT_EQ(SDKUsb_ResetPipe(rd), 1);
  EXPECT_EQ(dev.Setups().back().bRequest, 1);  // CLEAR_FEATURE(ENDPOINT_HALT)
  EXPECT_EQ(dev.Setups().back().wIndex, 0x81);
  EXPECT_EQ(SDKUsb_AbortPipe(wr), 1);
  EXPECT_EQ(SDKUsb_ResetDevice(0), 1);
  EXPECT_EQ(SDKUsb_ResetDevice(9), 0);
  EXPECT_EQ(SDKUsb_AbortPipe(INVALID_HANDLE_VALUE), 0);
  EXPECT_EQ(SDKUsb_ResetPipe(INVALID_HANDLE_VALUE), 0);
  // The pipes still work after the requests.
  DWORD n;
  ASSERT_TRUE(WriteFile(wr, "after", 5, &n, nullptr));
  char b[16];
  ASSERT_TRUE(ReadFile(rd, b, sizeof b, &n, nullptr));
  EXPECT_EQ(std::string(b, n), "after");
  SDKUsb_ClosePipe(rd);
  SDKUsb_ClosePipe(wr);
}

TEST_F(UsbCtrlTest, AbortPipeUnblocksABlockedWrite) {
  auto& dev = AddDevice("PRN-A");
  dev.SetAcceptBulkOut(false);
  ASSERT_EQ(SDKUsb_Open(0), 0);
  HANDLE wr = SDKUsb_GetPipeHandle(0, 0, 0, 0);
  struct Arg {
    HANDLE h;
    BOOL ok;
  } arg{wr, TRUE};
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* a = static_cast<Arg*>(p);
        DWORD n;
        a->ok = WriteFile(a->h, "stuck", 5, &n, nullptr);
        return 0;
      },
      &arg, 0, nullptr);
  for (int i = 0; i < 1000 && dev.HeldTransfers() == 0; ++i) Sleep(5);
  ASSERT_EQ(dev.HeldTransfers(), 1u);
  EXPECT_EQ(WaitForSingleObject(t, 50), WAIT_TIMEOUT);
  EXPECT_EQ(SDKUsb_AbortPipe(wr), 1);
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  EXPECT_FALSE(arg.ok);
  CloseHandle(t);
  SDKUsb_ClosePipe(wr);
}

TEST_F(UsbCtrlTest, SlotArgumentsOutsideTheTableAreFreeSlots) {
  AddDevice("PRN-A");
  ASSERT_EQ(SDKUsb_Open(0), 0);
  char name[SDKUSB_PATH_CHARS];
  EXPECT_EQ(SDKUsb_GetDeviceHandle(128), INVALID_HANDLE_VALUE);
  EXPECT_EQ(SDKUsb_GetDeviceHandle(DWORD(-1)), INVALID_HANDLE_VALUE);
  EXPECT_EQ(SDKUsb_GetDeviceName(4000000000u, name), 0);
  EXPECT_EQ(SDKUsb_GetPipeHandle(128, 0, 0, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(SDKUsb_ResetDevice(128), 0);
  SDKUsb_Close(128);
  SDKUsb_Close(DWORD(-1));
  EXPECT_EQ(SDKUsb_CheckDevice(128), 0);
  EXPECT_EQ(SDKUsb_CheckDevice(0), 1);
}

TEST_F(UsbCtrlTest, AFullTableClosesTheHandleItOpened) {
  for (int i = 0; i < SDKUSB_SLOT_COUNT + 1; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "P%03d", i);
    AddDevice(n);
  }
  for (WORD i = 0; i < SDKUSB_SLOT_COUNT; ++i) ASSERT_EQ(SDKUsb_Open(i), int(i));
  EXPECT_EQ(SDKUsb_Open(SDKUSB_SLOT_COUNT), -1);
  // The 129th device sees its handle closed again (this process's descriptor
  // count would still move while the devices close the opens' bus queries).
  usbcable::DeviceEnd& last = devices_.back()->end();
  bool closed = false;
  for (int i = 0; i < 2500 && !closed; ++i) {
    closed = !last.HostConnected();
    if (!closed) usleep(2000);
  }
  EXPECT_TRUE(closed);
  EXPECT_TRUE(devices_.front()->end().HostConnected());
  SDKUsb_Close(77);
  EXPECT_EQ(SDKUsb_Open(SDKUSB_SLOT_COUNT), 77);
}

TEST_F(UsbCtrlTest, ThePrinterMutexIsSharedRecursiveAndBounded) {
  AddDevice("PRN-A");
  ASSERT_EQ(SDKUsb_Open(0), 0);
  char path[SDKUSB_PATH_CHARS];
  ASSERT_EQ(SDKUsb_GetDeviceName(0, path), 1);
  std::string mutexName = std::string(path + 4) + "-" + std::to_string(::getpid());  // as the SDK names it
  HANDLE m = CreateMutexA(nullptr, FALSE, mutexName.c_str());
  ASSERT_NE(m, nullptr);

  // Recursive for its holder.
  EXPECT_EQ(WaitForSingleObject(m, 500), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(m, 500), WAIT_OBJECT_0);
  {
    // Another process times out as asked while we hold it.
    testsupport::ChildProgram other({MUTEX_HELPER, mutexName, "try", "300"});
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(other.ReadLine(), "result 258");
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));
  }
  EXPECT_TRUE(ReleaseMutex(m));
  {
    testsupport::ChildProgram other({MUTEX_HELPER, mutexName, "try", "100"});
    EXPECT_EQ(other.ReadLine(), "result 258");  // still held once
  }
  EXPECT_TRUE(ReleaseMutex(m));

  // Exclusive: while the other process holds it we time out after 500 ms.
  {
    testsupport::ChildProgram holder({MUTEX_HELPER, mutexName, "hold", "3500"});
    ASSERT_EQ(holder.ReadLine(), "acquired 0");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(m, 500), WAIT_TIMEOUT);
    auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(490));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
    EXPECT_EQ(WaitForSingleObject(m, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
  }

  // A holder that dies releases it, and the waiter learns it was abandoned.
  {
    testsupport::ChildProgram holder({MUTEX_HELPER, mutexName, "die", "200"});
    ASSERT_EQ(holder.ReadLine(), "acquired 0");
    EXPECT_EQ(WaitForSingleObject(m, 10000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(m));
  }
  CloseHandle(m);
}

}  // namespace
