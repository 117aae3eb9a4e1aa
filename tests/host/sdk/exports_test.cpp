// The SDK library as applications use it: threads attach, list and select
// printers on the virtual cable and read their status.
#include <elf.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/sdk/VB5310upgrade.h"
#include "tests/host/sdk/fake_printer.h"
#include "tests/support/temp_dirs.h"

namespace {

using Clock = std::chrono::steady_clock;

// Closes every lock name LockNameOf builds. The wait test takes the printer's mutex by name, so
// this text has to match what the library uses, or the two would never contend.
const char kGuidText[] = "{28d78fad-5a12-11d1-ae5b-0000f803a8c2}";

// Private mutex folder.
struct SdkEnv : ::testing::Environment {
  // Runs once before the first test, so the variable is in place before a test can create a named
  // mutex.
  void SetUp() override { ::setenv("WIN32_MUTEX_DIR", testsupport::MakeTempDir("sdkmutex", "/tmp").c_str(), 1); }
};
// Registered during static initialisation, hence before the tests run. googletest takes ownership
// of the object and deletes it, so nothing here may.
auto* const kEnv = ::testing::AddGlobalTestEnvironment(new SdkEnv);

// Takes exactly 8 bytes and needs no terminator, so the pointer must have 8 readable bytes behind
// it.
std::string Serial(const uint8_t* bytes) { return std::string(reinterpret_cast<const char*>(bytes), 8); }

// Runs fn on a thread of its own and waits for it.
template <class Fn>
void OnOtherThread(Fn fn) {
  // The join below lets callers capture their locals by reference: they outlive the thread.
  std::thread t(fn);
  t.join();
}

// Gives each test its own bus folder and its own set of fake printers, while the library under
// test is shared by all tests in the process. That is why TearDown has to bring the library back
// to no attached threads.
class SdkTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("PRINTER_USB_BUS", bus_.path().c_str(), 1); }
  void TearDown() override {
    // Detaches the thread that runs the test, also where the test never attached or has closed
    // already. It happens before the fixture's members are destroyed, so the library lets go while
    // the fakes still exist.
    pxrusb_close();
    // 99 is a marker: the check for 0 passes only if the call really wrote the count.
    WORD attached = 99;
    pxrusb_AttachThreadCount(&attached, nullptr);
    EXPECT_EQ(attached, 0) << "a test left a thread attached";
  }

  // Returns a reference that stays valid when more printers are added: the vector moves only the
  // unique_ptrs, not the printers. A failed start is reported but does not stop the test, since
  // the ASSERT macros need a function returning void.
  sdktest::FakePrinter& AddPrinter(const std::string& name, uint16_t product, const std::string& serial) {
    sdktest::FakePrinterOptions o;
    o.busDir = bus_.path();
    o.name = name;
    o.productId = product;
    o.serial = serial;
    printers_.push_back(std::make_unique<sdktest::FakePrinter>(o));
    EXPECT_TRUE(printers_.back()->Start());
    return *printers_.back();
  }
  // Two accepted printers and a foreign USB printer.
  void AddThreePrinters() {
    a_ = &AddPrinter("PRN-A", kUsbProductId5360, "SNA00001");
    b_ = &AddPrinter("PRN-B", kUsbProductId5310, "SNB00002");
    foreign_ = &AddPrinter("PRN-F", 0x0099, "SNF00003");
  }
  // The product is the four-digit text of the id, not a number. LockNameOf("PRN-A", "0004") gives
  // "usb#vid_2e1a&pid_0004#PRN-A#" followed by the GUID.
  static std::string LockNameOf(const std::string& name, const char* product) {
    return std::string("usb#vid_2e1a&pid_") + product + "#" + name + "#" + kGuidText;
  }
  // Lists the printers: their device indexes in order.
  static std::vector<BYTE> List() {
    BYTE list[PXRUSB_MAX_PRINTERS];
    const WORD count = pxrusb_listupPrinter(list);
    // Slots past the count must hold 0xFF, so a caller may also walk the list to the first 0xFF.
    // With two printers, entries 2 and up are checked.
    for (WORD i = count; i < PXRUSB_MAX_PRINTERS; ++i) EXPECT_EQ(list[i], 0xFF);
    return std::vector<BYTE>(list, list + count);
  }
  static SdkResultCode StatusCode() {
    // Preset to a value no test expects, so a call that writes no code cannot pass for a success.
    // The call's own result is dropped; tests that need it call pxrusb_status directly.
    SdkResultCode rc = 0xFFFF;
    pxrusb_status(&rc);
    return rc;
  }

  // Declared before the printers so that it is destroyed after them: the bus folder outlives the
  // fakes that use it.
  usbtest::TempBus bus_;
  std::vector<std::unique_ptr<sdktest::FakePrinter>> printers_;
  // Borrowed pointers into printers_, null until a test adds the printer in question.
  sdktest::FakePrinter* a_ = nullptr;
  sdktest::FakePrinter* b_ = nullptr;
  sdktest::FakePrinter* foreign_ = nullptr;
};

