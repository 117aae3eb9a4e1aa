// A person at the printer, on a board of either model without firmware:
// the lines that name actions, what a closed cover keeps out of reach, the
// ribbon taken out and put back or a new one, the trim tray, the keys, and
// the world's files saved with each action.
#include "platform/harness/person.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/child_program.h"
#include "tests/support/temp_dirs.h"

namespace {

using testsupport::ReadFile;

using board::PersonAction;

// Good lines must fill each field of the action, and wrong ones must be refused with a message
// that tells this mistake from the others.
TEST(PersonActions, LinesNameTheActionsAndWrongOnesSayWhatIsWrong) {
  struct Case {
    const char* line;
    PersonAction::Kind kind;
    // A line that names no lock means both, so left and right are both true, also for actions that
    // have nothing to do with locks.
    bool left, right, new_ribbon;
    // One bit for each key, joined with OR: menu+enter+advance gives 4 | 8 | 16 = 28.
    uint32_t raw_keys;
    // Zero when the line gives no number of prints, so only the row with "new 40" has to set it.
    uint32_t ribbon_prints = 0;
  };
  const Case good[] = {
      {"open-cover", PersonAction::Kind::kOpenCover, true, true, false, 0},
      {"  close-cover   left ", PersonAction::Kind::kCloseCover, true, false, false, 0},
      {"open-cover right", PersonAction::Kind::kOpenCover, false, true, false, 0},
      {"take-out-paper", PersonAction::Kind::kTakeOutPaper, true, true, false, 0},
      {"thread-paper", PersonAction::Kind::kThreadPaper, true, true, false, 0},
      {"take-out-ribbon", PersonAction::Kind::kTakeOutRibbon, true, true, false, 0},
      {"put-in-ribbon new", PersonAction::Kind::kPutInRibbon, true, true, true, 0},
      {"put-in-ribbon back", PersonAction::Kind::kPutInRibbon, true, true, false, 0},
      {"put-in-ribbon new 40", PersonAction::Kind::kPutInRibbon, true, true, true, 0, 40},
      {"empty-trim-tray", PersonAction::Kind::kEmptyTrimTray, true, true, false, 0},
      {"press clear", PersonAction::Kind::kPress, true, true, false, 32},
      {"press menu+enter+advance", PersonAction::Kind::kPress, true, true, false, 4 | 8 | 16},
      {"press plus+minus", PersonAction::Kind::kPress, true, true, false, 3},
  };
  for (const Case& c : good) {
    SCOPED_TRACE(c.line);
    PersonAction action;
    // An empty string means the line was understood. The test stops here otherwise, since the
    // fields checked below would mean nothing.
    ASSERT_EQ(board::ParsePersonAction(c.line, &action), "");
    EXPECT_EQ(action.kind, c.kind);
    EXPECT_EQ(action.left, c.left);
    EXPECT_EQ(action.right, c.right);
    EXPECT_EQ(action.new_ribbon, c.new_ribbon);
    EXPECT_EQ(action.raw_keys, c.raw_keys);
    EXPECT_EQ(action.ribbon_prints, c.ribbon_prints);
  }
  // Each line is paired with a part of its message. The pairs 0 and 751 sit just outside the range
  // of prints, and "menu+" shows that an empty key name after the plus is refused too.
  const std::pair<const char*, const char*> wrong[] = {
      {"open-the-cover", "'open-the-cover': unknown action"},
      {"open-cover middle", "the lock is left or right"},
      {"close-cover left right", "one lock at most"},
      {"put-in-ribbon", "put in a new ribbon or back"},
      {"put-in-ribbon new 0", "prints are a number from 1 to 750"},
      {"put-in-ribbon new 751", "prints are a number from 1 to 750"},
      {"put-in-ribbon new -3", "prints are a number from 1 to 750"},
      {"put-in-ribbon new 4x", "prints are a number from 1 to 750"},
      {"put-in-ribbon back 40", "prints are a number from 1 to 750"},
      {"put-in-ribbon new 40 more", "put in a new ribbon or back"},
      {"take-out-paper now", "takes no arguments"},
      {"press", "press names keys"},
      {"press menu+", "press names keys"},
      {"press stop", "press names keys"},
  };
  for (const auto& [line, what] : wrong) {
    SCOPED_TRACE(line);
    PersonAction action;
    EXPECT_NE(board::ParsePersonAction(line, &action).find(what), std::string::npos)
        << board::ParsePersonAction(line, &action);
  }
}

// What the printer program says a person does for an error it shows: a
// ribbon error on a used-up ribbon asks for a new one, whatever cures it on
// a ribbon with prints left; "No Paper" speaks of each model's own paper
// path (a 5310 has no slitter).
TEST(PersonActions, TheActionsForAnErrorClearItAndAUsedUpRibbonAsksForANewOne) {
  // One row is a model, the two numbers of an error and the state of the ribbon, with the words
  // the advice must contain.
  const struct {
    int model;
    uint8_t group, detail;
    // The same error can need different advice: 0x06/0x0E asks for the ribbon back when this is
    // false and for a new one when it is true.
    bool used_up;
    const char* actions;
    const char* never = nullptr;  // what the line must not say
  } cases[] = {
      {5360, 0x06, 0x0E, false, "put the ribbon back, wound taut:"},  // RibbonErrRewind
      {5360, 0x06, 0x0E, true,
       "the ribbon is used up: put in a new ribbon: open-cover, take-out-ribbon, put-in-ribbon new"},
      {5310, 0x06, 0x0F, true, "the ribbon is used up: put in a new ribbon"},                // RibbonErrSensing
      {5360, 0x06, 0x0D, true, "take-out-ribbon, put-in-ribbon new"},                        // No Ribbon, with one in
      {5310, 0x06, 0x04, false, "put in a new ribbon:"},                                     // Ribbon End
      {5360, 0x05, 0x01, true, "take-out-paper"},                                            // a jam
      {5310, 0x06, 0x08, false, "take-out-paper, and once it shows No Paper thread-paper"},  // Take Out Paper
      {5360, 0x06, 0x07, false,
       "its edge up to the slitter, where a 5360 looks for it (paper short of the slitter, as a load stopped while it "
       "set up the ribbon leaves it, stays unseen): open-cover, take-out-paper (what is left in), thread-paper, "
       "close-cover"},  // No Paper
      {5310, 0x06, 0x07, false,
       "thread the paper, its edge past the print position, where a 5310 looks for new paper and loads it by itself: "
       "open-cover, take-out-paper (what is left in), thread-paper, close-cover",
       "slitter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.model) + ": " + std::to_string(c.group) + "/" + std::to_string(c.detail) +
                 (c.used_up ? " used up" : ""));
    const std::string actions = board::PersonsActionsFor(c.model, c.group, c.detail, c.used_up);
    // A row holds only the part that matters to it, so the text may say more before or after.
    EXPECT_NE(actions.find(c.actions), std::string::npos) << actions;
    // Only the 5310's "No Paper" row sets this; the others leave it null and skip the check.
    if (c.never != nullptr) {
      EXPECT_EQ(actions.find(c.never), std::string::npos) << actions;
    }
  }
}

// Each test gets a board of the model under test with paper and ribbon in and the cover closed,
// and a person who acts on it by text lines. The tests then look at the board itself, not only at
// the person's answer.
class PersonAtTheBoard : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    dir_ = testsupport::MakeTempDir("person");
    // The CPU is reached through a free function and is not a member of the fixture, so it is
    // powered on anew for each test before the board is built.
    vcpu::TheCpu().PowerOn();
    board::BoardOptions options;
    options.model = GetParam();
    options.state_dir = dir_;
    board_ = std::make_unique<board::Board>(options);
    board_->InsertPaper();
    board_->InsertRibbon(board::BuildRibbon(board::RibbonOrder{}));
    // Stands in for the remote panel. It notes every key mask and reports failure for 32 (clear)
    // alone; an empty string means the keys were taken.
    person_ = std::make_unique<board::Person>(*board_, [this](uint32_t raw) {
      keys_.push_back(raw);
      return raw == 32 ? std::string("the printer did not answer") : std::string();
    });
  }
  void TearDown() override {
    // The person was built on *board_, so it goes first, while the board still exists.
    person_.reset();
    board_.reset();
  }

  // Acts and expects it done.
  void Do(const std::string& line) {
    const board::Person::Result result = person_->Act(line);
    EXPECT_TRUE(result.done) << line << ": " << result.text;
  }
  // Acts and expects a refusal, and hands back its text so that the caller can check the reason as
  // well.
  std::string Refusal(const std::string& line) {
    const board::Person::Result result = person_->Act(line);
    EXPECT_FALSE(result.done) << line;
    return result.text;
  }

  std::string dir_;
  std::unique_ptr<board::Board> board_;
  std::unique_ptr<board::Person> person_;
  // Key masks in the order the callback got them, the failed ones included.
  std::vector<uint32_t> keys_;
};

