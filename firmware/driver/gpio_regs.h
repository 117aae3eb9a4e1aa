// The GPIO controller's registers: five bank pairs (banks 0/1, 2/3, 4/5,
// 6/7 and bank 8), each a block of direction, output data, set, clear,
// input data, edge trigger and status registers.
#pragma once

#include <cstdint>

namespace gpio {

constexpr uint32_t kBinten = 0x01E26008;
constexpr uint32_t kFirstPair = 0x01E26010;
constexpr uint32_t kPairStride = 0x28;
constexpr uint32_t kPairs = 5;

constexpr uint32_t kDir = 0x00;
constexpr uint32_t kOutData = 0x04;
constexpr uint32_t kSetData = 0x08;
constexpr uint32_t kClrData = 0x0C;
constexpr uint32_t kInData = 0x10;
constexpr uint32_t kSetRisTrig = 0x14;
constexpr uint32_t kClrRisTrig = 0x18;
constexpr uint32_t kSetFalTrig = 0x1C;
constexpr uint32_t kClrFalTrig = 0x20;

// A register of bank pair 0 (banks 0/1) to 4 (bank 8).
constexpr uint32_t Reg(uint32_t pair, uint32_t reg) { return kFirstPair + pair * kPairStride + reg; }

}  // namespace gpio
