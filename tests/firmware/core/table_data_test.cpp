// The table data: its checks at start-up and before an update writes
// anything, the update itself, the lookups and the choice of a job's sets.
#include "firmware/core/table_data.h"

#include <gtest/gtest.h>

#include <vector>

#include "firmware/core/host_request_records.h"
#include "firmware/core/program_image.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/fpga_reg.h"
#include "platform/board/flash_image.h"
#include "platform/cpu/bus.h"
#include "protocol/usb_protocol.h"
#include "tests/support/store_bench.h"

namespace {

namespace fi = board::flash_image;
using Bytes = std::vector<uint8_t>;

void Put32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

Bytes Image(fi::TableFault fault, uint16_t format = 0x0401, uint32_t pad_to = 0) {
  fi::TableSpec spec;
  spec.fault = fault;
  spec.format = format;
  spec.pad_to = pad_to;
  return fi::BuildTableImage(spec);
}

struct SImageCase {
  const char* what;
  Bytes image;
  int32_t load;    // LoadTable's result
  int32_t update;  // UpdateTable's result
};

std::vector<SImageCase> ImageCases() {
  using F = fi::TableFault;
  return {
      {"a sound image", Image(F::kNone), 0, 0},
      {"exactly 0x60000 bytes", Image(F::kNone, 0x0401, fi::kTableImageLimit), 0, 0},
      {"an odd data length, its last byte outside the checksum", Image(F::kNone, 0x0401, 0x20001), 0, 0},
      {"format 0x0400", Image(F::kNone, 0x0400), -1, -2},
      {"a wrong checksum", Image(F::kChecksum), -2, -2},
      {"header and data declared longer than 0x60000", Image(F::kTooLong), -3, -3},
      {"0x60001 bytes", Image(F::kNone, 0x0401, fi::kTableImageLimit + 1), -3, -3},
      {"a set more than the data holds", Image(F::kSetsBeyondData), -3, -3},
      {"an item starting where the next set does", Image(F::kItemOffsetBeyondStride), -1, -2},
      {"257 items", Image(F::kTooManyItems), -1, -2},
  };
}

class TableData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bench_ = new fwtest::StoreBench(); }
  static void TearDownTestSuite() {
    delete bench_;
    bench_ = nullptr;
  }
  static board::SpiNorFlash& flash() { return bench_->board().spi_flash(); }
  static void Run(const std::function<void()>& job) { ASSERT_TRUE(bench_->Run(job)); }
  // The image in the table's flash area, the rest of it erased.
  static void InFlash(const Bytes& image) {
    flash().Load(fi::kTableAddress, Bytes(fi::kTableImageLimit, 0xFF));
    flash().Load(fi::kTableAddress, image);
  }
  // The image as the host sent it: in the download buffer, its length
  // announced.
  static void Downloaded(const Bytes& image, uint32_t announced) {
    std::copy(image.begin(), image.end(), bench_->board().sdram() + (kDownloadBuffer - 0xC0000000));
    Run([=] {
      uint8_t* record = GetUpdateRequestRecord();
      for (int i = 0; i < 4; ++i) record[8 + i] = static_cast<uint8_t>(announced >> (8 * i));
    });
  }
  static void SetHeadStrap(bool kyocera) {
    bench_->board().fpga().SetInputs(board::Fpga::kStatus, 1u << 1, kyocera ? 1u << 1 : 0);
    Run([] { g_FpgaReg.ReadOptionStrap(); });
  }

  static fwtest::StoreBench* bench_;
};

fwtest::StoreBench* TableData::bench_ = nullptr;

TEST_F(TableData, LoadChecksLengthChecksumFormatAndLayout) {
  for (const SImageCase& c : ImageCases()) {
    SCOPED_TRACE(c.what);
    InFlash(c.image);
    int32_t result = 1;
    Run([&] { result = LoadTable(); });
    EXPECT_EQ(result, c.load);
  }
}

