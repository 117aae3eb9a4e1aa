/*
 * Converts a temperature to a resistance by interpolating in a part's table, then to the converter
 * reading of the divider. Hotter means less resistance and so a lower reading.
 */
#include "platform/board/thermistor.h"

#include <cmath>

namespace board {
namespace {

constexpr double kKelvin = 273.15;
constexpr double kFixedOhms = 10000.0;
constexpr double kFullScale = 1023.0;

}  // namespace

// Rows must rise in temperature, since the row search walks them in order.
const ThermistorPart kHeadThermistor = {{{-30, 137300},
                                         {-20, 78370},
                                         {-10, 46660},
                                         {0, 28860},
                                         {10, 18470},
                                         {25, 10000},
                                         {40, 5742},
                                         {60, 2962},
                                         {80, 1647},
                                         {100, 975.5},
                                         {120, 609.3}}};
const ThermistorPart kEnvThermistor = {{{-30, 113100},
                                        {-20, 68150},
                                        {-10, 42630},
                                        {0, 27450},
                                        {10, 18070},
                                        {25, 10020},
                                        {40, 5815},
                                        {60, 3009},
                                        {80, 1667},
                                        {100, 981.3},
                                        {120, 609.6}}};

// Beyond the table the outer rows' B constant holds.
double ThermistorOhms(const ThermistorPart& part, double celsius) {
  // Stops at the last pair of rows at most, so row + 1 stays inside the table. For 30 degrees it
  // picks the rows of 25 and 40.
  size_t row = 0;
  while (row + 2 < part.size() && celsius > part[row + 1].celsius) ++row;
  const ThermistorRow& a = part[row];
  const ThermistorRow& b = part[row + 1];
  const double inverse_a = 1.0 / (a.celsius + kKelvin);
  // Temperatures must be in kelvin here. The head's rows at 25 and 40 degrees give ln(10000 /
  // 5742) / 0.0001607, about 3450.
  const double beta = std::log(a.ohms / b.ohms) / (inverse_a - 1.0 / (b.celsius + kKelvin));
  return a.ohms * std::exp(beta * (1.0 / (celsius + kKelvin) - inverse_a));
}

uint16_t ThermistorReading(const ThermistorPart& part, double celsius) {
  const double ohms = ThermistorOhms(part, celsius);
  // The ratio stays below 1, so the result fits ten bits: 5742 ohms gives 1023 * 5742 / 15742,
  // rounded to 373.
  return static_cast<uint16_t>(std::lround(kFullScale * ohms / (ohms + kFixedOhms)));
}

}  // namespace board