TEST_F(SdkTest, AnUnattachedThreadGets1501AndNothingIsSent) {
  AddThreePrinters();
  SdkResultCode rc = 0;
  EXPECT_EQ(pxrusb_status(&rc), 0);
  EXPECT_EQ(rc, SDK_RC_NOT_ATTACHED);
  EXPECT_EQ(pxrusb_GetModelName(&rc), 0);
  EXPECT_EQ(rc, SDK_RC_NOT_ATTACHED);
  EXPECT_EQ(pxrusb_blinkLED(&rc), 0);
  EXPECT_EQ(rc, SDK_RC_NOT_ATTACHED);
  BYTE buffer[16];
  DWORD length = sizeof buffer;
  EXPECT_EQ(pxrusb_getPrinterInfo(0, buffer, &length), 0);
  // 0xFF ends the list. Entries 3 and 5 get a code though no such printers are listed, and the
  // preset 7 in the third place shows that nothing is written for the terminator.
  const BYTE list[] = {3, 5, 0xFF};
  SdkResultCode rcs[3] = {0, 0, 7};
  EXPECT_EQ(pxrusb_statusAll(list, rcs), 0);
  EXPECT_EQ(rcs[0], SDK_RC_NOT_ATTACHED);
  EXPECT_EQ(rcs[1], SDK_RC_NOT_ATTACHED);
  EXPECT_EQ(rcs[2], 7);
  // Not even a serial number request went out, so the attachment check comes before any traffic.
  for (auto* p : {a_, b_, foreign_}) EXPECT_TRUE(p->Commands().empty());
}

