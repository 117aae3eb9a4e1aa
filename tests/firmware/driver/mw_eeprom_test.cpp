// The Microwire EEPROM byte read and write through the pin-level parts.
#include <gtest/gtest.h>

#include "firmware/driver/board_driver.h"
#include "firmware/driver/io_port.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/support/fw_bench.h"

namespace {

using board::MicrowireEeprom;

// Device select lines, low selects.
void SelectEeprom() {
  // The other part is deselected before this one is selected, so the two never listen at once.
  // SelectMainPcb keeps the same order.
  g_OutEepSelectMainPcb.On();
  g_OutEepSelectEeprom.Off();
}

void SelectMainPcb() {
  g_OutEepSelectEeprom.On();
  g_OutEepSelectMainPcb.Off();
}

// The parts as erased ones of `size` bytes, after the store's start-up
// work on them.
void FreshParts(fwtest::TaskBench& bench, uint32_t size) {
  // ASSERT_TRUE leaves only this helper, not the calling test. Fitting the parts after Initialise
  // discards what start-up wrote, so untouched bytes read 0xFF.
  ASSERT_TRUE(bench.Initialise());
  bench.board().eeproms().eeprom().FitPart(size);
  bench.board().eeproms().main_pcb().FitPart(size);
}

TEST(MwEeprom, BytesGoToTheSelectedPart) {
  fwtest::TaskBench bench;
  board::Board& b = bench.board();
  FreshParts(bench, 512);
  ASSERT_TRUE(bench.Run([] {
    SelectEeprom();
    // Addresses 2 and 3 are the two halves of word 1 (2 / 2 and 3 / 2), so the second write must
    // carry the first byte along. Address 511 is the last byte of a 512-byte part.
    EXPECT_EQ(BspEepromWriteByte(2, 0x12), 0);
    EXPECT_EQ(BspEepromWriteByte(3, 0x34), 0);  // the high byte of word 1
    EXPECT_EQ(BspEepromWriteByte(511, 0xA5), 0);
    SelectMainPcb();
    // The same address with another value on the other part: if the select lines were ignored, one
    // of the two later reads of byte 3 would return the wrong value.
    EXPECT_EQ(BspEepromWriteByte(3, 0x77), 0);
    uint8_t value = 0;
    EXPECT_EQ(BspEepromReadByte(3, &value), 0);
    EXPECT_EQ(value, 0x77);
    SelectEeprom();
    EXPECT_EQ(BspEepromReadByte(3, &value), 0);
    EXPECT_EQ(value, 0x34);
    EXPECT_EQ(BspEepromReadByte(2, &value), 0);
    EXPECT_EQ(value, 0x12);
    EXPECT_EQ(BspEepromReadByte(511, &value), 0);
    EXPECT_EQ(value, 0xA5);
    EXPECT_EQ(BspEepromReadByte(4, &value), 0);
    EXPECT_EQ(value, 0xFF);
  }));
  EXPECT_EQ(b.eeproms().eeprom().Byte(2), 0x12);
  EXPECT_EQ(b.eeproms().eeprom().Byte(3), 0x34);
  EXPECT_EQ(b.eeproms().main_pcb().Byte(3), 0x77);
  // The neighbour of the byte written on this part is still erased, so a byte write leaves the
  // other half of its word alone.
  EXPECT_EQ(b.eeproms().main_pcb().Byte(2), 0xFF);
}

TEST(MwEeprom, SameValueNeedsNoWriteCycle) {
  fwtest::TaskBench bench;
  FreshParts(bench, 512);
  MicrowireEeprom& part = bench.board().eeproms().eeprom();
  part.SetByte(40, 0x5C);
  // Taken after SetByte, so only cycles caused by the driver count. The driver compares before
  // writing and reports success with no cycle when the byte already matches.
  const uint32_t cycles_before = part.WriteCycles();
  ASSERT_TRUE(bench.Run([] {
    SelectEeprom();
    EXPECT_EQ(BspEepromWriteByte(40, 0x5C), 0);
  }));
  EXPECT_EQ(part.WriteCycles() - cycles_before, 0u);
}

// The size probe of the store: on a 256-byte part the address 287 reaches
// the byte at 31.
TEST(MwEeprom, SmallPartAliasesTheUpperHalf) {
  for (uint32_t size : {256u, 512u}) {
    fwtest::TaskBench bench;
    FreshParts(bench, size);
    MicrowireEeprom& part = bench.board().eeproms().eeprom();
    part.SetByte(31, 0x11);
    // 287 is 31 + 256. On the 256-byte part this store would land on byte 31 and overwrite the
    // 0x11, so it is made on the large part only.
    if (size == 512) part.SetByte(287, 0x22);
    ASSERT_TRUE(bench.Run([size] {
      SelectEeprom();
      uint8_t a = 0, b = 0, b2 = 0;
      BspEepromReadByte(31, &a);
      BspEepromReadByte(287, &b);
      // Small part: b reads 0x11, its complement 0xEE goes to 31 and comes back from 287. Large
      // part: b is 0x22, 0xDD goes to 31 and 287 still reads 0x22. The cast is needed because ~
      // widens the byte to int.
      EXPECT_EQ(BspEepromWriteByte(31, static_cast<uint8_t>(~b)), 0);
      BspEepromReadByte(287, &b2);
      EXPECT_EQ(b2 == static_cast<uint8_t>(~b), size == 256) << size;
      EXPECT_EQ(BspEepromWriteByte(31, a), 0);
    }));
    EXPECT_EQ(part.Byte(31), 0x11);
  }
}

TEST(MwEeprom, FailedWritesAreRetriedThreeTimes) {
  struct Case {
    uint32_t failures;
    int32_t result;
    uint32_t cycles;
    uint8_t stored;
  };
  // There are at most three write cycles in all, the first attempt included: one failure costs two
  // cycles, two cost three, and three use them up, giving -1 with the byte still erased.
  const Case cases[] = {{1, 0, 2, 0x42}, {2, 0, 3, 0x42}, {3, -1, 3, 0xFF}};
  for (const Case& c : cases) {
    fwtest::TaskBench bench;
    FreshParts(bench, 512);
    MicrowireEeprom& part = bench.board().eeproms().eeprom();
    part.FailNextWrites(c.failures);
    const uint32_t cycles_before = part.WriteCycles();
    ASSERT_TRUE(bench.Run([&c] {
      SelectEeprom();
      EXPECT_EQ(BspEepromWriteByte(100, 0x42), c.result) << c.failures;
    }));
    EXPECT_EQ(part.WriteCycles() - cycles_before, c.cycles) << c.failures;
    EXPECT_EQ(part.Byte(100), c.stored) << c.failures;
  }
}

TEST(MwEeprom, MissingPartReadsErasedAndRefusesWrites) {
  fwtest::TaskBench bench;
  FreshParts(bench, 512);
  bench.board().eeproms().main_pcb().SetMissing(true);
  ASSERT_TRUE(bench.Run([] {
    SelectMainPcb();
    uint8_t value = 0;
    EXPECT_EQ(BspEepromReadByte(10, &value), 0);
    EXPECT_EQ(value, 0xFF);
    // The missing part reads 0xFF, so writing 0x00 never reads back and fails, while 0xFF matches
    // at once and succeeds. A successful write alone does not prove that a part is fitted.
    EXPECT_EQ(BspEepromWriteByte(10, 0x00), -1);
    EXPECT_EQ(BspEepromWriteByte(10, 0xFF), 0);  // already "there"
  }));
}

TEST(MwEeprom, ContentsSurviveARestart) {
  // Both benches share this one options object, which is what ties the second board to the
  // contents the first one left. The inner block destroys the first bench before the second is
  // built.
  const board::BoardOptions options = fwtest::BenchOptions();
  {
    fwtest::TaskBench bench(options);
    FreshParts(bench, 512);
    bench.board().eeproms().main_pcb().FitPart(256);
    ASSERT_TRUE(bench.Run([] {
      SelectEeprom();
      EXPECT_EQ(BspEepromWriteByte(7, 0x3E), 0);
    }));
  }
  // Read before the store's start-up, which rebuilds the header it finds
  // changed.
  fwtest::TaskBench bench(options);
  EXPECT_EQ(bench.board().eeproms().main_pcb().size(), 256u);
  EXPECT_EQ(bench.board().eeproms().eeprom().size(), 512u);
  EXPECT_EQ(bench.board().eeproms().eeprom().Byte(7), 0x3E);
}

}  // namespace
