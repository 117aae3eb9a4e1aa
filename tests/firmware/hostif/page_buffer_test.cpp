// The page buffer manager's banks and runs, and the slit-position check of
// the Print Command, on one bench for the program.
#include <gtest/gtest.h>

#include <cstdint>

#include "firmware/core/status_items.h"
#include "firmware/hostif/request_executor.h"
#include "firmware/print/page_buffer_mng.h"
#include "tests/support/store_bench.h"

namespace {

// One bench serves the whole suite, so what a test leaves behind is still there for the next. Run
// frees the banks but does not itself reset the other status items.
class PageBuffers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bench_ = new fwtest::StoreBench(fwtest::ErasedBoardOptions()); }
  static void TearDownTestSuite() {
    delete bench_;
    bench_ = nullptr;
  }
  // Each test starts with both banks free.
  static void Run(const std::function<void()>& job) {
    ASSERT_TRUE(bench_->Run([&] {
      g_cPageBufferMng.Release(0);
      g_cPageBufferMng.Release(1);
      job();
    }));
  }
  static fwtest::StoreBench* bench_;
};

fwtest::StoreBench* PageBuffers::bench_ = nullptr;

// The item holds the low byte of the bank's state: 0x101 reads as 1 here, 0x112 as 0x12. The high
// byte differs by owner, 1 for a page and 4 for a download.
uint32_t Item16() { return GetStatusItem(16); }
uint32_t Item21() { return GetStatusItem(21); }

TEST_F(PageBuffers, OneBankRunsTakeBankZeroThenOneThenFail) {
  Run([] {
    // Start values of 9 match no expected result, so the checks prove that Reserve writes both
    // outputs.
    int32_t bank = 9, offset = 9;
    EXPECT_EQ(g_cPageBufferMng.Reserve(kBankOwnerPage, 1, &bank, &offset), 0);
    EXPECT_EQ(bank, 0);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(g_cPageBufferMng.Reserve(kBankOwnerDownload, 1, &bank, &offset), 0);
    EXPECT_EQ(bank, 1);
    EXPECT_EQ(offset, static_cast<int32_t>(kPageBankBytes));
    // A failed call overwrites both outputs with -1, so a caller cannot count on an earlier bank
    // and offset surviving in them.
    EXPECT_EQ(g_cPageBufferMng.Reserve(kBankOwnerPage, 1, &bank, &offset), -1);
    EXPECT_EQ(bank, -1);
    EXPECT_EQ(offset, -1);
    uint16_t states[2] = {};
    g_cPageBufferMng.CopyStates(states);
    EXPECT_EQ(states[0], 0x101);
    EXPECT_EQ(states[1], 0x401);
    EXPECT_EQ(Item16(), 1u);
    EXPECT_EQ(Item21(), 1u);
  });
}

TEST_F(PageBuffers, TwoBankRunsStartAtBankZeroAndGoAsOne) {
  Run([] {
    int32_t bank = 9, offset = 9;
    EXPECT_EQ(g_cPageBufferMng.Reserve(kBankOwnerPage, 1, &bank, &offset), 0);
    g_cPageBufferMng.Release(0);
    EXPECT_EQ(g_cPageBufferMng.Reserve(kBankOwnerPage, 1, &bank, &offset), 0);
    EXPECT_EQ(g_cPageBufferMng.Reserve(kBankOwnerPage, 1, &bank, &offset), 0);  // bank 1
    g_cPageBufferMng.Release(0);
    // Bank 0 alone is free: no run of two.
    EXPECT_EQ(g_cPageBufferMng.Reserve(kBankOwnerPage, 2, &bank, &offset), -1);
    g_cPageBufferMng.Release(1);
    EXPECT_EQ(g_cPageBufferMng.Reserve(kBankOwnerPage, 2, &bank, &offset), 0);
    EXPECT_EQ(bank, 0);
    EXPECT_EQ(Item21(), 1u);
    // One Release of the first bank frees the run: no call for bank 1 follows, yet item 21 drops
    // to 0.
    g_cPageBufferMng.Release(0);
    EXPECT_EQ(Item16(), 0u);
    EXPECT_EQ(Item21(), 0u);
  });
}

