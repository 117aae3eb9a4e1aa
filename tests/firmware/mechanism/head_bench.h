// What the head tests' benches share.
#pragma once

namespace headtest {

// What start-up does before the head parts run: the serial ports open, the
// FPGA layer and the head block initialised, the microsecond counter
// running, the table data loaded with the head type's set selected.
void StartDrivers();

}  // namespace headtest
