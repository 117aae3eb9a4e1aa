// The print road up to the queue, on a bench with every object built: the
// print-size tables, the image-processing block of the set-up request, the
// Print Command's reservation, the intake of a page's data into the queue
// of its bank, and the combined-page queue that puts short pages on one
// sheet.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "firmware/core/print_size_table.h"
#include "firmware/core/status_items.h"
#include "firmware/print/image_proc_param.h"
#include "firmware/print/print_data_combo.h"
#include "firmware/print/print_data_host.h"
#include "firmware/print/print_job_ctrl.h"
#include "tests/firmware/print/print_bench.h"
#include "tests/support/fw_state.h"

namespace {

using namespace printtest;
using fwtest::SetSetting;

// One PrintBench serves the suite, and a test's body runs as a job on it. An ASSERT that fails
// inside the lambda leaves just the lambda, so nothing after Run may rely on the body having
// finished.
class PrintRoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { PrintBench::Start(); }
  static void TearDownTestSuite() { PrintBench::Stop(); }
  static void Run(const std::function<void()>& job) { ASSERT_TRUE(PrintBench::Run(job)); }
};

// Gives a view of the block at its bus address, not a copy: a later RunSetup changes what a
// reference kept from here shows.
const SPulseIppHeader& Block() {
  return *static_cast<const SPulseIppHeader*>(board::BusToHost(kIppBlockAddress, sizeof(SPulseIppHeader)));
}

uint16_t BankState(uint32_t bank) { return static_cast<uint16_t>(GetStatusItem(bank == 0 ? 16 : 21)); }

// ---- print sizes ----

TEST_F(PrintRoad, SizeCheckTakesFullWidthJobsUpToTheLongestLength) {
  Run([] {
    struct Case {
      uint16_t width, height;
      bool fits;
    };
    // The width must equal the loaded roll's 1844 exactly, so 1845 and the 5-inch roll's 1548 both
    // fail; the height may run from 1 to 6102.
    for (const Case& c : {Case{1844, 6102, true}, Case{1844, 1, true}, Case{1845, 100, false}, Case{1844, 6103, false},
                          Case{1548, 100, false}, Case{0, 100, false}, Case{1844, 0, false}}) {
      Job job;
      job.width = c.width;
      job.height = c.height;
      // FindSizeForJob takes no size: it judges the job that this message has just stored, so the
      // dispatch has to come first.
      Dispatch(0x8001, JobPayload(job));
      SPrintSizeRecord* record = nullptr;
      EXPECT_EQ(g_cPrintSizeTable.FindSizeForJob(&record) == 0, c.fits) << c.width << " x " << c.height;
    }
  });
}

TEST_F(PrintRoad, WidthModeIsCheckedOnlyWhileHostJobsAreAllowed) {
  Run([] {
    uint32_t mode = 99;
    // With the restriction in force at the start, mode 7 is refused and the stored mode stays 0;
    // restriction 0 lets the same value through.
    EXPECT_EQ(g_cPrintSizeTable.SetWidthMode(7), -3);
    g_cPrintSizeTable.GetWidthMode(&mode);
    EXPECT_EQ(mode, 0u);
    g_cPrintSizeTable.SetRestriction(0);
    EXPECT_EQ(g_cPrintSizeTable.SetWidthMode(7), 0);
    g_cPrintSizeTable.GetWidthMode(&mode);
    EXPECT_EQ(mode, 7u);
    // SelectList picks the list for the stored mode. No size belongs to mode 7, so even a default
    // job finds no record.
    g_cPrintSizeTable.SelectList();
    Dispatch(0x8001, JobPayload(Job{}));
    SPrintSizeRecord* record = nullptr;
    EXPECT_EQ(g_cPrintSizeTable.FindSizeForJob(&record), -1);
    g_cPrintSizeTable.SetRestriction(2);
    EXPECT_EQ(g_cPrintSizeTable.SetWidthMode(4), -2);
  });
}

// The media information the host reads: width class, then the one size.
TEST_F(PrintRoad, SizeListOfEachPaperWidth) {
  Run([] {
    const SMediaSizeList& list = *GetSizeListRecord();
    const SMediaSizeEntry& entry = list.asEntries[0];
    EXPECT_EQ(int{list.ucWidthClass}, 4);
    EXPECT_EQ(int{list.ucEntries}, 1);
    EXPECT_EQ(int{entry.ucHostKind}, 6);
    EXPECT_EQ(int{entry.usLargestWidth}, 1844);
    EXPECT_EQ(int{entry.usLargestBankLength}, 2492);
    EXPECT_EQ(int{entry.usLargestLength}, 6102);
    LoadRibbon(kWidthMode5Inch);
    EXPECT_EQ(int{list.ucWidthClass}, 3);
    EXPECT_EQ(int{entry.ucHostKind}, 3);
    EXPECT_EQ(int{entry.usLargestWidth}, 1548);
    EXPECT_EQ(int{entry.usLargestBankLength}, 2492);
    EXPECT_EQ(int{entry.usLargestLength}, 6102);
    // With restriction 0 the new list has no entries. The old entry's fields must be zeroed as
    // well, or the host would read the 5-inch size left behind.
    g_cPrintSizeTable.SetRestriction(0);
    g_cPrintSizeTable.SelectList();
    g_cPrintSizeTable.BuildSizeList();
    EXPECT_EQ(int{list.ucEntries}, 0);
    EXPECT_EQ(int{entry.ucHostKind}, 0);
    EXPECT_EQ(int{entry.usLargestWidth}, 0);
  });
}

