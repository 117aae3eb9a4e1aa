// The main program update from the download buffer: its checks before
// anything is erased, the write and comparison, the co-processor's program
// brought up to the new image, and power cuts.
#include "firmware/core/main_update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/core/host_request_records.h"
#include "firmware/core/lcd.h"
#include "firmware/core/msp_update.h"
#include "firmware/core/program_image.h"
#include "firmware/driver/bsl_link.h"
#include "firmware/driver/spi_flash.h"
#include "platform/board/flash_image.h"
#include "tests/support/fw_bench.h"
#include "tests/support/store_bench.h"

namespace {

namespace fi = board::flash_image;
using Bytes = std::vector<uint8_t>;

// The factory's package, or one `newer` minor versions on.
fi::MainPackageSpec Package(uint8_t newer, uint8_t coprocessor_release = 0) {
  fi::MainPackageSpec spec = fi::FactoryMainPackage(fwtest::BuildModel());
  spec.minor = static_cast<uint8_t>(spec.minor + newer);
  spec.coprocessor = fi::CoprocessorProgram(coprocessor_release);
  return spec;
}

class MainUpdate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bench_ = new fwtest::StoreBench(); }
  static void TearDownTestSuite() {
    delete bench_;
    bench_ = nullptr;
  }
  // A printer with the factory package and its co-processor program, whose
  // loader password nothing keeps yet.
  void SetUp() override {
    flash().Load(fi::kMainAddress, fi::BuildMainPackage(Package(0)));
    flash().Load(kKeptBslPasswordFlash, Bytes(kSpiFlashSectorSize, 0xFF));
    msp().LoadMemory(0xF800, fi::CoprocessorProgram(0));
    ASSERT_TRUE(bench_->Reboot());
    bench_->board().ClearConsole();
  }
  static board::SpiNorFlash& flash() { return bench_->board().spi_flash(); }
  static board::Msp430& msp() { return bench_->board().coprocessor(); }
  static void Run(const std::function<void()>& job) { ASSERT_TRUE(bench_->Run(job)); }
  // The package as the host sent it, with the length it announced.
  static void Downloaded(const Bytes& package, uint32_t announced) {
    std::copy(package.begin(), package.end(), bench_->board().sdram() + (kDownloadBuffer - 0xC0000000));
    Run([=] {
      uint8_t* record = GetUpdateRequestRecord();
      for (int i = 0; i < 4; ++i) record[8 + i] = static_cast<uint8_t>(announced >> (8 * i));
    });
  }
  static int32_t Update() {
    int32_t result = 1;
    Run([&] { result = UpdateMainFirmware(); });
    return result;
  }
  static std::string Console() { return fwtest::ConsoleText(bench_->board()); }
  static Bytes Vectors(uint8_t release) {
    const Bytes program = fi::CoprocessorProgram(release);
    return Bytes(program.end() - kBslPasswordSize, program.end());
  }
  // As after an earlier update: the running program's password is kept, so
  // the package's erases are the update's first flash operations.
  static void PasswordKept() { flash().Load(kKeptBslPasswordFlash, Vectors(0)); }

  static fwtest::StoreBench* bench_;
};

fwtest::StoreBench* MainUpdate::bench_ = nullptr;

// A package with the same co-processor program: the flash holds the package,
// the co-processor is compared and left alone. The running program's
// loader password is kept before the package is erased, once.
TEST_F(MainUpdate, APackageIsWrittenAndAnUnchangedCoprocessorLeftAlone) {
  fi::MainPackageSpec spec = Package(1);
  spec.type = "PXR-R7710-Z";  // only nine characters count
  const Bytes package = fi::BuildMainPackage(spec);
  Downloaded(package, static_cast<uint32_t>(package.size()));
  uint32_t erases = flash().Erases();
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(flash().Erases() - erases, 26u + 1u);  // the package's and the kept password's sectors
  EXPECT_EQ(flash().Contents(kKeptBslPasswordFlash, kBslPasswordSize), Vectors(0));
  erases = flash().Erases();
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(flash().Erases() - erases, 26u);
  EXPECT_TRUE(flash().Contents(fi::kMainAddress, static_cast<uint32_t>(package.size())) == package);
  EXPECT_NE(Console().find("is_msp_fw_data_match = 1"), std::string::npos) << Console();
  EXPECT_NE(Console().find("md_update_fw_to_msp_from_flash = 0"), std::string::npos);
}

