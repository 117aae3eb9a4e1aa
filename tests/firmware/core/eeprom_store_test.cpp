// The EEPROM store on the simulated parts: header check and repair, the
// default and version rules of the slots, the size probe, write retries,
// and setting values and counters written through to their slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "firmware/core/eeprom_mng.h"
#include "firmware/core/error_status.h"
#include "firmware/core/parameter_table.h"
#include "tests/firmware/core/call_spy.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"

namespace {

using board::MicrowireEeprom;
using fwtest::ErrorSet;
using Bytes = std::vector<uint8_t>;

constexpr char kModelText[] = "ZDT PXR-R7710   ";
// Sixteen bytes of model text, two of version and two of default-request flags; the data slots
// start right after them.
constexpr uint32_t kHeaderSize = 20;
constexpr uint32_t kErrorEepromWrite = 0x1040;
// The main program's header gives no version on this board, so start-up
// records the newest slot version of the build.
constexpr uint16_t kRunningVersion = kModel5310 ? 0x0318 : 0x0437;
// The board driver tries each byte three times, the store three times that.
constexpr uint32_t kCyclesPerStoreTry = 3;

MicrowireEeprom& EepromPart(fwtest::TaskBench& bench) { return bench.board().eeproms().eeprom(); }

// Reads the simulated part directly, not through the store, so a test can compare what the device
// holds with what the store or its mirror reports.
Bytes PartBytes(const MicrowireEeprom& part, uint32_t address, uint32_t count) {
  Bytes bytes;
  for (uint32_t i = 0; i < count; ++i) bytes.push_back(part.Byte(address + i));
  return bytes;
}

void SetPartBytes(MicrowireEeprom& part, uint32_t address, const Bytes& bytes) {
  for (uint32_t i = 0; i < bytes.size(); ++i) part.SetByte(address + i, bytes[i]);
}

// The terminating zero is left out, so the result compares equal to exactly the characters stored
// on the part.
Bytes Text(const char* text) { return Bytes(text, text + std::string(text).size()); }

// A part with the model text, `version`, the default-request flags and
// every data byte `fill`.
void FormatPart(MicrowireEeprom& part, uint16_t version, uint16_t flags, uint8_t fill) {
  for (uint32_t address = kHeaderSize; address < part.size(); ++address) part.SetByte(address, fill);
  SetPartBytes(part, 0, Text(kModelText));
  // The version goes in high byte first and the flags low byte first: 0x0437 becomes 04 37, while
  // flags of 0x0001 would become 01 00.
  SetPartBytes(part, 16,
               {static_cast<uint8_t>(version >> 8), static_cast<uint8_t>(version), static_cast<uint8_t>(flags),
                static_cast<uint8_t>(flags >> 8)});
}

uint16_t HeaderVersion(const MicrowireEeprom& part) {
  return static_cast<uint16_t>(part.Byte(16) << 8 | part.Byte(17));
}

TEST(EepromStore, FreshPartsGetTheHeaderAndEveryDefault) {
  fwtest::TaskBench bench(fwtest::FirstStartOptions());
  // The results start at values the checks below do not accept, so a call that leaves its output
  // alone fails the test.
  int32_t update = -2, main_rebuilt = 0, eeprom_rebuilt = 0;
  Bytes mirror(kEepromMaxSize);
  int32_t rollback = -1, head_resistance = -1, sensor = -1;
  ASSERT_TRUE(bench.Run([&] {
    update = g_cEepromMng.UpdateHeaderVersion();
    g_cEepromMng.GetHeaderResults(&main_rebuilt, &eeprom_rebuilt);
    g_cEepromMng.CopyMirror(mirror.data(), static_cast<uint32_t>(mirror.size()));
    rollback = SettingValue(kSettingRollbackFlag);
    head_resistance = SettingValue(12);
    sensor = SettingValue(42);
  }));
  const MicrowireEeprom& part = EepromPart(bench);
  EXPECT_EQ(update, 0);
  EXPECT_EQ(main_rebuilt, 1);
  EXPECT_EQ(eeprom_rebuilt, 1);
  EXPECT_EQ(PartBytes(part, 0, 16), Text(kModelText));
  EXPECT_EQ(HeaderVersion(part), kRunningVersion);
  EXPECT_EQ(PartBytes(part, 18, 2), Bytes({0, 0}));
  EXPECT_EQ(PartBytes(bench.board().eeproms().main_pcb(), 0, 16), Text(kModelText));

  struct Slot {
    uint32_t address;
    Bytes bytes;
  };
  // Numbers lie low byte first: EC 13 at 54 is 0x13EC = 5100, the figure setting 12 must give
  // below, and the 2 at 58 is the rollback default. Changing a default in the firmware means
  // changing its bytes here.
  std::vector<Slot> slots = {
      {20, Text("00000000")},
      {32, {0, 0}},
      {36, {3}},
      {43, {5}},
      {54, {0xEC, 0x13}},
      {56, {0xD0, 0x02}},
      {58, {2}},
      {62, {0xFF, 0xFF}},
      {85, {kModel5310 ? 0 : 4}},
      {125, {0, 0, 0}},
      {192, Text("00000000")},
      {200, {255}},
      {201, {0x78, 0x50}},
      {211, {255}},
      {256, {255}},
      {257, {0, 0, 0}},
      {491, {0, 0, 0}},
  };
  // These two slots are checked only on the other models; 77 01 is 0x0177 = 375.
  if (!kModel5310) {
    slots.push_back({78, {113}});
    slots.push_back({228, {0x77, 0x01}});
  }
  for (const Slot& slot : slots) {
    EXPECT_EQ(PartBytes(part, slot.address, static_cast<uint32_t>(slot.bytes.size())), slot.bytes) << slot.address;
  }
  EXPECT_EQ(mirror, PartBytes(part, 0, kEepromMaxSize));
  EXPECT_EQ(rollback, 2);
  EXPECT_EQ(head_resistance, 5100);
  EXPECT_EQ(sensor, kModel5310 ? 0 : 4);
}

// The mirror must match the device even when the version could not be
// recorded.
TEST(EepromStore, AFailedVersionWriteStillRefreshesTheMirror) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Initialise());
  // Three store tries of three cycles each use up nine failures on a single byte. Initialise has
  // to come first, so that start-up's own writes do not consume them.
  EepromPart(bench).FailNextWrites(3 * kCyclesPerStoreTry);
  int32_t update = 0;
  Bytes mirror(kEepromMaxSize);
  ASSERT_TRUE(bench.Run([&] {
    update = g_cEepromMng.UpdateHeaderVersion();
    g_cEepromMng.CopyMirror(mirror.data(), static_cast<uint32_t>(mirror.size()));
  }));
  EXPECT_EQ(update, -1);
  // Both bytes of the running version are nonzero, so a version of 0 shows that neither was
  // stored: after the first byte is given up, the second is not written either.
  EXPECT_EQ(HeaderVersion(EepromPart(bench)), 0);
  EXPECT_EQ(mirror, PartBytes(EepromPart(bench), 0, kEepromMaxSize));
}

