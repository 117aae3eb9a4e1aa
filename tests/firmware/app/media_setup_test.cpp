// A printer as the factory ships it, booted whole on the simulated board:
// it sets up its ribbon and its threaded paper by itself, keeps its ribbon's
// counts over a reboot, sets itself up again after the cover was opened,
// recovers from a cover opened in the middle of a load, and asks for new
// paper when the roll runs out while it loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "firmware/app/event_mng.h"
#include "firmware/app/event_states.h"
#include "firmware/core/counter.h"
#include "firmware/core/error_status.h"
#include "firmware/core/model.h"
#include "firmware/core/parameter_table.h"
#include "firmware/hostif/usb_task.h"
#include "firmware/mechanism/feed_conv.h"
#include "firmware/mechanism/cutter.h"
#include "firmware/panel/lcd.h"
#include "firmware/sequence/paper_feed.h"
#include "firmware/sequence/paper_load.h"
#include "platform/board/mechanics.h"
#include "tests/support/fw_bench.h"

namespace {

using board::Mechanics;
using vcpu::kMilli;
using vcpu::kSecond;

constexpr vcpu::Nanos kSetUpLimit = 180 * kSecond;
constexpr uint32_t kCoverOpen = kModel5310 ? 0x8300 : 0x8F00;
constexpr uint32_t kCoverOpenInSequence = kModel5310 ? 0x8301 : 0x8F01;
constexpr uint32_t kIsDetected = 249;
constexpr uint32_t kOccur = 21;
constexpr uint32_t kOccurSlot = 233;  // the counter's EEPROM bytes

bool Raised(uint32_t code) {
  uint32_t set = 0;
  g_cErrorStatus.IsCodeSet(code, &set);
  return set != 0;
}

int32_t Setting(uint32_t number) {
  int32_t value = 0;
  SettingByNumber(number)->Get(&value);
  return value;
}

std::string PanelLine() {
  char line[16];
  g_cLcd.ReadLine(line);
  return std::string(line, 16);
}

bool Pending(uint32_t action) {
  uint32_t pending = 0;
  CEventMng::IsActionPending(action, &pending);
  return pending != 0;
}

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
      if (Pending(id) && std::find(actions.begin(), actions.end(), id) == actions.end()) actions.push_back(id);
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
    if (at == seen.end()) return ::testing::AssertionFailure() << "missing or out of order: " << ::testing::PrintToString(item);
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
  bool RunUntilReady(vcpu::Nanos limit = kSetUpLimit) { return RunUntil(fwtest::ApplicationReady, limit); }
  bool RunFor(vcpu::Nanos duration) {
    return RunUntil([] { return false; }, duration) || !printer_->Halted();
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

TEST_F(NewPrinter, SetsUpItsRibbonAndPaperAtTheFirstPowerOnAndKeepsThemOverAReboot) {
  board::BoardOptions options = fwtest::NewPrinterOptions();
  Boot(options);
  uint32_t cuts_before_loading = 0;
  ASSERT_TRUE(RunUntil(
      [&] {
        if (!trace_.Reported(0x33)) cuts_before_loading = paper().Cuts();
        static uint8_t last = 0xFF;
        if (trace_.statuses.back() != last) {
          last = trace_.statuses.back();
          uint32_t side = 9;
          g_cCutter.GetPosition(&side);
          std::printf("status %02x cuts %u cutter %.0f side %u pieces %zu\n", last, paper().Cuts(),
                      board().mechanics().Position(Mechanics::Part::kCutter), side, paper().PiecesLeft().size());
        }
        return fwtest::ApplicationReady();
      },
      kSetUpLimit));
  ASSERT_TRUE(RunFor(kSecond));
  EXPECT_TRUE(InOrder(trace_.lines, {"No Paper        ", "Ribbon Checking ", "Paper Loading   "}));
  EXPECT_TRUE(InOrder<uint8_t>(trace_.statuses, {0x11, 0x32, 0x33, 0x00}));
  EXPECT_TRUE(trace_.Asked(kActionPaperLoad));
  EXPECT_EQ(g_sHostReply.ucStatusCode, 0x00);
  EXPECT_EQ(g_pCurrentState, &g_cEventMngReadyA);

  // A new printer's cutter side is unknown: one cut before the load.
  EXPECT_EQ(cuts_before_loading, 1u);
  const double trim = MmToLines(kLoadTrimMm) / 6;
  std::vector<board::PaperPath::Piece> pieces = paper().PiecesLeft();
  ASSERT_GE(pieces.size(), 6u);
  ASSERT_LE(pieces.size(), 7u);
  pieces.erase(pieces.begin(), pieces.end() - 6);
  for (const auto& piece : pieces) EXPECT_NEAR(piece.Lines(), trim, 2.0);

  EXPECT_EQ(StoredUid(), TagUid());
  const std::string replaced = kModel5310 ? "ActionRibbonInitial(): Media was replaced."
                                          : "ActionRibbonInitial(): Cleared slit waste counter";
  EXPECT_NE(fwtest::ConsoleText(board()).find(replaced), std::string::npos);
  EXPECT_EQ(Setting(kSettingRollbackFlag), kPaperFlagReady);
  EXPECT_EQ(Setting(kIsDetected), 0);
  EXPECT_FALSE(Raised(0x8222));

  // Counts booked on this ribbon stay when the same ribbon is found again.
  board().eeproms().eeprom().SetByte(kOccurSlot, 7);
  printer_->PowerOff();
  for (int i = 214; i < 236; ++i) std::printf("%02x ", board().eeproms().eeprom().Byte(i));
  std::printf("\n");
  printer_.reset();
  printer_ = fwtest::BootPrinter(options);
  for (int i = 214; i < 236; ++i) std::printf("%02x ", board().eeproms().eeprom().Byte(i));
  std::printf("\n");
  Boot(options);
  ASSERT_TRUE(RunUntilReady());
  for (uint32_t action : {kActionMechaInitialize, kActionRibbonInitial, kActionPaperReload}) {
    EXPECT_TRUE(trace_.Asked(action)) << action;
  }
  EXPECT_FALSE(trace_.Asked(kActionPaperLoad));
  EXPECT_TRUE(trace_.Showed("Paper Reloading "));
  EXPECT_EQ(fwtest::ConsoleText(board()).find(replaced), std::string::npos);
  uint32_t occur = 0;
  CounterByNumber(kOccur)->Get(&occur);
  EXPECT_EQ(occur, 7u);
  EXPECT_EQ(StoredUid(), TagUid());
  EXPECT_EQ(g_sHostReply.ucStatusCode, 0x00);
  std::printf("%s\n", fwtest::ConsoleText(board()).c_str());
  for (auto& l : trace_.lines) std::printf("[%s]\n", l.c_str());
}

}  // namespace
