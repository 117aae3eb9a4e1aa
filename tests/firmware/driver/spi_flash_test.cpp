// Serial flash access through the SPI driver against the simulated NOR
// flash, and the FPGA's configuration from the bitstream it holds.
#include "firmware/driver/spi_flash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/core/program_image.h"
#include "firmware/driver/soc_services.h"
#include "firmware/driver/spi_driver.h"
#include "platform/board/flash_image.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/support/fw_bench.h"

namespace {

using board::FpgaConfig;
using board::SpiNorFlash;
using Bytes = std::vector<uint8_t>;
using vcpu::kMilli;

// Multiplying by 13 alone repeats every 256 bytes, since 13 * 256 is 0 modulo 256. Adding i >> 8
// shifts each 256-byte block by one, so a page written twice or in the wrong place does not
// compare equal. With seed 1, byte 0 is 1 and byte 256 is 2.
Bytes Pattern(size_t count, uint8_t seed) {
  Bytes bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
  return bytes;
}

// A failed ASSERT leaves only this helper: the caller records the failure and carries on with its
// own steps.
void OpenSpi() {
  uint32_t handle = 0;
  ASSERT_EQ(spi_driver_open(&handle), 0);
}

class SpiFlash : public ::testing::Test {
 protected:
  SpiNorFlash& flash() { return bench_.board().spi_flash(); }
  // Runs the body inside the bench's firmware task, with the SPI driver opened first because the
  // flash calls go through it. An ASSERT that fails in the body ends only the body; lines of the
  // test after Run still execute.
  void Run(std::function<void()> body) {
    ASSERT_TRUE(bench_.Run([&] {
      OpenSpi();
      body();
    }));
  }
  fwtest::TaskBench bench_;
};

TEST_F(SpiFlash, EraseProgramAcrossPagesAndReadBack) {
  const Bytes data = Pattern(300, 1);
  Run([&] {
    ASSERT_EQ(SpiFlashErase(0x3E0000), 0);
    EXPECT_EQ(flash().Contents(0x3E0000, SpiNorFlash::kSectorSize), Bytes(SpiNorFlash::kSectorSize, 0xFF));
    // The counter keeps running over the whole test, so only the difference across the write is
    // checked.
    const uint32_t pages = flash().PagePrograms();
    ASSERT_EQ(SpiFlashWrite(0x3E0140, data.data(), 300), 0);
    // 0x3E0140-0x3E01FF, then 0x3E0200-0x3E026B.
    EXPECT_EQ(flash().PagePrograms() - pages, 2u);
    EXPECT_EQ(flash().Contents(0x3E0140, 300), data);
    EXPECT_EQ(flash().Contents(0x3E026C, 4), Bytes(4, 0xFF));
    EXPECT_EQ(flash().Status(), 0u);  // write enable latch cleared after the last page

    Bytes back(300);
    ASSERT_EQ(SpiFlashRead(back.data(), 0x3E0140, 300), 0);
    EXPECT_EQ(back, data);
    // A read of nothing still sends its command, address and dummy byte.
    EXPECT_EQ(SpiFlashRead(back.data(), 0x3E0140, 0), 0);
    EXPECT_EQ(SpiFlashWrite(0x3E0000, data.data(), 0), 0);
  });
}

TEST_F(SpiFlash, LongWriteTakesWholePages) {
  const Bytes data = Pattern(37376, 7);
  Run([&] {
    for (uint32_t sector = 0x360000; sector < 0x360000 + 37376; sector += SpiNorFlash::kSectorSize) {
      ASSERT_EQ(SpiFlashErase(sector), 0);
    }
    const uint32_t pages = flash().PagePrograms();
    ASSERT_EQ(SpiFlashWrite(0x360000, data.data(), 37376), 0);
    // 37376 / 256 = 146 exactly. The start address lies on a page boundary, so no partial page is
    // added at either end.
    EXPECT_EQ(flash().PagePrograms() - pages, 146u);
    EXPECT_EQ(flash().Contents(0x360000, 37376), data);
  });
}

TEST_F(SpiFlash, EraseTakesTheWholeSectorAndAddressesAreChecked) {
  flash().Load(0x3F0000, Bytes(16, 0x00));
  flash().Load(0x3FFFF0, Bytes(16, 0x00));
  flash().Load(0x3E0000, Bytes(16, 0x00));
  Run([&] {
    // The address is the last byte of its sector, yet the bytes at 0x3F0000 are erased too: any
    // address inside a sector selects the whole of it.
    ASSERT_EQ(SpiFlashErase(0x3FFFFF), 0);
    EXPECT_EQ(flash().Contents(0x3F0000, 16), Bytes(16, 0xFF));
    EXPECT_EQ(flash().Contents(0x3FFFF0, 16), Bytes(16, 0xFF));
    EXPECT_EQ(flash().Contents(0x3E0000, 16), Bytes(16, 0x00));  // the sector before stays

    const uint32_t erases = flash().Erases();
    const uint32_t pages = flash().PagePrograms();
    const uint8_t byte = 0;
    EXPECT_EQ(SpiFlashErase(0x400000), -1);
    EXPECT_EQ(SpiFlashWrite(0x400000, &byte, 1), -1);
    // Unchanged counters show that the two refused calls never reached the chip, which the return
    // value alone would not prove.
    EXPECT_EQ(flash().Erases(), erases);
    EXPECT_EQ(flash().PagePrograms(), pages);
  });
}

// Bytes past the end of the flash are refused before anything is sent: a
// write there would wrap round to address 0.
TEST_F(SpiFlash, AccessPastTheEndIsRefused) {
  const Bytes data = Pattern(32, 5);
  Run([&] {
    struct Case {
      uint32_t address, length;
      int32_t result;
    };
    // The flash ends at 0x3FFFFF. The first two cases run 16 bytes and one byte over it.
    // 0xFFFFFFF0 + 32 wraps to 0x10 in 32 bits, so a check of the sum alone would accept it. A
    // start at 0x400000 is refused even for length 0, while 0x3FFFF0 + 16 ends exactly at the
    // limit and is accepted.
    for (const Case& c : {Case{0x3FFFF0, 32, -1}, Case{0x3FFFF0, 17, -1}, Case{0xFFFFFFF0, 32, -1},
                          Case{0x400000, 0, -1}, Case{0x3FFFF0, 16, 0}}) {
      // Both the last sector and the first are erased in each round, so a write that wrapped to
      // address 0 would show up against blank bytes, and no round sees data left by the one
      // before.
      ASSERT_EQ(SpiFlashErase(0x3F0000), 0);
      ASSERT_EQ(SpiFlashErase(0x000000), 0);
      const Bytes start = flash().Contents(0, 32);
      const uint32_t pages = flash().PagePrograms();
      EXPECT_EQ(SpiFlashWrite(c.address, data.data(), c.length), c.result) << std::hex << c.address << "+" << c.length;
      EXPECT_EQ(flash().Contents(0, 32), start);
      if (c.result != 0) {
        EXPECT_EQ(flash().PagePrograms(), pages);
        EXPECT_EQ(flash().Contents(0x3FFFF0, 16), Bytes(16, 0xFF));
      }
      // The 0xA5 filling makes visible any byte that a refused read stores into the caller's
      // buffer.
      Bytes back(32, 0xA5);
      EXPECT_EQ(SpiFlashRead(back.data(), c.address, c.length), c.result);
      if (c.result != 0) {
        EXPECT_EQ(back, Bytes(32, 0xA5));
      }
    }
    // Holds because the accepted case comes last in the list: a further round would erase the
    // sector again before this check.
    EXPECT_EQ(flash().Contents(0x3FFFF0, 16), Bytes(data.begin(), data.begin() + 16));
    EXPECT_EQ(SpiFlashErase(0xFFFFFFFF), -1);
  });
}

TEST_F(SpiFlash, ProgramWithoutEraseOnlyClearsBits) {
  flash().Load(0x200000, Bytes{0xF0, 0x3C});
  Run([&] {
    const uint8_t data[2] = {0x0F, 0xFF};
    ASSERT_EQ(SpiFlashWrite(0x200000, data, 2), 0);
    // Programming can turn ones into zeros but not back, so each result is old AND new: 0xF0 &
    // 0x0F = 0x00 and 0x3C & 0xFF = 0x3C.
    EXPECT_EQ(flash().Contents(0x200000, 2), (Bytes{0x00, 0x3C}));
  });
}

TEST_F(SpiFlash, InjectedFaults) {
  const Bytes data = Pattern(256, 3);
  Run([&] {
    // The chip cannot tell a failed erase or program: the driver reports
    // success, and what a store reads back shows the damage.
    flash().Load(0x100000, Bytes(4, 0x00));
    flash().FailNextErases(1);
    EXPECT_EQ(SpiFlashErase(0x100000), 0);
    EXPECT_EQ(flash().Contents(0x100000, 4), Bytes(4, 0x00));
    // The injected fault covered one erase only, so this one works. It also leaves the pages used
    // further down blank, which the last check of this test relies on.
    ASSERT_EQ(SpiFlashErase(0x100000), 0);
    flash().FailNextPrograms(1);
    EXPECT_EQ(SpiFlashWrite(0x100000, data.data(), 256), 0);
    EXPECT_NE(flash().Contents(0x100000, 256), data);

    // A flipped bit comes back from the read as it is in the array.
    flash().FlipBits(0x100010, 0x80);
    uint8_t byte = 0;
    ASSERT_EQ(SpiFlashRead(&byte, 0x100010, 1), 0);
    // Compared with the array and not with the pattern, because the program before it was made to
    // fail and the page does not hold the pattern.
    EXPECT_EQ(byte, flash().Contents(0x100010, 1)[0]);

    // A page that never finishes gives up after its limit; the next
    // page is not started.
    flash().StickBusy(true);
    const vcpu::Nanos start = vcpu::TheCpu().Now();
    // 272 bytes from a page boundary need two pages, 0x100200 and 0x100300. The time bounds below
    // allow one page limit of 10 ms but not two.
    EXPECT_EQ(SpiFlashWrite(0x100200, data.data(), 256 + 16), -1);
    EXPECT_GE(vcpu::TheCpu().Now() - start, 10 * kMilli);
    EXPECT_LT(vcpu::TheCpu().Now() - start, 20 * kMilli);
    flash().StickBusy(false);
    EXPECT_EQ(flash().Contents(0x100300, 16), Bytes(16, 0xFF));
  });
}

TEST_F(SpiFlash, ErasesThatTimeOutAreRepeatedThreeTimes) {
  Run([&] {
    // Stuck past the first try's limit: the repeat sees the erase end.
    flash().Load(0x010000, Bytes(16, 0x00));
    flash().StickBusy(true);
    // Scheduled before the erase because that call blocks. 3100 ms falls 100 ms into the second
    // try, as each try waits 3000 ms.
    vcpu::TheCpu().ScheduleIn(3100 * kMilli, [this] { flash().StickBusy(false); });
    const vcpu::Nanos start = vcpu::TheCpu().Now();
    EXPECT_EQ(SpiFlashErase(0x010000), 0);
    EXPECT_GE(vcpu::TheCpu().Now() - start, 3100 * kMilli);
    EXPECT_EQ(flash().Contents(0x010000, 16), Bytes(16, 0xFF));

    // Stuck for good: four tries, each ending at its limit.
    flash().StickBusy(true);
    const vcpu::Nanos stuck = vcpu::TheCpu().Now();
    EXPECT_EQ(SpiFlashErase(0x020000), -1);
    // One try and three repeats of 3000 ms make 12000 ms. The upper bound leaves 10 ms of overhead
    // for each try, far too little for a fifth.
    EXPECT_GE(vcpu::TheCpu().Now() - stuck, 4 * 3000 * kMilli);
    EXPECT_LT(vcpu::TheCpu().Now() - stuck, 4 * 3010 * kMilli);
    flash().StickBusy(false);
  });
}

TEST_F(SpiFlash, PowerCutHalfWayThroughAWriteResetsTheBoard) {
  const Bytes data = Pattern(1024, 5);
  auto& printer = bench_.printer();
  flash().CutPowerAfterOperations(3);  // the erase and two pages
  int runs = 0;
  // The body runs again on each boot. The counter lives outside it, so the second boot returns at
  // once and leaves the flash as the power cut left it. Results are not asserted inside, since the
  // cut strikes during the write.
  bench_.Begin([&] {
    if (runs++ > 0) return;  // the boot after the cut
    OpenSpi();
    SpiFlashErase(0x080000);
    SpiFlashWrite(0x080000, data.data(), 1024);
  });
  printer.RunUntil([&] { return printer.Boots() > 1; }, 20000 * kMilli);
  EXPECT_EQ(printer.Boots(), 2);
  EXPECT_EQ(flash().Contents(0x080000, 512), Bytes(data.begin(), data.begin() + 512));
  // The cut hits the third page, which therefore differs from the data; the fourth page, at
  // 0x080300, was never started and stays blank.
  EXPECT_NE(flash().Contents(0x080200, 256), Bytes(data.begin() + 512, data.begin() + 768));
  EXPECT_EQ(flash().Contents(0x080300, 256), Bytes(256, 0xFF));
}

TEST_F(SpiFlash, ProgramHeadersOfTheFactoryImages) {
  Run([&] {
    SProgramHeader header;
    ASSERT_EQ(ReadImageHeader(kImageMainProgram, &header), 0);
    // The length is passed explicitly, so the comparison does not depend on a terminating zero in
    // the name field.
    EXPECT_EQ(std::string(header.acName, 4), "MAIN");
    EXPECT_EQ(ProgramVersion(header), board::flash_image::FactoryMainVersion(PRINTER_MODEL));
    ASSERT_EQ(ReadImageHeader(kImageBootProgram, &header), 0);
    EXPECT_EQ(std::string(header.acName, 8), PRINTER_MODEL == 5310 ? "P5573100" : "P5586700");
  });
}

// ---- the FPGA's bitstream ----

const Bytes kBitstream = Pattern(6000, 9);

// Lays out a 32-bit length, low byte first, with the data right behind it. For 6000 (0x1770) the
// first four bytes are 0x70, 0x17, 0, 0. The length is a separate argument so that a test can
// store one that does not match the data.
void StoreBitstream(SpiNorFlash& flash, const Bytes& bitstream, uint32_t length) {
  flash.Load(0x250000, Bytes{static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                             static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)});
  flash.Load(0x250004, bitstream);
}

