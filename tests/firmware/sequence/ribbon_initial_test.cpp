// The ribbon initial action on the simulated ribbon: a ready ribbon only
// re-checked, a new ribbon known by its tag UID and its counts restarted,
// a full trim tray, the rewind errors after a failure, and the media
// screens: the status a host sees without a panel session, and the print
// size conversion that rewrites the serial letter and restarts the board.
#include "firmware/sequence/ribbon_initial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "firmware/base/model.h"
#include "firmware/core/counter.h"
#include "firmware/core/eep_param.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/host_accessors.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/status_items.h"
#include "firmware/core/table_data.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequence/ribbon_booking.h"
#include "firmware/sequence/ribbon_tag_read.h"
#include "firmware/sequence/sequence_actions.h"
#include "tests/firmware/sequence/ribbon_setup_bench.h"
#include "tests/support/fw_bench.h"
#include "tests/support/fw_state.h"
#include "tests/support/key_presses.h"

namespace {

using board::RibbonMedia;
using board::RibbonOrder;
using fwtest::ActionPending;
using fwtest::CounterValue;
using fwtest::ErrorSet;
using fwtest::PanelLine;
using fwtest::SetPrinterSerial;

class RibbonInitial : public ribbontest::RibbonSetupBench {
 protected:
  void SetUp() override {
    RibbonSetupBench::SetUp();
    Run([] {
      SetPrinterSerial(kModel5310 ? "T0000001" : "Y0000001");
      g_ulRibbonReady = 0;
      SettingByNumber(kSettingIsDetected)->Set(0);
      g_ulMenuLevel = kMenuLevelNormal;
    });
  }
  // The tag UID's first six bytes as the EEPROM holds them.
  static std::vector<uint8_t> StoredUid() {
    std::vector<uint8_t> uid(6);
    Run([&] { EepParamAt(kEepSlotRibbonTagUid)->Read(uid.data()); });
    return uid;
  }
  static std::vector<uint8_t> TagUid() {
    const auto& uid = board().rfid().Tag().uid;
    return std::vector<uint8_t>(uid.begin(), uid.begin() + 6);
  }
};

TEST_F(RibbonInitial, AReadyRibbonIsOnlyCheckedForRibbonErrors) {
  const double supply = board().dc_motors().Position(1);
  Run([] {
    g_ulRibbonReady = 1;
    CEventMng::RequestAction(kActionRibbonInitial);
    EXPECT_EQ(ActionRibbonInitial(), 0);
    EXPECT_FALSE(ActionPending(kActionRibbonInitial));
    g_cErrorStatus.Raise(0x8120, 0, 0);
    EXPECT_NE(ActionRibbonInitial(), 0) << "a ribbon error stands";
  });
  EXPECT_NEAR(board().dc_motors().Position(1), supply, 1.0) << "the ribbon did not move";
}

// A new ribbon also clears the ribbon end seen, the old one's, though its
// set-up stops after the tag read (at the paper cycle: the bench has no
// paper).
TEST_F(RibbonInitial, ANewRibbonRestartsItsCountsAndTheEndSeenTheSameOneKeepsThem) {
  const std::string replaced =
      kModel5310 ? "ActionRibbonInitial(): Media was replaced." : "ActionRibbonInitial(): Cleared slit waste counter";
  struct Case {
    const char* what;
    uint32_t tag_serial;
    bool fresh;
  };
  for (const Case& c : {Case{"new ribbon", 501, true}, Case{"same ribbon again", 501, false}}) {
    SCOPED_TRACE(c.what);
    LoadRibbon(RibbonOrder{RibbonMedia::k6x8, 500, 0, c.tag_serial});
    board().ClearConsole();
    Run([&] {
      g_ulRibbonReady = 0;
      CounterByNumber(kCounterOccur)->Set(5);
      CounterByNumber(kCounterSkipped)->Set(6);
      SettingByNumber(kSettingPrePrintedLines)->Set(100);
      SettingByNumber(kSettingIsDetected)->Set(1);
#if !MODEL_5310
      CounterByNumber(kCounterWasteInteger)->Set(3);
#endif
      ActionRibbonInitial();
      EXPECT_EQ(SettingValue(kSettingIsDetected), c.fresh ? 0 : 1);
      EXPECT_EQ(CounterValue(kCounterOccur), c.fresh ? 0u : 5u);
      EXPECT_EQ(CounterValue(kCounterSkipped), c.fresh ? 0u : 6u);
#if !MODEL_5310
      EXPECT_EQ(CounterValue(kCounterWasteInteger), c.fresh ? 0u : 3u);
#endif
    });
    EXPECT_EQ(StoredUid(), TagUid());
    EXPECT_EQ(fwtest::ConsoleText(board()).find(replaced) != std::string::npos, c.fresh);
  }
}

// Power gone after any write cycle of a new ribbon's set-up (the part
// stores nothing from then on): the set-up after it still finds the ribbon
// new, and nothing the old ribbon left (the end seen, "Skipped:", where it
// stood among its sets) applies to the new one.
TEST_F(RibbonInitial, ANewRibbonCutOffAtAnyOfItsFirstWritesStartsAfreshAgain) {
  board::MicrowireEeprom& part = board().eeproms().eeprom();
  const auto old_ribbon = [] {
    Run([] {
      g_ulRibbonReady = 0;
      ActionRibbonInitial();
      CounterByNumber(kCounterSkipped)->Set(6);
      SettingByNumber(kSettingIsDetected)->Set(1);
      NoteRibbonSet({ERibbonSet::kAhead, 5});
    });
  };
  uint32_t cycles_of_a_whole_run = 0;
  for (uint32_t cut = 0; cut == 0 || cut <= cycles_of_a_whole_run; ++cut) {
    SCOPED_TRACE(cut);
    LoadRibbon(RibbonOrder{RibbonMedia::k6x8, 500, 0, 601});
    old_ribbon();
    LoadRibbon(RibbonOrder{RibbonMedia::k6x8, 500, 0, 602});
    const uint32_t first = part.WriteCycles();
    if (cut > 0) {
      part.BeforeStore([&part, first, cut] {
        if (part.WriteCycles() - first == cut) part.FailNextWrites(1000);
      });
    }
    Run([] {
      g_ulRibbonReady = 0;
      ActionRibbonInitial();
    });
    if (cut == 0) cycles_of_a_whole_run = part.WriteCycles() - first;
    part.FailNextWrites(0);
    part.BeforeStore([] { board().SaveWorld(); });
    Run([] {
      g_ulRibbonReady = 0;
      ActionRibbonInitial();
      EXPECT_EQ(CounterValue(kCounterSkipped), 0u);
      EXPECT_EQ(SettingValue(kSettingIsDetected), 0);
      EXPECT_EQ(NotedRibbonSet().eKind, ERibbonSet::kUnknown);
    });
    EXPECT_EQ(StoredUid(), TagUid());
  }
}

#if !MODEL_5310
TEST_F(RibbonInitial, AFullTrimTrayWithTheSameRibbonEndsTheSetUp) {
  LoadRibbon(RibbonOrder{RibbonMedia::k6x8, 500, 0, 502});
  Run([] { ActionRibbonInitial(); });  // the UID is known now
  const size_t changes = board().dc_motors().History(0).size();
  Run([] {
    g_cErrorStatus.ClearRibbonAndMediaErrors();
    g_ulRibbonReady = 0;
    SettingByNumber(kSettingWasteCheck)->Set(1);
    SettingByNumber(kSettingWasteThreshold)->Set(2);
    CounterByNumber(kCounterWasteInteger)->Set(5);
    EXPECT_NE(ActionRibbonInitial(), 0);
    uint32_t full = 0;
    g_cErrorStatus.IsGroupSet(0x8400, &full);
    EXPECT_NE(full, 0u);
    EXPECT_EQ(g_ulRibbonReady, 0u);
    SettingByNumber(kSettingWasteCheck)->Set(0);
    CounterByNumber(kCounterWasteInteger)->Set(0);
    g_cErrorStatus.ClearGroup(0x8400);
  });
  // The take-up check and the tag read ran; no set-up after them: the
  // ribbon motors were not started after the last tag move's stop.
  EXPECT_GT(board().dc_motors().History(0).size(), changes);
}
#endif

// A rewind error is the ribbon end only on the ribbon whose end was seen:
// its tag read since the cover was last opened, and its UID the one kept.
// Until then the ribbon in the printer may be a new one. A ribbon that
// stalls before its tag is read (at its end, put back) has its tag read
// before the error is judged: rolled back, it turns the tag to the reader,
// and a read that fails is tried again with the rewind error standing; a
// seized spool turns nothing, and its tag stays unread.
TEST_F(RibbonInitial, ARewindErrorIsTheRibbonEndOnlyOnTheRibbonWhoseEndWasSeen) {
  enum class Stall { kSeized, kAtItsEnd };
  struct Case {
    const char* what;
    int32_t is_detected;
    bool cover_opened;  // since the ribbon's tag was read
    Stall stall;
    uint32_t code;
    uint32_t garbled_reads = 0;  // of the tag's data, once the stall stands
  };
  for (const Case& c : {
           Case{"the end not seen", 0, false, Stall::kSeized, 0x6104},
           Case{"the end seen", 1, false, Stall::kSeized, 0x8123},
           Case{"the end seen, the cover opened since, the supply seized", 1, true, Stall::kSeized, 0x6104},
           Case{"the end seen, the cover opened since, the ribbon at its end", 1, true, Stall::kAtItsEnd, 0x8123},
           Case{"the end not seen, the cover opened since, the ribbon at its end", 0, true, Stall::kAtItsEnd, 0x6104},
           Case{"the end seen, the cover opened since, the ribbon at its end, its tag's first read garbled", 1, true,
                Stall::kAtItsEnd, 0x8123, 4},
       }) {
    SCOPED_TRACE(c.what);
    LoadRibbon(RibbonOrder{RibbonMedia::k6x8, 500, 0, 600});
    // Its tag read and its UID kept (the bench's set-up stops at the paper
    // cycle, there being no paper).
    Run([] { ActionRibbonInitial(); });
    if (c.stall == Stall::kSeized) ribbon().Seize(board::Ribbon::Spool::kSupply);
    if (c.stall == Stall::kAtItsEnd) ribbon().EndAfter(0.0);
    reader().FailNextDataReads(c.garbled_reads);
    Run([&] {
      if (c.cover_opened) g_cRftagMng.clearIfRead();
      g_cErrorStatus.ClearRibbonAndMediaErrors();
      g_ulRibbonReady = 0;
      SettingByNumber(kSettingIsDetected)->Set(c.is_detected);
      EXPECT_NE(ActionRibbonInitial(), 0);
      EXPECT_TRUE(ErrorSet(c.code));
      uint32_t rewind = 0;
      g_cErrorStatus.IsGroupSet(0x6100, &rewind);
      EXPECT_EQ(rewind != 0, c.code == 0x6104);
      EXPECT_FALSE(ErrorSet(0x6080)) << "not wound to the next panel";
    });
    ribbon().Free(board::Ribbon::Spool::kSupply);
  }
}

// A new ribbon's tag, accepted, is not yet the ribbon whose end was seen:
// its UID is not the one kept.
TEST_F(RibbonInitial, ANewRibbonsTagJustReadIsNotTheRibbonWhoseEndWasSeen) {
  LoadRibbon(RibbonOrder{RibbonMedia::k6x8, 500, 0, 610});
  Run([] {
    g_cErrorStatus.ClearRibbonAndMediaErrors();
    SettingByNumber(kSettingIsDetected)->Set(1);
    ASSERT_EQ(ReadRibbonTag(), 0);
    g_cErrorStatus.Raise(0x6109, 0, 0);
    RibbonEndFromRewindError();
    EXPECT_TRUE(ErrorSet(0x6109));
    EXPECT_FALSE(ErrorSet(0x8123));
  });
}

TEST_F(RibbonInitial, ARewindErrorAfterTheWindToTheNextPanelIsAlsoRewind2) {
  Run([] {
    for (uint32_t wound : {0u, 1u}) {
      g_cErrorStatus.ClearRibbonAndMediaErrors();
      RaiseRewindError2IfNeeded(wound);
      EXPECT_FALSE(ErrorSet(0x6080)) << "no rewind error";
      g_cErrorStatus.Raise(0x6109, 0, 0);
      RaiseRewindError2IfNeeded(wound);
      EXPECT_EQ(ErrorSet(0x6080), wound != 0);
    }
  });
}

TEST_F(RibbonInitial, FiveInchMediaInASixInchPrinterReportsTheSizeErrorUntilTheCoverOpens) {
  LoadRibbon(RibbonOrder{RibbonMedia::k5x7, 500});
  vcpu::TheCpu().ScheduleIn(40 * vcpu::kSecond, [] { board().mechanics().OpenCover(); });
  Run([] {
    g_cErrorStatus.ClearRibbonAndMediaErrors();
    SetStatusItem(kStatusItemErrorGroup, 0, 0);
    SetStatusItem(kStatusItemErrorDetail, 0, 0);
    EXPECT_NE(ActionRibbonInitial(), 0);
    EXPECT_EQ(PanelLine(), "Media Size Error");
    EXPECT_EQ(GetStatusItem(kStatusItemPrinterStatus), 0x11u);
    EXPECT_EQ(GetStatusItem(kStatusItemErrorGroup), 0x06u);  // the bytes of "Incorrect Ribbon"
    EXPECT_EQ(GetStatusItem(kStatusItemErrorDetail), 0x03u);
    uint32_t raised = 0;
    g_cErrorStatus.IsGroupSet(0x8100, &raised);
    EXPECT_EQ(raised, 0u) << "reported, not raised";
    EXPECT_TRUE(ErrorSet(kErrorFrontLockInSequence));
  });
  board().mechanics().CloseCover();
  Run([] {
    while (g_cCondMonitor.SampleLockSwitches() != kLocksBothClosed) {
    }
    g_cErrorStatus.ClearRibbonAndMediaErrors();
  });
}

// The operator at the remote panel: every 50 ms reads line 1, notes each
// new line and answers each prompt once with Enter, until the board says
// it restarts.
class Operator {
 public:
  Operator() { Look(); }
  const std::vector<std::string>& lines() const { return lines_; }
  int enters() const { return enters_; }

