/*
 * Remembers the log's record count at a mark and later looks through as many records as were added
 * since, comparing host status and argument. Records are fetched from index 0 up, so index 0 has
 * to be the newest.
 */
#include "tests/firmware/sequence/log_reader.h"

#include "firmware/core/error_log.h"
#include "firmware/core/error_status.h"
#include "platform/cpu/bus.h"

namespace logreader {
namespace {

uint32_t g_mark;

uint32_t Count() {
  uint32_t count = 0;
  g_cErrorLog.GetCount(&count);
  return count;
}

}  // namespace

void Open() { g_cErrorLog.Init(); }

void Mark() { g_mark = Count(); }

bool Logged(uint32_t code, uint32_t arg, uint32_t flag) {
  SErrorTableEntry entry{};
  if (g_cErrorStatus.LookUp(code, &entry) != 0) return false;
  // The flag takes the top bit: argument 1 with the flag is 0x81.
  const uint8_t argument = static_cast<uint8_t>((arg & 0x7F) | (flag != 0 ? 0x80 : 0));
  // Adding the mark instead of subtracting it keeps the unsigned sum from wrapping if the count is
  // below the mark.
  for (uint32_t n = 0; n + g_mark < Count(); ++n) {
    uint32_t address = 0;
    if (g_cErrorLog.GetRecord(n, &address) != 0) return false;
    const SErrorRecord& r = *board::BusPtr<SErrorRecord>(address);
    const uint32_t status =
        static_cast<uint32_t>(r.aucStatus[0]) << 16 | static_cast<uint32_t>(r.aucStatus[1]) << 8 | r.aucStatus[2];
    if (status == entry.ulStatus && r.ucArgument == argument) return true;
  }
  return false;
}

}  // namespace logreader