TEST_F(PrintRoad, RearDummyLinesFollowTheirSettingsInAllSixRecords) {
  Run([] {
    // The setting at offset 2 feeds word 7, while word 6 keeps its 112. SetRearDummyLines has to
    // run after the setting is written, as it carries the value into the size records.
    SetSetting(kSettingRearDummyY + 2, 200);
    g_cPrintJobCtrl.SetRearDummyLines();
    std::vector<SPrintSizeRecord*> records;
    for (uint32_t mode : {kWidthMode6Inch, kWidthMode5Inch}) {
      LoadRibbon(mode);
      // The job's width has to match the ribbon just loaded, or FindSizeForJob gives no record.
      // Two widths, with one job record and two bank records for each, make the six.
      Dispatch(0x8001, JobPayload(Job{1, 1, uint16_t(mode == kWidthMode6Inch ? 1844 : 1548), 100}));
      SPrintSizeRecord* record = nullptr;
      ASSERT_EQ(g_cPrintSizeTable.FindSizeForJob(&record), 0);
      records.push_back(record);
      for (uint16_t bank = 0; bank < 2; ++bank) {
        ASSERT_EQ(g_cPrintSizeTable.GetBankRecord(bank, &record), 0);
        records.push_back(record);
      }
    }
    ASSERT_EQ(records.size(), 6u);
    for (const SPrintSizeRecord* record : records) {
      EXPECT_EQ(record->aulWords[7], 200u);
      EXPECT_EQ(record->aulWords[6], 112u);
    }
  });
}

// ---- the image-processing block ----

TEST_F(PrintRoad, BlockHeaderAndConfigurationOfAJob) {
  Run([] {
    SetupRequest s;
    s.height = 1240;
    s.optionA = 0x09;
    s.byte1 = kExtendLinesOn;
    s.copies = 3;
    const SSetupRecord& r = RunSetup(s);
    ASSERT_EQ(r.ucResult, 0);
    // The records are packed: their fields are compared as values (+).
    EXPECT_EQ(+r.ulBlockLength, 10288u);
    const uint8_t* header = reinterpret_cast<const uint8_t*>(&Block().sHeader);
    // The first literal holds a zero byte, so its length of 22 is given: 16 for the padded name, 4
    // for IPP= and 2 more bytes. The 8 characters of the serial number make up the 30 compared.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header), 30),
              std::string("VB5310          IPP=\x07\x00", 22) + "AB123456");
    const SIppConf& conf = Block().sConf;
    EXPECT_EQ(+conf.usHeadDots, 1920);
    EXPECT_EQ(conf.ucPlanes, 4);
    EXPECT_EQ(conf.ucPrintMode, 0x09);
    EXPECT_EQ(conf.ucHeatControl, 0xFF);
    EXPECT_EQ(conf.ucValue10, 200);
    EXPECT_EQ(conf.ucValue14, 190);
    EXPECT_EQ(conf.aucPlaneOrder[3], 3);
    EXPECT_EQ(conf.sLayout.ucPanels, 1);
    EXPECT_EQ(conf.sLayout.ausColourLines[0], 1240);
    EXPECT_EQ(+conf.usCopies, 3);
    // The request's extend flag gives 12 extra lines, and the process count rises with them: 18
    // here, 6 once the flag is cleared below.
    EXPECT_EQ(conf.ucExtendLines, 12);
    EXPECT_EQ(conf.cProcessLines, 18);
    EXPECT_EQ(GetExtendLine(), 12u);
    // The serial number the host writes goes into the next block.
    Dispatch(0x8015, {'Z', 'Y', '0', '0', '0', '0', '0', '7'});
    RunHostRequest();
    RunSetup(s);
    EXPECT_EQ(std::string(Block().sHeader.acSerial, 8), "ZY000007");

    SetSetting(kSettingHeatControl, 0);
    s.byte1 = 0;
    RunSetup(s);
    EXPECT_EQ(Block().sConf.ucHeatControl, 0xFE);
    EXPECT_EQ(Block().sConf.ucExtendLines, 0);
    EXPECT_EQ(Block().sConf.cProcessLines, 6);
    EXPECT_EQ(GetExtendLine(), 0u);
  });
}

