/*
 * Checks a Win32 API implementation on a POSIX system: types, errors, files, threads, mutexes,
 * modules, ini files, SetupDi enumeration, and device and pipe handles. The TEST_F cases share a
 * fixture that points PRINTER_USB_BUS at a bus folder of its own, on which they put fake devices.
 * Cross-process cases start a helper program and read its printed line before they go on, so the
 * helper is known to hold its mutex or handle by then. Blocking calls run on a second thread,
 * which the test then times out, aborts or terminates.
 */
#include <gtest/gtest.h>
#include <setupapi.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "tests/platform/usb/fake_device.h"
#include "tests/support/child_program.h"
#include "tests/support/temp_dirs.h"

namespace {

// Interface class used for the enumeration. kGuidText is the same value in lower case, and the two
// must stay in step, because returned paths are compared with paths built from the text.
const GUID kUsbPrint = {0x28D78FAD, 0x5A12, 0x11D1, {0xAE, 0x5B, 0x00, 0x00, 0xF8, 0x03, 0xA8, 0xC2}};
const char kGuidText[] = "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

std::string TempDir() { return testsupport::MakeTempDir("w32t", "/tmp"); }

// Named mutexes of this test process live in a folder of their own.
struct MutexDirEnv : ::testing::Environment {
  // googletest calls this before the first test runs, so the folder is set when a test first
  // creates a named mutex.
  void SetUp() override { ::setenv("WIN32_MUTEX_DIR", TempDir().c_str(), 1); }
};
// googletest takes ownership of the object and deletes it. Registering it from a static
// initialiser puts it in place before the tests are run.
auto* const kMutexEnv = ::testing::AddGlobalTestEnvironment(new MutexDirEnv);

// Joins the process id and a counter, so that neither a parallel run nor a second call gets the
// same name: with "rec" as the first call in process 4711 it gives Local\w32test-rec-4711-1. The
// counter is a plain int, so calls belong on one thread.
std::string UniqueName(const char* what) {
  static int n = 0;
  return std::string("Local\\w32test-") + what + "-" + std::to_string(::getpid()) + "-" + std::to_string(++n);
}

class Win32Test : public ::testing::Test {
 protected:
  // googletest builds a new fixture object for each test, so the bus folder and this variable
  // change together. MakeDevice hands the same path to the device through busDir.
  void SetUp() override { ::setenv("PRINTER_USB_BUS", bus_.path().c_str(), 1); }
  // Waits for the start and the enumeration, so that callers can open the device path at once.
  // EXPECT is used because ASSERT needs a function that returns void; a failure is recorded and
  // the device is still returned. The caller owns it, and the tests keep it in a local variable
  // for as long as it should be present.
  std::unique_ptr<usbtest::FakeDevice> MakeDevice(const std::string& name = "FAKE-0001", uint16_t pid = 0x0004) {
    usbtest::FakeDeviceOptions o;
    o.busDir = bus_.path();
    o.name = name;
    o.productId = pid;
    auto d = std::make_unique<usbtest::FakeDevice>(o);
    EXPECT_TRUE(d->Start());
    EXPECT_TRUE(d->WaitEnumerated());
    return d;
  }
  static std::string DevicePath(const std::string& name = "FAKE-0001", const char* vidpid = "vid_1234&pid_0004") {
    return std::string("\\\\?\\usb#") + vidpid + "#" + name + "#" + kGuidText;
  }
  // The share mode is 0, so while such a handle is open on a pipe file a second open of that file
  // is refused. Device paths are exempt from this.
  static HANDLE OpenRW(const std::string& path, DWORD flags = 0) {
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
  }
  // Outlives the devices: they are locals of the test bodies, which end before the fixture is
  // destroyed.
  usbtest::TempBus bus_;
};

TEST(Win32Types, ThirtyTwoBitWidthsAndPointerSizedHandles) {
  // On a 64-bit POSIX system a plain long has 8 bytes, so LONG and ULONG must not be built on it.
  // A wrong width stops the build here instead of shifting the fields of every structure that uses
  // it.
  static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(ULONG) == 4 && sizeof(UINT) == 4, "");
  static_assert(sizeof(WORD) == 2 && sizeof(BYTE) == 1 && sizeof(BOOL) == 4, "");
  static_assert(sizeof(HANDLE) == sizeof(void*) && sizeof(ULONG_PTR) == sizeof(void*), "");
  static_assert(sizeof(SYSTEMTIME) == 16 && sizeof(GUID) == 16, "");
  // 4 bytes of cbSize plus one character, without padding. Natural alignment would make it 8, a
  // size that the enumeration test expects to be refused.
  static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 5, "");
  EXPECT_EQ(reinterpret_cast<uintptr_t>(INVALID_HANDLE_VALUE), UINTPTR_MAX);
  EXPECT_EQ(WAIT_TIMEOUT, 258u);
  EXPECT_EQ(WAIT_ABANDONED, 0x80u);
}

TEST(Win32Errors, LastErrorIsPerThread) {
  SetLastError(1234);
  // The new thread must start at 0 although its creator has set 1234, and its 5 must not come back
  // to the creator. The join puts the thread's writes before the last check.
  std::thread([] {
    EXPECT_EQ(GetLastError(), 0u);
    SetLastError(5);
    EXPECT_EQ(GetLastError(), 5u);
  }).join();
  EXPECT_EQ(GetLastError(), 1234u);
}

