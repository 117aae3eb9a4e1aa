// What a first start-up does with the stores: the records' sizes and the
// EEPROM dump on the console, the table data loaded and handed to the head,
// or its fault raised.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "firmware/core/error_status.h"
#include "platform/board/flash_image.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"

namespace {

namespace fi = board::flash_image;
using fwtest::ErrorSet;
using vcpu::kSecond;

// Eight two-character hexadecimal fields, blank-padded, one blank apart.
bool IsDumpLine(const std::string& line) {
  // Eight fields of two characters and the seven blanks between them make 23; a trailing blank or
  // a ninth field would change the length.
  if (line.size() != 8 * 3 - 1) return false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    const bool digit = c == ' ' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    // Positions 2, 5, 8 up to 20 are the separators. The other positions take a lower-case digit
    // or the blank that pads a one-digit value.
    if (i % 3 == 2 ? c != ' ' : !digit) return false;
  }
  return true;
}

TEST(StoreStartUp, LogsTheRecordsAndTheEepromAndLoadsTheStores) {
  auto printer = fwtest::BootPrinter(fwtest::FirstStartOptions());
  ASSERT_TRUE(printer->RunUntilConsole("Main Loop ...", fwtest::kStartUpLimit));
  const std::string console = fwtest::ConsoleText(printer->board());
  const std::vector<std::string> lines = {
      "[CErrorLog] SErrorRecord -- 64 bytes",
      "[CLogMng] SLogPrintCmd -- 48 bytes",
      "[CLogMng] SLogStatus -- 32 bytes",
      "[CLogMng] SLogPaper -- 8 bytes",
      "[CLogMng] SLogTime -- 6 bytes",
      "[CLogMng] SLogPrint1Color -- 48 bytes",
      "[CLogMng] SLogPrintControl -- 48 bytes",
      "[CLogMng] SPrintLogRecord -- 512 bytes",
      "is_msp_brandnew = 0",
      "LCD Initialize ...",
      "[MAIN] IoctlConnectUsb ...",
      "[MAIN] Table Initialize ...",
      "[MAIN] ToneCurve Initialize ...",
      "SComponentTiming: 64 bytes",
      "Main Loop ...",
  };
  size_t at = 0;
  for (const std::string& line : lines) {
    // Each search starts where the previous line was found, so the lines must come in this order,
    // though other output may stand between them. The added newline makes a longer number or text
    // fail.
    const size_t found = console.find(line + "\n", at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << console;
    at = found;
  }
  // The EEPROM dump: 64 lines of eight bytes, before the co-processor check.
  const size_t dump_end = console.find("is_msp_brandnew");
  // The loop above has already found "is_msp_brandnew = 0", so dump_end is a real position here
  // and not npos.
  std::istringstream text(console.substr(0, dump_end));
  std::string line;
  int dump_lines = 0;
  while (std::getline(text, line)) dump_lines += IsDumpLine(line) ? 1 : 0;
  // 64 lines of eight bytes are 512 bytes.
  EXPECT_EQ(dump_lines, 64);
  // The head received item 0 of parameter set 0.
  for (uint32_t word : {0u, 1u, 479u}) {
    // Words 0, 1 and 479 are the first two and the last of the 480, so a load that stops short
    // shows up; word 479 must be 0x1000 + 479 = 0x11DF.
    EXPECT_EQ(printer->board().head_fpga().Table480()[word], 0x1000 + word) << word;
  }
  // The first three codes are the ones the next test provokes; a sound table must raise none of
  // them.
  for (uint32_t code : {0x1260u, 0x1240u, 0x1241u, 0x1242u}) EXPECT_FALSE(ErrorSet(code)) << std::hex << code;
}

TEST(StoreStartUp, ATableThatDoesNotLoadRaisesItsFault) {
  struct Case {
    const char* what;
    fi::TableFault fault;
    uint16_t format;
    uint32_t code;
  };
  // The format case keeps TableFault::kNone, so its image differs from a sound one in the format
  // alone. The other two keep format 0x0401, so only the named fault can raise the code.
  const Case cases[] = {
      {"format 0x0400", fi::TableFault::kNone, 0x0400, 0x1260},
      {"a wrong checksum", fi::TableFault::kChecksum, 0x0401, 0x1240},
      {"too long", fi::TableFault::kTooLong, 0x0401, 0x1241},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new printer for each case, so that neither an error nor a head table carries over from the
    // case before.
    auto printer = fwtest::BootPrinter();
    fi::TableSpec spec;
    spec.fault = c.fault;
    spec.format = c.format;
    printer->board().spi_flash().Load(fi::kTableAddress, fi::BuildTableImage(spec));
    // A table fault does not stop the start-up: the main loop is still reached, with the error
    // set.
    ASSERT_TRUE(printer->RunUntilConsole("Main Loop ...", fwtest::kStartUpLimit));
    EXPECT_TRUE(ErrorSet(c.code));
    // A table that had been handed over would put 0x1000 in word 0, as the test above expects.
    EXPECT_EQ(printer->board().head_fpga().Table480()[0], 0) << "no head table";
  }
}

}  // namespace