TEST_F(PrintRoad, LayoutPlansPanelsByHeight) {
  Run([] {
    struct Case {
      uint16_t height;
      SIppLayout layout;
    };
    // A case gives the panel count, three fixed values (50, 600, 6), then two rows of lines per
    // panel. The first row counts 600 lines of overlap for each join: 2166 + 2434 = 4000 + 600.
    // The second counts 6: 1516 + 2490 = 4000 + 6. With three panels these are added twice, so
    // 2434 * 3 = 6102 + 1200. At 2493 the odd total of 3093 is halved to 1546 twice, which drops
    // one line.
    const Case cases[] = {
        {2492, {1, 50, 600, 6, {2492, 0, 0}, {2492, 0, 0}}},
        {2493, {2, 50, 600, 6, {1546, 1546, 0}, {896, 1602, 0}}},
        {4000, {2, 50, 600, 6, {2166, 2434, 0}, {1516, 2490, 0}}},
        {4700, {3, 50, 600, 6, {1733, 1733, 2434}, {1083, 1139, 2490}}},
        {6102, {3, 50, 600, 6, {2434, 2434, 2434}, {1784, 1840, 2490}}},
    };
    for (const Case& c : cases) {
      SetupRequest s;
      s.height = c.height;
      ASSERT_EQ(RunSetup(s).ucResult, 0) << c.height;
      EXPECT_EQ(std::memcmp(&Block().sConf.sLayout, &c.layout, sizeof c.layout), 0) << c.height;
    }
  });
}

TEST_F(PrintRoad, SetupRefusalsAreTheClassOfTheReply) {
  Run([] {
    SetupRequest s;
    ASSERT_GE(g_pCurRollModel->GetRemainingCount(), 3u);
    s.height = 6103;
    EXPECT_EQ(RunSetup(s).ucResult, '$');
    // 3000 lines lie above 2492, so the page needs two panels and two banks; a roll with fewer
    // than two left gives '#'.
    s.height = 3000;
    g_pCurRollModel->Calibrate(20000);  // nearly empty
    ASSERT_LT(g_pCurRollModel->GetRemainingCount(), 2u);
    EXPECT_EQ(RunSetup(s).ucResult, '#');
    // The roll is set back first so that the bank is the one obstacle left: a download in bank 0
    // rules out a run of two, and releasing it makes the same request pass.
    g_pCurRollModel->Calibrate(1500);
    int32_t bank = -1, offset = -1;
    g_cPageBufferMng.Reserve(kBankOwnerDownload, 1, &bank, &offset);
    EXPECT_EQ(RunSetup(s).ucResult, '"');
    g_cPageBufferMng.Release(0);
    EXPECT_EQ(RunSetup(s).ucResult, 0);
  });
}

// Two pages wait and the second cannot take a new page: no page buffer.
TEST_F(PrintRoad, BothBanksBusyRefusesTheSetup) {
  Run([] {
    Job job;
    job.height = 2000;
    ASSERT_EQ(SendPage(job), 0);
    job.printId = 2;
    ASSERT_EQ(SendPage(job), 0);
    SetupRequest s;
    // 1000 lines would fit a bank by themselves, but 2000 + 1000 is past the 2492 that one bank
    // takes, so joining a waiting page is no way out.
    s.height = 1000;
    EXPECT_EQ(RunSetup(s).ucResult, kReplyClassNoBuffer);
  });
}

TEST_F(PrintRoad, CombinedPageBitChoosesTheCombinedPair) {
  Run([] {
    SetupRequest s;
    s.optionB = kOptionBCombinedPage;
    const SSetupRecord& r = RunSetup(s);
    EXPECT_EQ(r.ucResult, 0);
    EXPECT_EQ(+r.ulBlockLength, 17968u);
    // RunSetup picks the data manager and the line printer together from the option bit, and a
    // later set-up can change them: clearing the bit switches both back and shortens the block
    // from 17968 to 10288 bytes.
    EXPECT_EQ(g_pCurPrintDataMng, &g_cPrintDataMngPCombo);
    EXPECT_EQ(g_pCurLinePrint, &g_cLinePrintPCombo);
    EXPECT_EQ(Block().sConf.ucCombinedPage, 1);
    s.optionB = 0;
    EXPECT_EQ(+RunSetup(s).ulBlockLength, 10288u);
    EXPECT_EQ(g_pCurPrintDataMng, &g_cPrintDataMng);
    EXPECT_EQ(g_pCurLinePrint, &g_cLinePrint);
  });
}

// ---- intake ----

