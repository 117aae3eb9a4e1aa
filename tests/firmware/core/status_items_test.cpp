// The status items: missing numbers, packed fields, the 16-bit item, the
// model's items, the notice and the USB task's status code.
#include "firmware/core/status_items.h"

#include <gtest/gtest.h>

#include "firmware/app/cond_monitor.h"
#include "firmware/base/model.h"
#include "firmware/core/parameter_table.h"
#include "firmware/hostif/mailbox.h"
#include "tests/support/fw_bench.h"

namespace {

// Answer codes, which the queue keeps each time (a waiting notice is kept
// once).
void FillReplyQueue() {
  // The work is done in the loop condition, which ends at the first refused code. The codes are
  // all different, and at most 255 are tried, so the queue is full afterwards only if it holds no
  // more than that.
  for (uint16_t code = 1; code < 0x100 && QueueReplyCode(code) == 0; ++code) {
  }
}

// The item read back can differ from the item set, because items 29 and 30 are stored as bit
// fields inside item 28 and have no word of their own.
struct ItemCase {
  const char* name;
  uint32_t item;
  uint32_t value;
  int32_t set_result;
  uint32_t read_item;  // item read back afterwards
  uint32_t read_value;
};

TEST(StatusItems, EdgeCases) {
  // GetStatusItem gives this for a number without a word of its own, so a stored value of
  // 0xFFFFFFFF could not be told apart from a missing item.
  const uint32_t missing = 0xFFFFFFFF;
  const bool slitter = !kModel5310;
  // Item 29 sits in bits 2 and 3 of item 28 and item 30 starts at bit 6: 3 becomes 0x0C and 1
  // becomes 0x40. Item 29 is masked to two bits first, so 6 is cut to 2 and reads as 0x08.
  const ItemCase cases[] = {
      {"item 0", 0, 5, -1, 0, missing},
      {"item 7", 7, 5, -1, 7, missing},
      {"item 31", 31, 5, -1, 31, missing},
      {"item 38", 38, 5, -1, 38, missing},
      {"item 40", 40, 5, -1, 40, missing},
      {"item 47", 47, 5, -1, 47, missing},
      {"item 56", 56, 5, -1, 56, missing},
      {"whole word", 5, 0xDEADBEEF, 0, 5, 0xDEADBEEF},
      {"item 52 keeps 16 bits", 52, 0x12345, slitter ? 0 : -1, 52, slitter ? 0x2345u : missing},
      {"item 48", 48, 9, slitter ? 0 : -1, 48, slitter ? 9u : missing},
      {"item 53", 53, 9, slitter ? 0 : -1, 53, slitter ? 9u : missing},
      {"item 54", 54, 9, 0, 54, 9},
      {"item 29 is a field of 28", 29, 3, 0, 28, 0x0C},
      {"item 30 is a field of 28", 30, 1, 0, 28, 0x40},
      {"item 29 keeps two bits", 29, 6, 0, 28, 0x08},
      {"item 29 is not read alone", 29, 1, 0, 29, missing},
      {"item 30 is not read alone", 30, 1, 0, 30, missing},
  };
  for (const ItemCase& c : cases) {
    // A fresh bench for each case keeps values and waiting notices of one case out of the next.
    fwtest::TaskBench bench;
    ASSERT_TRUE(bench.Run([&] {
      InitStatusItems();
      InitHostChannel();
      // The last argument asks for a notice to the host; the tests that pass 0 only store the
      // value.
      EXPECT_EQ(SetStatusItem(c.item, c.value, 1), c.set_result == 0 ? 0 : -1) << c.name;
      EXPECT_EQ(GetStatusItem(c.read_item), c.read_value) << c.name;
      // A notice only for a stored item.
      EXPECT_EQ(ReplyQueueCount(), c.set_result == 0 ? 1u : 0u) << c.name;
    }));
  }
}

TEST(StatusItems, FieldsShareTheWordOfItem28) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    InitStatusItems();
    SetStatusItem(29, 3, 0);
    SetStatusItem(30, 1, 0);
    // 0x0C from item 29 and 0x40 from item 30 add up to 0x4C.
    EXPECT_EQ(GetStatusItem(28), 0x4Cu);
    SetStatusItem(28, 1, 0);  // the head type replaces the whole word
    EXPECT_EQ(GetStatusItem(28), 1u);
    SetStatusItem(30, 2, 0);
    // Writing a field keeps the other bits: 2 shifted to bit 6 is 0x80, joined with the head type
    // 1.
    EXPECT_EQ(GetStatusItem(28), 0x81u);
  }));
}

