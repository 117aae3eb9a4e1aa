// The service log's selectors (Universal Command sub-command 67) on a bench
// with every object built: each selector appends the value of its counter
// by its divisor.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "firmware/core/parameter_table.h"
#include "firmware/core/status_items.h"
#include "firmware/hostif/mailbox.h"
#include "firmware/hostif/request_executor.h"
#include "firmware/hostif/service_commands.h"
#include "protocol/usb_protocol.h"
#include "tests/support/store_bench.h"

namespace {

#if !MODEL_5310
// The universal command as the host channel hands it to its handler.
void Universal(const std::vector<uint8_t>& command) {
  struct {
    uint16_t usLength;
    uint16_t usCode;
    uint8_t aucPayload[16];
  } r = {static_cast<uint16_t>(command.size() + 1), 0x80FF, {static_cast<uint8_t>(command.size())}};
  std::memcpy(r.aucPayload + 1, command.data(), command.size());
  FindRequestHandler(r.usCode)(&r.usLength);
  RunHostRequest();
}

// After the maintenance counters and the hours come the slitter counters.
TEST(ServiceLog, SelectorsReadTheirCountersByTheirDivisors) {
  struct Case {
    uint8_t selector;
    uint32_t counter;
    uint32_t divisor;
  };
  const Case cases[] = {
      {0, 1, 20},      // "Total"
      {4, 18, 1},      // "On Time"
      {5, 13, 25000},  // "L-Slit"
      {6, 14, 25000},  // "R-Slit"
      {7, 15, 50000},  // "L-Move"
      {8, 16, 50000},  // "R-Move"
      {9, 17, 40},     // "S-Pinch"
  };
  fwtest::StoreBench bench(fwtest::BenchOptions());
  ASSERT_TRUE(bench.Run([&cases] {
    InitHostMailboxes();
    InitHostChannel();
    SetStatusItem(kStatusItemPrinterStatus, kPrinterStatusReady, 0);
    Universal({69});  // an empty log
    for (const Case& c : cases) {
      SCOPED_TRACE(int(c.selector));
      for (uint32_t counter = 1; counter <= 18; ++counter) {
        if (CounterByNumber(counter) != nullptr) CounterByNumber(counter)->Set(0);
      }
      CounterByNumber(c.counter)->Set(c.divisor * 7 + c.divisor / 2);
      Universal({67, 0x30, c.selector});
      const uint8_t* reply = GetServiceRecord()->aucReply;
      EXPECT_EQ(reply[1], 0) << "appended";
      EXPECT_EQ(reply[5], c.selector);
      EXPECT_EQ(reply[6] | reply[7] << 8, 7);
    }
    Universal({69});
  }));
}
#endif

}  // namespace
