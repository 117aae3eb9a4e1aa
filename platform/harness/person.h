// A person at the printer, acting on its world while it runs: the front
// cover and each of its two locks, the paper, the ribbon, the trim tray
// (model 5360) and the keys of the remote panel. The world changes as the
// hand changes it (a lock switch, the paper in the path, a ribbon roll and
// its tag), and the printer finds out through its sensors; the world's
// state files are saved at once. The printer programs read the actions as
// lines on their standard input; tests name them the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/board/board.h"

namespace board {

// One action, as a line names it.
struct PersonAction {
  enum class Kind {
    kOpenCover,
    kCloseCover,
    kTakeOutPaper,
    kThreadPaper,
    kTakeOutRibbon,
    kPutInRibbon,
    kEmptyTrimTray,
    kPress
  };
  Kind kind = Kind::kOpenCover;
  bool left = true;  // the cover's locks an open or close moves
  bool right = true;
  bool new_ribbon = false;     // put in a new ribbon, not the one taken out
  uint32_t ribbon_prints = 0;  // the new ribbon's prints, tag and length alike (0: a full one)
  uint32_t raw_keys = 0;       // the remote panel's key bits
};

// The actions, one a line, as --help shows them.
extern const char kPersonActionsHelp[];

// Reads an action from a line; returns what is wrong with the line (empty:
// nothing).
std::string ParsePersonAction(const std::string& line, PersonAction* action);

// What a person does for an error a printer of the model shows and waits on
// (its group and detail as a host reads them), the ribbon in the printer
// used up or not (Ribbon::UsedUp): what and the actions in their order, in
// words.
std::string PersonsActionsFor(int model, uint8_t error_group, uint8_t error_detail, bool ribbon_used_up);

class Person {
 public:
  // Sends raw key bits through the remote panel; returns what went wrong
  // (empty: the printer took them).
  using KeyPad = std::function<std::string(uint32_t raw)>;

  struct Result {
    bool done = false;
    std::string text;  // what the person did, or why not
  };

  explicit Person(Board& board, KeyPad keys = nullptr);

  // An action on the world runs where the world may change: between runs
  // of the printer or on the CPU's input (vcpu::Cpu::PostInput); a key
  // press waits for the remote panel, so never on the CPU's thread while
  // the printer runs there.
  Result Act(const std::string& line);
  Result Do(const PersonAction& action);

 private:
  Result OnWorld(const PersonAction& action);
  bool CoverOpen();

  Board& board_;
  KeyPad keys_;
  std::optional<RibbonLoad> taken_out_;  // the ribbon in the person's hands, with its tag
  uint32_t next_tag_serial_;             // a new ribbon's tag
};

class HostLink;

// The remote panel a person's keys go through: a host on the bus sends the
// key bits to the printer `device` with the service sub-command that
// injects them.
Person::KeyPad RemotePanelKeys(std::shared_ptr<HostLink> link);

// A person's actions as lines on the program's standard input, read on a
// thread of their own: actions on the world are done on the CPU's input,
// key presses through the remote panel. What was done goes to `say` as a
// line of the program's own ("PROGRAM: 12.345 s: opened the front cover"),
// what could not be done to standard error.
class PersonAtStandardInput {
 public:
  PersonAtStandardInput(Board& board, std::string program, std::shared_ptr<HostLink> panel,
                        std::function<void(const std::string& line)> say);
  ~PersonAtStandardInput();
  PersonAtStandardInput(const PersonAtStandardInput&) = delete;
  PersonAtStandardInput& operator=(const PersonAtStandardInput&) = delete;

 private:
  void Read();
  void Take(const std::string& line);
  void Report(const Person::Result& result);

  const std::string program_;
  std::shared_ptr<HostLink> panel_;
  std::function<void(const std::string& line)> say_;
  Person person_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace board