// Every fault is found before anything is erased; a sound image replaces
// the table in flash and in the mirror at once.
TEST_F(TableData, UpdateChecksTheWholeImageBeforeItErases) {
  for (const SImageCase& c : ImageCases()) {
    SCOPED_TRACE(c.what);
    const Bytes old = Image(fi::TableFault::kNone);
    InFlash(old);
    Downloaded(c.image, static_cast<uint32_t>(c.image.size()));
    const uint32_t erases = flash().Erases();
    int32_t result = 1;
    Run([&] { result = UpdateTable(); });
    EXPECT_EQ(result, c.update);
    if (c.update != 0) {
      EXPECT_EQ(flash().Erases(), erases);
      EXPECT_EQ(flash().Contents(fi::kTableAddress, static_cast<uint32_t>(old.size())), old);
      continue;
    }
    EXPECT_EQ(flash().Contents(fi::kTableAddress, static_cast<uint32_t>(c.image.size())), c.image);
    Run([&] { EXPECT_TRUE(std::equal(c.image.begin(), c.image.end(), board::BusPtr<uint8_t>(kTableMirror))); });
  }
}

TEST_F(TableData, UpdateRefusesAnImageLongerThanAnnounced) {
  const Bytes image = Image(fi::TableFault::kNone);
  InFlash(image);
  Downloaded(image, static_cast<uint32_t>(image.size() - 1));
  const uint32_t erases = flash().Erases();
  Run([] { EXPECT_EQ(UpdateTable(), -3); });
  EXPECT_EQ(flash().Erases(), erases);
}

TEST_F(TableData, UpdateReportsAFailedWriteOrComparison) {
  const Bytes image = Image(fi::TableFault::kNone);
  Downloaded(image, static_cast<uint32_t>(image.size()));
  flash().FailNextPrograms(1);
  Run([] { EXPECT_EQ(UpdateTable(), -1); });
  flash().StickBusyAfterOperations(6);  // the six erases, then the first page
  Run([] { EXPECT_EQ(UpdateTable(), -1); });
  flash().StickBusy(false);
  Run([] { EXPECT_EQ(UpdateTable(), 0); });
}

// Cut anywhere in the programming, an update leaves no new header over
// incomplete data: the header is erased, or new over the whole image (a cut
// in its own program, the last, still writes the header whole).
TEST_F(TableData, APowerCutNeverLeavesTheNewHeaderOverIncompleteData) {
  fi::TableSpec spec;
  spec.version[0] = 0x02;
  const Bytes image = fi::BuildTableImage(spec);
  // The pages, then the header into the first page again.
  const uint32_t programs = (static_cast<uint32_t>(image.size()) + 255) / 256 + 1;
  for (uint32_t cut : {0u, programs / 2, programs - 1}) {
    SCOPED_TRACE(cut);
    InFlash(Image(fi::TableFault::kNone));
    Downloaded(image, static_cast<uint32_t>(image.size()));
    flash().CutPowerAfterPagePrograms(cut);
    const int boots = bench_->printer().Boots();
    EXPECT_FALSE(bench_->Run([] { UpdateTable(); }));
    ASSERT_TRUE(bench_->WaitForStart(boots));
    if (cut == programs - 1) {
      EXPECT_TRUE(flash().Contents(fi::kTableAddress, static_cast<uint32_t>(image.size())) == image);
    } else {
      EXPECT_EQ(flash().Contents(fi::kTableAddress, fi::kHeaderSize), Bytes(fi::kHeaderSize, 0xFF));
    }
  }
}