TEST_P(PersonAtTheBoard, TheLocksMoveOneByOneOrTogetherAndTheirSwitchesFollow) {
  board::Mechanics& mechanics = board_->mechanics();
  Do("open-cover left");
  // A lock's switch reads true while the lock is closed, so opening the left one turns only that
  // one false.
  EXPECT_FALSE(mechanics.Level(board::Mechanics::Sensor::kFrontLockLeft));
  EXPECT_TRUE(mechanics.Level(board::Mechanics::Sensor::kFrontLockRight));
  EXPECT_NE(Refusal("take-out-paper").find("the front cover is closed"), std::string::npos) << "one lock holds it";
  Do("open-cover");
  EXPECT_FALSE(mechanics.Level(board::Mechanics::Sensor::kFrontLockRight));
  // Both locks are open here. Closing the right one must leave the left one open, which shows that
  // a named lock moves alone.
  Do("close-cover right");
  EXPECT_FALSE(mechanics.Level(board::Mechanics::Sensor::kFrontLockLeft));
  EXPECT_TRUE(mechanics.Level(board::Mechanics::Sensor::kFrontLockRight));
  Do("close-cover");
  EXPECT_TRUE(mechanics.Level(board::Mechanics::Sensor::kFrontLockLeft));
}

TEST_P(PersonAtTheBoard, WithTheCoverClosedThePaperAndTheRibbonAreOutOfReach) {
  // The ribbon is still in, yet "put-in-ribbon new" must name the cover: the cover is checked
  // before what lies behind it.
  for (const char* line : {"take-out-paper", "thread-paper", "take-out-ribbon", "put-in-ribbon new"}) {
    EXPECT_NE(Refusal(line).find("the front cover is closed (open-cover first)"), std::string::npos) << line;
  }
  // A refused action must change nothing, so paper and ribbon are still in place after all four.
  EXPECT_TRUE(board_->paper_path().HasWeb());
  EXPECT_TRUE(board_->ribbon().Loaded());
}

