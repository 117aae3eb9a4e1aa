// The RF-tag manager against the simulated reader and the ribbon's tag: the
// load with its checks and the smallest copy, the history's pending prints,
// the write-back by signal level, the retry in the other ISO mode, the edge
// of the tag's window and the 7000-print media of the model 5310.
#include "firmware/mechanism/rftag_mng.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "firmware/base/model.h"
#include "firmware/core/lcd.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/print_log.h"
#include "firmware/core/setting_value.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/rftag_driver.h"
#include "firmware/mechanism/ribbon_history.h"
#include "firmware/panel/rftag_screens.h"
#include "tests/firmware/mechanism/ribbon_bench.h"
#include "tests/support/fw_state.h"
#include "tests/support/key_presses.h"

namespace {

using board::RfidReader;
using board::RibbonMedia;
using board::RibbonOrder;
using fwtest::ErrorSet;

// The board, the settings and the ribbon history are set up once for the suite and carry over from
// test to test. SetUp therefore puts back the signal level, the manager's state and the
// end-of-ribbon setting. The history is not emptied, so prints still pending for an earlier ribbon
// stay in it; a test that needs a ribbon without them takes another serial.
class RftagMng : public ribbontest::RibbonBench {
 protected:
  static void SetUpTestSuite() {
    RibbonBench::SetUpTestSuite();
    Run([] {
      BspRftagInit();
      ASSERT_EQ(g_cRibbonHistory.Initialize(), 0);
    });
  }
  void SetUp() override {
    RibbonBench::SetUp();
    reader().SetSignalStrength(7, 5);
    Run([] {
      g_cRftagMng.clear();
      // A ribbon found at its end sets this to 1, and the setting would still be there in the next
      // test.
      SettingByNumber(kSettingIsDetected)->Set(0);
    });
  }
  // A ribbon whose tag holds these copies of the count (blocks 3, 4, 5).
  void LoadTag(RibbonOrder order, std::vector<uint32_t> copies = {}) {
    board::RibbonLoad load = board::BuildRibbon(order);
    for (size_t i = 0; i < copies.size(); ++i) load.tag.SetWord(static_cast<uint32_t>(3 + i), copies[i]);
    board().InsertRibbon(load);
  }
  int32_t Load() {
    int32_t result = 0;
    Run([&] { result = g_cRftagMng.readAndCheckTag(); });
    return result;
  }
  static RfidReader& reader() { return board().rfid(); }
  static uint32_t TagWord(uint32_t block) { return reader().Tag().Word(block); }
  static uint16_t Pending() {
    uint16_t pending = 0;
    Run([&] { pending = g_cRibbonHistory.GetPendingCount(&g_cRftagMng); });
    return pending;
  }
};

TEST_F(RftagMng, LoadTakesTheSmallestCopyAndChoosesTheRollModel) {
  struct Case {
    RibbonMedia media;
    uint32_t type_code;
    std::vector<uint32_t> copies;
    uint32_t remaining;
    CRollModel* model;
    uint32_t media_class;
  };
  // A zero copy is passed over instead of being taken as the smallest: {300, 0, 250} gives 250 and
  // {700, 710, 0} gives 700.
  const Case cases[] = {
    {RibbonMedia::k6x8, 0, {300, 0, 250}, 250, &g_cRollModel6x8, 2},
    {RibbonMedia::k5x7, 0, {700, 710, 0}, 700, &g_cRollModel5x7, 1},
#if !MODEL_5310
    {RibbonMedia::k5x7, 0x05070085, {850, 850, 850}, 850, &g_cRollModel5x7, 1},
#endif
  };
  uint32_t serial = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remaining);
    LoadTag(RibbonOrder{c.media, 500, c.type_code, ++serial}, c.copies);
    // SetUp and the case before leave a roll model selected; without the null a load that chose
    // none could pass on the old pointer.
    Run([] { g_pCurRollModel = nullptr; });
    ASSERT_EQ(Load(), 0);
    Run([&] {
      EXPECT_EQ(g_cRftagMng.getRemaining(), c.remaining);
      EXPECT_EQ(g_pCurRollModel, c.model);
      EXPECT_EQ(g_cRftagMng.getMediaClass(), c.media_class);
      EXPECT_EQ(g_cRftagMng.isVerified(), 1u);
      SRftagBlock blocks = {};
      g_cRftagMng.getBlockData(&blocks);
      EXPECT_EQ(blocks.aulBlocks[0], 0x38564551u);  // "QEV8"
      EXPECT_EQ(blocks.aulBlocks[21], 0u);          // not read
      EXPECT_EQ(blocks.aulBlocks[27], TagWord(27));
      uint8_t uid[8] = {};
      g_cRftagMng.getUID(uid);
      EXPECT_EQ(uid[6], 0x07);
      EXPECT_EQ(uid[7], 0xE0);
    });
  }
}