TEST_F(PageBuffers, ItemsFollowAPagesLife) {
  Run([] {
    int32_t bank = 9, offset = 9;
    g_cPageBufferMng.Reserve(kBankOwnerPage, 1, &bank, &offset);
    // Printing needs a complete page.
    EXPECT_EQ(g_cPageBufferMng.MarkPrinting(0), -2);
    EXPECT_EQ(Item16(), 0x01u);
    // The state goes from 0x01 when reserved to 0x03 after SetState(0, 1), 0x02 after SetState(0,
    // 0) and 0x12 once MarkPrinting adds 0x10.
    EXPECT_EQ(g_cPageBufferMng.SetState(0, 1), 0);
    EXPECT_EQ(Item16(), 0x03u);
    EXPECT_EQ(g_cPageBufferMng.SetState(0, 0), 0);
    EXPECT_EQ(Item16(), 0x02u);
    EXPECT_EQ(g_cPageBufferMng.MarkPrinting(0), 0);
    EXPECT_EQ(Item16(), 0x12u);
    uint16_t states[2] = {};
    g_cPageBufferMng.CopyStates(states);
    EXPECT_EQ(states[0], 0x112);
    // Banks are numbered 0 and 1. Index 2 gives -1, as distinct from the -2 for a bank in the
    // wrong state.
    EXPECT_EQ(g_cPageBufferMng.SetState(2, 0), -1);
    EXPECT_EQ(g_cPageBufferMng.MarkPrinting(2), -1);
  });
}

// The page items of the run a bank started last are cleared when it is
// reserved again, the other bank's too when that run had two banks.
TEST_F(PageBuffers, ReservingClearsThePreviousRunsPageItems) {
  Run([] {
    int32_t bank = 9, offset = 9;
    g_cPageBufferMng.Reserve(kBankOwnerPage, 2, &bank, &offset);
    g_cPageBufferMng.Release(0);
    // This one-bank run replaces the two-bank run as the last one started from bank 0; without it
    // the final Reserve would clear item 17 too.
    g_cPageBufferMng.Reserve(kBankOwnerPage, 1, &bank, &offset);  // bank 0
    g_cPageBufferMng.Reserve(kBankOwnerPage, 1, &bank, &offset);  // bank 1
    g_cPageBufferMng.Release(0);
    SetStatusItem(12, 7, 0);
    SetStatusItem(17, 8, 0);
    g_cPageBufferMng.Reserve(kBankOwnerPage, 1, &bank, &offset);
    EXPECT_EQ(bank, 0);
    EXPECT_EQ(GetStatusItem(12), 0u);
    EXPECT_EQ(GetStatusItem(17), 8u);  // the last run from bank 0 had one bank
  });
}

struct CutCase {
  uint32_t p1;
  uint32_t p2;
  int32_t acceptable;
};

class CutDistance : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutDistance, OnA1844DotPage) {
  const CutCase c = GetParam();
  EXPECT_EQ(CheckCutDistance(c.p1, c.p2, 1844), c.acceptable);
}

// On 1844 dots a slit needs 48 dots to either edge, so 48 and 1796 pass while 47 and 1797 fail.
// Two slits need 290 between them in either order: 338 - 48 and 1796 - 1506 pass, 337 - 48 = 289
// fails. A position of 0 means no slit there.
INSTANTIATE_TEST_SUITE_P(SlitPositions, CutDistance,
                         ::testing::Values(CutCase{48, 338, 1}, CutCase{48, 337, 0}, CutCase{0, 1796, 1},
                                           CutCase{0, 1797, 0}, CutCase{47, 0, 0}, CutCase{0, 0, 1},
                                           CutCase{1796, 1506, 1}, CutCase{1797, 1400, 0}));

}  // namespace