TEST(Win32Files, CreateReadWriteSizeSeek) {
  std::string dir = TempDir();
  std::string winName = dir + "\\data.bin";  // backslashes are folder separators
  HANDLE h = CreateFileA(winName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // In Win32, CREATE_ALWAYS succeeds with ERROR_ALREADY_EXISTS when it replaces a file, so 0 says
  // that the file is new.
  EXPECT_EQ(GetLastError(), 0u);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  EXPECT_TRUE(CloseHandle(h));
  // h still has its old value here. A handle that was closed must be refused with an error, not
  // closed a second time.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

  // A leftover error is planted first, because a successful open has to set the value to 0 and not
  // merely leave it alone.
  SetLastError(99);
  h = CreateFileA((dir + "/data.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), 0u);  // the SDK's file reader relies on this
  // Starts at 7 so that the 0 below can only have been written by GetFileSize.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h, &high), 11u);
  EXPECT_EQ(high, 0u);
  char buf[32] = {};
  ASSERT_TRUE(ReadFile(h, buf, 5, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "hello");
  // The first read stopped at offset 5. Moving to 6 skips the blank; without the move the next
  // read would give " world".
  EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "world");
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));  // end of file: success, 0 bytes
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));  // opened for reading only
  CloseHandle(h);

  // OPEN_ALWAYS succeeds on an existing file and still sets ERROR_ALREADY_EXISTS, so here a
  // non-zero last error is no failure. CREATE_NEW on the same file fails, and with a different
  // code, ERROR_FILE_EXISTS.
  h = CreateFileA((dir + "/data.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  CloseHandle(h);
  EXPECT_EQ(CreateFileA((dir + "/missing").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(CreateFileA((dir + "/data.bin").c_str(), GENERIC_READ, 0, nullptr, CREATE_NEW, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_EXISTS));
  EXPECT_TRUE(DeleteFileA((dir + "\\data.bin").c_str()));
  ::rmdir(dir.c_str());

  char cwd[MAX_PATH];
  DWORD len = GetCurrentDirectoryA(MAX_PATH, cwd);
  ASSERT_GT(len, 0u);
  EXPECT_EQ(std::strlen(cwd), len);
  // With a buffer that is too small the result counts the terminator, while a successful call
  // leaves it out: for /tmp that is 5 against 4.
  EXPECT_EQ(GetCurrentDirectoryA(1, cwd), len + 1);
}

TEST(Win32Sync, CriticalSectionIsRecursiveAndExclusive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // Third level for this thread after two enters, so three leaves must follow before another
  // thread can get in.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  // Needs a thread of its own, since the holder would simply enter once more. The join keeps the
  // attempt inside the time the section is held.
  std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(&cs)); }).join();
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  std::thread([&] {
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    LeaveCriticalSection(&cs);
  }).join();
  DeleteCriticalSection(&cs);
}

// Shared by WaitForGo and the test that starts it: g_go lets the thread end, and g_seenTid brings
// back the id which the thread sees for itself.
std::atomic<int> g_go{0};
std::atomic<DWORD> g_seenTid{0};

// Stays alive until g_go is set, so the test can look at a running thread for as long as it likes.
// The argument comes back as the exit code: 31 goes in as a pointer-sized value and is read back
// as 31.
DWORD WINAPI WaitForGo(LPVOID arg) {
  g_seenTid = GetCurrentThreadId();
  while (!g_go.load()) Sleep(1);
  return DWORD(reinterpret_cast<uintptr_t>(arg));
}

TEST(Win32Threads, CreateWaitAndExitCode) {
  g_go = 0;
  DWORD tid = 0;
  HANDLE t = CreateThread(nullptr, 0, WaitForGo, reinterpret_cast<LPVOID>(uintptr_t(31)), 0, &tid);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(tid, GetCurrentThreadId());
  // g_go is still 0, so the thread cannot have ended and the wait has to run out. The exit code
  // then reads STILL_ACTIVE, which is no result of the thread.
  EXPECT_EQ(WaitForSingleObject(t, 30), WAIT_TIMEOUT);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  g_go = 1;
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  // Read only after the wait has seen the thread end, so the id has been stored by then.
  EXPECT_EQ(g_seenTid.load(), tid);
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 31u);
  // A thread that has ended stays signalled, so waiting again succeeds at once. After CloseHandle
  // the same value gives WAIT_FAILED.
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(t));
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_FAILED);
}

// Returns 1 only when the full minute has passed, so any other exit code comes from
// TerminateThread.
DWORD WINAPI SleepLong(LPVOID) {
  Sleep(60000);
  return 1;
}

TEST(Win32Threads, TerminateEndsASleepingThread) {
  HANDLE t = CreateThread(nullptr, 0, SleepLong, nullptr, 0, nullptr);
  ASSERT_NE(t, nullptr);
  // Gives the thread time to reach its Sleep, as ending a thread inside a blocking call is the
  // case under test.
  Sleep(20);
  EXPECT_TRUE(TerminateThread(t, 77));
  // 5 seconds is far less than the thread's 60, so success here cannot come from the sleep running
  // out.
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 77u);
  CloseHandle(t);
}

TEST(Win32Sync, MutexIsRecursiveForItsHolderAndTimesOut) {
  std::string name = UniqueName("rec");
  HANDLE m = CreateMutexA(nullptr, FALSE, name.c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  // The holder gets the mutex again and the count goes to 2; it takes two releases to free it.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  // Ownership belongs to a thread, so the refusals have to be tried from another one. The lower
  // limit of 95 ms leaves 5 ms of slack for clock rounding.
  std::thread([&] {
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(m, 100), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(95));
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));
  }).join();
  EXPECT_TRUE(ReleaseMutex(m));
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT); }).join();  // still held once
  EXPECT_TRUE(ReleaseMutex(m));
  // The count is back at 0, so this thread no longer owns the mutex and a third release is an
  // error.
  EXPECT_FALSE(ReleaseMutex(m));
  std::thread([&] {
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
  }).join();

  // A second handle of the same name is the same mutex.
  HANDLE m2 = CreateMutexA(nullptr, TRUE, name.c_str());
  ASSERT_NE(m2, nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(m2, 0), WAIT_OBJECT_0);  // initial owner ignored for an existing mutex
  // m2 was used for the wait and m is tried here: the other thread is shut out all the same,
  // because the lock belongs to the mutex and not to a handle.
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT); }).join();
  EXPECT_TRUE(ReleaseMutex(m));  // released through the other handle
  CloseHandle(m2);
  CloseHandle(m);
}