TEST_F(RftagMng, RefusesForeignRibbonsAndCountsAboveTheCapacity) {
  struct Case {
    uint32_t type_code;
    uint32_t count;
    uint32_t code;
  };
  const Case cases[] = {
      {0x05070001, 500, 0x8104},
      {0x06080000, 751, 0x8105},
      {0x05077000, 500, 0x8104},  // 7000-print media need their mode on (model 5310) or are unknown
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.type_code);
    LoadTag(RibbonOrder{RibbonMedia::k6x8, c.count, c.type_code, 200});
    // The first and the last case expect the same code, so an error left standing would let the
    // last one pass without raising anything.
    Run([] { g_cErrorStatus.ClearRibbonAndMediaErrors(); });
    EXPECT_EQ(Load(), -1);
    Run([&] {
      EXPECT_TRUE(ErrorSet(c.code));
      EXPECT_EQ(g_cRftagMng.isVerified(), 0u);
    });
  }
}

// The 5360 takes its six ribbon codes; the 5310 only the two plain ones
// (with "7000PUMode:" off), the others as incorrect ribbons.
TEST_F(RftagMng, EachBuildTakesItsRibbonCodes) {
  struct Case {
    uint32_t type_code;
    RibbonMedia media;
    bool on5310;
  };
  const Case cases[] = {
      {0x05070000, RibbonMedia::k5x7, true},  {0x06080000, RibbonMedia::k6x8, true},
      {0x05070085, RibbonMedia::k5x7, false}, {0x06080085, RibbonMedia::k6x8, false},
      {0x05070173, RibbonMedia::k5x7, false}, {0x06080173, RibbonMedia::k6x8, false},
  };
  uint32_t serial = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.type_code);
    // On the 5360 this is true for the six codes; on the 5310 it follows the table. Thus
    // 0x05070085 gives 0 and a verified tag on the 5360, but -1, error 0x8104 and an unverified
    // tag on the 5310.
    const bool taken = !kModel5310 || c.on5310;
    LoadTag(RibbonOrder{c.media, 500, c.type_code, ++serial});
    Run([] {
      g_cRftagMng.clear();
      g_cErrorStatus.ClearRibbonAndMediaErrors();
    });
    EXPECT_EQ(Load(), taken ? 0 : -1);
    Run([&] {
      EXPECT_EQ(ErrorSet(0x8104), !taken);
      EXPECT_EQ(g_cRftagMng.isVerified(), taken ? 1u : 0u);
    });
  }
}

TEST_F(RftagMng, WriteBackWritesAsManyCopiesAsTheSignalAllows) {
  struct Case {
    uint8_t level;
    int32_t result;
    std::vector<uint32_t> tag;  // blocks 3, 4, 5 afterwards
    uint16_t pending;
  };
  // A weaker signal renews the copies at the end: level 4 writes block 5, level 5 blocks 4 and 5,
  // level 6 all three. One new copy is enough, because a load takes the smallest. At level 3
  // nothing is written, the call fails and the print becomes pending in the history.
  const Case cases[] = {
      {3, -1, {500, 500, 500}, 1},
      {4, 0, {500, 500, 498}, 0},
      {5, 0, {500, 498, 498}, 0},
      {6, 0, {498, 498, 498}, 0},
  };
  uint32_t serial = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.level));
    LoadTag(RibbonOrder{RibbonMedia::k6x8, 500, 0, ++serial});
    ASSERT_EQ(Load(), 0);
    reader().SetSignalStrength(c.level, 5);
    int32_t result = 0;
    // Byte 23 of the control log tells whether the write-back succeeded, and byte 26, read as
    // log[3], holds the signal level it met. The pointer goes into the log's own stage, so it
    // shows what updateTag has put there.
    const uint8_t* log = g_cLogMng.m_sStage.sControl.aucBytes + 23;
    Run([&] {
      // Two decrements take the count from 500 to 498, but one updateTag(1) that fails leaves a
      // single pending print. That is why the failed case loads as 500 - 1 = 499 below.
      g_cRftagMng.decrementRemaining();
      g_cRftagMng.decrementRemaining();
      result = g_cRftagMng.updateTag(1);
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ((std::vector<uint32_t>{TagWord(3), TagWord(4), TagWord(5)}), c.tag);
    EXPECT_EQ(Pending(), c.pending);
    EXPECT_EQ(log[0], c.result == 0 ? 1 : 0);
    EXPECT_EQ(log[3], c.level);
    // The next load takes the smallest copy, less what is pending.
    reader().SetSignalStrength(7, 5);
    ASSERT_EQ(Load(), 0);
    Run([&] { EXPECT_EQ(g_cRftagMng.getRemaining(), c.result == 0 ? 498u : 499u); });
  }
}

