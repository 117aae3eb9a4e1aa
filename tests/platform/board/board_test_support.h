// Helpers of the board model tests, which drive the models from the test
// thread without firmware.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/board/board.h"
#include "platform/cpu/bus.h"
#include "tests/support/temp_dirs.h"

namespace boardtest {

// Lets virtual time pass by polling a harmless register (the free-running
// counter).
inline void Spend(vcpu::Nanos d) {
  const vcpu::Nanos end = vcpu::TheCpu().Now() + d;
  while (vcpu::TheCpu().Now() < end) board::RegRead32(0x01C20014);
}

// An empty state directory of the test's own.
inline std::string FreshStateDir(const std::string& name) { return testsupport::MakeTempDir(name); }

// Switches the board off (its persistent devices write their state) and a
// new one on, on the state directory.
inline void PowerCycle(std::unique_ptr<board::Board>& b, const std::string& state_dir) {
  b.reset();
  vcpu::TheCpu().PowerOn();
  board::BoardOptions options;
  options.state_dir = state_dir;
  b = std::make_unique<board::Board>(options);
}

}  // namespace boardtest
