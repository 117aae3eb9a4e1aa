// The printer's NTC thermistors as the co-processor's converter reads them:
// each sits between its input and ground, with a 10 kOhm resistor from the
// 3.3 V reference to the input, so a 10-bit reading is
// 1023 * R / (R + 10 kOhm). A thermistor is described by its data sheet's
// resistance table; between two rows its resistance follows the rows' own
// B constant (ln R is linear in 1/T).
#pragma once

#include <array>
#include <cstdint>

namespace board {

struct ThermistorRow {
  double celsius;
  double ohms;
};
using ThermistorPart = std::array<ThermistorRow, 11>;

// The print head's thermistor (a B 3450 K part) and the environment
// thermistor (its B falls from 3470 K when hot to 3150 K when cold).
extern const ThermistorPart kHeadThermistor;
extern const ThermistorPart kEnvThermistor;

double ThermistorOhms(const ThermistorPart& part, double celsius);
// The converter's reading of the thermistor at a temperature.
uint16_t ThermistorReading(const ThermistorPart& part, double celsius);

}  // namespace board
