// The serial NOR flash model, driven through its SPI device interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/board/board_test_support.h"

namespace {

using board::SpiNorFlash;
using Bytes = std::vector<uint8_t>;

// Every test gets its own board without a state directory and reaches the flash in two ways:
// through command frames, as a bus master would, and through the model's own calls such as
// Contents and Load. Erase and Program return while the flash is still busy, so a test calls
// WaitReady before it relies on the result or starts another operation.
class SpiNorFlashTest : public ::testing::Test {
 protected:
  void SetUp() override { vcpu::TheCpu().PowerOn(); }

  // One chip-select frame: sends `out`, then clocks `read` more bytes in.
  Bytes Frame(const Bytes& out, size_t read = 0) {
    // Select stays true for the whole frame, because deselecting is what ends a command. What the
    // flash returns while `out` is sent is dropped; the result holds just the `read` bytes clocked
    // after it.
    flash().Select(true);
    for (uint8_t b : out) flash().Exchange(b);
    Bytes in;
    for (size_t i = 0; i < read; ++i) in.push_back(flash().Exchange(0));
    flash().Select(false);
    return in;
  }
  // The address goes out as 24 bits, high byte first: 0x1FFFF becomes 01 FF FF. Bits above the
  // 24th are cut off by the casts.
  static Bytes Addressed(uint8_t command, uint32_t address, const Bytes& data = {}) {
    Bytes out = {command, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                 static_cast<uint8_t>(address)};
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }
  uint8_t Status() { return Frame({0x05}, 1)[0]; }
  // Write enable needs a frame of its own before the erase, since the latch drops again when an
  // operation ends.
  void Erase(uint32_t address) {
    Frame({0x06});
    Frame(Addressed(0xD8, address));
  }
  // Write enable is sent here even when the flash is busy, so a refused Program is refused for
  // being busy and not for a missing latch.
  void Program(uint32_t address, const Bytes& data) {
    Frame({0x06});
    Frame(Addressed(0x02, address, data));
  }
  // The {0} fills the dummy byte's place, so the first byte returned is the one at `address`.
  Bytes Read(uint32_t address, size_t count) { return Frame(Addressed(0x0B, address, {0}), count); }
  // There is no time limit: with the busy bit stuck this would loop for ever, so the tests that
  // stick it call Spend instead.
  void WaitReady() {
    while (Status() & SpiNorFlash::kStatusBusy) boardtest::Spend(100 * vcpu::kMicro);
  }
  SpiNorFlash& flash() { return board_->spi_flash(); }