TEST_F(PrintRoad, PagesTakeBankZeroThenOneAndAThirdFindsNone) {
  Run([] {
    // A wait of 0 keeps pages from being held for a partner, so a bank is complete as soon as
    // SendPage returns.
    SetSetting(kSettingWaitCombo, 0);
    Job job;
    job.printId = 5;
    job.copies = 2;
    job.height = 1000;
    ASSERT_EQ(SendPage(job), 0);
    // Bank 0's page items start with its print ID in item 12, bank 1's with item 17. Items 32 and
    // 35 give the images on the sheet, 1 for a page that has not been joined.
    EXPECT_EQ(GetStatusItem(12), 5u);
    EXPECT_EQ(GetStatusItem(13), 2u);
    EXPECT_EQ(GetStatusItem(14), 0u);
    EXPECT_EQ(GetStatusItem(15), 2u);
    EXPECT_EQ(GetStatusItem(32), 1u);
    EXPECT_EQ(BankState(0), kBankComplete);
    job.printId = 6;
    job.copies = 1;
    ASSERT_EQ(SendPage(job), 0);
    EXPECT_EQ(GetStatusItem(17), 6u);
    EXPECT_EQ(GetStatusItem(20), 1u);
    EXPECT_EQ(GetStatusItem(35), 1u);
    EXPECT_EQ(BankState(1), kBankComplete);
    job.printId = 7;
    EXPECT_EQ(RunPrintCommand(job), kReplyClassNoBuffer);

    Dispatch(0x801B, {5});
    RunHostRequest();
    const SPrintIdStatusRecord& status = g_sHostRecords.sPrintIdStatus;
    EXPECT_EQ(+status.usState, kPrintIdStateQueued);
    EXPECT_EQ(+status.usRemaining, 2);
    EXPECT_EQ(+status.usOrdered, 2);
    EXPECT_EQ(g_cPrintDataMng.GetHeadPageState(), kHeadPageReady);
  });
}

TEST_F(PrintRoad, ShortSingleCopyWaitsForAPartnerUntilItsTimeOrAPageThatCannotJoin) {
  Run([] {
    Job job;
    job.height = 1200;
    ASSERT_EQ(SendPage(job), 0);
    EXPECT_EQ(BankState(0), kBankHolding);
    // The hold runs out between 4900 and 5100: the page is still waiting after the first delay and
    // ready 200 later, with no other page sent.
    dly_tsk(4900);
    EXPECT_EQ(g_cPrintDataMng.GetHeadPageState(), kHeadPageWaiting);
    dly_tsk(200);
    EXPECT_EQ(g_cPrintDataMng.GetHeadPageState(), kHeadPageReady);
    EXPECT_EQ(BankState(0), kBankComplete);

    g_cPrintDataMng.RetireBankPages();
    job.printId = 2;
    ASSERT_EQ(SendPage(job), 0);
    EXPECT_EQ(g_cPrintDataMng.GetHeadPageState(), kHeadPageWaiting);
    Job other;
    other.printId = 3;
    other.height = 1300;  // no room beside it
    ASSERT_EQ(SendPage(other), 0);
    // Ready without any delay: 1200 + 1300 = 2500 is over the 2492 of one bank, so the first page
    // has no partner to wait for.
    EXPECT_EQ(g_cPrintDataMng.GetHeadPageState(), kHeadPageReady);
  });
}

// The main loop asks for the head page again while it prints: its bank stays
// printing, so the status the host reads holds its print ID in a printing
// bank for as long as the print-ID query says it prints.
TEST_F(PrintRoad, APageTakenAfterItsWaitStaysPrintingWhileItIsPolledAgain) {
  Run([] {
    CPrintDataMng* const queues[] = {&g_cPrintDataMng, &g_cPrintDataMngPCombo};
    for (CPrintDataMng* queue : queues) {
      const bool combined = queue == &g_cPrintDataMngPCombo;
      SCOPED_TRACE(combined ? "combined-page queue" : "page queue");
      EmptyQueues();
      Job job;
      job.printId = 4;
      job.height = 1200;
      job.optionB = combined ? kOptionBCombinedPage : 0;
      ASSERT_EQ(SendPage(job), 0);
      ASSERT_EQ(BankState(0), kBankHolding);
      dly_tsk(5100);
      ASSERT_EQ(queue->GetHeadPageState(), kHeadPageReady);
      queue->GetHeadPage(1);
      ASSERT_EQ(BankState(0), kBankPrinting);
      // The wait has run out for this call just as for the one before GetHeadPage. A poll that
      // marked the bank complete again would hide the printing from the host.
      EXPECT_EQ(queue->GetHeadPageState(), kHeadPageReady);
      EXPECT_EQ(BankState(0), kBankPrinting);
      EXPECT_EQ(GetStatusItem(12), 4u);
      Dispatch(0x801B, {4});
      RunHostRequest();
      EXPECT_EQ(+g_sHostRecords.sPrintIdStatus.usState, kPrintIdStatePrinting);
    }
  });
}

// The status notice waiting in the mailbox for the USB task, as the host
// then reads it; nothing when no notice waits.
std::optional<SStatusReply> WaitingStatusNotice() {
  uint16_t present = 0, code = 0;
  // The message is read by words: word 0 says whether one is present, word 2 holds its code, and
  // the data starts at word 3. The first 4 bytes of the data come ahead of the status reply and
  // are skipped.
  ReadMailboxWord(kMailboxToUsb, 0, &present);
  ReadMailboxWord(kMailboxToUsb, 2, &code);
  if (present != kMailboxPresent || code != kReplyStatusChange) return std::nullopt;
  constexpr uint32_t kItemBytes = 4;
  uint8_t message[kItemBytes + sizeof(SStatusReply)] = {};
  for (uint32_t i = 0; i < sizeof message / 2; ++i) {
    uint16_t word = 0;
    ReadMailboxWord(kMailboxToUsb, 3 + i, &word);
    // A mailbox word carries two bytes, the low one first: 0x0106 gives 0x06, then 0x01.
    message[2 * i] = static_cast<uint8_t>(word);
    message[2 * i + 1] = static_cast<uint8_t>(word >> 8);
  }
  SStatusReply reply;
  std::memcpy(&reply, message + kItemBytes, sizeof reply);
  return reply;
}