TEST(Win32Sync, ThreadThatEndsHoldingAMutexAbandonsIt) {
  std::string name = UniqueName("aband");
  HANDLE m = CreateMutexA(nullptr, FALSE, name.c_str());
  // The thread ends without ReleaseMutex, and the join makes sure that it is gone before the wait
  // below.
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();
  // WAIT_ABANDONED still makes the caller the owner, so a release must follow. The state is
  // reported once: after that release the next wait gives a plain WAIT_OBJECT_0.
  EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);

  // A mutex without a name has to follow the same rule.
  HANDLE anon = CreateMutexA(nullptr, FALSE, nullptr);
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(anon, 0), WAIT_OBJECT_0); }).join();
  EXPECT_EQ(WaitForSingleObject(anon, 0), WAIT_ABANDONED);
  ReleaseMutex(anon);
  CloseHandle(anon);
}

TEST(Win32Sync, OpenMutexFindsOnlyExistingNames) {
  std::string name = UniqueName("open");
  // OpenMutexA does not create anything, so an unused name gives null and ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  HANDLE m = CreateMutexA(nullptr, FALSE, name.c_str());
  HANDLE o = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
  ASSERT_NE(o, nullptr);
  {
    testsupport::ChildProgram c({MUTEX_HELPER, name, "exists"});
    EXPECT_EQ(c.ReadLine(), "exists 1");
  }
  // Both handles have to go before the second helper runs, since a single open one keeps the name
  // alive.
  CloseHandle(o);
  CloseHandle(m);
  {
    testsupport::ChildProgram c({MUTEX_HELPER, name, "exists"});
    EXPECT_EQ(c.ReadLine(), "exists 0");
  }
}