TEST_F(SpiFlash, BitstreamFromFlashConfiguresTheFpga) {
  bench_.board().fpga_config().SetBitstream(kBitstream);
  StoreBitstream(flash(), kBitstream, static_cast<uint32_t>(kBitstream.size()));
  Run([&] {
    EXPECT_EQ(LoadFpgaFromSpiFlash(), 0);
    EXPECT_EQ(g_lFpgaConfigResult, 0);
  });
  EXPECT_EQ(bench_.board().fpga_config().state(), FpgaConfig::State::kConfigured);
  EXPECT_EQ(bench_.board().fpga_config().BitsReceived(), 8 * kBitstream.size());
  // The bitstream passes through SDRAM on its way to the FPGA, and the staged copy at offset
  // 0x700000 is still there afterwards.
  EXPECT_EQ(Bytes(bench_.board().sdram() + 0x700000, bench_.board().sdram() + 0x700000 + kBitstream.size()),
            kBitstream);
}

TEST_F(SpiFlash, BitstreamLongerThanTheStagingAreaIsAConfigurationFailure) {
  struct Case {
    uint32_t length;
    int32_t result;
  };
  // Erased flash reads as 0xFFFFFFFF.
  for (const Case& c : {Case{0x100001, -1}, Case{0xFFFFFFFF, -1}}) {
    // A bench of its own for each case keeps the count of received bits and the SDRAM contents
    // free of the previous case. It bypasses the fixture's Run, so the SPI driver has to be opened
    // by hand.
    fwtest::TaskBench bench;
    StoreBitstream(bench.board().spi_flash(), kBitstream, c.length);
    ASSERT_TRUE(bench.Run([&] {
      OpenSpi();
      EXPECT_EQ(LoadFpgaFromSpiFlash(), c.result);
      EXPECT_EQ(g_lFpgaConfigResult, c.result);
    }));
    EXPECT_EQ(bench.board().fpga_config().BitsReceived(), 0u) << c.length;
    // The staging area spans 0x100000 bytes from 0x700000, which makes 0x800000 the first byte
    // behind it. A length of 0x100001 is thus one byte too long.
    EXPECT_EQ(bench.board().sdram()[0x800000], 0u) << c.length;  // nothing past the staging area
  }
}

// Stores no bitstream itself: the board comes up with its default flash contents, and the
// firmware's own start-up has to do the loading, exactly once.
TEST(SpiFlashStartUp, NewBoardConfiguresItsFpgaFromTheFactoryImage) {
  auto printer = fwtest::BootPrinter();
  ASSERT_TRUE(printer->RunUntilConsole("fpga ok", 2000 * kMilli)) << fwtest::ConsoleText(printer->board());
  EXPECT_EQ(printer->board().fpga_config().state(), FpgaConfig::State::kConfigured);
  EXPECT_EQ(printer->board().fpga_config().Loads(), 1u);
  const Bytes bitstream = FpgaConfig::DefaultBitstream();
  EXPECT_EQ(printer->board().spi_flash().Contents(0x250004, bitstream.size()), bitstream);
}

}  // namespace
