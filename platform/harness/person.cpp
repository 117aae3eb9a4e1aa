/*
 * Turns lines of text into what a person does at the printer: moving the cover's locks, handling
 * paper and ribbon, emptying the trim tray, pressing panel keys. ParsePersonAction checks a line
 * and fills a PersonAction; Person::Do then either sends keys over the host link or changes the
 * board through OnWorld and saves the world. PersonAtStandardInput reads the lines on a thread of
 * its own and hands changes of the board to the virtual CPU with PostInput. PersonsActionsFor goes
 * the other way, from an error the printer shows to the actions that clear it.
 */
#include "platform/harness/person.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/harness/host_link.h"
#include "protocol/usb_protocol.h"

namespace board {
namespace {

struct Key {
  const char* name;
  uint32_t raw;
};
// One bit for each key, so that keys pressed together are the OR of their bits: menu+enter is 4 |
// 8 = 12.
constexpr Key kKeys[] = {{"plus", 1}, {"minus", 2}, {"menu", 4}, {"enter", 8}, {"advance", 16}, {"clear", 32}};

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Names come in the table's order, not the typed one: "enter+menu" is reported as "menu+enter".
std::string KeyNames(uint32_t raw) {
  std::string names;
  for (const Key& key : kKeys) {
    if (raw & key.raw) names += (names.empty() ? "" : "+") + std::string(key.name);
  }
  return names;
}

// "plus", "menu+enter": the raw bits; 0 for a name that is no key.
uint32_t ParseKeys(const std::string& text) {
  uint32_t raw = 0;
  size_t from = 0;
  // The bound is <= so that an empty last name is looked at too: "menu+" comes round again with
  // from at 5, the text's size, finds no key called "" and gives 0. An empty text gives 0 the same
  // way.
  while (from <= text.size()) {
    const size_t end = std::min(text.find('+', from), text.size());
    const std::string name = text.substr(from, end - from);
    uint32_t bit = 0;
    for (const Key& key : kKeys) {
      if (name == key.name) bit = key.raw;
    }
    if (bit == 0) return 0;
    raw |= bit;
    from = end + 1;
  }
  return raw;
}

// The first byte is the lowest: a uid of 01 02 00 00 gives 0x0201, 513. The last byte is made
// unsigned before its shift by 24, which could otherwise reach an int's sign bit.
uint32_t TagSerial(const RfTag& tag) {
  return tag.uid[0] | tag.uid[1] << 8 | tag.uid[2] << 16 | static_cast<uint32_t>(tag.uid[3]) << 24;
}

// The remote panel's service sub-command that injects key bits, and how long
// a host waits for the printer.
constexpr uint8_t kInjectKeys = 132;
constexpr int kKeyWriteTimeoutMs = 5000;
constexpr int kKeyReplyTimeoutMs = 30000;

std::string Seconds(vcpu::Nanos time) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(time) / static_cast<double>(vcpu::kSecond));
  return text;
}

std::string Millimetres(double lines) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f mm", lines * PaperPath::kMmPerLine);
  return text;
}

}  // namespace

const char kPersonActionsHelp[] =
    "  open-cover [left|right]    opens the front cover (or only one of its two locks)\n"
    "  close-cover [left|right]   closes it again\n"
    "  take-out-paper             takes the paper out: the roll's web and every piece in the path (cover open)\n"
    "  thread-paper               threads a new roll's paper, its edge up to the slitter of a 5360, past the print "
    "position of a 5310 (cover open)\n"
    "  take-out-ribbon            takes the ribbon out, with its tag (cover open)\n"
    "  put-in-ribbon new [N]|back puts in a new 6x8 ribbon of 750 prints (or of N, 1 to 750), or the one taken "
    "out (cover open)\n"
    "  empty-trim-tray            empties the trim tray of its slit strips (model 5360; the printer does not sense "
    "it)\n"
    "  press KEY[+KEY...]         presses keys of the remote panel: plus, minus, menu, enter, advance, clear\n";

