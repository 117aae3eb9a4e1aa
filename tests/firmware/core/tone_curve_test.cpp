// The tone-curve store: its two flash copies, the host's writes and resets,
// power cuts in a commit, and the print-time curves.
#include "firmware/core/tone_curve.h"

#include <gtest/gtest.h>

#include <vector>

#include "firmware/core/host_accessors.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/program_image.h"
#include "firmware/core/status_items.h"
#include "firmware/core/table_data.h"
#include "firmware/driver/fpga_reg.h"
#include "platform/board/flash_image.h"
#include "platform/cpu/bus.h"
#include "tests/support/fw_state.h"
#include "tests/support/store_bench.h"

namespace {

namespace fi = board::flash_image;
using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint16_t>;
using fwtest::DefaultToneCurve;

constexpr uint32_t kBlockBytes = sizeof(SToneCurveBlock);
constexpr uint32_t kTrailerEnd = 0x9044;  // curves, model text, versions, flags

// A host curve: falling, different in each plane.
Words HostCurve(uint16_t seed) {
  Words curve(kToneCurveWords);
  for (uint32_t i = 0; i < kToneCurveWords; ++i) curve[i] = static_cast<uint16_t>(60000 - 50 * i + seed);
  return curve;
}

Words CurveAt(uint32_t address) {
  const uint16_t* words = board::BusPtr<uint16_t>(address);
  return Words(words, words + kToneCurveWords);
}

Words CurveInBlock(const Bytes& block, uint32_t index) {
  Words curve(kToneCurveWords);
  for (uint32_t i = 0; i < kToneCurveWords; ++i) {
    const size_t at = index * kToneCurveBytes + 2 * i;
    curve[i] = static_cast<uint16_t>(block[at] | block[at + 1] << 8);
  }
  return curve;
}

uint16_t Flag(const Bytes& block, uint32_t index) {
  return static_cast<uint16_t>(block[0x9014 + 2 * index] | block[0x9015 + 2 * index] << 8);
}

int32_t CurrentCopy() {
  int32_t copy = -1;
  SettingByNumber(kSettingToneCurveNo)->Get(&copy);
  return copy;
}

uint32_t CurveState(uint32_t index) { return GetStatusItem(22 + index % 6) >> (2 * (index / 6)) & 3; }

class ToneCurves : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bench_ = new fwtest::StoreBench(); }
  static void TearDownTestSuite() {
    delete bench_;
    bench_ = nullptr;
  }
  // Both copies as a new printer has them, copy A current, loaded.
  void SetUp() override {
    flash().Load(fi::kToneCurveAddressA, fi::BuildToneCurveBlock());
    flash().Load(fi::kToneCurveAddressB, fi::BuildToneCurveBlock());
    Run([] {
      SettingByNumber(kSettingToneCurveNo)->Set(0);
      LoadToneCurves();
    });
  }
  static board::SpiNorFlash& flash() { return bench_->board().spi_flash(); }
  static Bytes Copy(uint32_t address) { return flash().Contents(address, kBlockBytes); }
  static void Run(const std::function<void()>& job) { ASSERT_TRUE(bench_->Run(job)); }
  // A host curve in the download buffer at `offset`.
  static void Downloaded(const Words& curve, uint32_t offset) {
    uint8_t* at = bench_->board().sdram() + (kDownloadBuffer - 0xC0000000) + offset;
    for (uint32_t i = 0; i < kToneCurveWords; ++i) {
      at[2 * i] = static_cast<uint8_t>(curve[i]);
      at[2 * i + 1] = static_cast<uint8_t>(curve[i] >> 8);
    }
  }

  static fwtest::StoreBench* bench_;
};

fwtest::StoreBench* ToneCurves::bench_ = nullptr;

// Neither copy checks: every curve is reset, each reset writing a whole
// block into the other copy, and the 25th leaves both holding the ramps.
TEST_F(ToneCurves, AFreshFlashIsRebuiltByTwentyFiveCommits) {
  flash().Load(fi::kToneCurveAddressA, Bytes(0x10000, 0xFF));
  flash().Load(fi::kToneCurveAddressB, Bytes(0x10000, 0xFF));
  const uint32_t erases = flash().Erases();
  Run([] {
    LoadToneCurves();
    EXPECT_EQ(CurrentCopy(), 1);
    for (uint32_t index = 0; index < kToneCurves; ++index) {
      EXPECT_EQ(CurveState(index), 0u) << index;
      uint32_t address = 0;
      GetToneCurveAddress(kToneCurveSourceRam, index, &address);
      EXPECT_EQ(CurveAt(address), DefaultToneCurve()) << index;
    }
  });
  EXPECT_EQ(flash().Erases() - erases, 25u);
  // As the factory writes it.
  EXPECT_EQ(Copy(fi::kToneCurveAddressA), fi::BuildToneCurveBlock());
  EXPECT_EQ(Copy(fi::kToneCurveAddressB), fi::BuildToneCurveBlock());
}