// Every data byte starts as 0x5A, which no default and no cleared byte
// is: the bytes that change afterwards are the rewritten ones.
TEST(EepromStore, StartUpRewritesTheSlotsOlderThanTheirVersion) {
  constexpr uint8_t kFill = 0x5A;
  struct Case {
    const char* what;
    uint16_t stored_version;
    uint16_t flags;
    std::set<uint32_t> rewritten;  // byte addresses; empty with all_rewritten
    bool all_rewritten;
    uint16_t recorded_version;
  };
  // Addresses of single bytes, not of slots. They belong to slots whose version is newer than the
  // one stored in the upgrade case, so a slot added or given a new version in the firmware changes
  // this list.
  const std::set<uint32_t> newer =
      kModel5310 ? std::set<uint32_t>{42, 43, 212, 213, 216, 217, 218, 219, 220, 221, 222, 233, 234, 235, 236, 237}
                 : std::set<uint32_t>{42, 43, 212, 213, 223, 230, 231, 232, 233, 234, 235, 236, 237};
  // Only a stored version below a slot's own brings that slot's default back. A part from a newer
  // build (0x0500) keeps all its data and its higher version number, while set request flags
  // rewrite everything even though the version matches.
  const Case cases[] = {
      {"upgrade", static_cast<uint16_t>(kModel5310 ? 0x0310 : 0x0420), 0, newer, false, kRunningVersion},
      {"downgrade", 0x0500, 0, {}, false, 0x0500},
      {"same version", kRunningVersion, 0, {}, false, kRunningVersion},
      {"defaults requested", kRunningVersion, 0xFFFF, {}, true, kRunningVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fwtest::TaskBench bench;
    MicrowireEeprom& part = EepromPart(bench);
    // The part is prepared before the first Run, so start-up already finds this header and fill
    // when it decides which slots to rewrite.
    FormatPart(part, c.stored_version, c.flags, kFill);
    ASSERT_TRUE(bench.Run([] { g_cEepromMng.UpdateHeaderVersion(); }));
    std::set<uint32_t> changed;
    for (uint32_t address = kHeaderSize; address < part.size(); ++address) {
      if (part.Byte(address) != kFill) changed.insert(address);
    }
    if (c.all_rewritten) {
      // Every byte behind the header must change, those between slots included; on a 512-byte part
      // that is 512 - 20 = 492.
      EXPECT_EQ(changed.size(), part.size() - kHeaderSize);
    } else {
      EXPECT_EQ(changed, c.rewritten);
    }
    EXPECT_EQ(HeaderVersion(part), c.recorded_version);
    // The request flags end up cleared in each case; left set, they would ask for the defaults
    // again at the next start and wipe later settings.
    EXPECT_EQ(PartBytes(part, 18, 2), Bytes({0, 0}));
  }
}

TEST(EepromStore, SmallPartsRaiseTheirSizeErrorAndLoseTheUpperSlots) {
  struct Case {
    uint32_t eeprom_size, main_pcb_size;
    uint32_t code;  // 0: none
  };
  // One small part is enough to bring the usable size down to 256, whichever of the two it is.
  // Each combination has a code of its own, and exactly that one may be raised.
  const Case cases[] = {{512, 512, 0}, {512, 256, 0x1440}, {256, 512, 0x1420}, {256, 256, 0x1400}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.eeprom_size << "/" << c.main_pcb_size);
    fwtest::TaskBench bench;
    // Both parts get their size before Run, so the size probe already meets them as they are.
    EepromPart(bench).FitPart(c.eeprom_size);
    bench.board().eeproms().main_pcb().FitPart(c.main_pcb_size);
    uint32_t size = 0;
    std::vector<uint32_t> raised;
    int32_t read = 0, write = 0;
    uint32_t value = 0xFFFFFFFF;  // a read clears only the first byte before it checks the slot
    ASSERT_TRUE(bench.Run([&] {
      g_cEepromMng.ReportSizeError();
      size = g_cEepromMng.GetSize();
      for (uint32_t code : {0x1400u, 0x1420u, 0x1440u}) {
        if (ErrorSet(code)) raised.push_back(code);
      }
      read = EepParamAt(kEepSlotHostList)->Read(&value);
      const uint32_t written = 0x123456;
      write = EepParamAt(kEepSlotHostList)->Write(&written);
    }));
    const bool small = c.code != 0;
    EXPECT_EQ(size, small ? 256u : 512u);
    EXPECT_EQ(raised, small ? std::vector<uint32_t>{c.code} : std::vector<uint32_t>{});
    EXPECT_EQ(read, small ? -1 : 0);
    // The slot is three bytes long, so a good read clears the low three bytes and leaves the top
    // one at FF. A refused read has cleared just the first, which is the lowest byte: 0xFFFFFF00.
    EXPECT_EQ(value, small ? 0xFFFFFF00u : 0xFF000000u);
    EXPECT_EQ(write, small ? -1 : 0);
    if (!small) {
      EXPECT_EQ(PartBytes(EepromPart(bench), kEepSlotHostList, 3), Bytes({0x56, 0x34, 0x12}));
    }
  }
}

