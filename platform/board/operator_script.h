// A service operator at the printer: watches line 1 of the panel and does
// what it asks. "Remove Paper" takes the paper out of the path, "Close
// Cover"/"Open Cover" moves the cover, "Remove Ribbon" opens the cover,
// takes the ribbon out and closes it again, "Set Ribbon" takes the RF-ID jig
// out, loads the ribbon and closes the cover, "Set RF-ID Jig" puts the jig
// into the reader's field and closes the cover, "Set Paper" threads paper
// up to between "SlitterIn" and "SlitterOut". Each reaction can come late,
// be left out or be replaced by the Clear key; other texts can be given
// reactions of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/board/board.h"
#include "platform/cpu/vcpu.h"

namespace board {

class OperatorScript {
 public:
  enum class Reaction { kDo, kLeaveOut, kClear };
  static constexpr vcpu::Nanos kPollPeriod = 10 * vcpu::kMilli;
  static constexpr vcpu::Nanos kDefaultDelay = 300 * vcpu::kMilli;
  // How long the cover stays open while the operator handles a part.
  static constexpr vcpu::Nanos kHandling = 1500 * vcpu::kMilli;
  // The raw key bit of Clear.
  static constexpr uint32_t kClearKey = 32;

  // line_1: the panel's first line as the host reads it; press_key: the
  // host's key input (raw key bits).
  OperatorScript(Board& board, std::function<std::string()> line_1, std::function<void(uint32_t raw)> press_key);
  ~OperatorScript();
  OperatorScript(const OperatorScript&) = delete;
  OperatorScript& operator=(const OperatorScript&) = delete;

  // How the operator meets a prompt (its text up to the padding).
  void Set(const std::string& prompt, Reaction reaction, vcpu::Nanos delay = kDefaultDelay);
  // A reaction of the test's own to a text on line 1.
  void On(const std::string& text, std::function<void()> action, vcpu::Nanos delay = kDefaultDelay);
  // What "Set RF-ID Jig" and "Set Ribbon" put in.
  void UseJig(const RfidJig& jig) { jig_ = jig; }
  void UseRibbon(const RibbonLoad& ribbon) { ribbon_ = ribbon; }
  // The texts met on line 1, in order, each once per appearance.
  const std::vector<std::string>& Seen() const { return seen_; }

 private:
  struct Plan {
    Reaction reaction = Reaction::kDo;
    vcpu::Nanos delay = kDefaultDelay;
    std::function<void()> action;
  };

  void Poll();
  void React(const std::string& prompt);
  void After(vcpu::Nanos delay, std::function<void()> action);
  void DoDefault(const std::string& prompt);

  Board& board_;
  std::function<std::string()> line_1_;
  std::function<void(uint32_t)> press_key_;
  std::map<std::string, Plan> plans_;
  RfidJig jig_;
  RibbonLoad ribbon_;
  std::string last_;
  std::vector<std::string> seen_;
  vcpu::EventId poll_;
  std::vector<vcpu::EventId> events_;  // reactions on their way
};

}  // namespace board