// The ribbon put back is the one taken out, wound taut by the hand that
// puts it in.
TEST_P(PersonAtTheBoard, TheRibbonTakenOutComesBackTautAndANewOneHasATagOfItsOwn) {
  // This is the board's place for a ribbon and not one roll, so the same reference serves while
  // rolls are taken out and put in.
  board::Ribbon& ribbon = board_->ribbon();
  ribbon.EndAfter(50000);  // a roll partly used
  board::Ribbon::Spec loose = ribbon.Now();
  loose.slack_mm = 30.0;  // left loose by a power cut while the ribbon paid out
  ribbon.Load(loose);
  // Read after the loose ribbon is loaded, so it holds the 30 mm of slack that the checks after
  // putting it back count on.
  const board::Ribbon::Spec used = ribbon.Now();
  const board::RfTag tag = board_->rfid().Tag();
  Do("open-cover");
  // With the cover open the next rule shows: a ribbon goes in only where none is.
  EXPECT_NE(Refusal("put-in-ribbon new").find("a ribbon is in"), std::string::npos);
  Do("take-out-ribbon");
  EXPECT_FALSE(ribbon.Loaded());
  EXPECT_FALSE(board_->rfid().HasTag());
  EXPECT_NE(Refusal("take-out-ribbon").find("there is no ribbon"), std::string::npos);
  Do("put-in-ribbon back");
  EXPECT_DOUBLE_EQ(ribbon.Now().supply_mm, used.supply_mm);
  EXPECT_DOUBLE_EQ(ribbon.Now().slack_mm, 0.0);
  // The slack is not lost but wound up: 30 mm go from slack_mm to wound_mm, while the supply stays
  // as it was.
  EXPECT_DOUBLE_EQ(ribbon.Now().wound_mm, used.wound_mm + used.slack_mm);
  EXPECT_EQ(board_->rfid().Tag().uid, tag.uid);
  Do("take-out-ribbon");
  Do("put-in-ribbon new");
  EXPECT_GT(ribbon.Now().supply_mm, used.supply_mm);
  EXPECT_NE(board_->rfid().Tag().uid, tag.uid);
  // Word 3 of the tag holds the prints: 750 for a new ribbon ordered without a number, 40 for "new
  // 40" below.
  EXPECT_EQ(board_->rfid().Tag().Word(3), 750u);
  Do("take-out-ribbon");
  Do("put-in-ribbon new 40");  // tag and length alike
  EXPECT_EQ(board_->rfid().Tag().Word(3), 40u);
  EXPECT_EQ(ribbon.Now().supply_mm,
            board::BuildRibbon(board::RibbonOrder{board::RibbonMedia::k6x8, 40}).ribbon.supply_mm);
  Do("take-out-ribbon");
  Do("put-in-ribbon back");  // the new one
  EXPECT_NE(Refusal("put-in-ribbon back").find("a ribbon is in"), std::string::npos);
  Do("take-out-ribbon");
  // A second person on the same board has taken no ribbon out, so "back" has nothing to give: the
  // ribbon in hand belongs to the person, not to the board. The cover is still open from before,
  // so it cannot be the reason for the refusal.
  const board::Person::Result empty_handed = board::Person(*board_).Act("put-in-ribbon back");
  EXPECT_FALSE(empty_handed.done);
  EXPECT_NE(empty_handed.text.find("no ribbon was taken out"), std::string::npos) << empty_handed.text;
}

