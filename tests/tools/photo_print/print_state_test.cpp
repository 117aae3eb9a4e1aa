// What a kill leaves of a printer that printed: its state directory as it
// stands while the printer runs, taken once the printer was ready and again
// after two 6x4 prints. The ribbon's tag, the EEPROM's counter and the
// timing log in the flash each hold both, and the ribbon roll is a set of
// panels shorter: nothing waits for the program's end. Each print's time is
// the printer's own, as its status had it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "platform/board/ribbon.h"
#include "tests/support/child_program.h"
#include "tools/photo_print/desk_printer.h"
#include "tools/photo_print/photo.h"
#include "tools/photo_print/print_run.h"

namespace {

using testsupport::ReadFile;

constexpr uint32_t kPrintStart = 0x61;

uint32_t LittleEndian(const std::string& bytes, size_t at, size_t count) {
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return value;
}

// The stores and the ribbon as the files in a state directory hold them.
struct Stored {
  uint32_t tag_prints_left = 0;  // block 3 of the tag
  uint32_t total_prints = 0;     // the counter "Total", EEPROM slot 88
  uint32_t timing_record = 0;    // the last component timing record, EEPROM slot 62
  bool timing_record_in_flash = false;
  double ribbon_supply_mm = 0;

  explicit Stored(const std::string& dir) {
    const std::string tag = ReadFile(dir + "/rftag.bin");
    const std::string eeprom = ReadFile(dir + "/eeprom.bin");
    const std::string flash = ReadFile(dir + "/spi_flash.bin");
    // Presence, UID and DSFID come before the blocks.
    tag_prints_left = LittleEndian(tag, 1 + 8 + 1 + 3 * 4, 4);
    total_prints = LittleEndian(eeprom, 88, 3);
    timing_record = LittleEndian(eeprom, 62, 2);
    if (timing_record >= 1 && timing_record <= 204) {
      const std::string record = flash.substr(0x3E0000 + (timing_record - 1) * 320, 320);
      timing_record_in_flash = record.find_first_not_of('\xFF') != std::string::npos;
    }
    std::istringstream ribbon(ReadFile(dir + "/ribbon.txt"));
    for (std::string key; ribbon >> key;) {
      if (key == "supply") ribbon >> ribbon_supply_mm;
    }
  }
};

TEST(PrintState, APrintsTimeRunsFromItsFirstBusyStatusToReadyAgain) {
  const std::vector<photoprint::StatusChange> changes = {
      {0, {}, photoprint::kStatusReady},  {10, {}, kPrintStart}, {20, {}, 0x62},
      {30, {}, photoprint::kStatusReady}, {40, {}, kPrintStart},
  };
  const struct {
    vcpu::Nanos from;
    bool found;
    size_t busy, ready;
  } cases[] = {
      {0, true, 1, 3},    // the ready it starts in is no print
      {10, true, 1, 3},   // a change at `from` counts
      {15, true, 2, 3},   // a print under way: from the next busy change on
      {25, false, 4, 5},  // busy again, not ready yet
      {45, false, 5, 5},  // nothing since
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    size_t busy = 99, ready = 99;
    EXPECT_EQ(photoprint::BusySpan(changes, c.from, &busy, &ready), c.found);
    EXPECT_EQ(busy, c.busy);
    EXPECT_EQ(ready, c.ready);
  }
}

TEST(PrintState, AKillAfterPrintsFindsThemInTheTagTheCountersTheLogsAndTheRibbon) {
  ::setenv("WIN32_DLL_PATH", LIBRARY_DIR, 1);
  photoprint::DeskPrinter printer;
  photoprint::HostClient host;
  std::string error;
  ASSERT_TRUE(photoprint::StartUp(printer, host, &error)) << error;
  printer.Pause();
  const std::string dir = printer.printer().board().state_dir();
  const Stored ready(dir);
  EXPECT_EQ(ready.tag_prints_left, 750u);
  EXPECT_TRUE(ready.timing_record_in_flash) << "the printer logs its timing when it is first ready";

  // The first 6x4 keeps the rest of its panels, the second prints on it.
  const photoprint::RgbImage page = photoprint::MakePhoto(photoprint::kPageWidth, photoprint::kSixByFourLines);
  for (int print = 0; print < 2; ++print) {
    const vcpu::Nanos asked = printer.printer().Now();
    photoprint::PrintReport report;
    ASSERT_TRUE(photoprint::PrintPage(printer, host, page, &report, &error)) << error;
    // From the print's start to ready again: not the time the host took to
    // send the page, nor the time the printer idled on until the host saw
    // it ready.
    const std::vector<photoprint::StatusChange> changes = printer.status().Changes();
    size_t start = 0, ready_again = 0;
    ASSERT_TRUE(photoprint::BusySpan(changes, asked, &start, &ready_again));
    EXPECT_EQ(changes[start].code, kPrintStart);
    EXPECT_EQ(report.printer_time, changes[ready_again].at - changes[start].at);
    EXPECT_GT(report.wall_seconds, 0.0);
  }
  const Stored printed(dir);
  EXPECT_EQ(printed.tag_prints_left, ready.tag_prints_left - 2);
  EXPECT_EQ(printed.total_prints, ready.total_prints + 2);
  EXPECT_EQ(printed.timing_record, ready.timing_record + 2);
  EXPECT_TRUE(printed.timing_record_in_flash);
  // A set's yellow, magenta and cyan panels went by the head.
  const board::Ribbon::Spec roll = board::BuildRibbon(board::RibbonOrder{}).ribbon;
  const double panels_mm =
      (roll.panel_lines[0] + roll.panel_lines[1] + roll.panel_lines[2]) * board::Ribbon::kMmPerLine;
  EXPECT_GT(ready.ribbon_supply_mm - printed.ribbon_supply_mm, panels_mm);
}

}  // namespace