TEST_F(RftagMng, APendingCountAsLargeAsTheTagsIsTheRibbonsEnd) {
  LoadTag(RibbonOrder{RibbonMedia::k6x8, 2, 0, 400});
  ASSERT_EQ(Load(), 0);
  reader().SetSignalStrength(3, 5);  // every write-back fails
  Run([] {
    // Each failed write-back adds one pending print: the tag stays at 2 while the pending count
    // goes to 1 and then 2, and the count in hand reaches 0. After that 0x8121 stands and the
    // setting is 1.
    for (int print = 0; print < 2; ++print) {
      g_cRftagMng.decrementRemaining();
      g_cRftagMng.updateTag(1);
    }
    EXPECT_TRUE(ErrorSet(0x8121));
    EXPECT_EQ(SettingValue(kSettingIsDetected), 1);
    // The setting and the errors are taken back here, so that finding them after the next load
    // proves that the load itself saw 2 - 2 = 0 and refused the ribbon.
    SettingByNumber(kSettingIsDetected)->Set(0);
    g_cErrorStatus.ClearRibbonAndMediaErrors();
  });
  EXPECT_EQ(TagWord(3), 2u);
  EXPECT_EQ(Pending(), 2);
  EXPECT_EQ(Load(), -1);
  Run([] {
    EXPECT_TRUE(ErrorSet(0x8120));
    EXPECT_EQ(SettingValue(kSettingIsDetected), 1);
    EXPECT_EQ(g_cRftagMng.getRemaining(), 0u);
  });
}

TEST_F(RftagMng, AFailedReadIsTriedAgainInTheOtherIsoMode) {
  LoadTag(RibbonOrder{RibbonMedia::k6x8, 500, 0, 500});
  reader().FailNextReads(2);  // the first read and its driver retry
  EXPECT_EQ(Load(), 0);
  Run([] { EXPECT_EQ(g_ucRftagIsoControl, 2); });
  EXPECT_EQ(reader().Register(0x01), 2);
  EXPECT_FALSE(ErrorSet(0x8140));

  // Two reads in each of the two ISO modes make four, so one failure fewer would let the last read
  // succeed.
  reader().FailNextReads(4);  // the second try fails too
  EXPECT_EQ(Load(), -1);
  EXPECT_TRUE(ErrorSet(0x8140));
  Run([] {
    // From here a failed load still returns -1 but raises no error. The 0x8140 of the load before
    // is cleared too, or the last check would find it.
    g_cRftagMng.disableErrorReport();
    g_cErrorStatus.ClearRibbonAndMediaErrors();
  });
  reader().FailNextReads(4);
  EXPECT_EQ(Load(), -1);
  EXPECT_FALSE(ErrorSet(0x8140));
}

TEST_F(RftagMng, AtTheEdgeOfTheWindowTheTagAnswersButReadsFail) {
  LoadTag(RibbonOrder{RibbonMedia::k6x8, 500, 0, 600});
  ribbon().TurnTag(115.0);  // at the edge of the field
  Run([] {
    uint8_t uid[8] = {};
    EXPECT_EQ(g_cRftagMng.rfReadUid(uid), 0);
    uint32_t o = 0, a = 0, m = 0;
    g_cRftagMng.readModeBits(&o, &a, &m);
    EXPECT_LT(m, 4u);
    // The result -2 with 0x8141 means that the tag was found but its blocks could not be read;
    // with the tag turned away the result is -1.
    EXPECT_EQ(g_cRftagMng.readTag(1), -2);
    EXPECT_TRUE(ErrorSet(0x8141));
  });
  ribbon().TurnTag(400.0);  // away from the antenna
  Run([] { EXPECT_EQ(g_cRftagMng.readTag(0), -1); });
  ribbon().TurnTag(913.968 * 3 + 20.0);  // facing it again
  EXPECT_EQ(Load(), 0);
}