TEST_F(ToneCurves, AHostWriteGoesIntoTheOtherCopyAndSwitchesToIt) {
  const Words curve = HostCurve(5);
  Downloaded(curve, 0x3200000);  // bank 1
  Run([] {
    EXPECT_EQ(DownloadToneCurve(5, 0x3200000), 0);
    EXPECT_EQ(CurrentCopy(), 1);
    EXPECT_EQ(CurveState(5), 1u);
    EXPECT_EQ(GetStatusItem(27) & 3, 1u);
    uint32_t address = 0;
    ASSERT_EQ(GetToneCurveByCode(kToneCurveSourceFlash, 0x06, &address), 0);  // type 0, number 6
    EXPECT_EQ(address, kToneCurveMirrorB + 5 * kToneCurveBytes);
    EXPECT_EQ(CurveAt(address), HostCurve(5));
    ASSERT_EQ(GetToneCurveByCode(kToneCurveSourceRam, 0x06, &address), 0);
    EXPECT_EQ(CurveAt(address), HostCurve(5));
  });
  const Bytes b = Copy(fi::kToneCurveAddressB);
  EXPECT_EQ(CurveInBlock(b, 5), curve);
  EXPECT_EQ(Flag(b, 5), 1);
  EXPECT_EQ(CurveInBlock(b, 4), DefaultToneCurve());
  EXPECT_EQ(Copy(fi::kToneCurveAddressA), fi::BuildToneCurveBlock()) << "the previous copy stays";

  // A restart finds copy B current and the curve's state from its flag.
  ASSERT_TRUE(bench_->Reboot());
  Run([] {
    LoadToneCurves();
    EXPECT_EQ(CurveState(5), 1u);
    EXPECT_EQ(CurveState(4), 0u);
  });
}

TEST_F(ToneCurves, AResetWritesTheRampIntoAllThreePlanes) {
  Downloaded(HostCurve(23), 0);
  std::vector<uint16_t> watchdog;
  Run([] {
    ASSERT_EQ(DownloadToneCurve(23, 0), 0);
    ASSERT_EQ(CurveState(23), 1u);
  });
  bench_->board().fpga().OnWrite(0x72, [&](uint16_t value) { watchdog.push_back(value); });
  Run([] {
    EXPECT_EQ(ResetToneCurve(23), 0);
    EXPECT_EQ(CurveState(23), 0u);
    EXPECT_EQ(CurrentCopy(), 0);
  });
  const Bytes a = Copy(fi::kToneCurveAddressA);
  EXPECT_EQ(CurveInBlock(a, 23), DefaultToneCurve());
  EXPECT_EQ(Flag(a, 23), 0);
  // The reset keeps the FPGA's watchdog off while it writes the flash.
  EXPECT_EQ(watchdog, (std::vector<uint16_t>{kFpgaWatchdogDisable, 0}));
  bench_->board().fpga().OnWrite(0x72, [](uint16_t) {});
}

TEST_F(ToneCurves, AnUploadChangesOnlyTheRamCurve) {
  Downloaded(HostCurve(1), 1536);
  const uint32_t erases = flash().Erases();
  Run([] {
    EXPECT_EQ(UploadToneCurve(2, 1536), 0);
    EXPECT_EQ(CurveState(2), 2u);
    uint32_t address = 0;
    GetToneCurveAddress(kToneCurveSourceRam, 2, &address);
    EXPECT_EQ(CurveAt(address), HostCurve(1));
    GetToneCurveAddress(kToneCurveSourceFlash, 2, &address);
    EXPECT_EQ(CurveAt(address), DefaultToneCurve());
    Words read(kToneCurveWords);
    EXPECT_EQ(ReadToneCurve(kToneCurveSourceFlash, 2, read.data()), 0);
    EXPECT_EQ(read, DefaultToneCurve());
    // A curve must lie within the page area; there are 24 curves.
    EXPECT_EQ(UploadToneCurve(2, 0x6400000 - 1536 + 2), -1);
    EXPECT_EQ(DownloadToneCurve(2, 0x6400000 - 1535), -1);
    EXPECT_EQ(UploadToneCurve(24, 0), -1);
    EXPECT_EQ(ResetToneCurve(24), -1);
    EXPECT_EQ(GetToneCurveAddress(3, 0, &address), -1);
  });
  EXPECT_EQ(flash().Erases(), erases);
}

