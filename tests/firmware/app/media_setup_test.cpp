// A printer as the factory ships it, booted whole on the simulated board:
// it sets up its ribbon and its threaded paper by itself and again after a
// reboot or a closed cover, stops a load when the cover opens, asks for new
// paper when the roll runs out while it loads, rolls the paper back and
// cuts a piece off from the panel, and rewinds its ribbon when idle, then
// saves power.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "firmware/base/model.h"
#include "firmware/core/counter.h"
#include "firmware/core/error_status.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/event_states.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/print_log.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/hostif/usb_task.h"
#include "firmware/mechanism/power_save.h"
#include "firmware/mechanism/roll_model.h"
#include "firmware/sequence/paper_feed.h"
#include "firmware/sequence/paper_load.h"
#include "firmware/sequence/paper_precut.h"
#include "firmware/sequence/ribbon_end.h"
#include "firmware/sequence/standby_rewind.h"
#include "platform/board/mechanics.h"
#include "platform/board/ribbon.h"
#include "platform/harness/person.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"
#include "tests/support/key_presses.h"

namespace {

using board::Mechanics;
using fwtest::ActionPending;
using fwtest::ErrorSet;
using fwtest::PanelLine;
using vcpu::kMilli;
using vcpu::kSecond;

constexpr vcpu::Nanos kSetUpLimit = 180 * kSecond;
constexpr uint32_t kCoverOpen = kModel5310 ? 0x8300 : 0x8F00;
constexpr uint32_t kCoverOpenInSequence = kModel5310 ? 0x8301 : 0x8F01;
constexpr uint32_t kOccurSlot = 233;  // the counter's EEPROM bytes
constexpr uint8_t kStatusPaperAction = 0x33;
constexpr uint32_t kPowerSaveOn = 250;           // "On(1)/Off(0):   "
constexpr uint32_t kLogAfterStandbyRewind = 65;  // print-log byte: a rewind came before
const std::string kRibbonReplaced =
    kModel5310 ? "ActionRibbonInitial(): Media was replaced." : "ActionRibbonInitial(): Cleared slit waste counter";

// Ready with no action left to run (the ready state also runs actions).
bool Idle() { return fwtest::ApplicationReady() && g_ulPendingActions[0] == 0 && g_ulPendingActions[1] == 0; }

// What the printer showed while it ran, sampled every millisecond: each
// new panel line and status code, and every action seen pending.
struct Trace {
  std::vector<std::string> lines;
  std::vector<uint8_t> statuses;
  std::vector<uint32_t> actions;

  void Sample() {
    const std::string line = PanelLine();
    if (lines.empty() || lines.back() != line) lines.push_back(line);
    const uint8_t status = g_sHostReply.ucStatusCode;
    if (statuses.empty() || statuses.back() != status) statuses.push_back(status);
    for (uint32_t id = 0; id < 64; ++id) {
      if (ActionPending(id) && std::find(actions.begin(), actions.end(), id) == actions.end()) actions.push_back(id);
    }
  }
  bool Showed(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  bool Reported(uint8_t status) const { return std::find(statuses.begin(), statuses.end(), status) != statuses.end(); }
  bool Asked(uint32_t action) const { return std::find(actions.begin(), actions.end(), action) != actions.end(); }
};

// `items` appear in `seen` in this order (others may come between).
template <class T>
::testing::AssertionResult InOrder(const std::vector<T>& seen, const std::vector<T>& items) {
  auto at = seen.begin();
  for (const T& item : items) {
    at = std::find(at, seen.end(), item);
    if (at == seen.end())
      return ::testing::AssertionFailure() << "missing or out of order: " << ::testing::PrintToString(item);
    ++at;
  }
  return ::testing::AssertionSuccess();
}

// Each test starts from its own copy of the printer the factory made once
// for the build.
class NewPrinter : public ::testing::Test {
 protected:
  // Boots the printer up to its main loop.
  void Boot(board::BoardOptions options) {
    printer_.reset();
    printer_ = fwtest::BootPrinter(std::move(options));
    trace_ = Trace();
    ASSERT_TRUE(printer_->RunUntilConsole("Main Loop ...", 60 * kSecond));
  }
  // Runs until `done` holds (false when it did not within `limit`),
  // tracing what the printer shows.
  bool RunUntil(const std::function<bool()>& done, vcpu::Nanos limit) {
    return printer_->RunUntil(
        [&] {
          trace_.Sample();
          return done();
        },
        limit);
  }
  bool RunUntilReady(vcpu::Nanos limit = kSetUpLimit) { return RunUntil(Idle, limit) && RunFor(kSecond); }
  void BootToReady(board::BoardOptions options) {
    Boot(std::move(options));
    ASSERT_TRUE(RunUntilReady());
    trace_ = Trace();
  }
  bool RunFor(vcpu::Nanos duration) {
    RunUntil([] { return false; }, duration);
    return !printer_->Halted();
  }