// The service screens, with the panel keys pressed while they wait: what
// line 1 shows when they are left.
TEST_F(RftagMng, ServiceScreensShowTheTag) {
  using fwtest::PressKeys;
  LoadTag(RibbonOrder{RibbonMedia::k6x8, 500, 0, 900});
  struct Case {
    const char* what;
    void (*screen)(CRftagMng*);
    std::initializer_list<uint32_t> keys;
    vcpu::Nanos spacing;
    std::string line;
  };
  // The dump starts at block 0: the plus and minus keys add up to 3, where 0x1F4 is the count of
  // 500 the tag was made with. Minus from block 0 wraps round to 63, which the tag does not have,
  // hence Failed. The reader line repeats the signal strength given in SetUp, 7 and 5, after M and
  // A.
  const Case cases[] = {
      {"block dump",
       RftagBlockDumpScreen,
       {fwtest::kRawPlus, fwtest::kRawPlus, fwtest::kRawMinus, fwtest::kRawPlus, fwtest::kRawPlus, fwtest::kRawClear},
       50 * vcpu::kMilli,
       "Block03:000001F4"},
      {"block dump backwards",
       RftagBlockDumpScreen,
       {fwtest::kRawMinus, fwtest::kRawClear},
       50 * vcpu::kMilli,
       "Block63:Failed. "},
      {"lock status",
       RftagLockStatusScreen,
       {fwtest::kRawPlus, fwtest::kRawEnter, fwtest::kRawClear},
       2500 * vcpu::kMilli,
       "Block01:Locked-U"},
      {"security status", RftagRsDumpScreen, {fwtest::kRawClear}, 50 * vcpu::kMilli, "RS00-07:01000000"},
      {"reader",
       RftagReaderStatusScreen,
       {fwtest::kRawMenu, fwtest::kRawEnter},
       400 * vcpu::kMilli,
       " 0_2/O:1/A:5/M:7"},
      // Blocks 56 to 60 are past the tag's end: 120 of the 1000 cycles, and the
      // two refused writes.
      {"check loop", RftagTagCheckLoopScreen, {fwtest::kRawEnter}, 60 * vcpu::kSecond, "TagErr:0122/1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string line;
    // Writes are refused for the check loop alone, where they add 2 to the 120 cycles that fail
    // past the tag's end and so make 122.
    reader().FailNextWrites(c.screen == RftagTagCheckLoopScreen ? 2 : 0);
    Run([&] {
      PressKeys(c.keys, c.spacing);
      c.screen(&g_cRftagMngService);
      char text[17] = {};
      g_cLcd.ReadLine(text);
      line = text;
    });
    EXPECT_EQ(line, c.line);
  }
  // The reader line of the screen shows the UID's maker and its last byte
  // first.
  std::string line;
  Run([&] {
    // Enter without the Menu press of the table leaves the screen on the UID instead of the mode
    // line.
    PressKeys({fwtest::kRawEnter}, 400 * vcpu::kMilli);
    RftagReaderStatusScreen(&g_cRftagMngService);
    char text[17] = {};
    g_cLcd.ReadLine(text);
    line = text;
  });
  EXPECT_EQ(line.substr(0, 4), "E007");
}

#if MODEL_5310
TEST_F(RftagMng, SevenThousandPrintMediaOnlyInTheirMode) {
  constexpr uint32_t kMode7000 = 245;
  struct Case {
    int32_t mode;
    int32_t result;
  };
  for (const Case& c : {Case{0, -1}, Case{1, 0}}) {
    SCOPED_TRACE(c.mode);
    LoadTag(RibbonOrder{RibbonMedia::k5x7, 7000, 0x05077000, 700});
    Run([&] {
      SettingByNumber(kMode7000)->Set(c.mode);
      g_cErrorStatus.ClearRibbonAndMediaErrors();
    });
    EXPECT_EQ(Load(), c.result);
    Run([&] {
      EXPECT_EQ(ErrorSet(0x8104), c.result != 0);
      if (c.result == 0) {
        EXPECT_EQ(g_pCurRollModel, &g_cRollModel5x7);
        EXPECT_EQ(g_cRftagMng.getRemaining(), 7000u);
        EXPECT_EQ(g_cRftagMng.getMediaClass(), 1u);
      }
      // The setting outlasts the test, and the test of the ribbon codes counts on the mode being
      // off.
      SettingByNumber(kMode7000)->Set(0);
    });
  }
}
#endif

}  // namespace