// A new co-processor program: the chip is unlocked with the vectors of the
// program it runs (the new image's are refused) and rewritten.
TEST_F(MainUpdate, AChangedCoprocessorProgramIsRewritten) {
  const Bytes package = fi::BuildMainPackage(Package(1, 1));
  Downloaded(package, static_cast<uint32_t>(package.size()));
  EXPECT_EQ(Update(), 0);
  EXPECT_EQ(msp().Memory(0xF800, fi::kCoprocessorSize), fi::CoprocessorProgram(1));
  EXPECT_NE(Console().find("is_msp_fw_data_match = 0"), std::string::npos) << Console();
  EXPECT_EQ(msp().mode(), board::Msp430::Mode::kRunning);
}

TEST_F(MainUpdate, AFaultyPackageErasesNothing) {
  struct Case {
    const char* what;
    fi::MainPackageSpec spec;
    int32_t announced_change;  // to the package's own length
    int32_t result;
    const char* log;
  };
  fi::MainPackageSpec wrong_type = Package(1);
  wrong_type.type = "PXR-R7700";
  fi::MainPackageSpec too_long = Package(1);
  too_long.length = fi::kMainPackageLimit + 1;
  const Case cases[] = {
      {"program type", wrong_type, 0, -2, "Program Type Error (MAIN)"},
      {"0x1A0001 bytes", too_long, 0, -1, "Download Checksum Error (MAIN)"},
      {"announced shorter than the package", Package(1), -1, -1, "Download Checksum Error (MAIN)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes package = fi::BuildMainPackage(c.spec);
    Downloaded(package, static_cast<uint32_t>(package.size() + c.announced_change));
    bench_->board().ClearConsole();
    const uint32_t erases = flash().Erases();
    EXPECT_EQ(Update(), c.result);
    EXPECT_EQ(flash().Erases(), erases);
    EXPECT_NE(Console().find(c.log), std::string::npos) << Console();
  }
  Bytes spoiled = fi::BuildMainPackage(Package(1));
  spoiled[5000] ^= 0x10;
  Downloaded(spoiled, static_cast<uint32_t>(spoiled.size()));
  const uint32_t erases = flash().Erases();
  EXPECT_EQ(Update(), -1);
  EXPECT_EQ(flash().Erases(), erases);
  // Above the package area, whatever the package says.
  const Bytes package = fi::BuildMainPackage(Package(1));
  Downloaded(package, fi::kMainPackageLimit + 1);
  EXPECT_EQ(Update(), -1);
  EXPECT_EQ(flash().Erases(), erases);
}

TEST_F(MainUpdate, AFailedProgramIsReportedAsAWriteError) {
  PasswordKept();
  const Bytes package = fi::BuildMainPackage(Package(1));
  Downloaded(package, static_cast<uint32_t>(package.size()));
  flash().StickBusyAfterOperations(26);  // the erases, then the first page
  EXPECT_EQ(Update(), -1);
  flash().StickBusy(false);
  EXPECT_NE(Console().find("Flash ROM Write Error"), std::string::npos) << Console();
}

// A page that did not take: the comparison goes on to the end and then
// reports it; the header is not written.
TEST_F(MainUpdate, ADifferenceIsReportedAfterTheWholeComparison) {
  PasswordKept();
  const Bytes package = fi::BuildMainPackage(Package(1));
  Downloaded(package, static_cast<uint32_t>(package.size()));
  flash().FailNextPrograms(1);
  const uint64_t read = flash().BytesRead();
  EXPECT_EQ(Update(), -1);
  EXPECT_NE(Console().find("Flash ROM Compare Error"), std::string::npos) << Console();
  EXPECT_GE(flash().BytesRead() - read, package.size() - 64) << "the comparison went on";
  char line[16];
  Run([&] { g_cLcd.ReadLine(line); });
  EXPECT_EQ(std::string(line, 12), "Verifying...");
  EXPECT_EQ(flash().Contents(fi::kMainAddress, 64), Bytes(64, 0xFF));
}

// A package with a new co-processor program, cut anywhere: the new header is
// never in over an incomplete package or the old co-processor program (it
// is erased, or the old one, had the erase not reached it), and the update
// sent again brings both up to date. The co-processor still runs the old
// program, whose vectors went with the erased package: the kept ones open
// it.
TEST_F(MainUpdate, AnUpdateCutAnywhereNeverShowsTheNewVersionEarlyAndTheNextOneCompletesIt) {
  const Bytes old = fi::BuildMainPackage(Package(0));
  const Bytes package = fi::BuildMainPackage(Package(1, 1));
  // Flash operations: the kept password's erase and program, the package's
  // 26 erases, the pages from byte 64 on, then the header.
  const uint32_t body = 2 + 26;
  const uint32_t header = body + static_cast<uint32_t>(package.size() - 1) / 256 + 1;
  const uint32_t vectors =
      body + (fi::kCoprocessorAddress - fi::kMainAddress + fi::kCoprocessorSize - kBslPasswordSize) / 256;
  for (uint32_t cut : {0u, 1u, body - 1, body, body + (header - body) / 2, vectors, header - 1, header}) {
    SCOPED_TRACE(cut);
    SetUp();
    Downloaded(package, static_cast<uint32_t>(package.size()));
    flash().CutPowerAfterOperations(cut);
    const int boots = bench_->printer().Boots();
    EXPECT_FALSE(bench_->Run([] { UpdateMainFirmware(); }));
    ASSERT_TRUE(bench_->WaitForStart(boots));
    const Bytes head = flash().Contents(fi::kMainAddress, 64);
    if (head == Bytes(package.begin(), package.begin() + 64)) {
      EXPECT_TRUE(flash().Contents(fi::kMainAddress, static_cast<uint32_t>(package.size())) == package);
      EXPECT_EQ(msp().Memory(0xF800, fi::kCoprocessorSize), fi::CoprocessorProgram(1));
    } else {
      EXPECT_TRUE(head == Bytes(64, 0xFF) || head == Bytes(old.begin(), old.begin() + 64));
    }
    Downloaded(package, static_cast<uint32_t>(package.size()));
    EXPECT_EQ(Update(), 0) << Console();
    EXPECT_TRUE(flash().Contents(fi::kMainAddress, static_cast<uint32_t>(package.size())) == package);
    EXPECT_EQ(msp().Memory(0xF800, fi::kCoprocessorSize), fi::CoprocessorProgram(1));
    EXPECT_EQ(msp().mode(), board::Msp430::Mode::kRunning);
  }
}

// Nothing opens a co-processor that runs a program neither kept nor sent:
// the update fails, and the package stays without its header, so the
// printer does not report the new version.
TEST_F(MainUpdate, ACoprocessorThatCannotBeOpenedLeavesThePackageWithoutItsHeader) {
  msp().LoadMemory(0xF800, fi::CoprocessorProgram(7));
  const Bytes package = fi::BuildMainPackage(Package(1, 1));
  Downloaded(package, static_cast<uint32_t>(package.size()));
  EXPECT_EQ(Update(), -4);
  EXPECT_NE(Console().find("MSP FW Write Error"), std::string::npos) << Console();
  EXPECT_EQ(flash().Contents(fi::kMainAddress, 64), Bytes(64, 0xFF));
  EXPECT_EQ(msp().Memory(0xF800, fi::kCoprocessorSize), fi::CoprocessorProgram(7));
}

}  // namespace