// One failed try of the store is one byte the board driver could not
// write in its three attempts.
TEST(EepromStore, WriteRetriesAreRecordedAndOnlyTheLastFailureStays) {
  struct Case {
    uint32_t failed_tries;
    int32_t result;
    uint8_t stored;
    bool active;
    uint32_t logged_arg, logged_flag;
  };
  // The logged argument is the number of failed tries. After one or two the byte is stored in the
  // end, so the record carries flag 1 and the error does not stay active; after three the Set
  // fails, slot 58 keeps its default 2 and the error stays.
  const Case cases[] = {{1, 0, 1, false, 1, 1}, {2, 0, 1, false, 2, 1}, {3, -1, 2, true, 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failed_tries);
    fwtest::TaskBench bench;
    ASSERT_TRUE(bench.Initialise());
    EepromPart(bench).FailNextWrites(c.failed_tries * kCyclesPerStoreTry);
    int32_t result = -2, value = -1;
    bool active = false;
    SErrorTableEntry entry = {};
    ASSERT_TRUE(bench.Run([&] {
      // Drops whatever start-up has logged, so that the single record counted below can come only
      // from this Set.
      spy::Reset();
      result = SettingByNumber(kSettingRollbackFlag)->Set(1);  // slot 58, one byte, default 2
      value = SettingValue(kSettingRollbackFlag);
      active = ErrorSet(kErrorEepromWrite);
      g_cErrorStatus.LookUp(kErrorEepromWrite, &entry);
    }));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(value, 1);  // RAM takes the value whatever the slot write gave
    EXPECT_EQ(EepromPart(bench).Byte(58), c.stored);
    EXPECT_EQ(active, c.active);
    // An ASSERT, because the lines after it index the first record.
    ASSERT_EQ(spy::g_log_writes.size(), 1u);
    EXPECT_EQ(spy::g_log_writes[0].status, entry.ulStatus);
    EXPECT_EQ(spy::g_log_writes[0].arg, c.logged_arg);
    EXPECT_EQ(spy::g_log_writes[0].flag, c.logged_flag);
  }
}

