// The firmware's thermistor curves against the board's thermistors, which
// the board describes by their data sheets and their divider.
#include "firmware/driver/thermistor_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/board/thermistor.h"

namespace {

// Across the printer's range, the table entry of the board's reading lies
// within one step of the table (the larger gap to a neighbouring entry) of
// the temperature.
TEST(ThermistorTable, AgreesWithTheBoardsThermistorsWithinOneStep) {
  struct Case {
    const char* name;
    const thermistor::Table& table;
    const board::ThermistorPart& part;
  };
  for (const Case& c : {Case{"head", thermistor::kFHeadTable, board::kHeadThermistor},
                        Case{"environment", thermistor::kEnvTable, board::kEnvThermistor}}) {
    for (int tenths = -200; tenths <= 1000; tenths += 5) {
      const double celsius = tenths / 10.0;
      const uint16_t v = board::ThermistorReading(c.part, celsius);
      ASSERT_GT(v, 1u);
      ASSERT_LT(v, thermistor::kTableSize - 2);
      const int32_t step = std::max(std::abs(c.table[v] - c.table[v - 1]), std::abs(c.table[v + 1] - c.table[v]));
      EXPECT_LE(std::abs(c.table[v] - celsius * 1024.0), step) << c.name << " thermistor at " << celsius;
    }
  }
}

}  // namespace
