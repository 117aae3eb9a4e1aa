// Runs a panel screen in a task bench and presses keys while it waits,
// as the host does through the remote panel.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "tests/support/fw_bench.h"
#include "tests/support/key_presses.h"

namespace fwtest {

class PanelScreen {
 public:
  // Long enough for every pause of a screen after a key.
  static constexpr vcpu::Nanos kSettle = 800 * vcpu::kMilli;

  explicit PanelScreen(std::function<void()> screen, board::BoardOptions options = BenchOptions())
      : bench_(std::move(options)) {
    // A screen waits for keys: only the static initialisation must end.
    bench_.Begin(std::move(screen));
    EXPECT_TRUE(bench_.Initialise());
    bench_.RunMore(kSettle);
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