// Setting values on slots of one, two and four bytes: how each width class
// loads what the slot holds and what a Set writes back.
TEST(SettingValue, WidthClassesLoadAndStore) {
  struct Case {
    int32_t min, max;
    uint32_t slot;
    Bytes stored;
    int32_t loaded;
    int32_t set;
    Bytes written;
  };
  // The range picks the width class, not the slot: 0..100 fits a signed byte, so C8 loads as 200 -
  // 256 = -56, while 0..255 does not and the same byte loads as 200. With -1..255 the class is 16
  // bits wide but the slot holds one byte, so FF loads as 255 without sign extension, although
  // Set(-1) writes that same FF.
  const Case cases[] = {
      {-24, 24, 80, {0xFC}, -4, -4, {0xFC}},                     // signed 8-bit
      {-24, 24, 80, {0x7F}, 127, 24, {0x18}},                    // kept as loaded until set
      {0, 100, 80, {0xC8}, -56, 100, {0x64}},                    // 0..100 is signed 8-bit
      {0, 255, 80, {0xC8}, 200, 255, {0xFF}},                    // unsigned 8-bit
      {-1000, 1000, 32, {0x18, 0xFC}, -1000, -1, {0xFF, 0xFF}},  // signed 16-bit
      {-1, 255, 80, {0xFF}, 255, -1, {0xFF}},                    // signed 16-bit in one byte
      {0, 65535, 32, {0xFF, 0xFF}, 65535, 65535, {0xFF, 0xFF}},  // 32-bit, no sign extension
      {0, 999999, 244, {0x3F, 0x42, 0x0F, 0x00}, 999999, 123456, {0x40, 0xE2, 0x01, 0x00}},
  };
  fwtest::TaskBench bench;
  std::vector<int32_t> loaded, refused, kept, results;
  std::vector<Bytes> written;
  ASSERT_TRUE(bench.Run([&] {
    for (const Case& c : cases) {
      CEepParam& slot = *EepParamAt(c.slot);
      // The slot is filled before the setting is built on it, so the first Get shows how these
      // bytes are loaded. Several cases share slot 80, and each must therefore write its own bytes
      // first.
      slot.Write(c.stored.data());
      CSettingValue setting("Test            ", c.min, c.max, &slot, 0);
      int32_t value = 0;
      setting.Get(&value);
      loaded.push_back(value);
      // Values one above and one below the range are each refused with -1, which makes the sum -2.
      refused.push_back(setting.Set(c.max + 1) + setting.Set(c.min - 1));
      // A refused Set must leave the value as it was, even one loaded from outside the range, such
      // as 127 with a maximum of 24.
      setting.Get(&value);
      kept.push_back(value);
      results.push_back(setting.Set(c.set));
      Bytes after(c.stored.size());
      // Reads back through the slot rather than the setting, whose own copy would not show what
      // was stored.
      slot.Read(after.data());
      written.push_back(after);
    }
  }));
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " in slot " << c.slot);
    EXPECT_EQ(loaded[i], c.loaded);
    EXPECT_EQ(refused[i], -2);
    EXPECT_EQ(kept[i], c.loaded);
    EXPECT_EQ(results[i], 0);
    EXPECT_EQ(written[i], c.written);
  }
}

TEST(Counter, WritesThroughAndKeepsTheSlotsLowBytes) {
  fwtest::TaskBench bench;
  uint32_t on_time = 0, total = 0;
  int32_t results = -1;
  Bytes mirror(kEepromMaxSize);
  ASSERT_TRUE(bench.Run([&] {
    CCounter& hours = *CounterByNumber(18);  // 2 bytes
    CCounter& prints = *CounterByNumber(1);  // 3 bytes
    // Both counters are pushed past what their slots can hold: 0x1FFFE + 3 = 0x20001 for two
    // bytes, 0xFFFFFF + 1 = 0x1000000 for three. The count in RAM keeps the upper part, the slot
    // takes the low bytes only, and the calls still return 0.
    results = hours.Set(0x1FFFE) + hours.Add(3) + prints.Set(0xFFFFFF) + prints.Increment();
    hours.Get(&on_time);
    prints.Get(&total);
    g_cEepromMng.CopyMirror(mirror.data(), static_cast<uint32_t>(mirror.size()));
  }));
  const MicrowireEeprom& part = EepromPart(bench);
  EXPECT_EQ(results, 0);
  EXPECT_EQ(on_time, 0x20001u);
  EXPECT_EQ(total, 0x1000000u);
  EXPECT_EQ(PartBytes(part, kEepSlotOnHours, 2), Bytes({0x01, 0x00}));
  EXPECT_EQ(PartBytes(part, 88, 3), Bytes({0x00, 0x00, 0x00}));
  EXPECT_EQ(Bytes(mirror.begin() + kEepSlotOnHours, mirror.begin() + kEepSlotOnHours + 2), Bytes({0x01, 0x00}));
}

