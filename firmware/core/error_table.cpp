#include "firmware/core/error_status.h"

// The rows of the error table come with the table's own work; until then
// every code looks up as unknown.
const SErrorTableEntry g_ErrorTable[] = {
    {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, nullptr, nullptr},
};