TEST_F(TableData, LookupsStayInsideTheSetsAndTheMirror) {
  InFlash(Image(fi::TableFault::kNone));
  Run([] {
    ASSERT_EQ(LoadTable(), 0);
    uint32_t value = 0, address = 0;
    EXPECT_EQ(GetTableWord(9, 255, &value), 0);
    EXPECT_EQ(value, 0x10000u + 9 * 0x1000 + 255);
    EXPECT_EQ(GetTableWord(9, 256, &value), -2);
    EXPECT_EQ(GetTableWord(24, 0, &value), -2);
    EXPECT_EQ(GetTableItemAddress(9, 0, &address), 0);
    uint16_t word = 0;
    BspRead16(address + 2 * 7, &word);
    EXPECT_EQ(word, 0x1000 + 9 * 0x100 + 7);
    EXPECT_EQ(GetTableItemAddress(9, 22, &address), 0);
    EXPECT_EQ(GetTableItemAddress(9, 23, &address), -2);  // items 0 to 22
    EXPECT_EQ(GetTableItemAddress(24, 0, &address), -2);

    EXPECT_EQ(SelectTableSet(24), -1);
    EXPECT_EQ(GetCurrentTableWord(5, &value), 0);
    EXPECT_EQ(value, 0x10000u + 5);  // set 0 still current
    EXPECT_EQ(SelectTableSet(23), 0);
    EXPECT_EQ(GetCurrentTableItemAddress(2, &address), 0);
    BspRead16(address + 2 * 255, &word);
    EXPECT_EQ(word, 255 * 64 + 23 * 2 + 1);
    SelectTableSet(0);

    EXPECT_EQ(ReadTableHeaderField(26), 1u);
    EXPECT_EQ(ReadTableHeaderField(64), 0x0401u);
    EXPECT_EQ(ReadTableHeaderField(132), 24u);
  });
  // A table that failed its checks stays in the mirror; a set whose start
  // lies past the mirror is refused all the same.
  Bytes wide = Image(fi::TableFault::kNone);
  Put32(wide, 128, 0x10000);
  InFlash(wide);
  Run([] {
    EXPECT_EQ(LoadTable(), -3);
    uint32_t value = 0, address = 0;
    EXPECT_EQ(GetTableWord(5, 0, &value), 0);
    EXPECT_EQ(GetTableWord(6, 0, &value), -2);
    EXPECT_EQ(GetTableItemAddress(6, 0, &address), -2);
  });
}

TEST_F(TableData, JobSetsFollowTheHeadType) {
  struct Case {
    uint32_t kind, finish, layout;
    uint32_t kyocera[4], toshiba[4];
  };
  const Case cases[] = {
      {0, 1, 0, {0, 1, 2, 3}, {9, 10, 11, 12}},     {1, 1, 1, {6, 7, 8, 3}, {15, 16, 17, 12}},
      {3, 2, 0, {18, 19, 20, 4}, {21, 22, 23, 13}}, {2, 0, 0, {0, 1, 2, 3}, {9, 10, 11, 12}},
      {1, 3, 2, {0, 1, 2, 4}, {9, 10, 11, 13}},     {3, 1, 3, {0, 1, 2, 5}, {9, 10, 11, 14}},
  };
  for (bool kyocera : {true, false}) {
    SetHeadStrap(kyocera);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (kyocera ? "Kyocera" : "Toshiba") << " kind " << c.kind << " finish "
                                      << c.finish << " layout " << c.layout);
      Run([&] {
        uint32_t sets[4] = {};
        SelectTableSetsByHead(sets, c.kind, c.finish, c.layout);
        const uint32_t* expected = kyocera ? c.kyocera : c.toshiba;
        EXPECT_EQ(std::vector<uint32_t>(sets, sets + 4), std::vector<uint32_t>(expected, expected + 4));
      });
    }
  }
  // A job's option bytes: media class 3, print mode 2, layout 0.
  SetHeadStrap(true);
  Run([] {
    PrintCommandParams job = {};
    job.ucOptionA = 3 << 3 | 2;
    job.ucOptionB = 0;
    uint32_t sets[4] = {};
    SelectJobTableSets(sets, job);
    EXPECT_EQ(std::vector<uint32_t>(sets, sets + 4), (std::vector<uint32_t>{18, 19, 20, 4}));
  });
}

}  // namespace