namespace {

// A row's detail or model that stands for every one.
constexpr int kAnyDetail = -1;
constexpr int kAnyModel = 0;

// What clears each error a printer shows, by its group and detail as a host
// reads them and, where the models differ, the model. Paper threaded before
// the printer has found the path empty reads as paper left in the path: a jam
// again.
struct WaitingFor {
  uint8_t group;
  // An int, wider than the byte a host reads, so that kAnyDetail (-1) can equal no real detail.
  int detail;
  const char* actions;
  int model = kAnyModel;
};
constexpr char kTakeOutAndThreadAgain[] =
    "take the paper out, let the printer find the path empty (it then shows No Paper), then thread it: open-cover, "
    "take-out-paper, and once it shows No Paper thread-paper, close-cover";
constexpr char kThread[] = "thread the paper: open-cover, take-out-paper (what is left in), thread-paper, close-cover";
// A 5360 finds new paper only with its edge at the slitter, where threading
// puts it: a load stopped once its ribbon set-up had backed the paper out of
// the slitter leaves it unseen until it is threaded again. A 5310, without a
// slitter, takes paper that reaches its print position.
constexpr char kNoPaper5360[] =
    "thread the paper, its edge up to the slitter, where a 5360 looks for it (paper short of the slitter, as a load "
    "stopped while it set up the ribbon leaves it, stays unseen): open-cover, take-out-paper (what is left in), "
    "thread-paper, close-cover";
constexpr char kNoPaper5310[] =
    "thread the paper, its edge past the print position, where a 5310 looks for new paper and loads it by itself: "
    "open-cover, take-out-paper (what is left in), thread-paper, close-cover";
constexpr char kNewRibbon[] = "put in a new ribbon: open-cover, take-out-ribbon, put-in-ribbon new, close-cover";
constexpr char kRibbonBack[] =
    "put the ribbon back, wound taut: open-cover, take-out-ribbon, put-in-ribbon back, close-cover";
// Searched from the top, and the first row that fits is used. The commands named in the texts must
// stay verbs that ParsePersonAction knows.
constexpr WaitingFor kWaitingFor[] = {
    {0x05, kAnyDetail, kTakeOutAndThreadAgain},  // a paper jam
    {0x06, 0x08, kTakeOutAndThreadAgain},        // "Take Out Paper"
    {0x06, 0x07, kNoPaper5360, 5360},            // "No Paper"
    {0x06, 0x07, kNoPaper5310, 5310},            // "No Paper"
    {0x06, 0x0B, kThread},                       // "Paper OverInsert"
    {0x06, 0x01, "close the cover: close-cover"},
    {0x06, 0x02, "close the cover on both locks: close-cover"},
    {0x06, 0x03, kNewRibbon},  // "Incorrect Ribbon"
    {0x06, 0x04, kNewRibbon},  // "Ribbon End"
    {0x06, 0x0D, "put in a ribbon: open-cover, put-in-ribbon new, close-cover"},
    {0x06, 0x0E, kRibbonBack},  // "RibbonErrRewind"
    {0x06, 0x0F, kRibbonBack},  // "RibbonErrSensing"
    {0x06, 0x10, kRibbonBack},  // "RibbonErrRewind2"
    {0x06, 0x0C,
     "empty the trim tray and put in a new ribbon, which clears the printer's count of slit waste: empty-trim-tray, "
     "open-cover, take-out-ribbon, put-in-ribbon new, close-cover"},
};

}  // namespace

std::string PersonsActionsFor(int model, uint8_t error_group, uint8_t error_detail, bool ribbon_used_up) {
  // "No Ribbon", "RibbonErrRewind", "RibbonErrSensing" and "RibbonErrRewind2"
  // on a used-up ribbon: put back, it shows them again; only a new one clears
  // them.
  constexpr uint8_t kRibbonGroup = 0x06, kNoRibbon = 0x0D, kRibbonErrRewind2 = 0x10;
  // Comes before the table, whose rows for 0x0E to 0x10 would have the same ribbon put back. The
  // range is 0x0D to 0x10 inclusive, so a full trim tray (0x0C) still gets its own row.
  if (ribbon_used_up && error_group == kRibbonGroup && error_detail >= kNoRibbon && error_detail <= kRibbonErrRewind2) {
    return std::string("the ribbon is used up: ") + kNewRibbon;
  }
  // For group 0x06, detail 0x07 on a 5310, the 5360's row is passed over for its model and the
  // next one is taken.
  for (const WaitingFor& row : kWaitingFor) {
    if (row.group != error_group || (row.detail != kAnyDetail && row.detail != error_detail) ||
        (row.model != kAnyModel && row.model != model)) {
      continue;
    }
    return row.actions;
  }
  return "no action of a person clears it; switching the printer off and on may (stop the program, start it again)";
}

