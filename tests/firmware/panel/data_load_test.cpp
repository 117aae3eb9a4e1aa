// The data load between the main-board EEPROM and the removable one, from
// the start-up check to the operator's answers: new parts are matched
// silently, a blank part outside the service level is only noted, and
// differing serial numbers ask the operator, who loads (and the printer
// restarts) or refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/core/eeprom_mng.h"
#include "firmware/core/error_status.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/parameter_table.h"
#include "firmware/panel/panel_actions.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"
#include "tests/support/key_presses.h"
#include "tests/support/mecha_bench.h"

namespace {

using board::MicrowireEeprom;
using fwtest::PanelLine;
using vcpu::kMilli;
using vcpu::kSecond;

void Erase(MicrowireEeprom& part) {
  for (uint32_t address = 0; address < part.size(); ++address) part.SetByte(address, 0xFF);
}

void SetSerial(MicrowireEeprom& part, const char* serial) {
  for (uint32_t i = 0; i < 8; ++i) part.SetByte(kEepSlotPrinterSerial + i, static_cast<uint8_t>(serial[i]));
}

std::string Serial(MicrowireEeprom& part) {
  std::string text;
  for (uint32_t i = 0; i < 8; ++i) text += static_cast<char>(part.Byte(kEepSlotPrinterSerial + i));
  return text;
}

struct Booted {
  std::unique_ptr<board::Printer> printer;
  MicrowireEeprom& main_pcb() { return printer->board().eeproms().main_pcb(); }
  MicrowireEeprom& eeprom() { return printer->board().eeproms().eeprom(); }
};

template <class Prepare>
Booted Boot(Prepare prepare) {
  // A board whose slots keep what they hold at start-up.
  Booted b{fwtest::BootPrinter(fwtest::PaperSetOptions())};
  prepare(b);
  EXPECT_TRUE(b.printer->RunUntilConsole("Main Loop ...", 60 * kSecond));
  return b;
}

TEST(DataLoad, TwoNewPartsTakeTheRemovablePartsIdentityWithoutAsking) {
  Booted b = Boot([](Booted& p) {
    Erase(p.main_pcb());
    Erase(p.eeprom());
  });
  EXPECT_EQ(g_ulDataLoadRequest, 0u);
  // The slot defaults written into the removable part went over too.
  const uint32_t user_serial = kEepSlotUserSerial;
  EXPECT_NE(b.eeprom().Byte(user_serial), 0);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(b.main_pcb().Byte(user_serial + i), b.eeprom().Byte(user_serial + i));
  EXPECT_EQ(Serial(b.main_pcb()), Serial(b.eeprom()));
}

// Outside the service level the conflict only comes back every second;
// nothing is shown and nothing copied.
TEST(DataLoad, ABlankPartAtTheNormalLevelIsAskedForEverySecondAndNotShown) {
  Booted b = Boot([](Booted& p) {
    SetSerial(p.main_pcb(), "M1111111");
    Erase(p.eeprom());
  });
  ASSERT_EQ(g_ulDataLoadRequest, 1u);
  // From the first time the state machine runs it (after the start-up's
  // ribbon set-up).
  ASSERT_TRUE(b.printer->RunUntil([] { return g_ulDataConflictShown != 0; }, 60 * kSecond));
  std::vector<std::string> lines;
  const std::string main_serial = Serial(b.main_pcb());
  std::vector<uint32_t> ticks;
  ticks.push_back(g_ulDataLoadPollTick);
  // Again a second later at the earliest, while the main loop runs (the
  // start-up's ribbon set-up on the blank part's defaults holds it up).
  EXPECT_TRUE(b.printer->RunUntil(
      [&] {
        lines.push_back(PanelLine());
        if (g_ulDataLoadPollTick != ticks.back()) ticks.push_back(g_ulDataLoadPollTick);
        return ticks.size() > 1;
      },
      20 * kSecond));
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i] - ticks[i - 1], 1000u);
  EXPECT_EQ(g_ulDataLoadRequest, 1u);
  EXPECT_EQ(g_ulDataConflictShown, 1u);
  EXPECT_EQ(g_cEepromMng.GetSelectedDevice(), kEepromDeviceMainPcb) << "the blank part is left alone";
  for (const std::string& line : lines) EXPECT_EQ(line.find("LOAD"), std::string::npos) << line;
  EXPECT_EQ(Serial(b.main_pcb()), main_serial);
}

// At the service level the screens ask; Enter at every question loads in
// the chosen direction and restarts the printer, Clear refuses with the
// direction's error and keeps it running.
TEST(DataLoad, AtTheServiceLevelTheOperatorLoadsOrRefuses) {
  struct Case {
    const char* what;
    bool main_blank, eeprom_blank;
    std::vector<uint32_t> keys;
    bool loads;
    uint32_t error;
  };
  using fwtest::kRawClear;
  using fwtest::kRawEnter;
  const Case cases[] = {
      {"differing serials, three Enters", false, false, {kRawEnter, kRawEnter, kRawEnter}, true, 0},
      {"differing serials, Clear", false, false, {kRawClear}, false, 0x1463},
      {"blank main board, Clear", true, false, {kRawClear}, false, 0x1461},
      {"blank removable part, Enter then Clear", false, true, {kRawEnter, kRawClear}, false, 0x1462},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Booted b = Boot([&](Booted& p) {
      SetSerial(p.main_pcb(), "M1111111");
      SetSerial(p.eeprom(), "E2222222");
      if (c.main_blank) Erase(p.main_pcb());
      if (c.eeprom_blank) Erase(p.eeprom());
    });
    ASSERT_EQ(g_ulDataLoadRequest, 1u);
    const std::string before_main = Serial(b.main_pcb());
    const std::string before_eeprom = Serial(b.eeprom());
    // The host opens the service level once the state machine runs the data
    // load (after the start-up's ribbon set-up).
    ASSERT_TRUE(b.printer->RunUntil([] { return g_ulDataConflictShown != 0; }, 60 * kSecond));
    g_ulMenuLevel = kMenuLevelService;
    ASSERT_TRUE(b.printer->RunUntil([] { return PanelLine() == "LOAD DATA?      "; }, 3 * kSecond));
    const int boots = b.printer->Boots();
    for (uint32_t key : c.keys) {
      g_cKeyMng.SetRawKey(key);
      EXPECT_TRUE(b.printer->RunFor(300 * kMilli));
    }
    b.printer->RunUntil([&] { return b.printer->Boots() > boots; }, 5 * kSecond);
    EXPECT_EQ(b.printer->Boots() > boots, c.loads);
    if (c.loads) {
      EXPECT_EQ(Serial(b.main_pcb()), before_eeprom);
      for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(b.main_pcb().Byte(kEepSlotUserSerial + i), b.eeprom().Byte(kEepSlotUserSerial + i));
      }
    } else {
      EXPECT_EQ(Serial(b.main_pcb()), before_main);
      EXPECT_EQ(g_ulDataLoadRequest, 0u);
      for (uint32_t code : {0x1461u, 0x1462u, 0x1463u}) {
        EXPECT_EQ(fwtest::ErrorSet(code), code == c.error) << std::hex << code;
      }
    }
  }
}

}  // namespace
