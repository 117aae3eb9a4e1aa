// The unset serial number, which only the slitter's checks ask about.
#include <cstring>

#include "firmware/core/host_accessors.h"
#include "firmware/core/printer_services.h"

int32_t IsSerialNumberUnset() {
  return std::memcmp(g_acPrinterSerialNo, "00000000", sizeof g_acPrinterSerialNo) == 0 ? 1 : 0;
}
