// The co-processor's program through its bootstrap loader: a blank chip
// programmed at start-up, the service operations with their password retry,
// a power cut in a loader write, and the parameter backup.
#include "firmware/core/msp_update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/core/eeprom_mng.h"
#include "firmware/core/parameter_backup.h"
#include "platform/board/flash_image.h"
#include "tests/support/fw_bench.h"
#include "tests/support/store_bench.h"

namespace {

namespace fi = board::flash_image;
using Bytes = std::vector<uint8_t>;
using board::Msp430;

constexpr uint32_t kTestLine = 1u << 6;
constexpr uint32_t kDir23Offset = 0x38;  // in the GPIO block

Bytes Calibration(uint8_t seed) {
  Bytes bytes(Msp430::kInfoSize);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(seed + 3 * i);
  return bytes;
}

// A parameter backup whose co-processor part is the given calibration.
Bytes Backup(const Bytes& calibration) {
  Bytes backup(kParameterBackupSize, 0x5A);
  std::copy(calibration.begin(), calibration.end(), backup.begin() + kParameterBackupInfoOffset);
  return backup;
}

class Coprocessor : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bench_ = new fwtest::StoreBench(); }
  static void TearDownTestSuite() {
    delete bench_;
    bench_ = nullptr;
  }
  // The factory's program in flash and in the chip, its calibration, no
  // backup; the loader answers.
  void SetUp() override {
    msp().SetSilent(false);
    msp().RefusePassword(false);
    msp().LoadMemory(Msp430::kMainStart, fi::DefaultCoprocessorProgram());
    msp().LoadMemory(Msp430::kInfoStart, fi::DefaultCoprocessorCalibration());
    flash().Load(kParameterBackupFlash, Bytes(0x10000, 0xFF));
    ASSERT_TRUE(bench_->Reboot());
    bench_->board().ClearConsole();
  }
  static board::SpiNorFlash& flash() { return bench_->board().spi_flash(); }
  static Msp430& msp() { return bench_->board().coprocessor(); }
  static void Run(const std::function<void()>& job) { ASSERT_TRUE(bench_->Run(job)); }
  static void Blank() {
    msp().LoadMemory(Msp430::kMainStart, Bytes(Msp430::kMainSize, 0xFF));
    msp().LoadMemory(Msp430::kInfoStart, Bytes(Msp430::kInfoSize, 0xFF));
  }
  static std::string Console() { return fwtest::ConsoleText(bench_->board()); }
  // The connection is left: the test line is an input again and the chip
  // runs what it holds.
  static void ExpectConnectionLeft() {
    EXPECT_EQ(bench_->board().gpio().Read(kDir23Offset, 4) & kTestLine, kTestLine);
    EXPECT_NE(msp().mode(), Msp430::Mode::kBootLoader);
  }

  static fwtest::StoreBench* bench_;
};

fwtest::StoreBench* Coprocessor::bench_ = nullptr;

TEST_F(Coprocessor, AnAnsweringChipIsLeftAlone) {
  Run([] { EXPECT_EQ(write_fw_to_msp(), 1); });
  EXPECT_NE(Console().find("is_msp_brandnew = 0"), std::string::npos);
  EXPECT_EQ(Console().find("write_fw_to_msp"), std::string::npos);
}

// A blank chip answers nothing: it is programmed with the password of an
// erased chip and gets its calibration back from the parameter backup.
TEST_F(Coprocessor, ABlankChipIsProgrammedAndGetsItsCalibrationFromTheBackup) {
  Blank();
  flash().Load(kParameterBackupFlash, Backup(Calibration(7)));
  Run([] { EXPECT_EQ(write_fw_to_msp(), 0); });
  EXPECT_EQ(msp().Memory(Msp430::kMainStart, Msp430::kMainSize), fi::DefaultCoprocessorProgram());
  EXPECT_EQ(msp().Memory(Msp430::kInfoStart, Msp430::kInfoSize), Calibration(7));
  EXPECT_NE(Console().find("is_msp_brandnew = 1"), std::string::npos);
  EXPECT_NE(Console().find("write_fw_to_msp = 0"), std::string::npos);
  ExpectConnectionLeft();
  EXPECT_EQ(msp().mode(), Msp430::Mode::kRunning);
}

// Without a backup there is nothing to restore: the erased backup reads as
// no calibration.
TEST_F(Coprocessor, ABlankChipWithoutABackupGetsNoCalibration) {
  Blank();
  Run([] { EXPECT_EQ(write_fw_to_msp(), -6); });
  EXPECT_EQ(msp().Memory(Msp430::kMainStart, Msp430::kMainSize), fi::DefaultCoprocessorProgram());
  ExpectConnectionLeft();
}

// Cut in the middle of programming: the vectors are written last, so the
// chip still has no program and the next start programs it again.
TEST_F(Coprocessor, APowerCutInALoaderWriteIsRepairedByTheNextStart) {
  Blank();
  flash().Load(kParameterBackupFlash, Backup(Calibration(9)));
  msp().CutPowerAfterWrites(3);
  const int boots = bench_->printer().Boots();
  EXPECT_FALSE(bench_->Run([] { write_fw_to_msp(); }));
  ASSERT_TRUE(bench_->WaitForStart(boots));
  EXPECT_EQ(msp().Memory(Msp430::kVectorsStart, 32), Bytes(32, 0xFF));
  EXPECT_NE(msp().Memory(Msp430::kMainStart, 16), Bytes(16, 0xFF)) << "partly written";
  Run([] { EXPECT_EQ(write_fw_to_msp(), 0); });
  EXPECT_EQ(msp().Memory(Msp430::kMainStart, Msp430::kMainSize), fi::DefaultCoprocessorProgram());
  EXPECT_EQ(msp().Memory(Msp430::kInfoStart, Msp430::kInfoSize), Calibration(9));
}