TEST_P(PersonAtTheBoard, PaperTakenOutIsGoneFromThePathAndNewPaperIsThreadedOnce) {
  board::PaperPath& paper = board_->paper_path();
  // A cut piece of 100 lines lies in the path beside the web, so that taking the paper out has to
  // clear both.
  paper.SetPieces({{board::Mechanics::kCutLine, board::Mechanics::kCutLine + 100}});
  Do("open-cover");
  EXPECT_NE(Refusal("thread-paper").find("paper is threaded"), std::string::npos);
  Do("take-out-paper");
  EXPECT_FALSE(paper.HasWeb());
  EXPECT_TRUE(paper.Pieces().empty());
  EXPECT_NE(Refusal("take-out-paper").find("there is no paper"), std::string::npos);
  Do("thread-paper");
  EXPECT_TRUE(paper.PaperAt(board::Board::kPaperInsertLine));
  // Threading always brings a full new roll, not what was left of the old one.
  EXPECT_DOUBLE_EQ(paper.WebLength(), board::PaperPath::kNewRollLines);
}

TEST_P(PersonAtTheBoard, EveryActionOnTheWorldIsInTheStateDirectoryAtOnce) {
  Do("open-cover");
  Do("take-out-paper");
  Do("take-out-ribbon");
  // The files are read while the board still exists, so a save left to its destruction would fail
  // here.
  const std::string mechanics = ReadFile(dir_ + "/mechanics.txt");
  EXPECT_NE(mechanics.find("paper-web 0\n"), std::string::npos) << mechanics;
  EXPECT_NE(mechanics.find("locks 0 0 "), std::string::npos) << mechanics;
  // Position 0 means that the file begins with "none ", not merely that the word occurs in it.
  EXPECT_EQ(ReadFile(dir_ + "/ribbon.txt").find("none "), 0u) << "no ribbon";
  // The one-byte string is built with a count because the literal "\0" would turn into an empty
  // std::string.
  EXPECT_EQ(ReadFile(dir_ + "/rftag.bin").substr(0, 1), std::string(1, '\0')) << "no tag in the field";
}

TEST_P(PersonAtTheBoard, TheTrimTrayOfThe5360IsEmptiedAndThe5310HasNone) {
  if (GetParam() == 5310) {
    EXPECT_NE(Refusal("empty-trim-tray").find("the 5310 has no trim tray"), std::string::npos);
    return;
  }
  Do("empty-trim-tray");
  EXPECT_EQ(board_->mechanics().TrimTrayLines(), 0.0);
}

TEST_P(PersonAtTheBoard, KeysGoThroughTheRemotePanelAndAFailureIsTold) {
  Do("press menu+enter");
  // The refusal puts the line itself before the text that the callback returned.
  EXPECT_NE(Refusal("press clear").find("press clear: the printer did not answer"), std::string::npos);
  // Menu and enter arrive as one mask, 4 | 8 = 12, in a single call, and the clear that failed was
  // sent as well.
  EXPECT_EQ(keys_, (std::vector<uint32_t>{12, 32}));
  // Without a callback the person has no way to send keys, so a press is refused rather than
  // silently dropped.
  board::Person alone(*board_);
  const board::Person::Result result = alone.Act("press enter");
  EXPECT_FALSE(result.done);
  EXPECT_NE(result.text.find("no remote panel"), std::string::npos) << result.text;
}

// Runs every TEST_P above once for each model; GetParam() is the model number.
INSTANTIATE_TEST_SUITE_P(BothModels, PersonAtTheBoard, ::testing::Values(5360, 5310));

}  // namespace