TEST_F(SdkTest, OpenListsTwoPrintersReadsSerialsSetsClocksAndSelects) {
  AddThreePrinters();
  SdkResultCode rc = 0xFFFF;
  ASSERT_EQ(pxrusb_open(&rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  WORD attached = 0;
  WORD slots = 0;
  EXPECT_EQ(pxrusb_AttachThreadCount(&attached, &slots), 1);
  EXPECT_EQ(attached, 1);
  // One slot is expected because neither this test nor the one above it calls pxrusb_MakeThread. A
  // test that enlarges the table and runs earlier in the same process would change this number.
  EXPECT_EQ(slots, 1);

  const std::vector<BYTE> list = List();
  ASSERT_EQ(list.size(), 2u);
  // Serials were read and clocks set once each, at the first enumeration; the
  // foreign printer was never spoken to.
  EXPECT_TRUE(foreign_->Commands().empty());
  // Comparing whole vectors fixes the order as well as the count: serial number first, clock
  // second, nothing else.
  for (auto* p : {a_, b_}) EXPECT_EQ(p->Commands(), (std::vector<uint16_t>{kCmdGetSerialNo, kCmdClockSet}));

  BYTE serials[PXRUSB_MAX_PRINTERS * PXRUSB_SERIAL_BYTES];
  ASSERT_EQ(pxrusb_listupPrinterSN(serials), 2);
  // Serials lie 8 bytes apart, so the second starts at byte 8 and byte 16 is the first unused one.
  // A set is used because the order of the printers is not fixed.
  std::set<std::string> found = {Serial(serials), Serial(serials + 8)};
  EXPECT_EQ(found, (std::set<std::string>{"SNA00001", "SNB00002"}));
  EXPECT_EQ(serials[16], 0xFF);

  // By serial, then the clock read back through the clock query.
  for (const char* serial : {"SNA00001", "SNB00002"}) {
    BYTE* copy = pxrusb_selectPrinterSN(reinterpret_cast<const BYTE*>(serial), &rc);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(rc, SDK_RC_OK);
    EXPECT_EQ(Serial(copy), serial);
    const BYTE query[4] = {0x11, 0xC0, 0, 0};
    BYTE reply[512] = {};
    DWORD replyLength = 0;
    ASSERT_EQ(pxrusb_SendCommand(query, sizeof query, reply, &replyLength, &rc), 1);
    ASSERT_EQ(replyLength, 16u);
    EXPECT_EQ(reply[0], 1);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::tm set{};
    // Bytes 10 to 15 of the reply run from seconds up to year. The month counts from 1 and tm_mon
    // from 0; the year counts from 2000 and tm_year from 1900, so a 25 in the reply becomes 125.
    set.tm_sec = reply[10];
    set.tm_min = reply[11];
    set.tm_hour = reply[12];
    set.tm_mday = reply[13];
    set.tm_mon = reply[14] - 1;
    set.tm_year = reply[15] + 100;
    // Taken from the current local time so that mktime applies the same daylight saving rule; a
    // wrong flag could shift the result by an hour and break the 120 second limit.
    set.tm_isdst = local.tm_isdst;
    EXPECT_LT(std::abs(std::difftime(now, std::mktime(&set))), 120.0) << serial;
    EXPECT_EQ(pxrusb_status(&rc), 1);
    EXPECT_EQ(rc, SDK_RC_OK);
  }
  const BYTE unknown[8] = {'N', 'O', 'N', 'E', '0', '0', '0', '0'};
  // A failed selection by serial still returns a serial: that of the printer selected in the
  // loop's last pass.
  BYTE* copy = pxrusb_selectPrinterSN(unknown, &rc);
  EXPECT_EQ(rc, SDK_RC_NO_SUCH_PRINTER);
  EXPECT_EQ(Serial(copy), "SNB00002");  // the selection is unchanged

  // By index: list[0] and list[1] are the two printers in either order.
  EXPECT_EQ(pxrusb_selectPrinter(list[0], &rc), list[0]);
  EXPECT_EQ(rc, SDK_RC_OK);
  // Passing PXRUSB_NO_PRINTER asks for the current selection without changing it. An unknown index
  // such as 100 gives PXRUSB_NO_PRINTER back as the failure value.
  EXPECT_EQ(pxrusb_selectPrinter(PXRUSB_NO_PRINTER, &rc), list[0]);
  EXPECT_EQ(pxrusb_selectPrinter(100, &rc), PXRUSB_NO_PRINTER);
  EXPECT_EQ(rc, SDK_RC_NO_SUCH_PRINTER);
  // The result is 0 here as it was for an unattached thread; only the code tells the two apart.
  EXPECT_EQ(pxrusb_GetModelName(&rc), 0);
  EXPECT_EQ(rc, SDK_RC_OK);

  // A second enumeration lists the same printers without asking them again.
  EXPECT_EQ(List(), list);
  // Each printer received four commands: serial, clock set, clock query, status. The exact total
  // also proves that the failed selections, the model name call and the extra listings sent
  // nothing.
  EXPECT_EQ(a_->Commands().size() + b_->Commands().size(), 8u);  // 2 + 2 at open, 2 + 2 status/clock
}

TEST_F(SdkTest, StatusReportsThePrintersState) {
  a_ = &AddPrinter("PRN-A", kUsbProductId5360, "SNA00001");
  SdkResultCode rc = 0xFFFF;
  ASSERT_EQ(pxrusb_open(&rc), 1);
  struct Case {
    // The first three values go to SetStatus and the two bank values to SetBankStates. The two
    // 0x62 rows differ only in the second bank: 2 and 3 can print, 2 and 2 is busy.
    uint8_t status, group, detail, bank0, bank1;
    int result;
    SdkResultCode rc;
  };
  const Case cases[] = {
      {0x00, 0, 0, 0, 0, 1, SDK_RC_OK},
      {0x34, 0, 0, 0, 0, 0, SDK_RC_COOLING},
      {0x62, 0, 0, 2, 3, 1, SDK_RC_OK},
      {0x62, 0, 0, 2, 2, 0, SDK_RC_BUSY},
      {0x11, 6, 1, 0, 0, 0, SDK_RC_COVER_OPEN},
      {0x11, 6, 12, 0, 0, 1, SDK_RC_OK},  // trim tray full still prints
      {0x11, 5, 74, 0, 0, 1, SDK_RC_OK},  // so does paper jam 74
      {0x11, 5, 3, 0, 0, 0, 3003},
  };
  for (const Case& c : cases) {
    // Both setters run for every row, so nothing carries over: the banks left at 2 and 2 by the
    // busy row are back at 0 for the cover row.
    a_->SetStatus(c.status, c.group, c.detail);
    a_->SetBankStates(c.bank0, c.bank1);
    // The casts make the failure message show numbers; a uint8_t would be streamed as a character.
    EXPECT_EQ(pxrusb_status(&rc), c.result) << int(c.status) << "/" << int(c.detail);
    EXPECT_EQ(rc, c.rc) << int(c.status) << "/" << int(c.detail);
  }
}

TEST_F(SdkTest, AThreadWaitsAtMost500msForAPrinterAnotherHolds) {
  a_ = &AddPrinter("PRN-A", kUsbProductId5360, "SNA00001");
  // Two slots, for this thread and thread B. The holder takes the mutex directly and calls no
  // library function, so it needs none.
  ASSERT_EQ(pxrusb_MakeThread(2), 1);
  SdkResultCode rc = 0xFFFF;
  ASSERT_EQ(pxrusb_open(&rc), 1);

  // Thread A holds the printer's lock, as a page in progress does.
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    // Created unowned and then waited for. A mutex belongs to a thread and lets its owner in
    // again, so the holder must be a different thread from the ones that call the library, and
    // must itself release it.
    HANDLE lock = CreateMutexA(nullptr, FALSE, LockNameOf("PRN-A", "0004").c_str());
    ASSERT_NE(lock, nullptr);
    ASSERT_EQ(WaitForSingleObject(lock, 1000), WAIT_OBJECT_0);
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ReleaseMutex(lock);
    CloseHandle(lock);
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  OnOtherThread([&] {
    SdkResultCode code = 0;
    // The 0 is the index of the only printer, not a failure.
    EXPECT_EQ(pxrusb_selectPrinter(0, &code), 0);  // attaches thread B
    EXPECT_EQ(code, SDK_RC_OK);
    const auto start = Clock::now();
    EXPECT_EQ(pxrusb_status(&code), 0);
    EXPECT_EQ(code, SDK_RC_PRINTER_LOCKED);
    // The lower limit leaves 50 ms of slack under the 500 ms wait for timer rounding; the upper
    // one is wide so that a busy machine does not fail the test.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(450));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(5000));
    pxrusb_close();
  });
  release = true;
  holder.join();
  EXPECT_EQ(StatusCode(), SDK_RC_OK);
  const std::vector<uint16_t> commands = a_->Commands();
  // One status command in total: this thread's call after the release. Thread B's call timed out
  // on the lock and sent nothing.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), kCmdGetStatus), 1);
}

TEST_F(SdkTest, AnUnpluggedPrinterIsGoneWithinAboutAPassAndListedAgainWhenBack) {
  AddThreePrinters();
  SdkResultCode rc = 0xFFFF;
  ASSERT_EQ(pxrusb_open(&rc), 1);
  ASSERT_NE(pxrusb_selectPrinterSN(reinterpret_cast<const BYTE*>("SNA00001"), &rc), nullptr);
  ASSERT_EQ(rc, SDK_RC_OK);
  ASSERT_EQ(StatusCode(), SDK_RC_OK);

  a_->device().end().Unplug();
  const auto start = Clock::now();
  // Other codes are tolerated while the loss is being noticed; the 5 second limit only keeps a
  // failure from looping forever. The real bound is the 1500 ms check after the loop.
  while (StatusCode() != SDK_RC_NOT_SELECTED && Clock::now() - start < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(StatusCode(), SDK_RC_NOT_SELECTED);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(List().size(), 1u);

  a_->device().end().Plug();
  // Listing before the device is ready could miss it, so the test waits first.
  ASSERT_TRUE(a_->device().WaitEnumerated());
  EXPECT_EQ(List().size(), 2u);
  // The returning printer has to be selected anew; being listed again does not restore the
  // selection.
  ASSERT_NE(pxrusb_selectPrinterSN(reinterpret_cast<const BYTE*>("SNA00001"), &rc), nullptr);
  EXPECT_EQ(rc, SDK_RC_OK);
  EXPECT_EQ(StatusCode(), SDK_RC_OK);
}

// Unplugged and back under the same path before the monitor looked: the
// pipes died with the unplug. The first exchange finds them dead (unless
// the monitor saw the printer go), the printer is dropped at once, and the
// next listing opens it anew.
TEST_F(SdkTest, APrinterBackBeforeTheMonitorLookedIsOpenedAnew) {
  AddThreePrinters();
  SdkResultCode rc = 0xFFFF;
  ASSERT_EQ(pxrusb_open(&rc), 1);
  ASSERT_NE(pxrusb_selectPrinterSN(reinterpret_cast<const BYTE*>("SNA00001"), &rc), nullptr);
  ASSERT_EQ(StatusCode(), SDK_RC_OK);

  // Nothing may come between these two calls: a pause would give the monitor time to see the
  // printer gone, which is the case tested above.
  a_->device().end().Unplug();
  a_->device().end().Plug();
  ASSERT_TRUE(a_->device().WaitEnumerated());
  const SdkResultCode first = StatusCode();
  EXPECT_TRUE(first == SDK_RC_COMMUNICATION || first == SDK_RC_NOT_SELECTED) << first;
  // Whichever way the loss was found, the second call must already see the printer dropped.
  EXPECT_EQ(StatusCode(), SDK_RC_NOT_SELECTED);
  EXPECT_EQ(List().size(), 2u);
  ASSERT_NE(pxrusb_selectPrinterSN(reinterpret_cast<const BYTE*>("SNA00001"), &rc), nullptr);
  EXPECT_EQ(rc, SDK_RC_OK);
  EXPECT_EQ(StatusCode(), SDK_RC_OK);
}

TEST_F(SdkTest, OpenWithoutPrintersGives1004AndALaterOpenFindsThem) {
  SdkResultCode rc = 0;
  EXPECT_EQ(pxrusb_open(&rc), 0);
  EXPECT_EQ(rc, SDK_RC_NO_PRINTER_FOUND);
  AddPrinter("PRN-A", kUsbProductId5360, "SNA00001");
  // No close in between: an open that found no printer can simply be repeated.
  EXPECT_EQ(pxrusb_open(&rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  EXPECT_EQ(List().size(), 1u);
}

// Later enumerations look at every interface, not only as many as the first
// one opened: a printer plugged in afterwards is found.
TEST_F(SdkTest, APrinterPluggedInAfterTheFirstOpenIsListed) {
  a_ = &AddPrinter("PRN-A", kUsbProductId5360, "SNA00001");
  SdkResultCode rc = 0;
  ASSERT_EQ(pxrusb_open(&rc), 1);
  EXPECT_EQ(List().size(), 1u);
  b_ = &AddPrinter("PRN-B", kUsbProductId5310, "SNB00002");
  ASSERT_TRUE(b_->device().WaitEnumerated());
  EXPECT_EQ(List().size(), 2u);
  EXPECT_NE(pxrusb_selectPrinterSN(reinterpret_cast<const BYTE*>("SNB00002"), &rc), nullptr);
  EXPECT_EQ(rc, SDK_RC_OK);
  EXPECT_EQ(StatusCode(), SDK_RC_OK);
}

TEST_F(SdkTest, ThreadSlotRules) {
  AddPrinter("PRN-A", kUsbProductId5360, "SNA00001");
  WORD slots = 0;
  // Read rather than assumed, because earlier tests may have set another number. Passing the same
  // number to pxrusb_MakeThread below keeps the table's size.
  pxrusb_AttachThreadCount(nullptr, &slots);
  EXPECT_EQ(pxrusb_MakeThread(0), 0);
  EXPECT_EQ(pxrusb_MakeThread(101), 0);
  EXPECT_EQ(pxrusb_MakeThread(slots), 1);
  SdkResultCode rc = 0;
  ASSERT_EQ(pxrusb_open(&rc), 1);
  // Every other slot gets a thread; one more thread then finds none free.
  std::atomic<int> attached{1};
  std::atomic<bool> done{false};
  std::vector<std::thread> holders;
  for (WORD i = 1; i < slots; ++i) {
    holders.emplace_back([&] {
      SdkResultCode code = 0;
      EXPECT_EQ(pxrusb_selectPrinter(0, &code), 0);
      ++attached;
      while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // Each holder keeps its slot until done is set and then gives it back itself, since a close
      // acts for the calling thread.
      pxrusb_close();
    });
  }
  while (attached < slots) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Runs only once every slot is known to be taken; any earlier it might find one free.
  OnOtherThread([] {
    SdkResultCode code = 0;
    EXPECT_EQ(pxrusb_selectPrinter(0, &code), PXRUSB_NO_PRINTER);
    EXPECT_EQ(code, SDK_RC_NOT_ATTACHED);
  });
  done = true;
  for (auto& t : holders) t.join();

  // The holders have closed by now, so this thread's own attachment is what makes the release
  // fail. After its close the same call succeeds.
  EXPECT_EQ(pxrusb_ReleaseThread(&rc), 0);
  EXPECT_EQ(rc, SDK_RC_THREADS_ATTACHED);
  EXPECT_EQ(StatusCode(), SDK_RC_OK);  // nothing was released
  pxrusb_close();
  EXPECT_EQ(pxrusb_ReleaseThread(&rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
}

TEST_F(SdkTest, TwoThreadsOpenAndOnlyTheLastCloseReleases) {
  AddPrinter("PRN-A", kUsbProductId5360, "SNA00001");
  ASSERT_EQ(pxrusb_MakeThread(2), 1);
  SdkResultCode rc = 0;
  ASSERT_EQ(pxrusb_open(&rc), 1);
  OnOtherThread([] {
    SdkResultCode code = 0;
    EXPECT_EQ(pxrusb_open(&code), 1);
    EXPECT_EQ(StatusCode(), SDK_RC_OK);
    pxrusb_close();
  });
  // The other thread's close must leave the printer open and this thread's selection intact.
  EXPECT_EQ(StatusCode(), SDK_RC_OK);
}

TEST_F(SdkTest, RawDataGoesOutInPiecesOf4096Bytes) {
  a_ = &AddPrinter("PRN-A", kUsbProductId5360, "SNA00001");
  SdkResultCode rc = 0;
  ASSERT_EQ(pxrusb_open(&rc), 1);
  // One byte over the limit: 4097 goes out as 4096 and 1. The later block of exactly 4096 goes as
  // a single message.
  std::vector<BYTE> data(4097, 0x42);
  DWORD length = 0;
  rc = 77;
  EXPECT_EQ(pxrusb_SendRawData(data.data(), &length, &rc), 0);
  EXPECT_EQ(rc, 77);  // an empty block writes no code
  // Opening has already talked to the printer, so only messages from this position on are
  // compared.
  const size_t before = a_->device().BulkOutMessages().size();
  length = DWORD(data.size());
  EXPECT_EQ(pxrusb_SendRawData(data.data(), &length, &rc), 1);
  EXPECT_EQ(rc, SDK_RC_OK);
  length = 4096;
  EXPECT_EQ(pxrusb_SendRawData(data.data(), &length, &rc), 1);
  std::vector<size_t> sizes;
  // The fake may record a message slightly after the call returns, so this polls for about two
  // seconds at most and rebuilds the sizes on each pass.
  for (int i = 0; i < 2000 && sizes.size() < 3; ++i) {
    const auto messages = a_->device().BulkOutMessages();
    sizes.clear();
    for (size_t m = before; m < messages.size(); ++m) sizes.push_back(messages[m].size());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{4096, 1, 4096}));
}

// The colour exports work on the calling thread's context; a thread that is
// not attached changes nothing.
TEST_F(SdkTest, ColourExportsNeedAnAttachedThread) {
  AddPrinter("PRN-A", kUsbProductId5360, "SNA00001");
  const std::string srgb = "/usr/share/color/icc/sRGB.icc";
  const std::string gray = "/usr/share/color/icc/Gray.icc";
  // 0xEC is 236, which read as a signed byte is 236 - 256 = -20.
  const uint8_t record[16] = {16, 0, 0, 1, 0, 100, 0xEC, 0, 0, 0, 0, 0, 0, 0, 100, 0};  // brightness -20
  std::vector<BYTE> table(256, 7);
  INT kernel[9] = {};
  BYTE white[3] = {255, 255, 255};

  // Packs the five results into one number, one bit per call in order, so one comparison checks
  // them all. 4 | 16 means that the third and fifth calls succeeded and the others failed.
  auto calls = [&](SdkResultCode* rcs) {
    int results = 0;
    results += pxrusb_setIcctable(srgb.c_str(), gray.c_str(), 0, table.data(), nullptr, nullptr, nullptr, nullptr,
                                  nullptr, &rcs[0]);
    results += pxrusb_getGamma("/nonexistent/gamma.bin", table.data(), table.data(), table.data(), &rcs[1]) << 1;
    results += pxrusb_getMtf(nullptr, kernel, &rcs[2]) << 2;
    results += pxrusb_color_adjustment("/nonexistent/record.bin", nullptr, nullptr, 1, 1, white, 0, &rcs[3]) << 3;
    // 0x10001 cut to 16 bits is 1, so the image is one pixel and fits the 3 bytes of white. Taken
    // in full, the width would run far past that buffer.
    results += pxrusb_color_adjustmentEx(record, nullptr, nullptr, 0x10001, 1, white, 0, &rcs[4]) << 4;
    return results;
  };
  SdkResultCode rcs[5] = {};
  OnOtherThread([&] {
    // This export has no result and no code, so the untouched table of sevens is the only sign
    // that it did nothing.
    pxrusb_makeGamma(0, table.data(), nullptr, nullptr);
    EXPECT_EQ(calls(rcs), 0);
  });
  for (SdkResultCode rc : rcs) EXPECT_EQ(rc, SDK_RC_NOT_ATTACHED);
  EXPECT_EQ(table, std::vector<BYTE>(256, 7));
  EXPECT_EQ(white[0], 255);

  SdkResultCode rc = 0;
  ASSERT_EQ(pxrusb_open(&rc), 1);
  pxrusb_makeGamma(0, table.data(), nullptr, nullptr);
  EXPECT_EQ(table, std::vector<BYTE>(256, 255));
  // A grey output profile, a missing file, the identity kernel, a missing
  // record, and a width taken as 16 bits (1).
  EXPECT_EQ(calls(rcs), 4 | 16);
  const SdkResultCode expected[5] = {SDK_RC_BAD_ARGUMENT, SDK_RC_FILE, SDK_RC_OK, SDK_RC_FILE, SDK_RC_OK};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rcs[i], expected[i]) << i;
  // Index 4 is the centre of the 3 by 3 kernel.
  EXPECT_EQ(kernel[4], 100);
  EXPECT_EQ(white[0], 230);
  // The file is missing too, yet the code is the one for a bad argument: the null table is noticed
  // before the file matters.
  EXPECT_EQ(pxrusb_getGamma("/nonexistent/gamma.bin", nullptr, table.data(), table.data(), &rc), 0);
  EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
  EXPECT_EQ(pxrusb_getMtf(nullptr, nullptr, &rc), 0);
  EXPECT_EQ(rc, SDK_RC_BAD_ARGUMENT);
}

// Puts a copy of the file in place of `to` (a new file, never one a process
// may still have mapped).
void PutFile(const std::string& from, const std::string& to) {
  ::unlink(to.c_str());
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  // Copies the whole content in binary. Both streams close on return, so the file is complete
  // before a caller loads it.
  out << in.rdbuf();
}

// A copy of the SDK in a folder of its own finds its libraries only once
// they are put beside it; a library that lacks a function counts as missing.
TEST_F(SdkTest, OpenReportsAMissingOrIncompleteLibraryAndSucceedsOnceItIsThere) {
  AddPrinter("PRN-A", kUsbProductId5360, "SNA00001");
  const std::string dir = testsupport::MakeTempDir("sdkcopy");
  const std::string sdkFile = SDK_LIBRARY_FILE;
  const std::string binDir = sdkFile.substr(0, sdkFile.rfind('/'));
  const std::string incompleteDir = INCOMPLETE_LIBRARY_DIR;
  PutFile(sdkFile, dir + "/libVB5310upgrade.so");
  // The copy is stored under its lib*.so name but asked for by its .dll name; LoadLibraryA has to
  // map one to the other.
  HMODULE sdk = LoadLibraryA((dir + "/VB5310upgrade.dll").c_str());
  ASSERT_NE(sdk, nullptr);
  // Looked up in the copy on purpose: calling pxrusb_open by name would reach the library the test
  // is linked with. decltype keeps the pointer's signature in step with the header.
  auto open = reinterpret_cast<decltype(&pxrusb_open)>(GetProcAddress(sdk, "pxrusb_open"));
  auto close = reinterpret_cast<decltype(&pxrusb_close)>(GetProcAddress(sdk, "pxrusb_close"));
  ASSERT_NE(open, nullptr);
  ASSERT_NE(close, nullptr);
  // Each step puts one library beside the copy (none at first), then opens.
  const struct {
    // Null for the step that copies nothing. It is a pointer so that the trace below can tell the
    // incomplete folder by address.
    const std::string* from;
    const char* file;
    SdkResultCode rc;
  } steps[] = {
      {nullptr, "", SDK_RC_USB_LIBRARY},
      {&binDir, "libVB5310UsbCtrl.so", SDK_RC_COLOR_MATCH_LIBRARY},
      {&incompleteDir, "libVB5310ColorMatch.so", SDK_RC_COLOR_MATCH_LIBRARY},
      {&binDir, "libVB5310ColorMatch.so", SDK_RC_IMAGE_LIBRARY},
      {&incompleteDir, "libVB5310IP.so", SDK_RC_IMAGE_LIBRARY},
      {&binDir, "libVB5310IP.so", SDK_RC_OK},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.from == &incompleteDir ? std::string("incomplete ") + step.file : step.file);
    // The steps build on each other: files stay in place, and a complete library replaces the
    // incomplete one of the same name from the step before.
    if (step.from != nullptr) PutFile(*step.from + "/" + step.file, dir + "/" + step.file);
    SdkResultCode rc = 0xFFFF;
    // The same loaded copy is opened each time, so a failed open must not remember the failure but
    // look for the libraries again.
    EXPECT_EQ(open(&rc), step.rc == SDK_RC_OK ? 1 : 0);
    EXPECT_EQ(rc, step.rc);
  }
  // TearDown closes only the linked library, so the copy must be closed here, before it is
  // unloaded.
  close();
  FreeLibrary(sdk);
}

// The defined, exported functions of an ELF shared library.
std::set<std::string> ExportedNames(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  // A missing or truncated file gives an empty set, so the comparison fails instead of the header
  // being read past the end of the data.
  if (file.size() < sizeof(Elf64_Ehdr)) return names;
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(file.data());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file.data() + eh->e_shoff);
  for (int i = 0; i < eh->e_shnum; ++i) {
    // The dynamic symbol table is the one the loader resolves names from; the ordinary symbol
    // table also lists internal names.
    if (sections[i].sh_type != SHT_DYNSYM) continue;
    // For a symbol table, sh_link is the index of the section that holds its strings; st_name is
    // then an offset into that section.
    const char* strings = file.data() + sections[sections[i].sh_link].sh_offset;
    const auto* symbols = reinterpret_cast<const Elf64_Sym*>(file.data() + sections[i].sh_offset);
    // The entry count is the section size over the 24 bytes of an Elf64_Sym, so 240 bytes hold 10
    // symbols.
    for (size_t s = 0; s < sections[i].sh_size / sizeof(Elf64_Sym); ++s) {
      const Elf64_Sym& sym = symbols[s];
      const int bind = ELF64_ST_BIND(sym.st_info);
      // An undefined symbol is an import. Local symbols drop out through the binding test, hidden
      // ones through the visibility test below.
      if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK && bind != STB_GNU_UNIQUE)) continue;
      if (ELF64_ST_VISIBILITY(sym.st_other) != STV_DEFAULT) continue;
      names.insert(strings + sym.st_name);
    }
  }
  return names;
}

// The names of the module-definition file, which gives them their ordinals,
// without their stdcall decoration.
std::set<std::string> DefinitionNames() {
  std::ifstream in(SDK_DEF_FILE);
  std::set<std::string> names;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name, ordinal;
    // Only lines whose second word starts with '@' count, which skips headings and blank lines. A
    // line "Name@4 @1" yields "Name"; a name without '@' is kept whole, as find then returns npos.
    if (words >> name >> ordinal && ordinal[0] == '@') names.insert(name.substr(0, name.find('@')));
  }
  return names;
}

// A plain TEST: it reads files only and needs no bus or printers.
TEST(SdkLibrary, ExportsExactlyThe48Functions) {
  const std::set<std::string> expected = DefinitionNames();
  // Checked apart from the comparison so that an unreadable definition file, or a name listed
  // twice and merged by the set, shows up as a wrong count.
  EXPECT_EQ(expected.size(), 48u);
  // Equality works both ways: a function missing from the library fails it, and so does an extra
  // symbol that leaks out.
  EXPECT_EQ(ExportedNames(SDK_LIBRARY_FILE), expected);
}

}  // namespace
