/*
 * Answers the co-processor's colour input from the LED bits last stored in the FPGA and the film
 * underneath.
 */
#include "platform/board/color_sensor.h"

#include "platform/board/fpga.h"
#include "platform/board/msp430.h"

namespace board {
namespace {

constexpr uint32_t kLedEnables = 0x24;

}  // namespace

ColorSensor::ColorSensor(Fpga& fpga, Msp430& msp) : fpga_(fpga) {
  msp.SetAnalogSource(Msp430::kColorSensor, [this] { return Reading(); });
}

uint8_t ColorSensor::LitLeds() const { return fpga_.Stored(kLedEnables) & kBlack; }

// Red and blue lit (5) over yellow (4) leaves 1: low.
uint16_t ColorSensor::Reading() const { return (LitLeds() & ~Under()) ? kLowReading : kHighReading; }

}  // namespace board