  // The tag UID's first six bytes, as the printer keeps it (parameter 216)
  // and as the ribbon's tag holds it.
  std::vector<uint8_t> StoredUid() {
    std::vector<uint8_t> uid;
    for (uint32_t i = 0; i < 6; ++i) uid.push_back(board().eeproms().eeprom().Byte(kEepSlotRibbonTagUid + i));
    return uid;
  }
  std::vector<uint8_t> TagUid() {
    const auto& uid = board().rfid().Tag().uid;
    return std::vector<uint8_t>(uid.begin(), uid.begin() + 6);
  }

  // Nothing driven: every stepper and DC motor at rest.
  bool ActuatorsStopped() {
    for (int c = 0; c < board().steppers().count(); ++c) {
      if (board().steppers().Running(c)) return false;
    }
    for (int m = 0; m < board().dc_motors().count(); ++m) {
      const auto drive = board().dc_motors().drive(m);
      if (drive == board::DcMotors::Drive::kForward || drive == board::DcMotors::Drive::kReverse) return false;
    }
    return true;
  }

  board::Board& board() { return printer_->board(); }
  board::PaperPath& paper() { return board().paper_path(); }

  std::unique_ptr<board::Printer> printer_;
  Trace trace_;
};

// A new printer's first start: "No Paper", then the load of the threaded
// paper: the ribbon set-up and six trim pieces (start-up homed the cutter,
// so no traverse comes first); the ribbon known by its tag.
TEST_F(NewPrinter, FirstPowerOnSetsUpTheRibbonAndTrimsTheThreadedPaper) {
  Boot(fwtest::NewPrinterOptions());
  uint32_t cuts_before_loading = 0;
  ASSERT_TRUE(RunUntil(
      [&] {
        if (!trace_.Reported(kStatusPaperAction)) cuts_before_loading = paper().Cuts();
        return Idle();
      },
      kSetUpLimit));
  ASSERT_TRUE(RunFor(kSecond));
  EXPECT_TRUE(InOrder(trace_.lines, {"No Paper        ", "Ribbon Checking ", "Paper Loading   "}));
  EXPECT_TRUE(InOrder<uint8_t>(trace_.statuses, {0x11, 0x32, kStatusPaperAction, 0x00}));
  EXPECT_TRUE(trace_.Asked(kActionPaperLoad));
  EXPECT_EQ(g_pCurrentState, &g_cEventMngReadyA);
  EXPECT_EQ(g_sHostReply.ucStatusCode, 0x00);
  EXPECT_FALSE(ErrorSet(0x8222));

  EXPECT_EQ(cuts_before_loading, 0u);
  const std::vector<board::PaperPath::Piece>& pieces = paper().PiecesLeft();
  ASSERT_EQ(pieces.size(), 6u);
  for (const auto& piece : pieces) EXPECT_NEAR(piece.Lines(), MmToLines(kLoadTrimMm) / 6, 2.0);

  EXPECT_EQ(StoredUid(), TagUid());
  EXPECT_NE(fwtest::ConsoleText(board()).find(kRibbonReplaced), std::string::npos);
  EXPECT_EQ(SettingValue(kSettingRollbackFlag), kPaperFlagReady);
  EXPECT_EQ(SettingValue(kSettingIsDetected), 0);
}

TEST_F(NewPrinter, RebootedWithItsStateItRedoesTheStartUpActionsAndIsReady) {
  board::BoardOptions options = fwtest::NewPrinterOptions();
  BootToReady(options);
  printer_->PowerOff();
  Boot(options);
  ASSERT_TRUE(RunUntilReady());
  for (uint32_t action : {kActionMechaInitialize, kActionRibbonInitial, kActionPaperReload}) {
    EXPECT_TRUE(trace_.Asked(action)) << action;
  }
  EXPECT_FALSE(trace_.Asked(kActionPaperLoad));
  EXPECT_TRUE(InOrder(trace_.lines, {"Ribbon Checking ", "Paper Reloading "}));
  EXPECT_EQ(g_sHostReply.ucStatusCode, 0x00);
  EXPECT_EQ(SettingValue(kSettingRollbackFlag), kPaperFlagReady);
}

TEST_F(NewPrinter, RebootedWithItsStateItKeepsTheRibbonsCounts) {
  board::BoardOptions options = fwtest::NewPrinterOptions();
  BootToReady(options);
  board().eeproms().eeprom().SetByte(kOccurSlot, 7);
  printer_->PowerOff();
  Boot(options);
  ASSERT_TRUE(RunUntilReady());
  EXPECT_EQ(fwtest::ConsoleText(board()).find(kRibbonReplaced), std::string::npos);
  uint32_t occur = 0;
  CounterByNumber(kCounterOccur)->Get(&occur);
  EXPECT_EQ(occur, 7u);
  EXPECT_EQ(StoredUid(), TagUid());
}

// Opened while idle, the cover stops nothing; closed for more than 2 s, the
// printer sets itself up again.
TEST_F(NewPrinter, CoverOpenedWhileIdleSetsUpAgainOnceClosed) {
  BootToReady(fwtest::NewPrinterOptions());
  board().mechanics().OpenCover();
  ASSERT_TRUE(RunUntil([] { return ErrorSet(kCoverOpen); }, kSecond));
  EXPECT_FALSE(ErrorSet(kCoverOpenInSequence));
  ASSERT_TRUE(RunFor(kSecond));
  EXPECT_EQ(g_pCurrentState, &g_cEventMngCoverOpen);

  board().mechanics().CloseCover();
  trace_ = Trace();
  ASSERT_TRUE(RunFor(1800 * kMilli));
  EXPECT_TRUE(ErrorSet(kCoverOpen)) << "closed for less than 2 s";
  EXPECT_FALSE(trace_.Asked(kActionRibbonInitial));
  ASSERT_TRUE(RunUntilReady());
  EXPECT_FALSE(ErrorSet(kCoverOpen));
  for (uint32_t action : {kActionColorSensorCalib, kActionMechaInitialize, kActionRibbonInitial, kActionPaperReload}) {
    EXPECT_TRUE(trace_.Asked(action)) << action;
  }
  EXPECT_TRUE(InOrder(trace_.lines, {"Ribbon Checking ", "Paper Reloading "}));
  EXPECT_EQ(g_sHostReply.ucStatusCode, 0x00);
}

// Opened while the paper loads, the cover stops the load at once and the
// paper counts as not set: closed again, the paper left in the path is a
// jam until it is taken out; then the printer waits for new paper.
TEST_F(NewPrinter, CoverOpenedDuringTheLoadStopsItUntilThePaperIsCleared) {
  Boot(fwtest::NewPrinterOptions());
  ASSERT_TRUE(RunUntil([] { return PanelLine() == "Paper Loading   "; }, kSetUpLimit));
  ASSERT_TRUE(RunFor(300 * kMilli));
  board().mechanics().OpenCover();
  ASSERT_TRUE(RunUntil([] { return ErrorSet(kCoverOpenInSequence); }, kSecond));
  ASSERT_TRUE(RunFor(200 * kMilli));
  EXPECT_TRUE(ActuatorsStopped());
  const double edge = paper().LeadingEdge();
  ASSERT_TRUE(RunFor(2 * kSecond));
  EXPECT_EQ(paper().LeadingEdge(), edge);
  EXPECT_EQ(SettingValue(kSettingRollbackFlag), kPaperFlagSetting);

  board().mechanics().CloseCover();
  ASSERT_TRUE(RunFor(3 * kSecond));
  EXPECT_EQ(g_pCurrentState, &g_cEventMngJam);
  board().mechanics().OpenCover();
  board().TakeOutPaper();
  ASSERT_TRUE(RunFor(kSecond));
  board().mechanics().CloseCover();
  ASSERT_TRUE(RunFor(3 * kSecond));
  EXPECT_EQ(g_pCurrentState, &g_cEventMngNoPaper);
  EXPECT_FALSE(ErrorSet(kCoverOpenInSequence));
  EXPECT_EQ(SettingValue(kSettingRollbackFlag), kPaperFlagRolledBack);
}

// Paper threaded at a ready printer is loaded once the cover is closed; the
// load sets up the ribbon first, which on the 5360 backs the paper out of
// the slitter. A power cut then, before the load takes the paper as being
// set, leaves the next start waiting for paper that stands where threading
// puts it: the 5360 shows "No Paper" until a person threads it again (a
// closed cover does not clear it); the 5310 finds the paper at its print
// position and loads it.
TEST_F(NewPrinter, APowerCutWhileTheLoadSetsUpTheRibbonLeavesThe5360WaitingForThreadedPaper) {
  board::BoardOptions options = fwtest::NewPrinterOptions();
  BootToReady(options);
  // A person at the board booted last.
  const auto act = [&](const std::string& line) {
    EXPECT_TRUE(board::Person(board()).Act(line).done) << line;
    return RunFor(kSecond);
  };
  for (const char* line : {"open-cover", "take-out-paper", "thread-paper", "close-cover"}) ASSERT_TRUE(act(line));
  ASSERT_TRUE(RunUntil([] { return PanelLine() == "Ribbon Checking "; }, 30 * kSecond));
  ASSERT_TRUE(RunFor(20 * kSecond));
  ASSERT_EQ(PanelLine(), "Ribbon Checking ");
  ASSERT_EQ(SettingValue(kSettingRollbackFlag), kPaperFlagRolledBack) << "the load has not taken the paper";
  const double edge = paper().LeadingEdge();
  if (kModel5310) {
    ASSERT_EQ(edge, board::Board::kPaperInsertLine);
  } else {
    ASSERT_LT(edge, Mechanics::kSlitterInLine);
    ASSERT_GT(edge, Mechanics::kPrintPosiLine);
  }
  printer_->PowerOff();

  Boot(options);
  if (kModel5310) {
    ASSERT_TRUE(RunUntilReady());
    EXPECT_TRUE(trace_.Asked(kActionPaperLoad));
    EXPECT_TRUE(InOrder(trace_.lines, {"No Paper        ", "Paper Loading   "}));
    EXPECT_EQ(SettingValue(kSettingRollbackFlag), kPaperFlagReady);
    return;
  }
  ASSERT_TRUE(RunFor(60 * kSecond));
  EXPECT_EQ(g_pCurrentState, &g_cEventMngNoPaper);
  EXPECT_EQ(PanelLine(), "No Paper        ");
  for (const char* line : {"open-cover", "close-cover"}) ASSERT_TRUE(act(line));
  ASSERT_TRUE(RunFor(30 * kSecond));
  EXPECT_EQ(g_pCurrentState, &g_cEventMngNoPaper);
  EXPECT_FALSE(trace_.Asked(kActionPaperLoad));
  EXPECT_EQ(paper().LeadingEdge(), edge);

  for (const char* line : {"open-cover", "take-out-paper", "thread-paper", "close-cover"}) ASSERT_TRUE(act(line));
  ASSERT_TRUE(RunUntilReady());
  EXPECT_TRUE(trace_.Asked(kActionPaperLoad));
  EXPECT_EQ(SettingValue(kSettingRollbackFlag), kPaperFlagReady);
  EXPECT_EQ(g_sHostReply.ucStatusCode, 0x00);
}

// The roll runs out while the load trims: the paper is ejected and must be
// taken out; out for 3 s and new paper in, the printer loads it.
TEST_F(NewPrinter, PaperEndDuringTheLoadEjectsAndNewPaperIsLoaded) {
  Boot(fwtest::NewPrinterOptions());
  // The roll's end passes "PaperEnd" about 250 mm into the trim.
  paper().SetWebLength(board::Board::kPaperInsertLine - Mechanics::kPaperEndLine + MmToLines(250.0));
  ASSERT_TRUE(RunUntil([] { return ErrorSet(0x8200); }, kSetUpLimit));
  ASSERT_TRUE(RunFor(kSecond));
  EXPECT_TRUE(trace_.Asked(kActionPaperEject));
  EXPECT_EQ(SettingValue(kSettingRollbackFlag), kPaperFlagEjected);
  EXPECT_EQ(PanelLine(), "Take Out Paper  ");

  board().TakeOutPaper();
  ASSERT_TRUE(RunFor(3 * kSecond));
  EXPECT_FALSE(fwtest::ApplicationReady());
  trace_ = Trace();
  board().InsertPaper();
  ASSERT_TRUE(RunUntilReady());
  EXPECT_TRUE(trace_.Asked(kActionPaperLoad));
  EXPECT_TRUE(trace_.Showed("Paper Loading   "));
  EXPECT_FALSE(ErrorSet(0x8200));
  EXPECT_EQ(SettingValue(kSettingRollbackFlag), kPaperFlagReady);
  EXPECT_EQ(g_sHostReply.ucStatusCode, 0x00);
}

// A person at the printer: with the cover closed the paper and the ribbon
// are out of reach; opened, the person takes both out, and closed again the
// printer waits for them; a new ribbon and new paper put in, the printer
// sets both up by itself and knows the new ribbon by its tag. The panel's
// keys reach it through the remote panel.
TEST_F(NewPrinter, APersonSwapsTheRibbonAndThePaperAndThePrinterSetsThemUp) {
  BootToReady(fwtest::NewPrinterOptions());
  board::Person person(board(), [](uint32_t raw) {
    g_cKeyMng.SetRawKey(raw);
    return std::string();
  });
  const auto act = [&](const std::string& line) {
    const board::Person::Result result = person.Act(line);
    EXPECT_TRUE(result.done) << line << ": " << result.text;
    return RunFor(kSecond);
  };
  EXPECT_FALSE(person.Act("take-out-ribbon").done);
  const std::vector<uint8_t> first_uid = TagUid();
  for (const char* line : {"open-cover", "take-out-ribbon", "take-out-paper", "close-cover"}) ASSERT_TRUE(act(line));
  ASSERT_TRUE(RunFor(5 * kSecond));
  EXPECT_FALSE(fwtest::ApplicationReady());
  EXPECT_NE(g_sHostReply.ucStatusCode, 0x00);

  const size_t pieces_out = paper().PiecesLeft().size();
  trace_ = Trace();
  for (const char* line : {"open-cover", "put-in-ribbon new", "thread-paper", "close-cover"}) ASSERT_TRUE(act(line));
  ASSERT_TRUE(RunUntilReady());
  EXPECT_EQ(g_sHostReply.ucStatusCode, 0x00);
  EXPECT_TRUE(trace_.Asked(kActionPaperLoad));
  EXPECT_GT(paper().PiecesLeft().size(), pieces_out) << "the new paper's edge trimmed";
  EXPECT_NE(TagUid(), first_uid);
  EXPECT_EQ(StoredUid(), TagUid());

  const uint32_t cuts = paper().Cuts();
  ASSERT_TRUE(act("press advance"));
  ASSERT_TRUE(RunUntilReady(30 * kSecond));
  EXPECT_EQ(paper().Cuts(), cuts + 1);
}

// A power cut while the ribbon set-up paid the ribbon out leaves it slack:
// the next set-up cannot take it up and shows a rewind error until a person
// puts the ribbon back, winding it taut; the printer knows it by its tag.
TEST_F(NewPrinter, ARibbonLeftSlackIsSetUpOnceAPersonHasPutItBack) {
  board::BoardOptions options = fwtest::NewPrinterOptions();
  BootToReady(options);
  printer_->PowerOff();
  board::Ribbon::Spec loose = board().ribbon().Now();
  loose.supply_mm -= 40.0;
  loose.slack_mm += 40.0;
  board().ribbon().Load(loose);
  board().SaveWorld();
  Boot(options);
  ASSERT_TRUE(RunUntil([] { return PanelLine() == "RibbonErrRewind "; }, kSetUpLimit));
  ASSERT_TRUE(RunFor(5 * kSecond));
  EXPECT_TRUE(ErrorSet(0x6104));
  EXPECT_FALSE(fwtest::ApplicationReady());

  board::Person person(board());
  for (const char* line : {"open-cover", "take-out-ribbon", "put-in-ribbon back", "close-cover"}) {
    EXPECT_TRUE(person.Act(line).done) << line;
    ASSERT_TRUE(RunFor(2 * kSecond));
  }
  ASSERT_TRUE(RunUntilReady());
  EXPECT_EQ(g_sHostReply.ucStatusCode, 0x00);
  EXPECT_EQ(StoredUid(), TagUid());
  EXPECT_EQ(fwtest::ConsoleText(board()).find(kRibbonReplaced), std::string::npos) << "the same ribbon";
}

#if !MODEL_5310
// Stopped by a power cut just short of its top, the slit pinch arrives
// before its move up has seen the sensor clear: the start-up's move up is
// not confirmed ("Mecha Error" 28) and no move starts until the printer is
// switched off and on, when the roller stands at its top.
TEST_F(NewPrinter, ASlitPinchStoppedJustBelowItsTopIsAMechaErrorUntilSwitchedOffAndOn) {
  board::BoardOptions options = fwtest::NewPrinterOptions();
  BootToReady(options);
  printer_->PowerOff();
  board().mechanics().SetPosition(Mechanics::Part::kSlitPinch, Mechanics::kSlitPinchSensorReach + 3.0);
  board().SaveWorld();
  Boot(options);
  ASSERT_TRUE(RunUntil([] { return ErrorSet(0x2300); }, kSetUpLimit));
  ASSERT_TRUE(RunFor(5 * kSecond));
  EXPECT_EQ(PanelLine(), "Mecha Error   28");
  EXPECT_FALSE(fwtest::ApplicationReady());

  board().RequestReset("switched off and on");
  ASSERT_TRUE(RunUntilReady());
  EXPECT_FALSE(ErrorSet(0x2300));
  EXPECT_EQ(g_sHostReply.ucStatusCode, 0x00);
}
#endif

// The panel's Clear key asks first; Enter winds the paper back onto the
// roll and the printer waits for the paper to be set again.
TEST_F(NewPrinter, PanelClearKeyAsksAndRollsThePaperBack) {
  BootToReady(fwtest::NewPrinterOptions());
  const double edge = paper().LeadingEdge();
  g_cKeyMng.SetRawKey(fwtest::kRawClear);
  ASSERT_TRUE(RunUntil([] { return PanelLine() == "Rollback OK ?   "; }, 2 * kSecond));
  ASSERT_TRUE(RunFor(500 * kMilli));
  EXPECT_EQ(g_sHostReply.ucStatusCode, 0x35);
  EXPECT_EQ(paper().LeadingEdge(), edge) << "nothing moves before the answer";
  g_cKeyMng.SetRawKey(fwtest::kRawEnter);
  ASSERT_TRUE(RunUntil([] { return ErrorSet(0x8223); }, 30 * kSecond));
  ASSERT_TRUE(RunFor(kSecond));
  EXPECT_TRUE(trace_.Reported(kStatusPaperAction));
  EXPECT_LT(paper().LeadingEdge(), Mechanics::kPaperEndLine);
  EXPECT_EQ(SettingValue(kSettingRollbackFlag), kPaperFlagRolledBack);
  EXPECT_FALSE(fwtest::ApplicationReady());
}

// The Advance key cuts one piece off the paper and sets it again.
TEST_F(NewPrinter, PanelAdvanceKeyCutsOnePiece) {
  BootToReady(fwtest::NewPrinterOptions());
  const uint32_t cuts = paper().Cuts();
  const size_t left = paper().PiecesLeft().size();
  g_cKeyMng.SetRawKey(fwtest::kRawAdvance);
  ASSERT_TRUE(RunUntil([] { return PanelLine() == "Paper Precut    "; }, 2 * kSecond));
  ASSERT_TRUE(RunUntilReady(30 * kSecond));
  EXPECT_EQ(g_sHostReply.ucStatusCode, 0x00);
  EXPECT_EQ(paper().Cuts(), cuts + 1);
  const board::PaperPath::Piece piece =
      paper().PiecesLeft().size() > left ? paper().PiecesLeft().back() : paper().Pieces().front();
  EXPECT_NEAR(piece.Mm(), kPrecutMm, 0.2);
  EXPECT_EQ(SettingValue(kSettingRollbackFlag), kPaperFlagReady);
}

#if MODEL_5310
// With "7000PUMode:" on, a 7000-print ribbon put in is set up, and never
// estimated near its end although its tag's 140 prints are 2 % of what it
// holds.
TEST_F(NewPrinter, SevenThousandPrintMediaAreSetUpWithoutAnEndEstimate) {
  constexpr uint32_t kMode7000 = 245;
  BootToReady(fwtest::NewPrinterOptions());
  SettingByNumber(kMode7000)->SetNoSave(1);
  board().mechanics().OpenCover();
  ASSERT_TRUE(RunUntil([] { return ErrorSet(kCoverOpen); }, kSecond));
  board().InsertRibbon(board::BuildRibbon(board::RibbonOrder{board::RibbonMedia::k6x8, 140, 0x06087000, 900}));
  board().mechanics().CloseCover();
  ASSERT_TRUE(RunFor(1800 * kMilli));
  ASSERT_TRUE(RunUntilReady());
  EXPECT_TRUE(trace_.Asked(kActionRibbonInitial));
  EXPECT_EQ(g_sHostReply.ucStatusCode, 0x00);
  EXPECT_EQ(StoredUid(), TagUid());
  EXPECT_EQ(g_pCurRollModel, &g_cRollModel6x8);
  EXPECT_FALSE(IsRibbonNearEnd());
  SettingByNumber(kMode7000)->SetNoSave(0);
}
#endif

// Idle for the set minute, the printer winds its ribbon back; the host
// sees no change of status.
TEST_F(NewPrinter, IdleForTheSetMinutesItRewindsTheRibbon) {
  BootToReady(fwtest::NewPrinterOptions());
  SetAutoRewindMinutes(1);
  const double supply = board().dc_motors().Position(1);
  ASSERT_TRUE(RunFor(55 * kSecond));
  EXPECT_FALSE(trace_.Asked(kActionAutoRewind));
  ASSERT_TRUE(RunUntil([] { return g_sStandbyRewindTimer.ulState == kStandbyRewound; }, 20 * kSecond));
  ASSERT_TRUE(RunFor(kSecond));
  EXPECT_TRUE(trace_.Asked(kActionAutoRewind));
  EXPECT_FALSE(ActionPending(kActionAutoRewind));
  EXPECT_NE(board().dc_motors().Position(1), supply);
  EXPECT_EQ(trace_.statuses, std::vector<uint8_t>{0x00});
}

// With power save on, the idle rewind ends in power save; the next precut
// leaves it and winds the ribbon on again before it cuts.
TEST_F(NewPrinter, AfterTheIdleRewindItSavesPowerUntilThePrecut) {
  BootToReady(fwtest::NewPrinterOptions());
  SetAutoRewindMinutes(1);
  SettingByNumber(kPowerSaveOn)->SetNoSave(1);
  ASSERT_TRUE(RunFor(55 * kSecond));
  EXPECT_EQ(IsPowerSaveActive(), 0u) << "not idle long enough for power save of its own";
  ASSERT_TRUE(RunUntil([] { return g_sStandbyRewindTimer.ulState == kStandbyRewound; }, 20 * kSecond));
  ASSERT_TRUE(RunFor(kSecond));
  EXPECT_EQ(IsPowerSaveActive(), 1u);
  EXPECT_EQ(trace_.statuses, std::vector<uint8_t>{0x00});

  const size_t left = paper().PiecesLeft().size();
  g_cKeyMng.SetRawKey(fwtest::kRawAdvance);
  ASSERT_TRUE(RunUntil([] { return PanelLine() == "Paper Precut    "; }, 2 * kSecond));
  EXPECT_EQ(IsPowerSaveActive(), 0u);
  ASSERT_TRUE(RunUntilReady(30 * kSecond));
  EXPECT_EQ(g_sHostReply.ucStatusCode, 0x00);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&g_cLogMng.m_sStage)[kLogAfterStandbyRewind], 1);
  EXPECT_EQ(g_sStandbyRewindTimer.ulState, kStandbyCounting) << "counting the idle time again";
  ASSERT_EQ(paper().PiecesLeft().size(), left + 1);
  EXPECT_NEAR(paper().PiecesLeft().back().Mm(), kPrecutMm, 0.2);
}

}  // namespace