 private:
  void Look() {
    vcpu::TheCpu().ScheduleIn(50 * vcpu::kMilli, [this] {
      const std::string line = PanelLine();
      if (lines_.empty() || lines_.back() != line) {
        lines_.push_back(line);
        static const char* const kPrompts[] = {"Media Size Error", "5\"Media Detected", "6\"Media Detected",
                                               "ConvertSizeMode?", "5\"PrintSizeMode?", "6\"PrintSizeMode?",
                                               "TPH Changed Y/N "};
        for (const char* prompt : kPrompts) {
          if (line == prompt) {
            g_cKeyMng.SetRawKey(fwtest::kRawEnter);
            ++enters_;
          }
        }
      }
      if (line != "Restarting ...  ") Look();
    });
  }
  std::vector<std::string> lines_;
  int enters_ = 0;
};

TEST_F(RibbonInitial, WithAPanelSessionEnterConvertsThePrintSizeModeAndRestarts) {
  struct Case {
    const char* what;
    RibbonMedia media;
    const char* serial;
    uint32_t level;
    int enters;
    char letter;
  };
  const Case cases[] = {
      {"5-inch media in a 6-inch printer", RibbonMedia::k5x7, kModel5310 ? "T0000001" : "Y0000001", kMenuLevelService,
       4, kModel5310 ? 'U' : 'Z'},
      {"6-inch media in a 5-inch printer", RibbonMedia::k6x8, kModel5310 ? "U0000001" : "Z0000001",
       kMenuLevelEngineering, 5, kModel5310 ? 'T' : 'Y'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadRibbon(RibbonOrder{c.media, 500});
    Operator panel;
    const int boots = bench_->printer().Boots();
    const bool ended = bench_->Run([&] {
      SetPrinterSerial(c.serial);
      g_ulMenuLevel = c.level;
      g_cErrorStatus.ClearRibbonAndMediaErrors();
      ActionRibbonInitial();
    });
    EXPECT_FALSE(ended) << "the board restarted";
    ASSERT_TRUE(bench_->WaitForStart(boots));
    Prepare();
    char serial[8] = {};
    Run([&] { EepParamAt(kEepSlotPrinterSerial)->Read(serial); });
    EXPECT_EQ(serial[0], c.letter);
    EXPECT_EQ(std::string(serial + 1, 7), std::string(c.serial + 1, 7));
    const std::vector<std::string>& lines = panel.lines();
    EXPECT_EQ(panel.enters(), c.enters);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "TPH Changed Y/N ") != lines.end(), c.enters == 5);
    EXPECT_EQ(lines[lines.size() - 2], "Success!        ");
    EXPECT_EQ(lines.back(), "Restarting ...  ");
  }
}

}  // namespace
