// Port: the error status as the drivers report to it. The error status
// lives above the drivers (firmware/core/error_status), which defines these.
#pragma once

#include <cstdint>

// Sets an error code, as the error status's Raise with no argument or flag.
int32_t RaiseErrorCode(uint32_t code);
// Whether a code of the error's group is set.
bool IsErrorGroupSet(uint32_t code);
