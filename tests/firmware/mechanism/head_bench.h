// Benches of the head tests. Each starts from one formatted board, made once
// per test program (EEPROMs formatted, the serial flash as the factory left
// it) and copied into a state directory of the bench's own; the directories
// go when the program ends.
#pragma once

#include "platform/board/board.h"

namespace headtest {

board::BoardOptions FormattedBoard();
// A printer as it leaves the factory, for the tests of a first start-up.
board::BoardOptions NewBoard();

// What start-up does before the head parts run: the serial ports open, the
// FPGA layer and the head block initialised, the microsecond counter
// running, the table data loaded with the head type's set selected.
void StartDrivers();

}  // namespace headtest
