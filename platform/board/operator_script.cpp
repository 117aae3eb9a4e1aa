/*
 * Plays a person who answers the text on the panel's first line. A poll that reschedules itself on
 * the board's virtual clock reads the line, and a changed text is looked up in the plans and
 * becomes an event some delay later. Steps that take time schedule further events of their own.
 * The constructor already polls once, before a plan can be set, so a text showing at that moment
 * meets the default reaction.
 */
#include "platform/board/operator_script.h"

#include <utility>

namespace board {

namespace {

// The prompt's text without the blanks that pad it to the line.
std::string Trimmed(const std::string& line) {
  // A line of blanks only has no such position and gives an empty text.
  const size_t end = line.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : line.substr(0, end + 1);
}

}  // namespace

OperatorScript::OperatorScript(Board& board, std::function<std::string()> line_1,
                               std::function<void(uint32_t raw)> press_key)
    : board_(board), line_1_(std::move(line_1)), press_key_(std::move(press_key)) {
  ribbon_ = BuildRibbon(RibbonOrder{});
  Poll();
}

// The scheduled callbacks hold this object's address, so pending ones must not outlive it.
OperatorScript::~OperatorScript() {
  board_.cpu().Cancel(poll_);
  for (vcpu::EventId& id : events_) board_.cpu().Cancel(id);
}

// An action given to On for the same text stays in the plan and still wins over the reaction set
// here.
void OperatorScript::Set(const std::string& prompt, Reaction reaction, vcpu::Nanos delay) {
  Plan& plan = plans_[prompt];
  plan.reaction = reaction;
  plan.delay = delay;
}

void OperatorScript::On(const std::string& text, std::function<void()> action, vcpu::Nanos delay) {
  Plan& plan = plans_[text];
  plan.delay = delay;
  plan.action = std::move(action);
}

// Reading the line changes nothing: the poll does not end a spin.
void OperatorScript::Poll() {
  const std::string line = Trimmed(line_1_());
  // A prompt that blanks and returns counts as new, while one that comes and goes between two
  // polls is not seen.
  if (line != last_) {
    last_ = line;
    seen_.push_back(line);
    React(line);
  }
  poll_ = board_.cpu().ScheduleIn(
      kPollPeriod, [this] { Poll(); }, true);
}

void OperatorScript::After(vcpu::Nanos delay, std::function<void()> action) {
  events_.push_back(board_.cpu().ScheduleIn(delay, std::move(action)));
}

void OperatorScript::React(const std::string& prompt) {
  const auto found = plans_.find(prompt);
  // The reaction works from a copy, so a later Set or On does not alter one already scheduled.
  const Plan plan = found != plans_.end() ? found->second : Plan{};
  if (plan.action) {
    After(plan.delay, plan.action);
    return;
  }
  switch (plan.reaction) {
    case Reaction::kLeaveOut: return;
    case Reaction::kClear: After(plan.delay, [this] { press_key_(kClearKey); }); return;
    case Reaction::kDo: After(plan.delay, [this, prompt] { DoDefault(prompt); }); return;
  }
}

void OperatorScript::DoDefault(const std::string& prompt) {
  Mechanics& mech = board_.mechanics();
  if (prompt == "Remove Paper") {
    board_.TakeOutPaper();
  } else if (prompt == "Close Cover") {
    mech.CloseCover();
  } else if (prompt == "Open Cover") {
    mech.OpenCover();
  } else if (prompt == "Remove Ribbon") {
    mech.OpenCover();
    // With kHandling at 1500 ms the ribbon comes out 750 ms after the cover opens, and the cover
    // closes at 1500 ms.
    After(kHandling / 2, [this] { board_.TakeOutRibbon(); });
    After(kHandling, [this] { board_.mechanics().CloseCover(); });
  } else if (prompt == "Set Ribbon") {
    board_.rfid().RemoveJig();
    board_.InsertRibbon(ribbon_);
    After(kHandling, [this] { board_.mechanics().CloseCover(); });
  } else if (prompt == "Set RF-ID Jig") {
    board_.rfid().PlaceJig(jig_);
    After(kHandling, [this] { board_.mechanics().CloseCover(); });
  } else if (prompt == "Set Paper") {
    board_.InsertPaper();
  }
}

}  // namespace board