// A later page of a job is taken while the printer shows the page before
// ending: the host hears at once that its bank prints, as the print-ID query
// says from then on.
TEST_F(PrintRoad, TakingAPageTellsTheHostItsBankPrints) {
  Run([] {
    SetSetting(kSettingWaitCombo, 0);
    Job job;
    job.printId = 5;
    ASSERT_EQ(SendPage(job), 0);
    job.printId = 6;
    ASSERT_EQ(SendPage(job), 0);
    g_cPrintDataMng.GetHeadPage(1);
    g_cPrintDataMng.FinishHeadPage();
    // Both resets come after FinishHeadPage and before GetHeadPage, so that a notice found
    // afterwards comes from taking page 6 and not from the steps before.
    InitHostMailboxes();
    InitHostChannel();
    ASSERT_EQ(g_cPrintDataMng.GetHeadPage(1), 1u);
    const std::optional<SStatusReply> notice = WaitingStatusNotice();
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->sBank1.ucPrintId, 6);
    EXPECT_EQ(notice->sBank1.ucState, kBankPrinting);
  });
}

// The host picks a new page's print ID above those the status shows: an
// accepted Print Command's page shows there in its bank from then on, its
// notice ahead of the command's reply, long before its data is taken in.
TEST_F(PrintRoad, AnAcceptedPageShowsItsPrintIdAheadOfTheReply) {
  Run([] {
    InitHostMailboxes();
    InitHostChannel();
    Job job;
    job.printId = 6;
    ASSERT_EQ(RunPrintCommand(job), 0);
    const std::optional<SStatusReply> notice = WaitingStatusNotice();
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->sBank0.ucPrintId, 6);
    EXPECT_EQ(notice->sBank0.ucState, kBankReserved);
    EXPECT_EQ(ReplyQueueCount(), 2u);  // the notice, then the reply
  });
}

TEST_F(PrintRoad, PanoramaIsReadyAtOnceInBothBanks) {
  Run([] {
    Job job;
    // 3000 lines is past one bank's 2492, so the command reserves both banks. The wait setting is
    // left as it is, yet the page is ready without a delay, since a sheet already longer than a
    // bank can take no partner.
    job.height = 3000;
    SetupRequest s;
    s.height = job.height;
    ASSERT_EQ(RunSetup(s).ucResult, 0);
    ASSERT_EQ(RunPrintCommand(job), 0);
    EXPECT_EQ(BankState(0), kBankReserved);
    EXPECT_EQ(BankState(1), kBankReserved);
    WritePage(job, 1, 1);
    HandOver();
    EXPECT_EQ(g_cPrintDataMng.GetHeadPageState(), kHeadPageReady);
    EXPECT_EQ(BankState(1), kBankComplete);
  });
}

// Header fields that do not hold for the job refuse the page: its bank is
// freed and nothing is queued.
TEST_F(PrintRoad, PageWhoseHeaderDoesNotMatchItsJobIsRefused) {
  Run([] {
    struct Case {
      const char* name;
      std::function<void(SPageDataHeader&)> spoil;
    };
    const Case cases[] = {
      {"sheet kind", [](SPageDataHeader& h) { h.ucSheetKind = 2; }},
      {"panel lines", [](SPageDataHeader& h) { h.ausColourLines[0] = 999; }},
      {"images", [](SPageDataHeader& h) { h.ucImages = 4; }},
#if !MODEL_5310
      {"slit too close",
       [](SPageDataHeader& h) {
         h.ucImages = 2;
         h.aucSlitterCommands[0][0] = 40;  // 40 dots from the edge
       }},
      {"blade too far",
       [](SPageDataHeader& h) {
         h.ucImages = 2;
         h.aucSlitterCommands[1][0] = 0x40;  // 1600 dots for the left blade
         h.aucSlitterCommands[1][1] = 0x06;
         h.aucSlitterCommands[1][4] = 2;
       }},
#endif
    };
    for (const Case& c : cases) {
      Job job;
      ASSERT_EQ(RunSetup(SetupRequest{}).ucResult, 0);
      ASSERT_EQ(RunPrintCommand(job), 0);
      // The header is altered after WritePage has filled it and before HandOver passes it on, so
      // it differs from an acceptable one in the named way alone.
      c.spoil(*WritePage(job, 1, 1));
      HandOver();
      EXPECT_EQ(g_cPrintDataMng.GetReceivedPageCount(), 0u) << c.name;
      EXPECT_EQ(BankState(0), kBankFree) << c.name;
    }
    // A height other than the set-up's planned one does not match either.
    Job job;
    job.height = 1300;
    ASSERT_EQ(RunSetup(SetupRequest{}).ucResult, 0);
    ASSERT_EQ(RunPrintCommand(job), 0);
    WritePage(job, 1, 1);
    HandOver();
    EXPECT_EQ(g_cPrintDataMng.GetReceivedPageCount(), 0u);
  });
}

