// The error status, the error table of the build and the status line.
#include "firmware/core/error_status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "firmware/core/event_states.h"
#include "firmware/core/lcd.h"
#include "firmware/core/status_items.h"
#include "firmware/hostif/mailbox.h"
#include "firmware/mechanism/roll_model.h"
#include "tests/firmware/core/call_spy.h"
#include "tests/support/fw_bench.h"

namespace {

// Both builds have a row for 0x8300, but it means the open cover on the 5310 and over-inserted
// paper on the other model, which reports the open cover as 0x8F00. Tests that need an open cover
// use this constant so that they raise the same fault in either build.
constexpr uint32_t kCoverOpen = kModel5310 ? 0x8300 : 0x8F00;

// Runs the body on a freshly initialised firmware with the spies reset.
void RunFirmware(std::function<void()> body) {
  fwtest::TaskBench bench;
  spy::Reset();
  ASSERT_TRUE(bench.Run(std::move(body)));
}

// The explicit length of 16 means the buffer needs no terminating zero and trailing blanks are
// kept, so the expected texts in these tests must be padded to the full panel width.
std::string PanelLine1() {
  char line[16];
  g_cLcd.ReadLine(line);
  return std::string(line, 16);
}

TEST(ErrorStatus, RaisingTheSameCodeTwiceWritesOneRecord) {
  RunFirmware([] {
    EXPECT_EQ(g_cErrorStatus.Raise(0x5003, 7, 0), 0);
    // The code is still active, so the second call succeeds without a record and its argument 8 is
    // dropped; the record keeps the 7 of the first call.
    EXPECT_EQ(g_cErrorStatus.Raise(0x5003, 8, 0), 0);
    ASSERT_EQ(spy::g_log_writes.size(), 1u);
    EXPECT_EQ(spy::g_log_writes[0].status, 0x050103u);
    EXPECT_EQ(spy::g_log_writes[0].arg, 7u);
    uint32_t set = 0;
    g_cErrorStatus.IsCodeSet(0x5003, &set);
    EXPECT_EQ(set, 1u);
  });
}

TEST(ErrorStatus, RecordOnlyRaiseStaysOnlyBesideAnActiveCode) {
  RunFirmware([] {
    uint32_t set = 1;
    EXPECT_EQ(g_cErrorStatus.Raise(0x1040, 2, 1), 0);
    g_cErrorStatus.IsGroupSet(0x1040, &set);
    EXPECT_EQ(set, 0u) << "recorded only: the empty group stays empty";
    ASSERT_EQ(spy::g_log_writes.size(), 1u);
    EXPECT_EQ(spy::g_log_writes[0].flag, 1u);

    // With the group already active the recorded code stays with it.
    g_cErrorStatus.Raise(0x1240, 0, 0);
    // 0x1241 and 0x1240 lie in the same group, because a group spans 32 codes, and that group is
    // active through the plain raise above.
    EXPECT_EQ(g_cErrorStatus.Raise(0x1241, 1, 1), 0);
    g_cErrorStatus.IsCodeSet(0x1241, &set);
    EXPECT_EQ(set, 1u);

    // A code already active writes nothing more, whatever the flag.
    g_cErrorStatus.Raise(0x1040, 0, 0);
    const size_t records = spy::g_log_writes.size();
    EXPECT_EQ(g_cErrorStatus.Raise(0x1040, 3, 1), 0);
    EXPECT_EQ(spy::g_log_writes.size(), records);
    g_cErrorStatus.IsCodeSet(0x1040, &set);
    EXPECT_EQ(set, 1u);
  });
}

TEST(ErrorStatus, UnlistedCodeStaysSetWithoutRecord) {
  RunFirmware([] {
    // The result -1 tells that the code has no table row and was not logged, not that it was
    // refused: it is active afterwards. Its group is 0x1041 with the low five bits cleared,
    // 0x1040.
    EXPECT_EQ(g_cErrorStatus.Raise(0x1041, 0, 0), -1);
    EXPECT_TRUE(spy::g_log_writes.empty());
    uint32_t code = 0;
    EXPECT_EQ(g_cErrorStatus.GetFirstGroup(&code), 0);
    EXPECT_EQ(code, 0x1040u);
    EXPECT_EQ(g_cErrorStatus.GetFirstCode(&code), 0);
    EXPECT_EQ(code, 0x1041u);
  });
}

// The first active code wherever it stands: the first group, a group's
// last code, the groups either side of a run of sixteen, the last group.
TEST(ErrorStatus, FirstCodeIsFoundAnywhere) {
  RunFirmware([] {
    for (const uint32_t code : {0x0000u, 0x001Fu, 0x01E5u, 0x0200u, 0x8F21u, 0xFFFFu}) {
      SCOPED_TRACE(testing::Message() << std::hex << code);
      // The result is ignored because a code without a table row returns -1 but becomes active all
      // the same, and this test is about the search, not the table.
      g_cErrorStatus.Raise(code, 0, 0);
      g_cErrorStatus.Raise(0xFFE0, 0, 0);  // a later group does not hide it
      uint32_t first = 0;
      EXPECT_EQ(g_cErrorStatus.GetFirstGroup(&first), 0);
      EXPECT_EQ(first, code & ~0x1Fu);
      EXPECT_EQ(g_cErrorStatus.GetFirstCode(&first), 0);
      // 0xFFFF and the extra 0xFFE0 share the last group, so there the lower 0xFFE0 is the first
      // code; for the other values the extra code lies in a later group.
      EXPECT_EQ(first, code == 0xFFFFu ? 0xFFE0u : code);
      g_cErrorStatus.ClearGroup(code);
      g_cErrorStatus.ClearGroup(0xFFE0);
      EXPECT_EQ(g_cErrorStatus.GetFirstGroup(&first), -1);
    }
  });
}

// Codes cleared one by one: a group stays first while it holds a code, then
// the next active group is first.
TEST(ErrorStatus, ClearingCodesUncoversTheNextGroup) {
  RunFirmware([] {
    // 0x0401 and 0x0402 share group 0x0400, 0x0420 opens the next group and 0x2000 stands far
    // behind, so the steps move within a group, to its neighbour and over a run of empty groups.
    for (const uint32_t code : {0x0401u, 0x0402u, 0x0420u, 0x2000u}) g_cErrorStatus.Raise(code, 0, 0);
    const struct {
      uint32_t ulCleared;
      int32_t lResult;
      uint32_t ulFirst;
    } steps[] = {{0x0401, 0, 0x0402}, {0x0402, 0, 0x0420}, {0x0420, 0, 0x2000}, {0x2000, -1, 0xFFFFFFFF}};
    for (const auto& step : steps) {
      SCOPED_TRACE(testing::Message() << std::hex << step.ulCleared);
      g_cErrorStatus.ClearCode(step.ulCleared);
      uint32_t first = 0;
      // After the last code is cleared the call fails with -1 and still writes 0xFFFFFFFF, so
      // first is not left at 0, which would read as the valid code 0x0000.
      EXPECT_EQ(g_cErrorStatus.GetFirstCode(&first), step.lResult);
      EXPECT_EQ(first, step.ulFirst);
    }
  });
}

TEST(ErrorStatus, EmptyStatusHasNoFirstGroup) {
  RunFirmware([] {
    uint32_t code = 0;
    EXPECT_EQ(g_cErrorStatus.GetFirstGroup(&code), -1);
    EXPECT_EQ(code, 0xFFFFFFFFu);
    EXPECT_EQ(g_cErrorStatus.GetFirstCode(&code), -1);
    SErrorTableEntry row;
    // The code is 0xFFFFFFFF here, straight from the failed search. The lookup returns -1 but
    // still fills the row's class with kClassNone, so a caller that goes by the class gets a
    // defined value.
    EXPECT_EQ(g_cErrorStatus.LookUpGroup(code, &row), -1);
    EXPECT_EQ(row.ulClass, kClassNone);
  });
}

TEST(ErrorStatus, WideClearsKeepOtherGroups) {
  RunFirmware([] {
    for (uint32_t code : {0x5000u, 0x5FE0u, 0x7000u, 0x71C0u, 0x6000u, kCoverOpen}) g_cErrorStatus.Raise(code, 0, 0);
    // Takes out the raised codes at 0x5000, 0x5FE0, 0x7000 and 0x71C0. The code 0x6000 lies
    // between these two ranges and must survive, as must the cover code above them.
    g_cErrorStatus.ClearPaperJamErrors();
    uint32_t code = 0;
    g_cErrorStatus.GetFirstGroup(&code);
    EXPECT_EQ(code, 0x6000u);
    uint32_t set = 0;
    g_cErrorStatus.IsGroupSet(kCoverOpen, &set);
    EXPECT_EQ(set, 1u);
    g_cErrorStatus.ClearRibbonAndMediaErrors();
    EXPECT_EQ(g_cErrorStatus.GetFirstGroup(&code), -1);
  });
}

// ---- the table of the build ----

TEST(ErrorTable, RowsAreWellFormedAndUnique) {
  std::set<uint32_t> codes;
  uint32_t rows = 0;
  // The row with code 0xFFFFFFFF ends the table; it is neither checked nor counted, so the
  // expected totals below leave it out.
  for (const SErrorTableEntry* row = g_ErrorTable; row->ulCode != 0xFFFFFFFF; ++row, ++rows) {
    EXPECT_TRUE(codes.insert(row->ulCode).second) << std::hex << row->ulCode;
    EXPECT_EQ(std::strlen(row->pszText), 16u) << std::hex << row->ulCode;
    EXPECT_EQ(std::strlen(row->pszNumber), 2u) << std::hex << row->ulCode;
    EXPECT_LE(row->ulClass, kModel5310 ? 9u : 10u) << std::hex << row->ulCode;
    EXPECT_NE(row->ulStatus, 0u) << std::hex << row->ulCode;
  }
  EXPECT_EQ(rows, kModel5310 ? 148u : 209u);
}

TEST(ErrorTable, ModelRowsDiffer) {
  RunFirmware([] {
    SErrorTableEntry row;
    const std::vector<uint32_t> only5360 = {0x2100, 0x2501, 0x3060, 0x33A0, 0x5180, 0x5A00, 0x5A20,
                                            0x5B81, 0x5FE0, 0x7060, 0x71C0, 0x8400, 0x8F00};
    for (uint32_t code : only5360)
      EXPECT_EQ(g_cErrorStatus.LookUp(code, &row), kModel5310 ? -1 : 0) << std::hex << code;
    for (uint32_t code : {0x5E00u, 0x5E20u}) EXPECT_EQ(g_cErrorStatus.LookUp(code, &row), kModel5310 ? 0 : -1);
    ASSERT_EQ(g_cErrorStatus.LookUp(0x8302, &row), kModel5310 ? 0 : -1);
    if (kModel5310) {
      EXPECT_EQ(row.ulStatus, 0x060102u);
      EXPECT_EQ(row.ulClass, kClassCoverOpen);
    }
    ASSERT_EQ(g_cErrorStatus.LookUp(0x8300, &row), 0);
    EXPECT_STREQ(row.pszText, kModel5310 ? "Cover Open      " : "Paper OverInsert");
  });
}

// Every listed code, raised alone, shows its own row's class and text: its
// group resolves to a row of the same fault.
TEST(ErrorTable, EveryListedCodeShowsItsOwnFault) {
  RunFirmware([] {
    for (const SErrorTableEntry* row = g_ErrorTable; row->ulCode != 0xFFFFFFFF; ++row) {
      g_cErrorStatus.Raise(row->ulCode, 0, 0);
      uint32_t group = 0;
      g_cErrorStatus.GetFirstGroup(&group);
      SErrorTableEntry shown;
      ASSERT_EQ(g_cErrorStatus.LookUpGroup(group, &shown), 0);
      EXPECT_EQ(shown.ulClass, row->ulClass) << std::hex << row->ulCode;
      EXPECT_STREQ(shown.pszText, row->pszText) << std::hex << row->ulCode;
      // The mask drops the lowest status byte, which may differ between rows of one group:
      // 0x050103, the status of 0x5003, is compared as 0x050100.
      EXPECT_EQ(shown.ulStatus & 0xFFFF00, row->ulStatus & 0xFFFF00) << std::hex << row->ulCode;
      g_cErrorStatus.ClearGroup(row->ulCode);
    }
  });
}

// The codes the built firmware raises: every one needs a row of its build's
// table. Extend the list as code that raises errors is added.
TEST(ErrorTable, EveryRaisedCodeHasARow) {
  std::vector<uint32_t> raised = {
      // start-up: table data, FPGA, paper-path mode, EEPROM devices
      0x1260,
      0x1240,
      0x1241,
      0x1242,
      0x1000,
      0x8222,
      0x1440,
      0x1420,
      0x1400,
      // EEPROM write retries
      0x1040,
      // condition monitor: covers, paper, thermistors, FPGA status
      kCoverOpen,
      0x8000,
      0x8001,
      0x8200,
      0x8220,
      0x8221,
      0x7000,
      0x7020,
      0x7040,
      0x4000,
      0x4020,
      0x4040,
      0x4060,
      0x1300,
      // host download jobs, head resistance change
      0x1200,
      0x1100,
      0x1120,
      0x1220,
      0x1140,
      0x4823,
      // feed and cut
      0x5000,
  };
  // Several of these, such as 0x2501, 0x7060, 0x71C0 and 0x8400, have no row in the 5310 table, so
  // the search below would fail for them there.
  if (!kModel5310) {
    // slitter checks, over-insert, leftover paper at the four sensors
    raised.insert(raised.end(), {0x2400, 0x2500, 0x2501, 0x8300, 0x7060, 0x7080, 0x71C0, 0x8400, 0x8401});
  }
  for (uint32_t code : raised) {
    bool found = false;
    for (const SErrorTableEntry* row = g_ErrorTable; row->ulCode != 0xFFFFFFFF; ++row) found |= row->ulCode == code;
    EXPECT_TRUE(found) << std::hex << code;
  }
}

TEST(ErrorTable, ClassesSelectTheirStates) {
  RunFirmware([] {
    // Classes may share a state: control and head voltage errors both lead to g_cEventMngHError,
    // while kClassRibbonError and kClassNoRibbon both lead to g_cEventMngNoRibbon.
    struct {
      uint32_t error_class;
      CEventMng* state;
    } const cases[] = {
        {kClassControl, &g_cEventMngHError},
        {kClassMecha, &g_cEventMngMError},
        {kClassHeadVoltage, &g_cEventMngHError},
        {kClassJam, &g_cEventMngJam},
        {kClassPaper, &g_cEventMngNoPaper},
        {kClassRibbonError, &g_cEventMngNoRibbon},
        {kClassIncorrectRibbon, &g_cEventMngMediaIncorr},
        {kClassNoRibbon, &g_cEventMngNoRibbon},
        {kClassCoverCloseError, &g_cEventMngCoverCloseErr},
        {kClassCoverOpen, &g_cEventMngCoverOpen},
    };
    for (const auto& c : cases) {
      CEventMng* state = nullptr;
      EXPECT_EQ(FindClassState(c.error_class, &state), 0) << c.error_class;
      EXPECT_EQ(state, c.state) << c.error_class;
    }
    CEventMng* state = nullptr;
#if MODEL_5310
    EXPECT_EQ(FindClassState(kClassTrimTrayFull, &state), -1);
#else
    EXPECT_EQ(FindClassState(kClassTrimTrayFull, &state), 0);
    EXPECT_EQ(state, &g_cEventMngTrimTrayFull);
#endif
    // Even on failure the output is set: kClassNone returns -1 and yields g_cEventMngReadyB, so
    // the pointer is usable when no error class applies.
    EXPECT_EQ(FindClassState(kClassNone, &state), -1);
    EXPECT_EQ(state, &g_cEventMngReadyB);
  });
}

// ---- the status line ----

struct StatusLineCase {
  const char* name;
  std::vector<uint32_t> codes;
  const char* line1;
  uint32_t group, detail;
};

TEST(StatusLine, ShowsTheFirstActiveErrorWithOneNotice) {
  // Group 0x1060 has no listed code, yet it still outranks 0x5000 and falls back to a control
  // error with no number and detail 0; 0x8401 on the 5310 falls back in the same way. In the case
  // of 0x1300 and 0x1000 the lower 0x1000 supplies number 13, which the status item holds as 0x0D.
  const std::vector<StatusLineCase> cases = {
      {"jam before cover open", {kCoverOpen + 1, 0x5020}, "Paper Jam     02", 0x05, 0x02},
      {"cover open", {kCoverOpen}, "Cover Open      ", 0x06, 0x01},
      {"unlisted code in a listed group", {0x1041}, "Control Error 01", 0x01, 0x01},
      {"group without a listed code", {0x1060, 0x5000}, "Control Error   ", 0x01, 0x00},
      {"incorrect ribbon variant", {0x8104, 0x8F00}, "Incorrect Ribbon", 0x06, 0x03},
      {"head voltage before ribbon", {0x6000, 0x4801}, "THV Tuning Error", 0x06, 0x20},
      {"lowest of two control errors", {0x1300, 0x1000}, "Control Error 13", 0x01, 0x0D},
      {"trim tray",
       {0x8401},
       kModel5310 ? "Control Error   " : "Trim Tray Full  ",
       kModel5310 ? 0x01u : 0x06u,
       kModel5310 ? 0x00u : 0x0Cu},
  };
  for (const StatusLineCase& c : cases) {
    RunFirmware([&] {
      // The trailing 99 shows up in the comparison if the update fails to blank the end of the
      // line, as it must in the cover open case.
      g_cLcd.WriteText("Paper Jam     99", 0, 16);  // left over from an earlier error
      for (uint32_t code : c.codes) g_cErrorStatus.Raise(code, 0, 0);
      g_pCurrentState = &g_cEventMngJam;
      InitHostChannel();
      g_cErrorStatus.UpdateStatusLine();
      EXPECT_EQ(PanelLine1(), c.line1) << c.name;
      EXPECT_EQ(GetStatusItem(kStatusItemPrinterStatus), 0x11u) << c.name;
      EXPECT_EQ(GetStatusItem(kStatusItemErrorGroup), c.group) << c.name;
      EXPECT_EQ(GetStatusItem(kStatusItemErrorDetail), c.detail) << c.name;
      EXPECT_EQ(ReplyQueueCount(), 1u) << c.name;
      EXPECT_EQ(FirstReplyCode(), kReplyStatusChange) << c.name;
    });
  }
}

TEST(StatusLine, ReadyStates) {
  RunFirmware([] {
    g_cErrorStatus.Raise(0x5020, 0, 0);
    g_pCurrentState = &g_cEventMngJam;
    g_cErrorStatus.UpdateStatusLine();

    // Ready within a job: the panel and the job's status code stay.
    SetStatusItem(kStatusItemPrinterStatus, 0x61, 0);
    // 0x5020 is still active from the first step, yet group and detail turn to 0: in a ready state
    // the update goes by the state and not by the active codes.
    g_pCurrentState = &g_cEventMngReadyB;
    InitHostChannel();
    g_cErrorStatus.UpdateStatusLine();
    EXPECT_EQ(PanelLine1(), "Paper Jam     02");
    EXPECT_EQ(GetStatusItem(kStatusItemPrinterStatus), 0x61u);
    EXPECT_EQ(GetStatusItem(kStatusItemErrorGroup), 0u);
    EXPECT_EQ(GetStatusItem(kStatusItemErrorDetail), 0u);
    EXPECT_EQ(ReplyQueueCount(), 1u);

    // Idle ready without an accepted ribbon tag: the roll model tells the
    // size (6x8 from start-up), an unsized one shows none.
    g_pCurrentState = &g_cEventMngReadyA;
    InitHostChannel();
    g_cErrorStatus.UpdateStatusLine();
    EXPECT_EQ(PanelLine1(), "Ready 6x8\" NoTag");
    EXPECT_EQ(GetStatusItem(kStatusItemPrinterStatus), 0u);
    EXPECT_EQ(ReplyQueueCount(), 1u);
    g_pCurRollModel = &g_cRollModel;
    g_cErrorStatus.UpdateStatusLine();
    EXPECT_EQ(PanelLine1(), "Ready           ");
  });
}

TEST(StatusLine, NoActiveErrorOutsideTheReadyStatesChangesNothing) {
  RunFirmware([] {
    g_cLcd.WriteText("Initializing    ", 0, 16);
    g_pCurrentState = &g_cEventMngPreReady;
    InitHostChannel();
    SetStatusItem(kStatusItemPrinterStatus, 0x31, 0);
    // The result -1 means that nothing was shown or sent. The pre-ready state is not treated as a
    // ready one here, so with no active code the start-up text and the 0x31 set above must
    // survive.
    EXPECT_EQ(g_cErrorStatus.UpdateStatusLine(), -1);
    EXPECT_EQ(PanelLine1(), "Initializing    ");
    EXPECT_EQ(GetStatusItem(kStatusItemPrinterStatus), 0x31u);
    EXPECT_EQ(ReplyQueueCount(), 0u);
  });
}

}  // namespace