TEST_F(Coprocessor, ServiceOperationsRetryARefusedPasswordWithTheBlankOne) {
  struct Case {
    const char* what;
    void (*prepare)();
    int32_t result;
  };
  const Case cases[] = {
      {"the image's vectors", [] {}, 0},
      {"a blank chip: the blank vectors", [] { Blank(); }, 0},
      {"another program: neither", [] { msp().LoadMemory(Msp430::kMainStart, fi::CoprocessorProgram(2)); }, -3},
      {"every password refused", [] { msp().RefusePassword(true); }, -3},
      {"a silent loader", [] { msp().SetSilent(true); }, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.prepare();
    const Bytes main_memory = msp().Memory(Msp430::kMainStart, Msp430::kMainSize);
    Bytes read(Msp430::kMainSize);
    Run([&] { EXPECT_EQ(MspReadMainMemory(read.data()), c.result); });
    if (c.result == 0) {
      EXPECT_EQ(read, main_memory);
    }
    ExpectConnectionLeft();
  }
}

TEST_F(Coprocessor, InformationMemoryOperations) {
  Bytes read(Msp430::kInfoSize);
  uint32_t count = 0;
  const Bytes calibration = Calibration(3);
  Run([&] {
    EXPECT_EQ(MspWriteInfoMemory(calibration.data()), 0);
    EXPECT_EQ(MspReadInfoMemory(read.data(), &count), 0);
  });
  EXPECT_EQ(read, calibration);
  EXPECT_EQ(count, Msp430::kInfoSize);
  // Blank calibration is refused. The retry with the blank password is
  // itself refused by a chip that has a program; a blank chip takes it and
  // refuses the write a second time.
  const Bytes erased(Msp430::kInfoSize, 0xFF);
  Run([&] { EXPECT_EQ(MspWriteInfoMemory(erased.data()), -3); });
  EXPECT_EQ(msp().Memory(Msp430::kInfoStart, Msp430::kInfoSize), calibration);
  msp().LoadMemory(Msp430::kMainStart, Bytes(Msp430::kMainSize, 0xFF));
  Run([&] { EXPECT_EQ(MspWriteInfoMemory(erased.data()), -4); });
  EXPECT_EQ(msp().Memory(Msp430::kInfoStart, Msp430::kInfoSize), calibration);
  Run([] { EXPECT_EQ(MspEraseInfoMemory(), 0); });
  EXPECT_EQ(msp().Memory(Msp430::kInfoStart, Msp430::kInfoSize), erased);
  Run([] { EXPECT_EQ(MspEraseMainMemory(), 0); });
  EXPECT_EQ(msp().Memory(Msp430::kMainStart, Msp430::kMainSize), Bytes(Msp430::kMainSize, 0xFF));
  ExpectConnectionLeft();
}

TEST_F(Coprocessor, TheBackupHoldsTheEepromAndTheCalibration) {
  const Bytes calibration = Calibration(11);
  msp().LoadMemory(Msp430::kInfoStart, calibration);
  Bytes eeprom(kEepromMaxSize);
  Run([&] {
    EXPECT_EQ(BackupParametersToFlash(), 0);
    g_cEepromMng.CopyMirror(eeprom.data(), kEepromMaxSize);
  });
  const Bytes backup = flash().Contents(kParameterBackupFlash, kParameterBackupSize);
  const uint32_t size = bench_->board().eeproms().eeprom().size();
  EXPECT_EQ(Bytes(backup.begin(), backup.begin() + size), Bytes(eeprom.begin(), eeprom.begin() + size));
  EXPECT_EQ(Bytes(backup.begin() + size, backup.begin() + 512), Bytes(512 - size, 0));
  EXPECT_EQ(Bytes(backup.begin() + 512, backup.end()), calibration);

  // A co-processor that cannot be read leaves the backup as it was.
  msp().SetSilent(true);
  Run([] { EXPECT_EQ(BackupParametersToFlash(), -2); });
  msp().SetSilent(false);
  EXPECT_EQ(flash().Contents(kParameterBackupFlash, kParameterBackupSize), backup);
}

// A 256-byte part fills half of the EEPROM image; the rest is zeros, not
// what an earlier backup left in the buffer.
TEST_F(Coprocessor, TheBackupOfASmallPartIsZeroFilled) {
  Run([] { EXPECT_EQ(BackupParametersToFlash(), 0); });
  board::MicrowireEeprom& part = bench_->board().eeproms().eeprom();
  part.FitPart(256);
  ASSERT_TRUE(bench_->Reboot());
  Run([] { EXPECT_EQ(BackupParametersToFlash(), 0); });
  const Bytes backup = flash().Contents(kParameterBackupFlash, kParameterBackupSize);
  EXPECT_EQ(Bytes(backup.begin() + 256, backup.begin() + 512), Bytes(256, 0));
  part.FitPart(512);
}

}  // namespace
