// What the start-up does for the head: the table's head data and head type,
// and the head voltage as a new printer, a printer without its tuning and a
// printer with another head find it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/core/error_status.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/mechanism/thv_cnt.h"
#include "platform/board/head_table_items.h"
#include "tests/firmware/mechanism/head_bench.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"

namespace {

using Bytes = std::vector<uint8_t>;
using fwtest::ErrorSet;

constexpr uint32_t kTableFormatWord = 0x2E0000 + 64;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(HeadStartUp, NewPrinterTunesItsHeadVoltageAndAnotherHeadLaterIsUntuned) {
  auto printer = fwtest::BootPrinter(fwtest::FirstStartOptions());
  board::Board& b = printer->board();
  ASSERT_TRUE(printer->RunUntilConsole("Main Loop ...", fwtest::kStartUpLimit));
  std::string text = fwtest::ConsoleText(b);
  for (const char* line : {"[MAIN] Table Initialize ...", "<ThvCnt>OffsetTune():Start", "<ThvCnt>OffsetTune():End",
                           " msec\n", "Initialize(): ulValue = 775"}) {
    EXPECT_TRUE(Contains(text, line)) << line;
  }
  EXPECT_TRUE(Contains(text, "fpga ver = 100\n"));
  EXPECT_TRUE(b.head_supply().Enabled());
  EXPECT_FALSE(ErrorSet(0x4820));
  // The order is carried out once; a new EEPROM's timing log then erases
  // the sector it shares.
  EXPECT_NE(b.spi_flash().Contents(board::flash_image::kHeadTuningMarkerAddress, 2), (Bytes{0x10, 0x03}));
  EXPECT_EQ(std::string(g_acHeadTypeText), "HeadType:Toshiba");
  EXPECT_EQ(GetStatusItem(kStatusItemHeadType) & 1, 1u);
  EXPECT_EQ(g_usFpgaVersion, 0x0100);
  // The head table of the current set (set 0 until the head type chooses).
  EXPECT_EQ(b.head_fpga().Table480()[0], 0x1000);
  EXPECT_EQ(b.head_fpga().Table480()[1], 0x1001);

  b.ClearConsole();
  b.head_fpga().SetHeadTypeStrap(true);
  b.RequestReset("head changed");
  ASSERT_TRUE(printer->RunUntilConsole("Main Loop ...", fwtest::kStartUpLimit));
  text = fwtest::ConsoleText(b);
  EXPECT_FALSE(Contains(text, " msec\n")) << "no new tuning";
  EXPECT_TRUE(ErrorSet(0x4822));
  EXPECT_TRUE(ErrorSet(0x4820));
  EXPECT_FALSE(b.head_supply().Enabled());
  EXPECT_EQ(std::string(g_acHeadTypeText), "HeadType:Kyocera");
  EXPECT_EQ(GetStatusItem(kStatusItemHeadType) & 1, 0u);
}

TEST(HeadStartUp, PrinterWithoutItsTuningLeavesTheHeadVoltageOff) {
  auto printer = fwtest::BootPrinter(fwtest::FirstStartOptions());
  board::Board& b = printer->board();
  b.spi_flash().Load(board::flash_image::kHeadTuningMarkerAddress, {0xFF, 0xFF});
  ASSERT_TRUE(printer->RunUntilConsole("Main Loop ...", fwtest::kStartUpLimit));
  const std::string text = fwtest::ConsoleText(b);
  EXPECT_TRUE(Contains(text,
                       "Initialize(): ulValue = 775\nInitialize(): ulMinValue = 0\n"
                       "Initialize(): ulMaxValue = 1000\nInitialize(): ulValue = 775\n"))
      << text;
  EXPECT_TRUE(ErrorSet(0x4820));
  EXPECT_FALSE(b.head_supply().Enabled());
  EXPECT_EQ(b.head_supply().Level(), 775u);
}

TEST(HeadStartUp, InvalidTableStillGivesTheHeadType) {
  auto printer = fwtest::BootPrinter(fwtest::FirstStartOptions());
  board::Board& b = printer->board();
  b.spi_flash().Load(kTableFormatWord, {0x00, 0x04});  // format 0x0400
  b.fpga_config().InjectFault(board::FpgaConfig::Fault::kInitDoneStuckLow);
  ASSERT_TRUE(printer->RunUntilConsole("Main Loop ...", fwtest::kStartUpLimit));
  EXPECT_TRUE(ErrorSet(0x1260));
  EXPECT_TRUE(ErrorSet(0x1000));
  EXPECT_EQ(b.head_fpga().Table480()[0], 0);
  EXPECT_EQ(std::string(g_acHeadTypeText), "HeadType:Toshiba");
  EXPECT_EQ(GetStatusItem(kStatusItemHeadType) & 1, 1u);
  // Without a configured FPGA the head voltage is left alone.
  EXPECT_FALSE(Contains(fwtest::ConsoleText(b), "<ThvCnt>"));
  EXPECT_EQ(g_usFpgaVersion, 0);
  EXPECT_FALSE(b.head_supply().Enabled());
}

}  // namespace