TEST_F(ToneCurves, CurveCodes) {
  struct Case {
    uint8_t code;
    int32_t result;
    uint32_t index;
  };
  const Case cases[] = {{0x01, 0, 0},  {0x06, 0, 5},  {0x21, 0, 6},  {0x61, 0, 18}, {0x46, 0, 17},
                        {0x80, -1, 0}, {0x27, -1, 0}, {0x20, -1, 0}, {0xE1, -1, 0}};
  Run([&] {
    for (const Case& c : cases) {
      uint32_t index = 99, address = 0xABCD;
      EXPECT_EQ(ToneCurveIndexFromCode(c.code, &index), c.result) << std::hex << +c.code;
      EXPECT_EQ(GetToneCurveByCode(kToneCurveSourceRam, c.code, &address), c.result);
      if (c.result == 0) {
        EXPECT_EQ(index, c.index) << std::hex << +c.code;
        EXPECT_EQ(address, kToneCurveWorkBuffers + c.index * kToneCurveBytes);
      } else {
        EXPECT_EQ(address, 0xABCDu) << "left unwritten";
      }
    }
    uint32_t address = 0;
    EXPECT_EQ(GetToneCurveByCode(3, 0x21, &address), -1);
  });
}

TEST_F(ToneCurves, TheBlockCheck) {
  struct Case {
    const char* what;
    size_t offset;
    Bytes bytes;
    int32_t result;
  };
  const Case cases[] = {
      {"as written", 0x9010, {'0', '0', '0', '2'}, 0},
      {"another model", 0x9000, {'V', 'B', '5', '3', '6', '0'}, -1},
      {"a curve changed", 0x100, {0x12}, -2},
      {"version 00 01", 0x9010, {'0', '0', '0', '1'}, -4},
      {"version 01 00", 0x9010, {'0', '1', '0', '0'}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes block = fi::BuildToneCurveBlock();
    std::copy(c.bytes.begin(), c.bytes.end(), block.begin() + c.offset);
    std::copy(block.begin(), block.end(), bench_->board().sdram() + (kToneCurveMirrorA - 0xC0000000));
    Run([&] { EXPECT_EQ(CheckToneCurveBlock(), c.result); });
  }
}

// A written copy that does not read back sound (a page left half
// programmed) does not become current; a failed write leaves it too.
TEST_F(ToneCurves, ACommitThatDoesNotCheckKeepsTheCurrentCopy) {
  Downloaded(HostCurve(9), 0);
  flash().FailNextPrograms(1);
  Run([] {
    EXPECT_EQ(DownloadToneCurve(9, 0), -1);
    EXPECT_EQ(CurrentCopy(), 0);
    EXPECT_NE(CurveState(9), 1u);
    EXPECT_EQ(CheckToneCurveBlock(), 0);
  });
  flash().StickBusyAfterOperations(1);
  Run([] {
    EXPECT_EQ(DownloadToneCurve(9, 0), -1);
    EXPECT_EQ(CurrentCopy(), 0);
  });
  flash().StickBusy(false);
  EXPECT_EQ(Copy(fi::kToneCurveAddressA), fi::BuildToneCurveBlock());
}

// A commit cut anywhere leaves a current copy that checks, holding either
// the old curve or the new one; the restart rebuilds nothing.
TEST_F(ToneCurves, PowerCutsInACommitLeaveAValidCurrentCopy) {
  Downloaded(HostCurve(7), 0);
  const uint32_t operations = fwtest::SweepFlashCuts(
      *bench_, [] { DownloadToneCurve(7, 0); },
      [](uint32_t cut) {
        const int32_t copy = CurrentCopy();
        LoadToneCurves();
        EXPECT_EQ(CurrentCopy(), copy) << "no rebuild";
        EXPECT_EQ(CheckToneCurveBlock(), 0);
        uint32_t address = 0;
        GetToneCurveAddress(kToneCurveSourceFlash, 7, &address);
        EXPECT_EQ(CurveAt(address), cut < 147 ? DefaultToneCurve() : HostCurve(7));
      },
      12);
  EXPECT_EQ(operations, 147u);  // the erase and 146 pages
}

TEST_F(ToneCurves, LowDensityCorrection) {
  // Model 5360: 1000 is unity; model 5310: percent.
  const double unity = kModel5310 ? 100 : 1000;
  const double half = unity / 2;
  Words ramp(256);
  for (uint32_t i = 0; i < 256; ++i) ramp[i] = static_cast<uint16_t>(i * 64);
  Words out(256);
  LowDensityCurve(ramp.data(), out.data(), unity);
  EXPECT_EQ(out, ramp);
  // c1 = 64: the first 30 entries lose half of it, the correction fades out
  // towards entry 255.
  LowDensityCurve(ramp.data(), out.data(), half);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 64 - 32);
  EXPECT_EQ(out[30], 30 * 64 - 32);
  EXPECT_EQ(out[31], 31 * 64 - 32);
  EXPECT_EQ(out[143], 143 * 64 - 16);
  EXPECT_EQ(out[255], 255 * 64);
  // An output below 0 stays at 0 instead of wrapping.
  Words steep(256, 0);
  steep[1] = 1000;
  LowDensityCurve(steep.data(), out.data(), 0);
  EXPECT_EQ(out[2], 0);
}

