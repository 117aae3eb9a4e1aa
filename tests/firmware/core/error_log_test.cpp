// The error log: its ring of two flash sectors, the state a restart rebuilds
// from the flash alone, power cuts, and what a record holds.
#include "firmware/core/error_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "firmware/core/error_status.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/program_image.h"
#include "firmware/core/status_items.h"
#include "firmware/core/table_data.h"
#include "firmware/driver/hrtimer.h"
#include "firmware/driver/spi_flash.h"
#include "firmware/sequence/print_sequences.h"
#include "platform/board/flash_image.h"
#include "platform/cpu/bus.h"
#include "tests/support/store_bench.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Ids = std::vector<uint32_t>;

constexpr uint32_t kSlot = 64;
constexpr uint32_t kSectorSlots = 1024;
constexpr uint32_t kLogBytes = 2 * kSectorSlots * kSlot;

// A record as the log writes it, told apart by the status bytes.
Bytes Record(uint32_t id) {
  Bytes record(kSlot, 0xFF);
  record[0] = kErrorRecordMarker;
  record[1] = 0;
  record[2] = 0;  // argument 0, not recorded-only
  record[3] = static_cast<uint8_t>(id >> 16);
  record[4] = static_cast<uint8_t>(id >> 8);
  record[5] = static_cast<uint8_t>(id);
  return record;
}

// A record whose write was cut off: the first `data_bytes` of its bytes
// 2-63 programmed, the rest still erased, and its marker as far as it came
// (0xFFFF: not begun).
Bytes CutRecord(uint32_t id, uint16_t marker, uint32_t data_bytes = kSlot - 2) {
  const Bytes whole = Record(id);
  Bytes cut(kSlot, 0xFF);
  std::copy_n(whole.begin() + 2, data_bytes, cut.begin() + 2);
  cut[0] = static_cast<uint8_t>(marker);
  cut[1] = static_cast<uint8_t>(marker >> 8);
  return cut;
}

// A slot holding what no write of the log leaves: its marker erased, bytes
// 2-63 programmed to 0.
Bytes Unexplained() {
  Bytes slot(kSlot, 0);
  slot[0] = slot[1] = 0xFF;
  return slot;
}

uint32_t IdAt(uint32_t address) {
  const SErrorRecord& r = *board::BusPtr<SErrorRecord>(address);
  return static_cast<uint32_t>(r.aucStatus[0] << 16 | r.aucStatus[1] << 8 | r.aucStatus[2]);
}

uint32_t SlotOf(uint32_t address) { return (address - kErrorLogMirror) / kSlot; }

// The records the host can read, newest first: each a whole record, as many
// as the count and the count value tell.
Ids ReadableIds() {
  uint32_t count = 0;
  g_cErrorLog.GetCount(&count);
  int32_t shown = 0;
  SettingByNumber(kSettingErrorLogCount)->Get(&shown);
  EXPECT_EQ(static_cast<uint32_t>(shown), count);
  Ids ids;
  for (uint32_t n = 0; n < count; ++n) {
    uint32_t address = 0;
    EXPECT_EQ(g_cErrorLog.GetRecord(n, &address), 0);
    EXPECT_EQ(static_cast<uint16_t>(board::BusPtr<SErrorRecord>(address)->usMarker), kErrorRecordMarker)
        << "record " << n;
    ids.push_back(IdAt(address));
  }
  uint32_t address = 0;
  EXPECT_EQ(g_cErrorLog.GetRecord(count, &address), -1);
  return ids;
}

void WriteIds(uint32_t first, uint32_t count) {
  for (uint32_t id = first; id < first + count; ++id) g_cErrorLog.Write(id, 0, 0);
}

// Ids from `newest` down to `oldest`.
Ids Down(uint32_t newest, uint32_t oldest) {
  Ids ids;
  for (uint32_t id = newest; id >= oldest && id != 0; --id) ids.push_back(id);
  return ids;
}