TEST(EepromStore, DeviceCopiesEndWithTheEepromSelected) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Initialise());
  MicrowireEeprom& eeprom = EepromPart(bench);
  MicrowireEeprom& main_pcb = bench.board().eeproms().main_pcb();
  // Put on the part after start-up and without the store knowing, so the copy has to fetch it from
  // the device.
  SetPartBytes(eeprom, 20, Text("E1234567"));
  std::vector<uint32_t> selected;
  int32_t to_main = -1, to_eeprom = -1;
  ASSERT_TRUE(bench.Run([&] {
    // The main PCB part is selected before each copy, so finding the EEPROM selected afterwards
    // proves that the copy itself switched over.
    g_cEepromMng.SelectDevice(kEepromDeviceMainPcb);
    to_main = g_cEepromMng.CopyEepToMain();
    selected.push_back(g_cEepromMng.GetSelectedDevice());
    g_cEepromMng.SelectDevice(kEepromDeviceMainPcb);
    // Lands on the main PCB part, the one selected at this point; the EEPROM can get 0x77 at this
    // address only through the copy that follows.
    g_cEepromMng.WriteByte(200, 0x77);
    to_eeprom = g_cEepromMng.CopyMainToEep();
    selected.push_back(g_cEepromMng.GetSelectedDevice());
  }));
  EXPECT_EQ(to_main, 0);
  EXPECT_EQ(to_eeprom, 0);
  EXPECT_EQ(selected, std::vector<uint32_t>({kEepromDeviceEeprom, kEepromDeviceEeprom}));
  EXPECT_EQ(PartBytes(main_pcb, 20, 8), Text("E1234567"));
  EXPECT_EQ(eeprom.Byte(200), 0x77);
  EXPECT_EQ(PartBytes(main_pcb, 0, kEepromMaxSize), PartBytes(eeprom, 0, kEepromMaxSize));
}

// A host record never writes past its own length, nor past the device; a
// mirror copy never fills more than the device holds.
TEST(EepromStore, ImageWritesAndMirrorCopiesStopAtTheDeviceSize) {
  struct Case {
    uint32_t device_size;
    uint32_t length;
    uint32_t written;
  };
  // The bytes written are the smaller of the two sizes: a 256-byte image leaves the upper half of
  // a 512-byte part alone, and a 512-byte image stops at the end of a 256-byte part.
  const Case cases[] = {{512, 256, 256}, {256, 512, 256}, {512, 512, 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.length << " bytes to a part of " << c.device_size);
    fwtest::TaskBench bench;
    EepromPart(bench).FitPart(c.device_size);
    // Both parts are fitted, and before Initialise, since the smaller of the two sets the size the
    // store works with.
    bench.board().eeproms().main_pcb().FitPart(c.device_size);
    ASSERT_TRUE(bench.Initialise());
    const Bytes before = PartBytes(EepromPart(bench), 0, c.device_size);
    const Bytes image(c.length, 0xA5);
    // Four bytes longer than the largest device and filled with 0xEE, so a mirror copy that runs
    // past the device size shows up as changed filler even with 512-byte parts.
    Bytes out(kEepromMaxSize + 4, 0xEE);
    int32_t result = -1;
    ASSERT_TRUE(bench.Run([&] {
      result = g_cEepromMng.WriteImage(image.data(), c.length);
      g_cEepromMng.CopyMirror(out.data(), static_cast<uint32_t>(out.size()));
    }));
    // Bytes beyond the written length must still hold what start-up left there.
    Bytes expected = before;
    std::fill(expected.begin(), expected.begin() + c.written, 0xA5);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(PartBytes(EepromPart(bench), 0, c.device_size), expected);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + c.device_size), expected);
    EXPECT_EQ(Bytes(out.begin() + c.device_size, out.end()), Bytes(out.size() - c.device_size, 0xEE));
  }
}

}  // namespace
