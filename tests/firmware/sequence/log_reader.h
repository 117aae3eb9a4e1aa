// Reads back what the sequences left in the error log since a mark.
#pragma once

#include <cstdint>

namespace logreader {

// Reads the log from the flash: the bench opens the SPI ports only after the
// static initialisation, whose read found none.
void Open();
// Marks the log's current end.
void Mark();
// Whether a record with the host status of the error code and that argument
// and flag was written since the mark.
bool Logged(uint32_t code, uint32_t arg, uint32_t flag);

}  // namespace logreader