Ids Join(Ids first, const Ids& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

class ErrorLog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bench_ = new fwtest::StoreBench(); }
  static void TearDownTestSuite() {
    delete bench_;
    bench_ = nullptr;
  }
  static fwtest::StoreBench& bench() { return *bench_; }
  static board::SpiNorFlash& flash() { return bench_->board().spi_flash(); }

  void SetUp() override { flash().Load(kErrorLogFlash, Bytes(kLogBytes, 0xFF)); }

  // Records with ids from `first_id` in the flash from `slot` on, as an
  // earlier run left them.
  static void Preload(uint32_t slot, uint32_t count, uint32_t first_id) {
    for (uint32_t i = 0; i < count; ++i) flash().Load(kErrorLogFlash + (slot + i) * kSlot, Record(first_id + i));
  }
  static void Restart() { ASSERT_TRUE(bench().Reboot()); }
  static void Run(const std::function<void()>& job) { ASSERT_TRUE(bench().Run(job)); }
  // The mirror holds what the flash holds.
  static void ExpectMirrorIsFlash() {
    Bytes mirror(kLogBytes);
    Run([&] { std::copy_n(board::BusPtr<uint8_t>(kErrorLogMirror), kLogBytes, mirror.begin()); });
    EXPECT_TRUE(mirror == flash().Contents(kErrorLogFlash, kLogBytes));
  }

  static fwtest::StoreBench* bench_;
};

fwtest::StoreBench* ErrorLog::bench_ = nullptr;

