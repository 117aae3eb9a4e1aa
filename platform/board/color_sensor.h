// The colour-mark sensor: one photo sensor under the ribbon, lit by the red,
// green and blue LEDs of the FPGA's LED channels 1-3 (enable bits 0-2 of
// register 0x24). What lies under it (a ribbon panel, a mark, clear film)
// absorbs some of the three colours. Its output, the co-processor's colour
// input, reads high when the light of every lit LED is absorbed (and when no
// LED is lit) and low when some of it passes.
#pragma once

#include <cstdint>
#include <functional>

namespace board {

class Fpga;
class Msp430;

class ColorSensor {
 public:
  // The colours of light, as absorbed by what is under the sensor.
  static constexpr uint8_t kRed = 1u << 0;
  static constexpr uint8_t kGreen = 1u << 1;
  static constexpr uint8_t kBlue = 1u << 2;
  static constexpr uint8_t kClear = 0;
  static constexpr uint8_t kYellow = kBlue;  // a dye absorbs its complementary colour
  static constexpr uint8_t kMagenta = kGreen;
  static constexpr uint8_t kCyan = kRed;
  static constexpr uint8_t kBlack = kRed | kGreen | kBlue;

  static constexpr uint16_t kHighReading = 860;
  static constexpr uint16_t kLowReading = 120;

  // Becomes the co-processor's source of the colour input.
  ColorSensor(Fpga& fpga, Msp430& msp);

  // What is under the sensor: the colours it absorbs.
  void SetUnder(uint8_t absorbed) { absorbed_ = absorbed; }
  // A film passing under the sensor tells what lies there now (the loaded
  // ribbon); while one is set it decides, not SetUnder. Empty: none.
  void SetFilm(std::function<uint8_t()> film) { film_ = std::move(film); }
  uint8_t Under() const { return film_ ? film_() : absorbed_; }
  // The LEDs lit now (kRed, kGreen, kBlue bits).
  uint8_t LitLeds() const;
  uint16_t Reading() const;

 private:
  Fpga& fpga_;
  uint8_t absorbed_ = kClear;
  std::function<uint8_t()> film_;
};

}  // namespace board