// Returns an empty string when the line is an action, or else what is wrong with it. A refused
// line may leave the action partly filled, so callers use it only after an empty result.
std::string ParsePersonAction(const std::string& line, PersonAction* action) {
  const std::vector<std::string> words = Words(line);
  if (words.empty()) return "no action";
  const std::string& verb = words[0];
  *action = PersonAction();
  // words[0] is the verb, so the arguments number one less than the words.
  const auto arguments = [&](size_t most) { return words.size() - 1 <= most; };
  const auto wrong = [&](const std::string& what) { return "'" + line + "': " + what; };
  if (verb == "open-cover" || verb == "close-cover") {
    action->kind = verb == "open-cover" ? PersonAction::Kind::kOpenCover : PersonAction::Kind::kCloseCover;
    if (!arguments(1)) return wrong("one lock at most (left or right)");
    // With no lock named, left and right keep the defaults of PersonAction.
    if (words.size() == 2) {
      if (words[1] != "left" && words[1] != "right") return wrong("the lock is left or right");
      action->left = words[1] == "left";
      action->right = !action->left;
    }
    return std::string();
  }
  if (verb == "put-in-ribbon") {
    action->kind = PersonAction::Kind::kPutInRibbon;
    if (words.size() < 2 || words.size() > 3 || (words[1] != "new" && words[1] != "back")) {
      return wrong("put in a new ribbon or back");
    }
    action->new_ribbon = words[1] == "new";
    if (words.size() == 3) {
      // A default order is a full ribbon; its count is the upper limit here and in the message.
      const RibbonOrder full;
      char* end = nullptr;
      const unsigned long prints = std::strtoul(words[2].c_str(), &end, 10);
      // strtoul by itself would take a sign or leading text it can skip, and would stop quietly at
      // "12x"; the first-digit and end checks refuse these. A number too large for it comes back
      // as the largest unsigned long and fails the upper limit.
      if (!action->new_ribbon || words[2][0] < '0' || words[2][0] > '9' || *end != '\0' || prints < 1 ||
          prints > full.prints_left) {
        return wrong("a new ribbon's prints are a number from 1 to " + std::to_string(full.prints_left));
      }
      action->ribbon_prints = static_cast<uint32_t>(prints);
    }
    return std::string();
  }
  if (verb == "press") {
    action->kind = PersonAction::Kind::kPress;
    // ParseKeys gives 0 for a bad name, so one unknown key refuses the whole combination and none
    // is pressed.
    if (words.size() != 2 || (action->raw_keys = ParseKeys(words[1])) == 0) {
      return wrong("press names keys: plus, minus, menu, enter, advance, clear, joined by +");
    }
    return std::string();
  }
  const struct {
    const char* verb;
    PersonAction::Kind kind;
  } plain[] = {
      {"take-out-paper", PersonAction::Kind::kTakeOutPaper},
      {"thread-paper", PersonAction::Kind::kThreadPaper},
      {"take-out-ribbon", PersonAction::Kind::kTakeOutRibbon},
      {"empty-trim-tray", PersonAction::Kind::kEmptyTrimTray},
  };
  for (const auto& p : plain) {
    if (verb != p.verb) continue;
    action->kind = p.kind;
    return arguments(0) ? std::string() : wrong("takes no arguments");
  }
  return wrong("unknown action");
}

// New ribbons are numbered from one past the tag the board holds now, so that the first new one
// does not carry the same serial.
Person::Person(Board& board, KeyPad keys)
    : board_(board), keys_(std::move(keys)), next_tag_serial_(TagSerial(board.rfid().Tag()) + 1) {}

Person::Result Person::Act(const std::string& line) {
  PersonAction action;
  const std::string wrong = ParsePersonAction(line, &action);
  if (!wrong.empty()) return Result{false, wrong};
  return Do(action);
}

// Key presses travel to the firmware as a host's request and leave the world's save alone; the
// other actions change the board directly and are saved at once.
Person::Result Person::Do(const PersonAction& action) {
  if (action.kind == PersonAction::Kind::kPress) {
    const std::string names = KeyNames(action.raw_keys);
    // A Person may be made without a key pad; it can then do everything but press.
    if (!keys_) return Result{false, "press " + names + ": no remote panel"};
    const std::string failure = keys_(action.raw_keys);
    if (!failure.empty()) return Result{false, "press " + names + ": " + failure};
    return Result{true, "pressed " + names};
  }
  Result result = OnWorld(action);
  if (!result.done) return result;
  try {
    board_.SaveWorld();
  } catch (const StateError& e) {
    // The change itself stays made although the result says not done, which is why the text still
    // tells what was done before the reason.
    return Result{false, result.text + ", but " + e.what()};
  }
  return result;
}