TEST(Win32Sync, NamedMutexIsExclusiveAcrossProcesses) {
  std::string name = UniqueName("xproc");
  HANDLE m = CreateMutexA(nullptr, FALSE, name.c_str());
  ASSERT_NE(m, nullptr);
  {
    testsupport::ChildProgram holder({MUTEX_HELPER, name, "hold", "400"});
    // The helper prints this after its wait has returned, and 0 is WAIT_OBJECT_0. From here it
    // keeps the mutex for 400 ms, so the 50 ms wait runs out and the long one ends with the
    // helper's release.
    ASSERT_EQ(holder.ReadLine(), "acquired 0");
    EXPECT_EQ(WaitForSingleObject(m, 50), WAIT_TIMEOUT);
    // This thread owns the mutex from here until the ReleaseMutex further down, and the "try"
    // helper between them depends on that.
    EXPECT_EQ(WaitForSingleObject(m, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(holder.Wait(), 0);
  }
  {
    testsupport::ChildProgram other({MUTEX_HELPER, name, "try", "100"});
    EXPECT_EQ(other.ReadLine(), "result 258");  // WAIT_TIMEOUT while we hold it
  }
  EXPECT_TRUE(ReleaseMutex(m));
  {
    testsupport::ChildProgram other({MUTEX_HELPER, name, "try", "100"});
    // 0 and not 128 (WAIT_ABANDONED), because the mutex was released properly. The helper gives it
    // back before it exits.
    EXPECT_EQ(other.ReadLine(), "result 0");
  }
  CloseHandle(m);
}

TEST(Win32Sync, ProcessThatDiesHoldingTheMutexAbandonsIt) {
  std::string name = UniqueName("die");
  HANDLE m = CreateMutexA(nullptr, FALSE, name.c_str());
  {
    // In "die" mode the helper leaves through _exit 100 ms after its line, still holding the
    // mutex. The wait below is therefore ended by the death of a process and not by a release.
    testsupport::ChildProgram holder({MUTEX_HELPER, name, "die", "100"});
    ASSERT_EQ(holder.ReadLine(), "acquired 0");
    EXPECT_EQ(WaitForSingleObject(m, 10000), WAIT_ABANDONED);
  }
  // The abandoned wait made this thread the owner. Without the release the next helper would wait
  // without end and never print its line.
  EXPECT_TRUE(ReleaseMutex(m));
  {
    testsupport::ChildProgram holder({MUTEX_HELPER, name, "hold", "60000"});
    ASSERT_EQ(holder.ReadLine(), "acquired 0");
    // Left alone, this helper would release the mutex after 60 seconds. SIGKILL gives it no chance
    // to run any code, so the abandonment has to be noticed from outside the process.
    holder.Signal(SIGKILL);
    EXPECT_EQ(WaitForSingleObject(m, 10000), WAIT_ABANDONED);
  }
  EXPECT_TRUE(ReleaseMutex(m));
  {
    testsupport::ChildProgram other({MUTEX_HELPER, name, "try", "1000"});
    EXPECT_EQ(other.ReadLine(), "result 0");  // properly released now
  }
  CloseHandle(m);
}

TEST(Win32Modules, LoadLibraryMapsDllNamesToSharedObjects) {
  HMODULE h = LoadLibraryA("w32testmod.dll");  // beside the calling program
  ASSERT_NE(h, nullptr);
  auto fn = reinterpret_cast<int (*)()>(GetProcAddress(h, "w32test_answer"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 42);
  EXPECT_EQ(GetProcAddress(h, "w32test_missing"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(h, path, MAX_PATH);
  ASSERT_GT(n, 0u);
  // w32testmod.dll is mapped to libw32testmod.so: "lib" goes in front and .so replaces .dll.
  EXPECT_NE(std::string(path).find("libw32testmod.so"), std::string::npos);
  // A short buffer returns its own size here, 4, and not the size needed as GetCurrentDirectoryA
  // does. The last error tells the cut path from a complete one.
  EXPECT_EQ(GetModuleFileNameA(h, path, 4), 4u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_TRUE(FreeLibrary(h));

  // The .dll ending is recognised in either case, but the rest of the name is kept as written.
  // W32TESTMOD.DLL therefore finds no file, while w32testmod.DLL loads.
  std::string windowsStyle = std::string(TEST_MODULE_DIR) + "\\W32TESTMOD.DLL";
  EXPECT_EQ(LoadLibraryA(windowsStyle.c_str()), nullptr);  // file names stay case-sensitive
  windowsStyle = std::string(TEST_MODULE_DIR) + "\\w32testmod.DLL";
  h = LoadLibraryA(windowsStyle.c_str());
  ASSERT_NE(h, nullptr);
  FreeLibrary(h);

  EXPECT_EQ(LoadLibraryA("no_such_module.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
  // A name with a folder is not looked for beside the program.
  EXPECT_EQ(LoadLibraryA("/nonexistent-folder/w32testmod.dll"), nullptr);

  ::setenv("WIN32_DLL_PATH", TEST_MODULE_DIR, 1);
  // A name without .dll gets the same mapping. The variable is removed straight after the call,
  // before the assertion can leave the test, so it does not reach later ones.
  h = LoadLibraryA("w32testmod");
  ::unsetenv("WIN32_DLL_PATH");
  ASSERT_NE(h, nullptr);
  FreeLibrary(h);

  // A null module stands for the running program itself.
  n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  EXPECT_NE(std::string(path, n).find("win32_test"), std::string::npos);

  // The file looked for, as messages name it.
  EXPECT_EQ(Win32StandInLibraryFile("sdk\\w32testmod.dll", path, MAX_PATH), 20u);
  EXPECT_STREQ(path, "sdk/libw32testmod.so");
  EXPECT_EQ(Win32StandInLibraryFile("w32testmod", path, MAX_PATH), 16u);
  EXPECT_STREQ(path, "libw32testmod.so");
}

TEST(Win32Profile, ReadsStringsAndIntegers) {
  std::string dir = TempDir();
  std::string ini = dir + "/settings.ini";
  // The stream is a temporary, destroyed at the end of this statement, so the file is written and
  // closed before the first read. The text mixes CRLF and LF line ends, blanks round the equals
  // sign, a trailing blank and a lower-case section, which the checks below rely on.
  std::ofstream(ini) << "; comment\r\n[MAIN]\r\nFILEPATH = C:\\fw\\main.bin \r\nRESET=1\r\n"
                        "[time]\nMAIN_WAIT_TIME=80000\nNEG=-5\nHEX=0x1F\nTEXT=abc\nEMPTY=\nQUOTED=\"  spaced  \"\n"
                        "[Force_FW_Download]\nForceDownlload=1\n";
  char buf[260];
  std::string winIni = dir + "\\settings.ini";
  // C:\fw\main.bin has 14 characters: the blank after the equals sign, the one at the end of the
  // line and the carriage return do not count.
  EXPECT_EQ(GetPrivateProfileStringA("MAIN", "FILEPATH", "None", buf, sizeof buf, winIni.c_str()), 14u);
  EXPECT_STREQ(buf, "C:\\fw\\main.bin");
  // Section and key names match without regard to case, which is also why [time] can be read as
  // TIME below.
  EXPECT_EQ(GetPrivateProfileStringA("main", "filepath", "None", buf, sizeof buf, ini.c_str()), 14u);
  EXPECT_EQ(GetPrivateProfileStringA("TABLE", "FILEPATH", "None", buf, sizeof buf, ini.c_str()), 4u);
  EXPECT_STREQ(buf, "None");
  // Five bytes hold 4 characters and the terminator. The result is the number copied, not the
  // length of the whole value.
  EXPECT_EQ(GetPrivateProfileStringA("MAIN", "FILEPATH", "None", buf, 5, ini.c_str()), 4u);
  EXPECT_STREQ(buf, "C:\\f");
  // The quotes are dropped but the blanks inside them stay: 2 + 6 + 2 = 10.
  EXPECT_EQ(GetPrivateProfileStringA("TIME", "QUOTED", "", buf, sizeof buf, ini.c_str()), 10u);
  EXPECT_STREQ(buf, "  spaced  ");
  // A null default acts like an empty string.
  EXPECT_EQ(GetPrivateProfileStringA("TIME", "missing", nullptr, buf, sizeof buf, ini.c_str()), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(GetPrivateProfileIntA("MAIN", "RESET", 0, ini.c_str()), 1u);
  EXPECT_EQ(GetPrivateProfileIntA("TIME", "MAIN_WAIT_TIME", 5, ini.c_str()), 80000u);
  // The function returns an unsigned value, so -5 arrives as 4294967291 and the cast turns it
  // back.
  EXPECT_EQ(INT(GetPrivateProfileIntA("TIME", "NEG", 0, ini.c_str())), -5);
  EXPECT_EQ(GetPrivateProfileIntA("TIME", "HEX", 0, ini.c_str()), 31u);
  // A key whose text is not a number gives 0 and not the default of 7. Only a missing or empty
  // value falls back to the default, as the next lines show.
  EXPECT_EQ(GetPrivateProfileIntA("TIME", "TEXT", 7, ini.c_str()), 0u);
  EXPECT_EQ(GetPrivateProfileIntA("TIME", "EMPTY", 7, ini.c_str()), 7u);
  EXPECT_EQ(GetPrivateProfileIntA("TIME", "TABLE_WAIT_TIME", 40000, ini.c_str()), 40000u);
  EXPECT_EQ(GetPrivateProfileIntA("Force_FW_Download", "ForceDownlload", 0, ini.c_str()), 1u);
  EXPECT_EQ(GetPrivateProfileIntA("MAIN", "RESET", 3, (dir + "/none.ini").c_str()), 3u);
  // Lists: section names, key names.
  char list[64];
  // A null section asks for the section names, each ended by a zero: 5 + 5 + 18 = 28 bytes. The
  // explicit lengths are needed because a plain C string would stop at the first zero.
  DWORD n = GetPrivateProfileStringA(nullptr, nullptr, "", list, sizeof list, ini.c_str());
  EXPECT_EQ(std::string(list, n), std::string("MAIN\0time\0Force_FW_Download\0", 28));
  // A null key asks for the key names of the section: 9 + 6 = 15 bytes, zeros included.
  n = GetPrivateProfileStringA("MAIN", nullptr, "", list, sizeof list, ini.c_str());
  EXPECT_EQ(std::string(list, n), std::string("FILEPATH\0RESET\0", 15));
  ::unlink(ini.c_str());
  ::rmdir(dir.c_str());
}

TEST(Win32System, TickCountLocalTimeAndVersion) {
  DWORD t0 = GetTickCount();
  Sleep(50);
  // Unsigned subtraction stays right when the counter wraps between the calls: 0x10 - 0xFFFFFFF0
  // is 0x20, or 32 ms.
  DWORD dt = GetTickCount() - t0;
  EXPECT_GE(dt, 45u);
  EXPECT_LT(dt, 2000u);
  SYSTEMTIME st;
  GetLocalTime(&st);
  time_t now = time(nullptr);
  tm lt;
  localtime_r(&now, &lt);
  EXPECT_EQ(st.wYear, lt.tm_year + 1900);
  EXPECT_GE(st.wMonth, 1);
  EXPECT_LE(st.wMonth, 12);
  EXPECT_LT(st.wMilliseconds, 1000);
  EXPECT_EQ(GetVersion() & 0x80000000u, 0u);  // NT family
  OSVERSIONINFOA vi;
  // The caller has to fill in the size before the call, as it tells GetVersionExA which structure
  // it was given.
  vi.dwOSVersionInfoSize = sizeof vi;
  ASSERT_TRUE(GetVersionExA(&vi));
  EXPECT_EQ(vi.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));
}

TEST_F(Win32Test, SetupDiEnumeratesPresentPrintersInOrder) {
  // Made in the reverse order of their names. The paths are still expected with FAKE-0001 first,
  // so the list does not follow the order of arrival.
  auto d2 = MakeDevice("FAKE-0002", 0x0003);
  auto d1 = MakeDevice("FAKE-0001");
  HDEVINFO set = SetupDiGetClassDevsA(&kUsbPrint, nullptr, nullptr, 0x12);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  SP_DEVICE_INTERFACE_DATA ifd;
  std::memset(&ifd, 0, sizeof ifd);
  ifd.cbSize = 28;  // as set in a 32-bit process
  std::vector<std::string> paths;
  // There is no count to ask for: the loop runs until the call fails, and the error code tells the
  // end of the list from another failure.
  for (DWORD i = 0;; ++i) {
    if (!SetupDiEnumDeviceInterfaces(set, nullptr, &kUsbPrint, i, &ifd)) {
      EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_ITEMS));
      break;
    }
    DWORD need = 0;
    // The first call has no buffer and is meant to fail; it only stores the size needed. The later
    // call gets a buffer of exactly that size.
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &ifd, nullptr, 0, &need, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    std::vector<char> mem(need);
    auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_A>(mem.data());
    detail->cbSize = 8;  // a 64-bit size is refused
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &ifd, detail, need, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_USER_BUFFER));
    detail->cbSize = 5;
    // One byte too few has to be refused, even with a correct cbSize.
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &ifd, detail, need - 1, nullptr, nullptr));
    ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailA(set, &ifd, detail, need, nullptr, nullptr));
    paths.push_back(detail->DevicePath);
    // 4 bytes of cbSize, the path and its terminator. The path starts at offset 4, right behind
    // cbSize.
    EXPECT_EQ(need, 4 + paths.back().size() + 1);
  }
  EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
  EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], DevicePath("FAKE-0001"));
  EXPECT_EQ(paths[1], DevicePath("FAKE-0002", "vid_1234&pid_0003"));
  // The path keeps the Windows form: characters 8-11 (after the first 4) are the vendor id.
  EXPECT_EQ(paths[0].substr(4 + 8, 4), "1234");
  // Counting on from the vendor id, "&pid_" takes places 12 to 16, so the product id is at 17 to
  // 20.
  EXPECT_EQ(paths[0].substr(4 + 17, 4), "0004");

  const GUID other = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // A class without devices gives a valid, empty set. The failure shows only when the first item
  // is asked for, and the set must still be destroyed.
  set = SetupDiGetClassDevsA(&other, nullptr, nullptr, 0x12);
  ASSERT_NE(set, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &other, 0, &ifd));
  SetupDiDestroyDeviceInfoList(set);
}