  std::unique_ptr<board::Board> board_ = std::make_unique<board::Board>(board::BoardOptions());
};

TEST_F(SpiNorFlashTest, ProgrammingOnlyClearsBitsAndEraseSetsThemAgain) {
  Program(0x10000, {0xF0, 0x3C});
  WaitReady();
  Program(0x10000, {0x0F, 0xFF});  // no erase in between
  WaitReady();
  // Programming ANDs into what is there: 0xF0 & 0x0F gives 0x00 and 0x3C & 0xFF leaves 0x3C. The
  // third byte was not programmed and reads erased.
  EXPECT_EQ(Read(0x10000, 3), (Bytes{0x00, 0x3C, 0xFF}));
  // Just the three data bytes count, not the status polls before them or the dummy byte.
  EXPECT_EQ(flash().BytesRead(), 3u);
  // The sector runs from 0x10000 to 0x1FFFF, so its last address erases the bytes programmed at
  // its start.
  Erase(0x1FFFF);  // any address in the sector
  EXPECT_TRUE(Status() & SpiNorFlash::kStatusBusy);
  WaitReady();
  EXPECT_EQ(Read(0x10000, 2), (Bytes{0xFF, 0xFF}));
  EXPECT_EQ(flash().Erases(), 1u);
}

TEST_F(SpiNorFlashTest, OperationsTakeTheirTimeAndNeedTheWriteEnableLatch) {
  Frame(Addressed(0xD8, 0));  // no write enable: ignored
  EXPECT_EQ(Status(), 0);
  Frame({0x06});
  EXPECT_EQ(Status(), SpiNorFlash::kStatusWriteEnabled);
  Frame({0x04});
  EXPECT_EQ(Status(), 0);

  const vcpu::Nanos start = vcpu::TheCpu().Now();
  Program(0x200, {0x12});
  // The latch stays set while the operation runs and drops together with the busy bit.
  EXPECT_EQ(Status(), SpiNorFlash::kStatusBusy | SpiNorFlash::kStatusWriteEnabled);
  Program(0x300, {0x34});  // refused while busy
  WaitReady();
  EXPECT_GE(vcpu::TheCpu().Now() - start, SpiNorFlash::kPageTime);
  EXPECT_EQ(Status(), 0);  // the latch clears when the operation ends
  EXPECT_EQ(Read(0x200, 1)[0], 0x12);
  // An erased byte here shows the refused program was dropped, not queued until the first one
  // ended.
  EXPECT_EQ(Read(0x300, 1)[0], 0xFF);
}

TEST_F(SpiNorFlashTest, PageProgramWrapsWithinItsPageAndReadRunsOn) {
  Bytes data(32);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  // From 0x1F0 there is room for 16 bytes up to 0x1FF; bytes 16 to 31 go to 0x100 to 0x10F, and
  // 0x200 in the next page stays erased.
  Program(0x1F0, data);
  WaitReady();
  EXPECT_EQ(flash().Contents(0x1F0, 4), (Bytes{0, 1, 2, 3}));
  EXPECT_EQ(flash().Contents(0x100, 2), (Bytes{16, 17}));  // wrapped to the page start
  EXPECT_EQ(flash().Contents(0x200, 1), (Bytes{0xFF}));
  // A fast read has a dummy byte after the address and runs across pages.
  EXPECT_EQ(Read(0x1FE, 3), (Bytes{14, 15, 0xFF}));
}

TEST_F(SpiNorFlashTest, InjectedFaults) {
  // Zeros are loaded first because an erase of blank flash would look the same whether it worked
  // or failed.
  flash().Load(0x20000, Bytes(4, 0x00));
  flash().FailNextErases(1);
  Erase(0x20000);
  WaitReady();
  EXPECT_EQ(flash().Contents(0x20000, 1)[0], 0x00);  // ran its time, erased nothing
  Erase(0x20000);
  WaitReady();
  EXPECT_EQ(flash().Contents(0x20000, 1)[0], 0xFF);

  flash().FailNextPrograms(1);
  Program(0x20000, {0x11, 0x22, 0x33, 0x44});
  WaitReady();
  // A failed program takes the first and third bytes and leaves the second and fourth erased.
  EXPECT_EQ(flash().Contents(0x20000, 4), (Bytes{0x11, 0xFF, 0x33, 0xFF}));

  flash().Load(0x20000, Bytes(4, 0x00));
  flash().StickBusy(true);
  Erase(0x20000);
  // Twice the erase time rules out that busy is still set because the erase is running.
  boardtest::Spend(2 * SpiNorFlash::kEraseTime);
  EXPECT_TRUE(Status() & SpiNorFlash::kStatusBusy);
  flash().StickBusy(false);
  EXPECT_FALSE(Status() & SpiNorFlash::kStatusBusy);
  // The erase itself went through; the fault held just the status bit.
  EXPECT_EQ(flash().Contents(0x20000, 4), Bytes(4, 0xFF));

  flash().FlipBits(0x20000, 0x01);
  EXPECT_EQ(Read(0x20000, 1)[0], 0xFE);
}

// Erases and programs count alike towards the cut; the one cut off is left
// half done.
TEST_F(SpiNorFlashTest, PowerCutHalfWayThroughAnEraseOrAPage) {
  int cuts = 0;
  flash().OnPowerCut([&] { ++cuts; });
  flash().Load(0x40000, Bytes(SpiNorFlash::kSectorSize, 0x00));
  // Two operations complete, here the program and the erase at 0x30000, and the third is the one
  // cut.
  flash().CutPowerAfterOperations(2);
  Program(0x30000, Bytes(256, 0x00));
  WaitReady();
  Erase(0x30000);
  WaitReady();
  EXPECT_EQ(cuts, 0);
  EXPECT_TRUE(flash().PowerCutArmed());
  Erase(0x40000);
  EXPECT_EQ(cuts, 1);
  EXPECT_FALSE(flash().PowerCutArmed());
  EXPECT_FALSE(flash().Busy());
  // Half of the 64 KiB sector is 0x8000 bytes: the lower half is erased and the upper half keeps
  // its zeros.
  EXPECT_EQ(flash().Contents(0x40000, 0x8000), Bytes(0x8000, 0xFF));  // the first 128 pages
  EXPECT_EQ(flash().Contents(0x48000, 0x8000), Bytes(0x8000, 0x00));

  // With 0 the very next operation is cut. The page at 0x30100 gets its first 128 bytes, up to
  // 0x3017F.
  flash().CutPowerAfterOperations(0);
  Program(0x30100, Bytes(256, 0x00));
  EXPECT_EQ(cuts, 2);
  EXPECT_EQ(flash().Contents(0x301FF, 1)[0], 0xFF);  // the second half never came
  EXPECT_EQ(flash().Contents(0x3017F, 1)[0], 0x00);
  EXPECT_FALSE(flash().Busy());
}

TEST_F(SpiNorFlashTest, BusySticksFromAChosenOperation) {
  // One operation runs normally, so WaitReady after the erase returns; the program after it leaves
  // busy set.
  flash().StickBusyAfterOperations(1);
  Erase(0x50000);
  WaitReady();
  Program(0x50000, {0x00});
  boardtest::Spend(10 * vcpu::kMilli);
  EXPECT_TRUE(Status() & SpiNorFlash::kStatusBusy);
  flash().StickBusy(false);
  EXPECT_FALSE(Status() & SpiNorFlash::kStatusBusy);
  EXPECT_EQ(Read(0x50000, 1), Bytes{0x00});
}

TEST_F(SpiNorFlashTest, ResetCutsOffAnEraseAndContentsPersist) {
  const std::string dir = boardtest::FreshStateDir("spi_flash_state");
  boardtest::PowerCycle(board_, dir);
  flash().Load(0x40000, Bytes(SpiNorFlash::kSectorSize, 0x00));
  Erase(0x40000);
  // No time is spent between the erase and the reset, so the reset meets it in progress and leaves
  // the sector half erased.
  board_->ResetDevices();
  EXPECT_FALSE(flash().Busy());
  EXPECT_EQ(flash().Contents(0x40000, 1)[0], 0xFF);
  EXPECT_EQ(flash().Contents(0x4FFFF, 1)[0], 0x00);
  // The half-erased sector must come back as it was, neither completed nor undone by the power
  // cycle.
  boardtest::PowerCycle(board_, dir);
  EXPECT_EQ(flash().Contents(0x40000, 1)[0], 0xFF);
  EXPECT_EQ(flash().Contents(0x4FFFF, 1)[0], 0x00);
}

TEST_F(SpiNorFlashTest, NewBoardHoldsItsFactoryImagesAndAStoredFlashKeepsItsOwn) {
  const std::string dir = boardtest::FreshStateDir("spi_flash_factory");
  boardtest::PowerCycle(board_, dir);
  EXPECT_FALSE(flash().Restored());
  const Bytes bitstream = board::FpgaConfig::DefaultBitstream();
  const uint32_t length = static_cast<uint32_t>(bitstream.size());
  // The bitstream is preceded by its length in four bytes, low byte first, so the data itself
  // starts at 0x250004.
  EXPECT_EQ(Read(0x250000, 4), (Bytes{static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                      static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)}));
  EXPECT_EQ(Read(0x250004, length), bitstream);
  EXPECT_EQ(Read(0x100000 + 2, 4), (Bytes{'M', 'A', 'I', 'N'}));

  // A bitstream the board was given later survives the next power-on.
  flash().Load(0x250000, Bytes{4, 0, 0, 0, 1, 2, 3, 4});
  // The factory images must not be written over a flash that was restored from its file.
  boardtest::PowerCycle(board_, dir);
  EXPECT_TRUE(flash().Restored());
  EXPECT_EQ(Read(0x250000, 8), (Bytes{4, 0, 0, 0, 1, 2, 3, 4}));
}

}  // namespace