TEST_F(PrintRoad, HostCutListAppliesToOnePageWhenItRisesInsideThePage) {
  Run([] {
    struct Case {
      Bytes list;
      std::vector<uint32_t> cuts;
    };
    const auto list = [](std::vector<uint16_t> positions, uint8_t count) {
      // The payload is 33 bytes: a count, then room for 16 positions of two bytes, low byte first.
      // The count is passed apart from the positions so that a case can make them disagree.
      Bytes p(33, 0);
      p[0] = count;
      for (size_t i = 0; i < positions.size(); ++i) {
        p[1 + 2 * i] = uint8_t(positions[i]);
        p[2 + 2 * i] = uint8_t(positions[i] >> 8);
      }
      return p;
    };
    // The list is taken when its cuts rise and stay inside the 1240 lines. Otherwise the page gets
    // cuts 18 lines in from both ends: 18 and 1240 - 18 = 1222. That happens for a count of 255,
    // for 17, which is one more than the 16 places, for falling cuts, for a cut at 1240 itself and
    // for a single cut.
    const Case cases[] = {
        {list({100, 500, 900}, 3), {100, 500, 900}}, {list({}, 255), {18, 1222}},
        {list({100, 500, 900}, 17), {18, 1222}},     {list({500, 100}, 2), {18, 1222}},
        {list({100, 1240}, 2), {18, 1222}},          {list({100}, 1), {18, 1222}},
    };
    SetSetting(kSettingWaitCombo, 0);
    uint8_t id = 1;
    for (const Case& c : cases) {
      Dispatch(0x8019, c.list);
      Job job;
      job.printId = id++;
      ASSERT_EQ(SendPage(job), 0);
      const SPrintSizeRecord& size = g_sPrintPageRecords[0].m_sSize;
      EXPECT_EQ(size.aulWords[kSizeWordCutCount], c.cuts.size());
      for (size_t i = 0; i < kSizeCutPositions; ++i) {
        EXPECT_EQ(size.aulWords[kSizeWordCuts + i], i < c.cuts.size() ? c.cuts[i] : 0u) << int(c.list[0]) << " " << i;
      }
      g_cPrintDataMng.RetireBankPages();
    }
  });
}

TEST_F(PrintRoad, HistoryKeepsTheSixteenNewestPrintIds) {
  Run([] {
    // Seventeen entries go into sixteen places: ID 1 is pushed out and 2 to 17 stay. The copies
    // field carries the ID so that the loop can tell a right entry from a wrong one.
    for (uint8_t id = 1; id <= 17; ++id) AddPrintHistory({id, 0, 0, id, id});
    SPrintHistoryEntry entry = {};
    EXPECT_EQ(FindPrintHistory(&entry, 1), -1);
    for (uint8_t id = 2; id <= 17; ++id) {
      ASSERT_EQ(FindPrintHistory(&entry, id), 0) << int(id);
      EXPECT_EQ(+entry.usCopiesDone, id);
    }
  });
}

// The state the print-ID query gives a print ID.
uint16_t PrintIdState(uint8_t printId) {
  // Dispatch stores the query and RunHostRequest answers it into the shared host record, which the
  // next query overwrites. The state is returned by value so that several can be compared.
  Dispatch(0x801B, {printId});
  RunHostRequest();
  return g_sHostRecords.sPrintIdStatus.usState;
}