TEST_F(Win32Test, DeviceAndPipeFiles) {
  auto dev = MakeDevice();
  HANDLE d = OpenRW(DevicePath());
  ASSERT_NE(d, INVALID_HANDLE_VALUE);
  HANDLE probe = OpenRW(DevicePath());  // opening a present device again succeeds
  ASSERT_NE(probe, INVALID_HANDLE_VALUE);
  CloseHandle(probe);
  EXPECT_EQ(OpenRW(DevicePath("FAKE-0001", "vid_1234&pid_0005")), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(OpenRW(DevicePath("FAKE-0009")), INVALID_HANDLE_VALUE);
  // Interface 0 has pipe files 000 and 001 only, and there is no interface 1, so both names must
  // fail although the device is present.
  EXPECT_EQ(OpenRW(DevicePath() + "\\if000pipe002"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenRW(DevicePath() + "\\if001pipe000"), INVALID_HANDLE_VALUE);

  // pipe000 takes data to the device and pipe001 brings data back. The fake device returns what
  // was written, which is what the reads below get.
  HANDLE out = OpenRW(DevicePath() + "\\if000pipe000");
  HANDLE in = OpenRW(DevicePath() + "\\if000pipe001", FILE_FLAG_OVERLAPPED);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(out, "command-1", 9, &n, nullptr));
  EXPECT_EQ(n, 9u);
  // Both writes are done before the first read. The 300-byte buffer has room for the two together,
  // yet each read must return just one.
  ASSERT_TRUE(WriteFile(out, "c2", 2, &n, nullptr));
  char buf[300];
  OVERLAPPED ov;
  std::memset(&ov, 0, sizeof ov);
  // Even with an OVERLAPPED the read is complete when the call returns TRUE, and the byte count is
  // stored in InternalHigh as well as in n.
  ASSERT_TRUE(ReadFile(in, buf, 300, &n, &ov));  // one device transfer per read
  EXPECT_EQ(std::string(buf, n), "command-1");
  EXPECT_EQ(ov.InternalHigh, 9u);
  ASSERT_TRUE(ReadFile(in, buf, 300, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "c2");
  // A pipe works in one direction only, and the handle of the device itself carries no pipe data.
  EXPECT_FALSE(ReadFile(out, buf, 300, &n, nullptr));
  EXPECT_FALSE(WriteFile(in, "x", 1, &n, nullptr));
  EXPECT_FALSE(ReadFile(d, buf, 300, &n, nullptr));
  CloseHandle(out);
  CloseHandle(in);
  CloseHandle(d);
}

// A pipe file refuses an open that an open handle does not share, or that does
// not share what an open handle uses; the device path does not.
TEST_F(Win32Test, PipeFilesHonourTheShareMode) {
  auto dev = MakeDevice();
  const std::string pipe = DevicePath() + "\\if000pipe001";
  constexpr DWORD kRead = GENERIC_READ, kBoth = GENERIC_READ | GENERIC_WRITE;
  constexpr DWORD kShareRead = FILE_SHARE_READ, kShareBoth = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const struct {
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool secondOpens;
  } cases[] = {
      {kBoth, 0, kBoth, kShareBoth, false},           // the first shares nothing
      {kBoth, kShareBoth, kBoth, 0, false},           // the second shares nothing the first uses
      {kRead, kShareRead, kBoth, kShareBoth, false},  // writing is not shared
      {kRead, kShareRead, kRead, kShareRead, true},  {kBoth, kShareBoth, kBoth, kShareBoth, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.firstAccess << "/" << c.firstShare << " then " << c.secondAccess << "/"
                                    << c.secondShare);
    HANDLE first = CreateFileA(pipe.c_str(), c.firstAccess, c.firstShare, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = CreateFileA(pipe.c_str(), c.secondAccess, c.secondShare, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens);
    if (second == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    } else {
      CloseHandle(second);
    }
    // Each round has to leave the pipe free, or the first open of the next round would be refused.
    CloseHandle(first);
  }

  HANDLE in = OpenRW(pipe);
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenRW(pipe), INVALID_HANDLE_VALUE);
  HANDLE out = OpenRW(DevicePath() + "\\if000pipe000");  // another pipe
  EXPECT_NE(out, INVALID_HANDLE_VALUE);
  HANDLE device = OpenRW(DevicePath());
  HANDLE probe = OpenRW(DevicePath());  // the device path is probed while open
  EXPECT_NE(device, INVALID_HANDLE_VALUE);
  EXPECT_NE(probe, INVALID_HANDLE_VALUE);
  CloseHandle(probe);
  CloseHandle(device);
  CloseHandle(out);

  // A handle from before a re-attach holds the pipe of a device that is gone.
  dev->end().Unplug();
  dev->end().Plug();
  ASSERT_TRUE(dev->WaitEnumerated());
  HANDLE again = OpenRW(pipe);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  EXPECT_EQ(OpenRW(pipe), INVALID_HANDLE_VALUE);
  CloseHandle(again);
  CloseHandle(in);
  HANDLE closed = OpenRW(pipe);  // closing gives the pipe back
  EXPECT_NE(closed, INVALID_HANDLE_VALUE);
  CloseHandle(closed);
}

// The share mode holds between processes: another program's handle keeps a
// pipe file from every open it does not share until it closes the handle or
// dies, and the device path stays open to probes.
TEST_F(Win32Test, PipeFilesHonourTheShareModeOfOtherProcesses) {
  auto dev = MakeDevice();
  const std::string pipe = DevicePath() + "\\if000pipe001";
  // The helper reads access and share as decimal numbers, which is the form std::to_string gives.
  const std::string kBoth = std::to_string(GENERIC_READ | GENERIC_WRITE), kNone = "0";
  const std::string kShareBoth = std::to_string(FILE_SHARE_READ | FILE_SHARE_WRITE);
  const std::string kSharingViolation = "errors " + std::to_string(ERROR_SHARING_VIOLATION);
  auto openHere = [&](DWORD share) {
    return CreateFileA(pipe.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
  };

  HANDLE here = OpenRW(pipe);
  ASSERT_NE(here, INVALID_HANDLE_VALUE);
  {
    testsupport::ChildProgram other({PIPE_HELPER, kBoth, kShareBoth, "try", pipe, DevicePath()});
    // The helper prints one number for each path in the order given: the sharing violation for the
    // pipe, then 0 for the device path, which opens in spite of the handle here.
    EXPECT_EQ(other.ReadLine(std::chrono::seconds(60)), kSharingViolation + " 0");
  }
  CloseHandle(here);

  {
    testsupport::ChildProgram holder({PIPE_HELPER, kBoth, kNone, "hold", pipe, DevicePath()});
    ASSERT_EQ(holder.ReadLine(std::chrono::seconds(60)), "errors 0 0");
    // This open offers to share everything, so the refusal can only come from the holder's share
    // mode of 0.
    EXPECT_EQ(openHere(FILE_SHARE_READ | FILE_SHARE_WRITE), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION));
    HANDLE probe = OpenRW(DevicePath());
    EXPECT_NE(probe, INVALID_HANDLE_VALUE);
    CloseHandle(probe);
    holder.Signal(SIGKILL);
    // Waits until the process is gone. Without this the open below could run before the kill has
    // taken effect.
    holder.Wait();
    here = openHere(0);  // a holder that died holds nothing
    EXPECT_NE(here, INVALID_HANDLE_VALUE);
    CloseHandle(here);
  }
  {
    testsupport::ChildProgram closer({PIPE_HELPER, kBoth, kNone, "close", pipe});
    ASSERT_EQ(closer.ReadLine(std::chrono::seconds(60)), "errors 0");
    // Printed after the helper's CloseHandle calls, so the open below cannot come too early. The
    // helper then pauses, still alive.
    ASSERT_EQ(closer.ReadLine(std::chrono::seconds(60)), "closed");
    here = openHere(0);  // the holder lives on, its handle closed
    EXPECT_NE(here, INVALID_HANDLE_VALUE);
    CloseHandle(here);
  }
  {
    testsupport::ChildProgram sharer({PIPE_HELPER, kBoth, kShareBoth, "hold", pipe});
    ASSERT_EQ(sharer.ReadLine(std::chrono::seconds(60)), "errors 0");
    here = openHere(FILE_SHARE_READ | FILE_SHARE_WRITE);  // both share everything
    EXPECT_NE(here, INVALID_HANDLE_VALUE);
    CloseHandle(here);
    EXPECT_EQ(openHere(FILE_SHARE_READ), INVALID_HANDLE_VALUE);  // it writes, which this does not share
  }
}

TEST_F(Win32Test, DeviceIoControlCodes) {
  auto dev = MakeDevice();
  HANDLE d = OpenRW(DevicePath());
  ASSERT_NE(d, INVALID_HANDLE_VALUE);
  char id[1024];
  DWORD n = 0;
  // Filled with a byte that is not zero, so the string comparison holds only if the call writes
  // the terminator itself. n leaves the terminator out.
  std::memset(id, 'x', sizeof id);
  ASSERT_TRUE(DeviceIoControl(d, 0x16000C, nullptr, 0, id, sizeof id, &n, nullptr));
  std::string expect = dev->options().deviceId;
  EXPECT_EQ(n, expect.size());
  EXPECT_STREQ(id, expect.c_str());
  // The last control request must be the one just made: 0xA1 is a class request to an interface
  // with data towards the host, and request 0 of the printer class asks for the device id.
  auto setups = dev->Setups();
  EXPECT_EQ(setups.back().bmRequestType, 0xA1);
  EXPECT_EQ(setups.back().bRequest, 0);
  std::memset(id, 'x', sizeof id);
  // With room for 10 bytes the id is cut and gets no terminator, so it has to be compared by
  // length.
  ASSERT_TRUE(DeviceIoControl(d, 0x16000C, nullptr, 0, id, 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(std::string(id, 10), expect.substr(0, 10));
  EXPECT_EQ(id[10], 'x');  // nothing past the output size

  EXPECT_TRUE(DeviceIoControl(d, 0x222004, nullptr, 0, nullptr, 0, &n, nullptr));   // reset device
  // This code works on a pipe, so the device handle is refused; the same code succeeds on the
  // handle in further down.
  EXPECT_FALSE(DeviceIoControl(d, 0x222020, nullptr, 0, nullptr, 0, &n, nullptr));  // not a pipe
  EXPECT_FALSE(DeviceIoControl(d, 0x123456, nullptr, 0, nullptr, 0, &n, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FUNCTION));

  HANDLE in = OpenRW(DevicePath() + "\\if000pipe001");
  EXPECT_TRUE(DeviceIoControl(in, 0x222008, nullptr, 0, nullptr, 0, &n, nullptr));  // reset pipe
  // No data is on its way, so the read blocks and needs a thread of its own. The last error is
  // kept per thread and has to be fetched there too, before the thread ends.
  auto r = std::async(std::launch::async, [&] {
    char b[64];
    DWORD k = 0;
    BOOL ok = ReadFile(in, b, sizeof b, &k, nullptr);
    return std::make_pair(ok, GetLastError());
  });
  ASSERT_TRUE([&] {
    // Waits up to 500 times 5 ms, 2.5 seconds, until the device sees a reader on endpoint 0x81. An
    // abort sent earlier could find no read to end, and r.get() would then wait on.
    for (int i = 0; i < 500 && !dev->end().BulkInReaderWaiting(0x81); ++i) Sleep(5);
    return dev->end().BulkInReaderWaiting(0x81);
  }());
  EXPECT_TRUE(DeviceIoControl(in, 0x222020, nullptr, 0, nullptr, 0, &n, nullptr));  // abort pipe
  auto res = r.get();
  EXPECT_FALSE(res.first);
  EXPECT_EQ(res.second, DWORD(ERROR_OPERATION_ABORTED));
  CloseHandle(in);
  CloseHandle(d);

  std::string dir = TempDir();
  HANDLE f = CreateFileA((dir + "/f").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // An ordinary file is no device, so the request that worked above must fail here.
  EXPECT_FALSE(DeviceIoControl(f, 0x16000C, nullptr, 0, id, sizeof id, &n, nullptr));
  CloseHandle(f);
  ::unlink((dir + "/f").c_str());
  ::rmdir(dir.c_str());
}

TEST_F(Win32Test, UnplugFailsHandlesAndReplugKeepsThePath) {
  auto dev = MakeDevice();
  HANDLE d = OpenRW(DevicePath());
  HANDLE in = OpenRW(DevicePath() + "\\if000pipe001");
  ASSERT_NE(in, INVALID_HANDLE_VALUE);
  auto r = std::async(std::launch::async, [&] {
    char b[64];
    DWORD k = 0;
    BOOL ok = ReadFile(in, b, sizeof b, &k, nullptr);
    return std::make_pair(ok, GetLastError());
  });
  // Lets the read reach the device and block, so that the unplug meets a read in progress.
  Sleep(50);
  dev->end().Unplug();
  auto res = r.get();
  EXPECT_FALSE(res.first);
  EXPECT_EQ(res.second, DWORD(ERROR_DEVICE_NOT_CONNECTED));
  EXPECT_EQ(OpenRW(DevicePath()), INVALID_HANDLE_VALUE);  // presence probe fails
  char id[256];
  DWORD n;
  EXPECT_FALSE(DeviceIoControl(d, 0x16000C, nullptr, 0, id, sizeof id, &n, nullptr));
  HDEVINFO set = SetupDiGetClassDevsA(&kUsbPrint, nullptr, nullptr, 0x12);
  SP_DEVICE_INTERFACE_DATA ifd;
  ifd.cbSize = sizeof ifd;
  // The set was made while the device was away, so it is valid but has no first item.
  EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &kUsbPrint, 0, &ifd));
  SetupDiDestroyDeviceInfoList(set);

  dev->end().Plug();
  ASSERT_TRUE(dev->WaitEnumerated());
  HANDLE again = OpenRW(DevicePath());  // same path after the re-attach
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(DeviceIoControl(again, 0x16000C, nullptr, 0, id, sizeof id, &n, nullptr));
  // The path is the same, but d belongs to the earlier attachment. A program has to open the path
  // again after a replug.
  EXPECT_FALSE(DeviceIoControl(d, 0x16000C, nullptr, 0, id, sizeof id, &n, nullptr));  // old handle stays dead
  CloseHandle(again);
  CloseHandle(in);
  CloseHandle(d);
}

TEST_F(Win32Test, CloseHandleUnblocksAWrite) {
  auto dev = MakeDevice();
  // The device now takes no data, so the write below stays pending until its handle is closed.
  dev->SetAcceptBulkOut(false);
  HANDLE out = OpenRW(DevicePath() + "\\if000pipe000");
  auto w = std::async(std::launch::async, [&] {
    DWORD k = 0;
    return WriteFile(out, "blocked", 7, &k, nullptr);
  });
  EXPECT_EQ(w.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  // Closes the handle under the writer on purpose: the close has to wake that thread and make its
  // write fail, or w.get() would never return.
  CloseHandle(out);
  EXPECT_FALSE(w.get());
}

// Passed to ReadForever by address, so it must live until that thread has ended. ok starts as TRUE
// and changes when a read fails; as no data is sent, TRUE at the end means that the read never
// came back.
struct PipeRead {
  HANDLE pipe;
  BOOL ok = TRUE;
};

DWORD WINAPI ReadForever(LPVOID arg) {
  auto* p = static_cast<PipeRead*>(arg);
  char b[300];
  DWORD k = 0;
  p->ok = ReadFile(p->pipe, b, sizeof b, &k, nullptr);
  return 5;
}

TEST_F(Win32Test, TerminateThreadEndsAWorkerBlockedInAPipeRead) {
  auto dev = MakeDevice();
  PipeRead pr;
  pr.pipe = OpenRW(DevicePath() + "\\if000pipe001");
  ASSERT_NE(pr.pipe, INVALID_HANDLE_VALUE);
  HANDLE t = CreateThread(nullptr, 0, ReadForever, &pr, 0, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, 100), WAIT_TIMEOUT);
  EXPECT_TRUE(TerminateThread(t, 0xDEAD));
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 0xDEADu);
  EXPECT_TRUE(pr.ok);  // the read never returned
  CloseHandle(t);
  // The read was cancelled at the device: the same pipe handle still works.
  HANDLE out = OpenRW(DevicePath() + "\\if000pipe000");
  DWORD n;
  // The device returns these bytes. Had the terminated thread's read stayed pending there, it
  // could take them and leave the read below waiting.
  ASSERT_TRUE(WriteFile(out, "ok", 2, &n, nullptr));
  char b[8];
  ASSERT_TRUE(ReadFile(pr.pipe, b, sizeof b, &n, nullptr));
  EXPECT_EQ(std::string(b, n), "ok");
  CloseHandle(out);
  CloseHandle(pr.pipe);
}

// 12345 is no result of a wait, so it is still there only if WaitForSingleObject never returned to
// the thread.
struct MutexWait {
  HANDLE mutex;
  DWORD result = 12345;
};

DWORD WINAPI WaitOnMutex(LPVOID arg) {
  auto* w = static_cast<MutexWait*>(arg);
  w->result = WaitForSingleObject(w->mutex, INFINITE);
  return 1;
}

// Holds the mutex for a minute and never releases it, so the test can terminate a thread that is
// certainly an owner.
DWORD WINAPI TakeMutexThenSleep(LPVOID arg) {
  WaitForSingleObject(static_cast<HANDLE>(arg), INFINITE);
  Sleep(60000);
  return 0;
}

TEST(Win32Threads, ATerminatedThreadAbandonsItsMutexes) {
  HANDLE m = CreateMutexA(nullptr, FALSE, UniqueName("term").c_str());
  HANDLE t = CreateThread(nullptr, 0, TakeMutexThenSleep, m, 0, nullptr);
  // Goes on only when the worker owns the mutex, which shows as WAIT_TIMEOUT. Any other result may
  // mean that this thread took it, so it gives it back and tries again, at most 200 times 5 ms.
  for (int i = 0; i < 200 && WaitForSingleObject(m, 0) != WAIT_TIMEOUT; ++i) {
    ReleaseMutex(m);  // not yet taken by the thread: give it back and retry
    Sleep(5);
  }
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(TerminateThread(t, 3));
  EXPECT_EQ(WaitForSingleObject(m, 5000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  CloseHandle(t);
  CloseHandle(m);
}

TEST(Win32Threads, TerminateEndsAThreadWaitingForAMutex) {
  // TRUE makes this thread the owner from the start, so the worker's wait cannot succeed.
  HANDLE m = CreateMutexA(nullptr, TRUE, nullptr);
  MutexWait w{m};
  HANDLE t = CreateThread(nullptr, 0, WaitOnMutex, &w, 0, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, 50), WAIT_TIMEOUT);
  EXPECT_TRUE(TerminateThread(t, 9));
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(w.result, 12345u);  // the wait never returned to the thread
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 9u);
  // The terminated waiter changed nothing about the ownership, so the release by this thread still
  // works.
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(t);
  CloseHandle(m);
}

}  // namespace
