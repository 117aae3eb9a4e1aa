/*
 * Keeps pin levels as 32-bit words, one per pair of banks, and turns their changes into interrupts
 * and calls to listeners. SetInput and Write follow the same path: note the levels before, change
 * the state, then let Update compare. Because a level is the output or the outside input depending
 * on direction, switching a pin's direction can count as an edge too.
 */
#include "platform/board/gpio.h"

#include "platform/board/aintc.h"

namespace board {
namespace {

constexpr uint32_t kBinten = 0x08;
constexpr uint32_t kPairBase = 0x10;
constexpr uint32_t kPairStride = 0x28;

enum PairRegister : uint32_t {
  kDir = 0x00,
  kOutData = 0x04,
  kSetData = 0x08,
  kClrData = 0x0C,
  kInData = 0x10,
  kSetRisTrig = 0x14,
  kClrRisTrig = 0x18,
  kSetFalTrig = 0x1C,
  kClrFalTrig = 0x20,
  kIntStat = 0x24,
};

}  // namespace

Gpio::Gpio(Aintc& aintc) : aintc_(aintc) { Reset(); }

// Makes the pins inputs at low level without going through Update, so listeners hear nothing; a
// device whose line idles high has to set it again afterwards.
void Gpio::Reset() {
  for (Pair& p : pairs_) p = Pair{0xFFFFFFFF, 0, 0, 0, 0};
  binten_ = 0;
  for (uint32_t& in : inputs_) in = 0;
}

bool Gpio::Level(int pin) const {
  if (pin < 0 || pin >= kPins) return false;
  return Levels(pin / 32) >> (pin % 32) & 1;
}

bool Gpio::IsOutput(int pin) const {
  if (pin < 0 || pin >= kPins) return false;
  return !(pairs_[pin / 32].dir >> (pin % 32) & 1);
}

void Gpio::SetInput(int pin, bool level) {
  if (pin < 0 || pin >= kPins) return;
  const int pair = pin / 32;
  const uint32_t bit = 1u << (pin % 32);
  if (((inputs_[pair] & bit) != 0) == level) return;  // the outside level holds
  const uint32_t before = Levels(pair);
  inputs_[pair] ^= bit;
  Update(pair, before);
}

void Gpio::OnLevelChange(int pin, std::function<void(bool)> listener) {
  if (pin >= 0 && pin < kPins) listeners_[pin].push_back(std::move(listener));
}

void Gpio::Update(int pair, uint32_t before) {
  const uint32_t after = Levels(pair);
  const uint32_t changed = before ^ after;
  if (!changed) return;
  Pair& p = pairs_[pair];
  // With both triggers on, going from 0b01 to 0b10 latches bit 1 as rising and bit 0 as falling.
  const uint32_t edges = (changed & after & p.rising) | (changed & ~after & p.falling);
  if (edges) {
    p.intstat |= edges;
    for (int half = 0; half < 2; ++half) {
      const int bank = pair * 2 + half;
      // Pair 1's upper half is bank 3, event 45. With the bank disabled the edge stays in intstat,
      // and enabling the bank later raises nothing for it.
      if ((edges >> (16 * half)) & 0xFFFF && (binten_ >> bank & 1)) aintc_.Raise(kFirstBankEvent + bank);
    }
  }
  for (uint32_t rest = changed; rest != 0; rest &= rest - 1) {
    const int bit = __builtin_ctz(rest);
    const int pin = pair * 32 + bit;
    // Pair 4 has only pins 128 to 143; bits come lowest first, so the rest are beyond the end too.
    if (pin >= kPins) break;
    // A listener may call SetInput and re-enter Update; this loop goes on with its own snapshot of
    // the levels.
    for (auto& listener : listeners_[pin]) listener(after >> bit & 1);
  }
}

uint32_t Gpio::Read(uint32_t offset, unsigned /*width*/) {
  if (offset == kBinten) return binten_;
  if (offset < kPairBase) return 0;
  // Offset 0x38 gives pair 1 and register 0x00, its direction.
  const uint32_t pair = (offset - kPairBase) / kPairStride;
  if (pair >= static_cast<uint32_t>(kPairs)) return 0;
  const Pair& p = pairs_[pair];
  switch ((offset - kPairBase) % kPairStride) {
    case kDir: return p.dir;
    case kOutData:
    case kSetData:
    case kClrData: return p.out;
    case kInData: return Levels(pair);
    case kSetRisTrig:
    case kClrRisTrig: return p.rising;
    case kSetFalTrig:
    case kClrFalTrig: return p.falling;
    case kIntStat: return p.intstat;
    default: return 0;
  }
}

void Gpio::Write(uint32_t offset, uint32_t value, unsigned /*width*/) {
  if (offset == kBinten) {
    binten_ = value & 0x1FF;
    return;
  }
  if (offset < kPairBase) return;
  const uint32_t pair = (offset - kPairBase) / kPairStride;
  if (pair >= static_cast<uint32_t>(kPairs)) return;
  Pair& p = pairs_[pair];
  const uint32_t before = Levels(pair);
  switch ((offset - kPairBase) % kPairStride) {
    case kDir: p.dir = value; break;
    case kOutData: p.out = value; break;
    case kSetData: p.out |= value; break;
    case kClrData: p.out &= ~value; break;
    case kSetRisTrig: p.rising |= value; break;
    case kClrRisTrig: p.rising &= ~value; break;
    case kSetFalTrig: p.falling |= value; break;
    case kClrFalTrig: p.falling &= ~value; break;
    // Writing 1 clears a bit: 0b101 written with 0b001 leaves 0b100.
    case kIntStat: p.intstat &= ~value; break;
    default: break;
  }
  Update(static_cast<int>(pair), before);
}

}  // namespace board