// Both locks must be open: after "open-cover left" on a closed cover, the paper and ribbon still
// cannot be reached.
bool Person::CoverOpen() { return !board_.mechanics().LeftLockClosed() && !board_.mechanics().RightLockClosed(); }

Person::Result Person::OnWorld(const PersonAction& action) {
  using Kind = PersonAction::Kind;
  Mechanics& mechanics = board_.mechanics();
  PaperPath& paper = board_.paper_path();
  const bool open = action.kind == Kind::kOpenCover;
  if (action.kind == Kind::kOpenCover || action.kind == Kind::kCloseCover) {
    // A lock that is not named keeps its state: "open-cover left" with both closed sets left open
    // and right closed.
    const bool left = action.left ? !open : mechanics.LeftLockClosed();
    const bool right = action.right ? !open : mechanics.RightLockClosed();
    mechanics.SetLocks(left, right);
    const std::string what = action.left && action.right ? "the front cover"
                             : action.left               ? "its left lock"
                                                         : "its right lock";
    return Result{true, std::string(open ? "opened " : "closed ") + what};
  }
  if (action.kind == Kind::kEmptyTrimTray) {
    if (board_.model() == 5310) return Result{false, "empty-trim-tray: the 5310 has no trim tray"};
    // Read before the tray is emptied, for the report.
    const double lines = mechanics.TrimTrayLines();
    mechanics.EmptyTrimTray();
    return Result{true, "emptied the trim tray (" + Millimetres(lines) + " of slit strips)"};
  }
  const char* verb = action.kind == Kind::kTakeOutPaper    ? "take-out-paper"
                     : action.kind == Kind::kThreadPaper   ? "thread-paper"
                     : action.kind == Kind::kTakeOutRibbon ? "take-out-ribbon"
                                                           : "put-in-ribbon";
  // The cover rule holds for all the paper and ribbon actions below; the locks and the trim tray
  // were dealt with above and do not need it.
  if (!CoverOpen()) return Result{false, std::string(verb) + ": the front cover is closed (open-cover first)"};
  switch (action.kind) {
    case Kind::kTakeOutPaper:
      if (paper.Empty()) {
        return Result{false, "take-out-paper: there is no paper in the printer"};
      }
      board_.TakeOutPaper();
      return Result{true, "took the paper out"};
    case Kind::kThreadPaper:
      // The test is for a web, not for an empty path as in take-out-paper.
      if (paper.HasWeb()) return Result{false, "thread-paper: paper is threaded (take-out-paper first)"};
      board_.InsertPaper();
      return Result{true, "threaded a new roll of paper"};
    case Kind::kTakeOutRibbon: {
      if (!board_.ribbon().Loaded()) return Result{false, "take-out-ribbon: there is no ribbon in the printer"};
      // The ribbon's state and tag are noted before TakeOutRibbon. One load is remembered, so
      // taking out another ribbon replaces it and only the latest can go back.
      taken_out_ = RibbonLoad{board_.ribbon().Now(), board_.rfid().Tag()};
      board_.TakeOutRibbon();
      return Result{true, "took the ribbon out"};
    }
    default: break;
  }
  // Only put-in-ribbon comes this far; the other kinds have returned.
  if (board_.ribbon().Loaded()) return Result{false, "put-in-ribbon: a ribbon is in (take-out-ribbon first)"};
  if (!action.new_ribbon) {
    if (!taken_out_) return Result{false, "put-in-ribbon back: no ribbon was taken out"};
    board_.InsertRibbon(*taken_out_);
    // Forgotten once it is in, so that the same ribbon cannot be put in twice.
    taken_out_.reset();
    return Result{true, "put the ribbon back in"};
  }
  RibbonOrder order;
  // A serial is used up only here, past the refusals, and each new ribbon gets the next one.
  order.tag_serial = next_tag_serial_++;
  // 0 means the line gave no count, and the order keeps its full one; the parser refuses a typed
  // 0.
  if (action.ribbon_prints != 0) order.prints_left = action.ribbon_prints;
  board_.InsertRibbon(BuildRibbon(order));
  return Result{true, "put in a new 6x8 ribbon (" + std::to_string(order.prints_left) + " prints)"};
}

