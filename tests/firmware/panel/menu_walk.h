// Walking a service-menu node through the panel keys, as the host does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "firmware/base/model.h"
#include "tests/support/key_presses.h"
#include "tests/support/panel_screen.h"

namespace menutest {

using Keys = std::vector<uint32_t>;

// Menu to item n of the open node, then Enter.
inline Keys OpenItem(uint32_t item) {
  Keys keys(item - 1, fwtest::kRawMenu);
  keys.push_back(fwtest::kRawEnter);
  return keys;
}

// A DIAGNOSTICS item by its number on the model 5360: the model 5310 lacks
// the three slitter items, so the items after them come three earlier.
inline uint32_t DiagItem(uint32_t item_5360) { return kModel5310 && item_5360 > 5 ? item_5360 - 3 : item_5360; }

// Steps with Menu through the node's labels, checks the wrap both ways and
// ends on item 1.
inline void ExpectNodeWalk(fwtest::PanelScreen& screen, const std::vector<std::string>& labels) {
  for (size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(screen.Line(), labels[i]) << "item " << i + 1;
    screen.Press(fwtest::kRawMenu);
  }
  EXPECT_EQ(screen.Line(), labels.front()) << "Menu wraps to item 1";
  screen.Press(fwtest::kRawAdvance);
  EXPECT_EQ(screen.Line(), labels.back()) << "Advance wraps to the last item";
  screen.Press(fwtest::kRawMenu);
}

// From one item of a node to another, the shorter way round.
inline void MoveToItem(fwtest::PanelScreen& screen, const std::vector<std::string>& labels, uint32_t from,
                       uint32_t to) {
  const uint32_t count = static_cast<uint32_t>(labels.size());
  const uint32_t forward = (to + count - from) % count;
  const uint32_t back = count - forward;
  for (uint32_t i = 0; i < std::min(forward, back); ++i) {
    screen.Press(forward <= back ? fwtest::kRawMenu : fwtest::kRawAdvance);
  }
  ASSERT_EQ(screen.Line(), labels[to - 1]);
}

// From item 1 of a node to another.
inline void GoToItem(fwtest::PanelScreen& screen, const std::vector<std::string>& labels, uint32_t item) {
  MoveToItem(screen, labels, 1, item);
}

// The DEBUG item that counts a paper roll down, 106 mm a step.
constexpr uint32_t kPaperDiamCalcItem = 17;
constexpr double kPaperDiamCalcStepMm = 106.0;

// The figures its line 1 shows ("%4d %3.1f %3d%% "): the steps taken, the
// roll's diameter in mm and the paper left in per cent of a full roll.
struct PaperRollFigures {
  int steps = 0;
  double diameter = 0;
  int percent = 0;
};
inline ::testing::AssertionResult ReadPaperRollFigures(const std::string& line, PaperRollFigures* figures) {
  char sign = 0;
  if (std::sscanf(line.c_str(), "%d %lf %d%c", &figures->steps, &figures->diameter, &figures->percent, &sign) != 4 ||
      sign != '%') {
    return ::testing::AssertionFailure() << "no paper-roll figures: \"" << line << "\"";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace menutest