TEST_F(ErrorLog, AfterAFormatTheFirstRecordTakesSlotZero) {
  Preload(0, 3, 1);
  Restart();
  Run([] {
    EXPECT_EQ(g_cErrorLog.Format(), 0);
    g_cErrorLog.Write(0x010203, 0, 0);
    uint32_t count = 0, address = 0;
    g_cErrorLog.GetCount(&count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(g_cErrorLog.GetRecord(0, &address), 0);
    EXPECT_EQ(address, kErrorLogMirror);
    EXPECT_EQ(g_cErrorLog.GetRecord(1, &address), -1);
    int32_t shown = 0;
    SettingByNumber(kSettingErrorLogCount)->Get(&shown);
    EXPECT_EQ(shown, 1);
  });
  EXPECT_EQ(flash().Contents(kErrorLogFlash, 6), (Bytes{64, 0, 0, 0x01, 0x02, 0x03}));
  EXPECT_EQ(flash().Contents(kErrorLogFlash + kSlot, kSlot), Bytes(kSlot, 0xFF));
  ExpectMirrorIsFlash();
}

TEST_F(ErrorLog, AfterAFullSectorTheNextRecordGoesToSectorB) {
  Preload(0, kSectorSlots, 1);
  Restart();
  Run([] {
    g_cErrorLog.Write(5000, 0, 0);
    uint32_t address = 0;
    g_cErrorLog.GetRecord(0, &address);
    EXPECT_EQ(SlotOf(address), kSectorSlots);
    EXPECT_EQ(ReadableIds(), Join({5000}, Down(kSectorSlots, 26)));
  });
}

// 1024 records in A and 1000 in B: the newest 1000 can be read, and the
// next main-loop pass makes room by erasing A.
TEST_F(ErrorLog, UpkeepErasesTheOlderSectorAt2024Held) {
  Preload(0, kSectorSlots, 1);
  Preload(kSectorSlots, 999, kSectorSlots + 1);
  Restart();
  Run([] {
    g_cErrorLog.EraseOldSectorIfFull();  // 2023 held: nothing yet
    g_cErrorLog.Write(2024, 0, 0);
    uint32_t address = 0;
    EXPECT_EQ(g_cErrorLog.GetRecord(999, &address), 0);
    EXPECT_EQ(IdAt(address), 1025u);
    EXPECT_EQ(g_cErrorLog.GetRecord(1000, &address), -1) << "only the newest 1000 are readable";
  });
  EXPECT_EQ(flash().Contents(kErrorLogFlash, kSlot), Record(1));
  Run([] { g_cErrorLog.EraseOldSectorIfFull(); });
  EXPECT_EQ(flash().Contents(kErrorLogFlash, kSectorSlots * kSlot), Bytes(kSectorSlots * kSlot, 0xFF));
  Run([] {
    g_cErrorLog.EraseOldSectorIfFull();  // 1000 held: B stays
    EXPECT_EQ(ReadableIds(), Down(2024, 1025));
  });
  EXPECT_EQ(flash().Contents(kErrorLogFlash + kSectorSlots * kSlot, kSlot), Record(1025));
  ExpectMirrorIsFlash();
}

TEST_F(ErrorLog, WrapsFromTheLastSlotToSlotZero) {
  Preload(kSectorSlots, kSectorSlots - 1, 1);
  Restart();
  Run([] {
    WriteIds(3000, 2);
    uint32_t newest = 0, before = 0;
    g_cErrorLog.GetRecord(0, &newest);
    g_cErrorLog.GetRecord(1, &before);
    EXPECT_EQ(SlotOf(newest), 0u);
    EXPECT_EQ(SlotOf(before), 2 * kSectorSlots - 1);
  });
  ExpectMirrorIsFlash();
}

// More raises in one pass than the upkeep allows for: the sector ahead is
// erased before the first record goes into it.
TEST_F(ErrorLog, ThirtyRaisesInOnePassAfter2024HeldCorruptNothing) {
  Preload(0, kSectorSlots, 1);
  Preload(kSectorSlots, 1000, kSectorSlots + 1);
  Restart();
  Run([] {
    WriteIds(3001, 30);
    const Ids ids = ReadableIds();
    ASSERT_EQ(ids.size(), 1000u);
    EXPECT_EQ(Ids(ids.begin(), ids.begin() + 31), Join(Down(3030, 3001), {2024}));
  });
  ExpectMirrorIsFlash();
  for (uint32_t i = 0; i < 6; ++i) {
    const Bytes slot = flash().Contents(kErrorLogFlash + i * kSlot, 6);
    const Bytes written = Record(3025 + i);
    EXPECT_EQ(slot, Bytes(written.begin(), written.begin() + 6));
  }
  EXPECT_EQ(flash().Contents(kErrorLogFlash + 6 * kSlot, (kSectorSlots - 6) * kSlot),
            Bytes((kSectorSlots - 6) * kSlot, 0xFF));
}

// What a restart makes of the flash: a slot found at the write position
// holding anything but a record is skipped, and such slots are passed over
// wherever they lie once records were written after them; a sector holding
// anything else (a cut erase, garbage) is erased and the other kept; with
// neither sector sound the log starts again.
TEST_F(ErrorLog, RestartRebuildsTheRingFromTheFlash) {
  struct Case {
    const char* what;
    void (*prepare)();
    uint32_t next_slot;
    Ids readable;  // after one more record, id 9000
  };
  const uint32_t half = kSectorSlots / 2;
  const Case cases[] = {
      {"a record cut before its marker",
       [] {
         Preload(0, 5, 1);
         flash().Load(kErrorLogFlash + 5 * kSlot, CutRecord(6, 0xFFFF));
       },
       6, Join({9000}, Down(5, 1))},
      {"two cut records among whole ones: one half programmed, one with half its marker",
       [] {
         Preload(0, 2, 1);
         flash().Load(kErrorLogFlash + 2 * kSlot, CutRecord(100, 0xFFFF, 2));
         Preload(3, 2, 3);
         flash().Load(kErrorLogFlash + 5 * kSlot, CutRecord(101, 0xFFC0));
         Preload(6, 1, 5);
       },
       7, Join({9000}, Down(5, 1))},
      {"a cut record in A's last slot, records in B",
       [] {
         Preload(0, kSectorSlots - 1, 1);
         flash().Load(kErrorLogFlash + (kSectorSlots - 1) * kSlot, CutRecord(100, 0xFFFF));
         Preload(kSectorSlots, 6, kSectorSlots);
       },
       kSectorSlots + 6, Join({9000}, Down(kSectorSlots + 5, 31))},
      {"A full, records around a cut record in B",
       [] {
         Preload(0, kSectorSlots, 1);
         Preload(kSectorSlots, 76, kSectorSlots + 1);
         flash().Load(kErrorLogFlash + (kSectorSlots + 76) * kSlot, CutRecord(100, 0xFFFF));
         Preload(kSectorSlots + 77, 10, kSectorSlots + 77);
       },
       kSectorSlots + 87, Join({9000}, Down(kSectorSlots + 86, kSectorSlots + 86 - 998))},
      {"a cut record in the ring's last slot, records in A after it",
       [] {
         Preload(kSectorSlots, kSectorSlots - 1, 1);
         flash().Load(kErrorLogFlash + (2 * kSectorSlots - 1) * kSlot, CutRecord(100, 0xFFFF));
         Preload(0, 3, 2000);
       },
       3, Join({9000, 2002, 2001, 2000}, Down(kSectorSlots - 1, 28))},
      {"three records, then a slot no cut leaves (bytes 2-63 programmed to 0) at the write position",
       [] {
         Preload(0, 3, 1);
         flash().Load(kErrorLogFlash + 3 * kSlot, Unexplained());
       },
       4, Join({9000}, Down(3, 1))},
      {"that slot among records a later start wrote after it",
       [] {
         Preload(0, 5, 1);
         flash().Load(kErrorLogFlash + 3 * kSlot, Unexplained());
       },
       5,
       {9000, 5, 3, 2, 1}},
      {"a slot among B's records no cut leaves (the marker's kept bit cleared), A full",
       [] {
         Preload(0, kSectorSlots, 1);
         Preload(kSectorSlots, 3, 2000);
         flash().Load(kErrorLogFlash + (kSectorSlots + 1) * kSlot, CutRecord(200, 0x0000));
       },
       kSectorSlots + 3, Join({9000, 2002, 2000}, Down(kSectorSlots, 28))},
      {"a slot among A's records no cut leaves (its fill programmed)",
       [] {
         Preload(0, 5, 1);
         Bytes filled = CutRecord(200, 0xFFFF);
         filled.back() = 0;
         flash().Load(kErrorLogFlash + 1 * kSlot, filled);
       },
       5,
       {9000, 5, 4, 3, 1}},
      {"two slots side by side among B's records that no write leaves: B is erased",
       [] {
         Preload(0, 5, 1);
         Preload(kSectorSlots, 4, 100);
         flash().Load(kErrorLogFlash + (kSectorSlots + 1) * kSlot, Unexplained());
         flash().Load(kErrorLogFlash + (kSectorSlots + 2) * kSlot, CutRecord(200, 0x0000));
       },
       5, Join({9000}, Down(5, 1))},
      {"garbage in B, records in A: B is erased",
       [] {
         Preload(0, 5, 1);
         std::minstd_rand noise(7);
         Bytes garbage(kSectorSlots * kSlot);
         for (uint8_t& byte : garbage) byte = static_cast<uint8_t>(noise());
         flash().Load(kErrorLogFlash + kSectorSlots * kSlot, garbage);
       },
       5, Join({9000}, Down(5, 1))},
      {"A cut while being erased, B full",
       [] {
         Preload(half, half, 1);
         Preload(kSectorSlots, kSectorSlots, 2000);
       },
       0, Join({9000}, Down(3023, 2025))},
      {"both sectors cut while being erased",
       [] {
         Preload(half, half, 1);
         Preload(kSectorSlots + half, half, 2000);
       },
       0,
       {9000}},
      {"A full, B in use: A still counts until the upkeep erases it",
       [] {
         Preload(0, kSectorSlots, 1);
         Preload(kSectorSlots, 1000, 2000);
       },
       kSectorSlots + 1000, Join({9000}, Down(2999, 2001))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.prepare();
    Restart();
    Run([&] {
      g_cErrorLog.Write(9000, 0, 0);
      uint32_t address = 0;
      g_cErrorLog.GetRecord(0, &address);
      EXPECT_EQ(SlotOf(address), c.next_slot);
      EXPECT_EQ(ReadableIds(), c.readable);
    });
    ExpectMirrorIsFlash();
  }
  // The last case held 2025: the next pass erases A.
  Run([] { g_cErrorLog.EraseOldSectorIfFull(); });
  EXPECT_EQ(flash().Contents(kErrorLogFlash, kSlot), Bytes(kSlot, 0xFF));
}

// Appends, the upkeep's erase and two more appends, cut after every flash
// operation: after the restart every record completed before the cut is
// there, and the next record lands on erased flash.
TEST_F(ErrorLog, PowerCutsKeepEveryCompletedRecord) {
  Preload(0, kSectorSlots, 1);
  Preload(kSectorSlots, 999, 2001);
  Restart();
  const uint32_t operations = fwtest::SweepFlashCuts(
      bench(),
      [] {
        g_cErrorLog.Write(3001, 0, 0);
        g_cErrorLog.EraseOldSectorIfFull();
        WriteIds(3002, 2);
      },
      [](uint32_t cut) {
        // Each record completes with its second program, the erase is the
        // third operation. A marker cut half-way may still be whole: it lies
        // in the half of its page that was programmed.
        const Ids ids = ReadableIds();
        uint32_t completed = 0;
        bool marker_cut = false;
        for (uint32_t marker_op : {1u, 4u, 6u}) {
          completed += cut > marker_op ? 1 : 0;
          marker_cut |= cut == marker_op;
        }
        if (marker_cut && !ids.empty() && ids[0] == 3001 + completed) ++completed;
        // B's oldest records may have left the newest 1000.
        const Ids expected = Join(completed == 0 ? Ids() : Down(3000 + completed, 3001), Down(2999, 2003));
        ASSERT_GE(ids.size(), expected.size());
        EXPECT_EQ(Ids(ids.begin(), ids.begin() + expected.size()), expected);
        g_cErrorLog.Write(4000, 0, 0);
        uint32_t address = 0;
        g_cErrorLog.GetRecord(0, &address);
        EXPECT_EQ(IdAt(address), 4000u);
        uint8_t flash_copy[kSlot];
        SpiFlashRead(flash_copy, kErrorLogFlash + SlotOf(address) * kSlot, kSlot);
        EXPECT_TRUE(std::equal(flash_copy, flash_copy + kSlot, board::BusPtr<uint8_t>(address)));
      });
  EXPECT_EQ(operations, 7u);
}

constexpr uint32_t kCutId = 5000;
constexpr uint32_t kAfterCutId = 6000;

// A cut in either program of one record's write (its data, then its
// marker), wherever its slot lies. A cut program completes the first half
// of its flash page only: a slot in a page's first half keeps what the cut
// program wrote, one in the second half nothing of it. At the restart and
// at the start after two more records every record is there but the one
// being written, and that one only when its marker made it; the next record
// lands on erased flash.
TEST_F(ErrorLog, ACutInARecordsWriteLosesNoOtherRecordAtLaterStarts) {
  struct Case {
    const char* what;
    uint32_t in_a, in_b;  // records before the cut one, ids from 1 in A, then on in B
    uint32_t cut_after;   // programs before the cut: 0 cuts the data, 1 the marker
    bool cut_kept;
  };
  const Case cases[] = {
      {"data, slot in a page's second half: the slot stays erased", 2, 0, 0, false},
      {"marker, slot in a page's second half: data without a marker", 2, 0, 1, false},
      {"data, slot in a page's first half: data without a marker", 4, 0, 0, false},
      {"marker, slot in a page's first half: the record is whole", 4, 0, 1, true},
      {"marker in A's last slot", kSectorSlots - 1, 0, 1, false},
      {"data in B's first slot, A full", kSectorSlots, 0, 0, false},
      {"marker mid-way in B, A full", kSectorSlots, 499, 1, false},
      {"marker in the ring's last slot", 0, kSectorSlots - 1, 1, false},
  };
  const auto newest_1000 = [](Ids ids) {
    ids.resize(std::min<size_t>(ids.size(), 1000));
    return ids;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Preload(0, c.in_a, 1);
    Preload(kSectorSlots, c.in_b, c.in_a + 1);
    Restart();
    flash().CutPowerAfterOperations(c.cut_after);
    const int boots = bench().printer().Boots();
    EXPECT_FALSE(bench().Run([] { g_cErrorLog.Write(kCutId, 0, 0); }));
    ASSERT_TRUE(bench().WaitForStart(boots));
    const Ids before = Join(c.cut_kept ? Ids{kCutId} : Ids{}, Down(c.in_a + c.in_b, 1));
    Run([&] {
      EXPECT_EQ(ReadableIds(), newest_1000(before));
      WriteIds(kAfterCutId, 2);
    });
    Restart();
    Run([&] {
      EXPECT_EQ(ReadableIds(), newest_1000(Join({kAfterCutId + 1, kAfterCutId}, before)));
      g_cErrorLog.Write(9000, 0, 0);
    });
    ExpectMirrorIsFlash();
  }
}

TEST_F(ErrorLog, ARecordHoldsTheRaiseAndThePrinterState) {
  Restart();
  bench().board().coprocessor().SetNoise(0);
  bench().board().coprocessor().SetAnalog(board::Msp430::kEnvTherm, 4 * 77);
  bench().board().coprocessor().SetAnalog(board::Msp430::kFHeadTherm, 4 * 99);
  Run([] {
    const SRtcTime now = {56, 34, 12, 15, 7, 24};
    RtcStart(&now);
    ReadImageHeaders();
    LoadTable();
    CounterByNumber(kCounterTotal)->Set(0x12345678);
    SettingByNumber(kSettingEnvTherm)->Set(140);
    SetStatusItem(kStatusItemPrinterStatus, 0x61, 0);
    g_usJobPrintCount = 0x0102;
    g_dPrintCondB = 99.6;
    g_cErrorLog.Write(0x123456, 0x85, 1);
    uint32_t address = 0;
    ASSERT_EQ(g_cErrorLog.GetRecord(0, &address), 0);
    const SErrorRecord& r = *board::BusPtr<SErrorRecord>(address);
    EXPECT_EQ(static_cast<uint16_t>(r.usMarker), 64);
    EXPECT_EQ(r.ucArgument, 0x85);  // argument 5, recorded only
    EXPECT_EQ((Bytes{r.aucStatus[0], r.aucStatus[1], r.aucStatus[2]}), (Bytes{0x12, 0x34, 0x56}));
    const uint32_t time = r.ulTime;  // fields of the packed record, by value
    EXPECT_EQ(time & 0x1F, 28u);
    EXPECT_EQ(time >> 5 & 0x3F, 34u);
    EXPECT_EQ(time >> 11 & 0x1F, 12u);
    EXPECT_EQ(time >> 16, 15u | 7u << 5 | 24u << 9);
    EXPECT_EQ(r.aucMainVersion[0] << 8 | r.aucMainVersion[1], board::flash_image::FactoryMainVersion(PRINTER_MODEL));
    EXPECT_EQ((Bytes{r.aucTableVersion[0], r.aucTableVersion[1]}), (Bytes{1, 0}));
    EXPECT_EQ(static_cast<uint32_t>(r.ulTotal), 0x12345678u);
    EXPECT_EQ(r.ucEnvTherm, 77);
    EXPECT_EQ(r.ucHeadTherm, 99);
    EXPECT_EQ(r.ucPrinterStatus, 0x61);
    EXPECT_EQ(static_cast<uint16_t>(r.usJobPrints), 0x0102);
    EXPECT_EQ(r.ucPrintCondB, 100);
    EXPECT_EQ(r.ucEnvThermSetting, 140);
    EXPECT_EQ(r.ucWidthClass, 0);  // no media: no roll sizes
    EXPECT_EQ(r.ucPrintSize, 2);   // the working size record starts at the base record
    EXPECT_EQ(Bytes(r.aucFill, r.aucFill + sizeof r.aucFill), Bytes(18, 0xFF));
  });
}

// The record's own fill reads a thermistor through a co-processor that does
// not answer: the raise of 0x1020 inside it writes its record first, and the
// outer record stays whole.
TEST_F(ErrorLog, ARaiseInsideTheFillKeepsBothRecordsWhole) {
  Restart();
  bench().board().coprocessor().SetSilent(true);
  Run([] {
    g_cErrorStatus.Raise(0x5003, 3, 0);
    SErrorTableEntry outer, inner;
    g_cErrorStatus.LookUp(0x5003, &outer);
    g_cErrorStatus.LookUp(0x1020, &inner);
    EXPECT_EQ(ReadableIds(), (Ids{outer.ulStatus, inner.ulStatus}));
    uint32_t address = 0;
    g_cErrorLog.GetRecord(0, &address);
    EXPECT_EQ(board::BusPtr<SErrorRecord>(address)->ucArgument, 3);
  });
  bench().board().coprocessor().SetSilent(false);
}

TEST_F(ErrorLog, FormatReportsAFailedErase) {
  Restart();
  flash().StickBusy(true);
  int32_t result = 0;
  Run([&] { result = g_cErrorLog.Format(); });
  flash().StickBusy(false);
  EXPECT_EQ(result, -1);
}

}  // namespace