TEST_F(ToneCurves, ImageProcessingToneTable) {
  Words ramp(256);
  for (uint32_t i = 0; i < 256; ++i) ramp[i] = static_cast<uint16_t>(i * 64);
  Words out(256);
  BuildIppToneTables(100, ramp.data(), out.data());
  EXPECT_EQ(out, ramp);
  BuildIppToneTables(110, ramp.data(), out.data());
  EXPECT_EQ(out[165], 165 * 64);
  EXPECT_EQ(out[195], 195 * 64 + 10);
  EXPECT_EQ(out[166], 165 * 64 + 64);  // (12490 - 10560) / 30 = 64.33, + 0.5
  EXPECT_EQ(out[194], 165 * 64 + 1866);
  // The table stays within 16 bits.
  Words high(256, 65530);
  BuildIppToneTables(120, high.data(), out.data());
  EXPECT_EQ(out[255], 65535);
  BuildIppToneTables(0, ramp.data(), out.data());
  EXPECT_EQ(out[195], 195 * 64 - 100);
  Words low(256, 10);
  BuildIppToneTables(0, low.data(), out.data());
  EXPECT_EQ(out[200], 0);
}

TEST_F(ToneCurves, PrintCurvesFromTheTableAndTheRibbon) {
  Run([] {
    LoadTable();
    uint32_t index = 99;
    struct Case {
      uint32_t kind, layout, index;
    };
    // No ribbon tag: curve number 1 of the type.
    for (const Case& c : {Case{0, 0, 0}, Case{3, 1, 18}, Case{1, 0, 6}, Case{2, 1, 6}, Case{0, 2, 12}}) {
      SelectPrintToneCurve(&index, c.kind, c.layout);
      EXPECT_EQ(index, c.index) << c.kind << " " << c.layout;
    }
    // "YMC Low" at unity copies the sets' density curves unchanged (sets 9
    // to 11 with the Toshiba head).
    SettingByNumber(kSettingYmcLow)->Set(100);
    SettingByNumber(kSettingYmcLowMinor)->Set(0);
    ASSERT_EQ(PreparePrintToneCurves(0, 0), 0);
    for (uint32_t plane = 0; plane < 3; ++plane) {
      uint32_t address = 0;
      GetTableItemAddress(9 + plane, 2, &address);
      const uint16_t* table = board::BusPtr<uint16_t>(address);
      EXPECT_EQ(Words(table, table + 256),
                Words(g_cToneCurveStore.m_aausPrintCurves[plane], g_cToneCurveStore.m_aausPrintCurves[plane] + 256));
    }
    // Applied to a tone curve: the table curve interpolated at each level.
    Words input(kToneCurveWords), output(kToneCurveWords);
    for (uint32_t i = 0; i < kToneCurveWords; ++i) input[i] = static_cast<uint16_t>(i % 256 * 64 + 32);
    InterpolateToneCurves(output.data(), input.data());
    const uint16_t* curve = g_cToneCurveStore.m_aausPrintCurves[1];
    EXPECT_EQ(output[256 + 10], (curve[10] + curve[11]) / 2);
    EXPECT_EQ(output[256 + 255], curve[255]);
  });
}

}  // namespace