// The returned function shares ownership of the link, so the link lives as long as the key pad
// does. It blocks until the reply or a timeout, and returns an empty string when the printer took
// the keys.
Person::KeyPad RemotePanelKeys(std::shared_ptr<HostLink> link) {
  return [link](uint32_t raw) -> std::string {
    // The key bits fit the single byte: all six together make 63.
    const std::vector<uint8_t> command = {3, kInjectKeys, 0, static_cast<uint8_t>(raw)};
    std::vector<uint8_t> reply;
    std::string failure;
    if (!link->Exchange(HostRequest(kCmdUniversal, command), &reply, kKeyWriteTimeoutMs, kKeyReplyTimeoutMs,
                        &failure)) {
      return failure;
    }
    SHostReplyHeader head = {};
    // The size is checked before the copy, which would otherwise read past a short reply.
    if (reply.size() < sizeof head) return "the printer's reply is cut short";
    std::memcpy(&head, reply.data(), sizeof head);
    if (head.ucClass != kReplyClassDone) return "the printer refused the keys";
    return std::string();
  };
}

PersonAtStandardInput::PersonAtStandardInput(Board& board, std::string program, std::shared_ptr<HostLink> panel,
                                             std::function<void(const std::string& line)> say)
    : program_(std::move(program)),
      panel_(std::move(panel)),
      say_(std::move(say)),
      person_(board, RemotePanelKeys(panel_)) {
  if (::pipe2(wake_, O_CLOEXEC) != 0)
    throw std::runtime_error("cannot make a pipe: " + std::string(std::strerror(errno)));
  // Started last, since Read uses the wake pipe and the members set up above.
  thread_ = std::thread([this] { Read(); });
}

// The order matters: the byte in the pipe ends the wait for input, closing the panel ends a key
// press that would hold up the join, and the pipe's ends are closed only once the thread that
// polls them is gone.
PersonAtStandardInput::~PersonAtStandardInput() {
  const char stop = 0;
  while (::write(wake_[1], &stop, 1) < 0 && errno == EINTR) {
  }
  panel_->Close();  // a key press under way ends
  thread_.join();
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void PersonAtStandardInput::Read() {
  std::string pending;
  for (;;) {
    // Waits without a time limit on the input and the wake pipe together, so that the destructor
    // can end a wait for a line that never comes.
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the input, so that a stop wins over lines still unread.
    if (fds[1].revents != 0) return;
    char chunk[4096];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // A last line without a newline still counts.
      if (!pending.empty()) Take(pending);
      // The end of the input: nothing more comes; wait to be stopped.
      pollfd wake = {wake_[0], POLLIN, 0};
      while (::poll(&wake, 1, -1) < 0 && errno == EINTR) {
      }
      return;
    }
    pending.append(chunk, static_cast<size_t>(got));
    // A read may bring several lines or part of one: from "open-cover\npress me" the first is
    // taken and "press me" stays pending until its newline comes.
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      Take(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
}

// Runs on the reading thread. Blank lines are passed over without a message.
void PersonAtStandardInput::Take(const std::string& line) {
  if (line.find_first_not_of(" \t\r") == std::string::npos) return;
  PersonAction action;
  const std::string wrong = ParsePersonAction(line, &action);
  if (!wrong.empty()) {
    std::fprintf(stderr, "%s: %s\n", program_.c_str(), wrong.c_str());
    return;
  }
  // A press waits for the firmware's answer, so it is done on this thread and not inside
  // PostInput, where it would hold up the virtual CPU that has to run that firmware. Later lines
  // wait until it ends. Only its report is posted.
  if (action.kind == PersonAction::Kind::kPress) {
    const Person::Result result = person_.Do(action);
    vcpu::TheCpu().PostInput([this, result] { Report(result); });
    return;
  }
  // The action is captured by value, since this call may return before the posted work runs.
  vcpu::TheCpu().PostInput([this, action] { Report(person_.Do(action)); });
}

// Called from posted work, so the time shown is the virtual time of the report. What was done goes
// to say_, refusals to standard error without a time.
void PersonAtStandardInput::Report(const Person::Result& result) {
  if (result.done) {
    say_(program_ + ": " + Seconds(vcpu::TheCpu().Now()) + ": " + result.text);
  } else {
    std::fprintf(stderr, "%s: %s\n", program_.c_str(), result.text.c_str());
  }
}

}  // namespace board
