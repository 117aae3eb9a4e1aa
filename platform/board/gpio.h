// The GPIO controller: nine banks of 16 pins in register pairs, direction,
// output data with set and clear registers, input data, rising and falling
// edge detection with a status register, and a bank interrupt per bank.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/cpu/bus.h"

namespace board {

class Aintc;

class Gpio : public Device {
 public:
  static constexpr uint32_t kBase = 0x01E26000;
  static constexpr int kPins = 144;  // banks 0-8
  static constexpr uint32_t kFirstBankEvent = 42;

  explicit Gpio(Aintc& aintc);
  void Reset();

  // Pin level as the board sees it: the driven output, or the outside level
  // of an input.
  bool Level(int pin) const;
  bool IsOutput(int pin) const;
  // The outside world drives an input pin (a sensor, a device's data line).
  void SetInput(int pin, bool level);
  // Called whenever the level of the pin changes while the controller
  // drives it (or stops driving it).
  void OnLevelChange(int pin, std::function<void(bool)> listener);

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, uint32_t value, unsigned width) override;
  // Pins change by register writes, by the outside world's events and by
  // outside input, never with time alone: a busy line polled between clock
  // reads holds.
  bool ReadsHoldBetweenEvents() const override { return true; }

 private:
  static constexpr int kPairs = 5;
  struct Pair {
    uint32_t dir, out, rising, falling, intstat;
  };
  // Runs edge detection and listeners for every pin of a pair whose level
  // changed from `before`.
  void Update(int pair, uint32_t before);
  uint32_t Levels(int pair) const {
    const Pair& p = pairs_[pair];
    return (p.out & ~p.dir) | (inputs_[pair] & p.dir);
  }

  Aintc& aintc_;
  Pair pairs_[kPairs];
  uint32_t inputs_[kPairs];
  uint32_t binten_ = 0;
  std::vector<std::function<void(bool)>> listeners_[kPins];
};

}  // namespace board
