// Runs a panel screen in a task bench and presses keys while it waits,
// as the host does through the remote panel.
#pragma once

#include <functional>
#include <string>

#include "firmware/panel/key_mng.h"
#include "firmware/panel/lcd.h"
#include "tests/support/fw_bench.h"

namespace fwtest {

// Raw key bits of the remote panel.
constexpr uint32_t kRawPlus = 1;
constexpr uint32_t kRawMinus = 2;
constexpr uint32_t kRawMenu = 4;
constexpr uint32_t kRawEnter = 8;
constexpr uint32_t kRawAdvance = 16;
constexpr uint32_t kRawClear = 32;
constexpr uint32_t kRawPlus10000 = 5;   // key code 19
constexpr uint32_t kRawMinus10000 = 6;  // key code 12

inline board::BoardOptions ModelOptions() {
  board::BoardOptions options;
  options.model = PRINTER_MODEL;
  return options;
}

class PanelScreen {
 public:
  // Long enough for every pause of a screen after a key.
  static constexpr vcpu::Nanos kSettle = 800 * vcpu::kMilli;

  explicit PanelScreen(std::function<void()> screen, board::BoardOptions options = ModelOptions())
      : bench_(std::move(options)) {
    bench_.Run(std::move(screen), kSettle);
  }

  // The screen is paused between presses: the key is a plain store.
  void Press(uint32_t raw) {
    g_cKeyMng.SetRawKey(raw);
    bench_.RunMore(kSettle);
  }

  std::string Line() {
    char line[17] = {};
    g_cLcd.ReadLine(line);
    return line;
  }

  bool Left() const { return bench_.Done(); }
  TaskBench& bench() { return bench_; }

 private:
  TaskBench bench_;
};

}  // namespace fwtest