// Three copies of a combined sheet sent whole, its header naming three images:
// on either queue each image's print ID reads queued, printing while the
// print holds the sheet, finished once its copies are out, and still
// finished when the next page has taken the sheet's record and bank.
TEST_F(PrintRoad, EachPrintIdOfASheetSentWholeIsKnownFromItsIntakeToLongAfterItsPrint) {
  Run([] {
    for (CPrintDataMng* queue : {&g_cPrintDataMng, static_cast<CPrintDataMng*>(&g_cPrintDataMngPCombo)}) {
      const bool combined = queue == &g_cPrintDataMngPCombo;
      SCOPED_TRACE(combined ? "combined-page queue" : "page queue");
      EmptyQueues();
      SetSetting(kSettingWaitCombo, 0);
      Job job;
      job.copies = 3;
      job.height = 1000;
      job.optionB = combined ? kOptionBCombinedPage : 0;
      // The set-up has to plan the same height as the job, because the page's header is checked
      // against that plan at the intake; the option also selects the queue under test.
      SetupRequest s;
      s.height = job.height;
      s.copies = job.copies;
      s.optionB = job.optionB;
      ASSERT_EQ(RunSetup(s).ucResult, 0);
      ASSERT_EQ(g_pCurPrintDataMng, queue);
      ASSERT_EQ(RunPrintCommand(job), 0);
      SPageDataHeader& header = *WritePage(job, 1, 1);
      // One page stands for three print IDs, the job's own 1 and then 2 and 3 from the header, and
      // the queue still counts it as a single page.
      header.ucImages = 3;
      header.aucPrintIds[1] = 2;
      header.aucPrintIds[2] = 3;
      header.usCutCount = 2;
      header.ausCutPositions[0] = 18;
      header.ausCutPositions[1] = 1000 - 18;
      HandOver();
      ASSERT_EQ(queue->GetReceivedPageCount(), 1u);

      using States = std::vector<uint16_t>;
      const auto states = [] { return States{PrintIdState(1), PrintIdState(2), PrintIdState(3)}; };
      const auto all = [](uint16_t state) { return States(3, state); };
      EXPECT_EQ(states(), all(kPrintIdStateQueued));
      queue->GetHeadPage(1);
      EXPECT_EQ(states(), all(kPrintIdStatePrinting));
      queue->OnSheetPrinted(0);
      ASSERT_EQ(g_sPrintPageRecords[0].m_usCopiesDone, 3) << "one sheet holds the three copies";
      queue->FinishHeadPage();
      EXPECT_EQ(states(), all(kPrintIdStateFinished));
      // The new page overwrites record 0, so from here the answers for IDs 1 to 3 have to come
      // from somewhere other than the page record.
      Job next;
      next.printId = 4;
      next.optionB = job.optionB;
      ASSERT_EQ(SendPage(next), 0);
      ASSERT_EQ(g_sPrintPageRecords[0].m_usPrintId, 4) << "the next page in the sheet's bank";
      EXPECT_EQ(states(), all(kPrintIdStateFinished));
    }
  });
}

TEST_F(PrintRoad, CancelDropsAQueuedPageAndItsIdReportsDropped) {
  Run([] {
    SetSetting(kSettingWaitCombo, 0);
    Job job;
    job.printId = 9;
    ASSERT_EQ(SendPage(job), 0);
    Dispatch(0x8004, {8});
    RunHostRequest();
    EXPECT_EQ(g_sHostRecords.sCancel.ucResult, kReplyClassRefused);
    Dispatch(0x8004, {9});
    RunHostRequest();
    EXPECT_EQ(g_sHostRecords.sCancel.ucResult, 0);
    EXPECT_EQ(BankState(0), kBankFree);
    EXPECT_EQ(g_cPrintDataMng.GetReceivedPageCount(), 0u);
    // Settled: finished, none of its one copy printed.
    Dispatch(0x801B, {9});
    RunHostRequest();
    EXPECT_EQ(+g_sHostRecords.sPrintIdStatus.usState, kPrintIdStateFinished);
    EXPECT_EQ(+g_sHostRecords.sPrintIdStatus.usRemaining, 0);
    EXPECT_EQ(+g_sHostRecords.sPrintIdStatus.usPrinted, 0);
    EXPECT_EQ(+g_sHostRecords.sPrintIdStatus.usOrdered, 1);
  });
}

// A page cancelled while its sheet prints reads at once the copies it will
// have printed, that sheet counted. When the sheet then fails and the print
// lets go of its pages, the page is not printed again: it leaves the queue
// and reads the copies that did print.
TEST_F(PrintRoad, ACancelledPageWhoseSheetFailsIsNotPrintedAgain) {
  Run([] {
    EmptyQueues();
    SetSetting(kSettingWaitCombo, 0);
    Job job;
    job.printId = 7;
    job.copies = 3;
    job.height = 2434;
    ASSERT_EQ(SendPage(job), 0);
    g_cPrintDataMng.GetHeadPage(1);
    g_cPrintDataMng.BeginHeadSheet();
    Dispatch(0x8004, {7});
    RunHostRequest();
    ASSERT_EQ(g_sHostRecords.sCancel.ucResult, 0);
    const auto record = [] {
      Dispatch(0x801B, {7});
      RunHostRequest();
      const SPrintIdStatusRecord& r = g_sHostRecords.sPrintIdStatus;
      return std::vector<uint16_t>{r.usRemaining, r.usPrinted, r.usOrdered, r.usState};
    };
    // The sheet counts as printed from BeginHeadSheet on: OnSheetPrinted has not been called, yet
    // the cancelled page reads 1 of 3 copies printed and 0 remaining.
    EXPECT_EQ(record(), (std::vector<uint16_t>{0, 1, 3, kPrintIdStateFinished}));
    // Letting go of the pages with the sheet unfinished takes its copy back: printed falls from 1
    // to 0 while remaining stays 0, and the cancelled page leaves the active list instead of going
    // back to the queue.
    g_cPrintDataMng.ReleaseAllPages();
    EXPECT_EQ(g_sActivePageHead.m_pNext, nullptr);
    EXPECT_EQ(g_cPrintDataMng.GetReceivedPageCount(), 0u);
    EXPECT_EQ(record(), (std::vector<uint16_t>{0, 0, 3, kPrintIdStateFinished}));
  });
}

// ---- the combined-page queue ----