TEST(StatusItems, FullReplyQueueKeepsTheValue) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    InitStatusItems();
    InitHostChannel();
    FillReplyQueue();
    // The value is stored before the notice is queued, so -1 here means that the notice was
    // refused, not the value. For a missing item the same -1 means that nothing was stored.
    EXPECT_EQ(SetStatusItem(kStatusItemPrinterStatus, 0x33, 1), -1);
    EXPECT_EQ(GetStatusItem(kStatusItemPrinterStatus), 0x33u);
    EXPECT_EQ(NotifyStatusChange(), -1);
  }));
}

TEST(StatusItems, InitialisationShowsInitialising) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    SetStatusItem(12, 77, 0);
    // The queue is emptied first, so the count of 0 below shows that initialising the items queues
    // no notice itself.
    InitHostChannel();
    InitStatusItems();
    EXPECT_EQ(GetStatusItem(kStatusItemPrinterStatus), 0x31u);
    EXPECT_EQ(GetStatusItem(12), 0u);
    EXPECT_EQ(ReplyQueueCount(), 0u);
  }));
}

TEST(StatusItems, CountersAreCopiedWithOneNotice) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    // Set before InitStatusItems, which copies the counters: counter 1 goes to item 5 and counter
    // 22 to item 55.
    CounterByNumber(1)->Set(1234);  // "Total"
    CounterByNumber(22)->Set(7);    // "Skipped:"
    InitHostChannel();
    InitStatusItems();
    EXPECT_EQ(GetStatusItem(5), 1234u);
    EXPECT_EQ(GetStatusItem(55), 7u);
    EXPECT_EQ(ReplyQueueCount(), 0u);
    // A later counter change reaches its item only through RefreshStatusCounters, which also
    // queues the notice.
    CounterByNumber(3)->Set(99);  // "Cut"
    EXPECT_EQ(RefreshStatusCounters(), 0);
    EXPECT_EQ(GetStatusItem(8), 99u);
    EXPECT_EQ(GetStatusItem(kStatusItemRibbonRemaining), 0u);
    EXPECT_EQ(ReplyQueueCount(), 1u);
  }));
}

// The USB task only stores the status code; the application task's next
// pump queues the notice, and keeps it while the queue is full.
TEST(StatusItems, UsbTaskStatusCodeIsNoticedByTheApplicationPump) {
  fwtest::TaskBench bench;
  ASSERT_TRUE(bench.Run([] {
    InitStatusItems();
    InitHostChannel();
    FillReplyQueue();
    SetStatusCodeFromUsbTask(0x31);
    EXPECT_EQ(GetStatusItem(kStatusItemPrinterStatus), 0x31u);
    // With the queue full the pump cannot add the notice, so the count must not change.
    const uint16_t full = ReplyQueueCount();
    g_cCondMonitor.PumpHostChannel();
    EXPECT_EQ(ReplyQueueCount(), full);

    // Emptying the queue does not drop the pending notice, so the next pump delivers it.
    InitHostChannel();
    g_cCondMonitor.PumpHostChannel();
    EXPECT_EQ(ReplyQueueCount(), 1u);
    EXPECT_EQ(FirstReplyCode(), kReplyStatusChange);
    // Nothing is pending any more, and that counts as success: the call returns 0 and adds no
    // entry.
    EXPECT_EQ(QueueUsbStatusNotice(), 0);
    EXPECT_EQ(ReplyQueueCount(), 1u) << "one notice per change";
  }));
}

}  // namespace
