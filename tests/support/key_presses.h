// Panel keys pressed in virtual time while a firmware screen waits for them.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "firmware/core/key_mng.h"
#include "platform/cpu/vcpu.h"

namespace fwtest {

// Raw key bits as the host sends them.
constexpr uint32_t kRawPlus = 1;
constexpr uint32_t kRawMinus = 2;
constexpr uint32_t kRawMenu = 4;
constexpr uint32_t kRawEnter = 8;
constexpr uint32_t kRawAdvance = 16;
constexpr uint32_t kRawClear = 32;
constexpr uint32_t kRawPlus10000 = 5;   // key code 19
constexpr uint32_t kRawMinus10000 = 6;  // key code 12

// Presses the keys one after the other, `spacing` apart, the first one
// `spacing` from now; each lands as the host's key input would.
inline void PressKeys(std::initializer_list<uint32_t> raw_keys, vcpu::Nanos spacing = 20 * vcpu::kMilli) {
  vcpu::Nanos at = spacing;
  for (uint32_t raw : raw_keys) {
    vcpu::TheCpu().ScheduleIn(at, [raw] { g_cKeyMng.SetRawKey(raw); });
    at += spacing;
  }
}

}  // namespace fwtest