uint8_t SendCombined(uint8_t id, uint16_t height, uint32_t seed) {
  Job job;
  job.printId = id;
  job.height = height;
  // This option is what brings the page to the combined queue. The callers check SendPage's
  // result, which is 0 for an accepted page.
  job.optionB = kOptionBCombinedPage;
  return SendPage(job, 0, seed);
}

TEST_F(PrintRoad, TwoLongerPagesJoinAndCloseTheSheet) {
  Run([] {
    ASSERT_EQ(SendCombined(1, 1200, 1), 0);
    EXPECT_EQ(BankState(0), kBankHolding);
    EXPECT_EQ(g_cPrintDataMngPCombo.GetHeadPageState(), kHeadPageWaiting);
    ASSERT_EQ(SendCombined(2, 1200, 2), 0);
    const SComboSlot& slot = g_cPrintDataMngPCombo.Slot(0);
    // Joined pages lie 12 lines apart: 1200 + 12 + 1200 = 2412. Little is then left of the 2492
    // lines of one bank, and the sheet is closed.
    EXPECT_EQ(+slot.usState, kComboClosed);
    EXPECT_EQ(+slot.usLength, 2412);
    EXPECT_EQ(slot.ucImages, 2);
    EXPECT_EQ(BankState(1), kBankFree) << "the second page joined bank 0";
    EXPECT_EQ(g_cPrintDataMngPCombo.GetReceivedPageCount(), 1u);
    EXPECT_EQ(g_cPrintDataMngPCombo.GetHeadPageState(), kHeadPageReady);
    const SPrintPageRecord& page = g_sPrintPageRecords[0];
    EXPECT_EQ(page.m_sSize.aulWords[kSizeWordLength], 2412u);
    // An image is cut 18 lines inside its own ends. The first runs from 0 to 1200, giving 18 and
    // 1182; the second starts at 1212, giving 1230 and 2412 - 18 = 2394. The fifth word is 0
    // because there are four cuts.
    const std::vector<uint32_t> cuts(page.m_sSize.aulWords + kSizeWordCuts, page.m_sSize.aulWords + kSizeWordCuts + 5);
    EXPECT_EQ(cuts, (std::vector<uint32_t>{18, 1182, 1230, 2394, 0}));
    EXPECT_EQ(page.m_sSize.aulWords[kSizeWordCutCount], 4u);
    EXPECT_EQ(GetStatusItem(12), 1u);
    EXPECT_EQ(GetStatusItem(32), 2u);
    EXPECT_EQ(GetStatusItem(33), 2u);
    EXPECT_EQ(g_sActivePageHead.m_pNext, &page);
    EXPECT_EQ(page.m_pNext, nullptr) << "one record on the active list";
  });
}

TEST_F(PrintRoad, ThreeShortPagesShareOneSheet) {
  Run([] {
    ASSERT_EQ(SendCombined(1, 600, 1), 0);
    ASSERT_EQ(SendCombined(2, 600, 2), 0);
    // 600 + 12 + 600 = 1212 leaves room, so the sheet stays open; the third page brings it to 1212
    // + 12 + 600 = 1824.
    EXPECT_EQ(+g_cPrintDataMngPCombo.Slot(0).usState, kComboOpen);
    EXPECT_EQ(+g_cPrintDataMngPCombo.Slot(0).usLength, 1212);
    EXPECT_EQ(g_cPrintDataMngPCombo.PageBeingFilled(), &g_sPrintPageRecords[0]);
    ASSERT_EQ(SendCombined(3, 600, 3), 0);
    const SComboSlot& slot = g_cPrintDataMngPCombo.Slot(0);
    EXPECT_EQ(+slot.usLength, 1824);
    EXPECT_EQ(slot.ucImages, 3);
    EXPECT_EQ(g_cPrintDataMngPCombo.GetReceivedPageCount(), 1u);
    SPrintPageRecord* found = nullptr;
    EXPECT_GT(g_cPrintDataMngPCombo.FindActivePage(2, &found), 0);
    EXPECT_EQ(found, &g_sPrintPageRecords[0]);
    // The free list holds record 1 alone. If record 0 were on it too, a new page could be given
    // the record of a sheet that is still queued.
    EXPECT_EQ(g_sFreePageHead.m_pNext, &g_sPrintPageRecords[1]);
    EXPECT_EQ(g_sPrintPageRecords[1].m_pNext, nullptr) << "bank 0's record is on one list only";
  });
}

TEST_F(PrintRoad, APageThatCannotJoinReleasesTheWaitingOne) {
  Run([] {
    ASSERT_EQ(SendCombined(1, 1200, 1), 0);
    // 1200 + 12 + 2000 = 3212 is over the 2492 of one bank, so page 2 is queued as a page of its
    // own. Its arrival ends the wait of page 1, which is ready with no delay called.
    ASSERT_EQ(SendCombined(2, 2000, 2), 0);
    EXPECT_EQ(BankState(0), kBankComplete);
    EXPECT_EQ(g_cPrintDataMngPCombo.GetHeadPageState(), kHeadPageReady);
    EXPECT_EQ(g_cPrintDataMngPCombo.GetReceivedPageCount(), 2u);
  });
}

}  // namespace
