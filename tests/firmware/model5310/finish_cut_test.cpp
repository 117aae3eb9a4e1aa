// The model 5310's finishing cuts on the simulated printer: one cut a
// distance behind the cut line, and the extra feed that carries a short last
// piece out, only strictly between 47 and 80 mm.
#include <gtest/gtest.h>

#include "firmware/base/model.h"

#if MODEL_5310
#include <functional>
#include <memory>

#include "firmware/core/counter.h"
#include "firmware/core/parameter_table.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/mechanism/feed_ramps.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/model5310/finish_cut.h"
#include "platform/board/board.h"
#include "tests/support/mecha_bench.h"
#include "tests/support/store_bench.h"

namespace {

using board::Mechanics;

class FinishCut : public ::testing::Test {
 protected:
  // Both tests share this one bench, so the paper position and the counters carry over from one to
  // the next. Each test therefore sets the leading edge itself and compares counts with a value
  // read just before.
  static void SetUpTestSuite() {
    bench_ = std::make_unique<fwtest::StoreBench>(fwtest::PaperSetOptions());
    ASSERT_TRUE(bench_->Run([] {
      mechtest::PrepareMechanics();
      BuildFeedRampTables();
      ASSERT_EQ(SeqMoveHProll(0, 0), 0);
    }));
  }
  static void TearDownTestSuite() { bench_.reset(); }
  // A failed ASSERT here returns from this helper only, and one inside a job leaves only the job's
  // lambda; the calling test runs on to its later checks.
  static void Run(const std::function<void()>& job) { ASSERT_TRUE(bench_->Run(job)); }
  static board::PaperPath& paper() { return bench_->board().paper_path(); }

  static std::unique_ptr<fwtest::StoreBench> bench_;
};

std::unique_ptr<fwtest::StoreBench> FinishCut::bench_;

// The firmware's own cut counter, as opposed to paper().Cuts(), which counts on the simulated
// paper; the first test expects both to rise by one.
uint32_t Cuts() {
  uint32_t count = 0;
  CounterByNumber(3)->Get(&count);
  return count;
}

TEST_F(FinishCut, CutsTheDistanceBehindTheCutLine) {
  paper().SetLeadingEdge(Mechanics::kCutLine);
  const uint32_t pieces = paper().Cuts();
  Run([] {
    const uint32_t before = Cuts();
    ASSERT_EQ(SeqFinishCut(600, kSeqAbortDefault), 0);
    EXPECT_EQ(Cuts(), before + 1);
  });
  EXPECT_EQ(paper().Cuts(), pieces + 1);
  EXPECT_NEAR(paper().LeadingEdge(), Mechanics::kCutLine, 1.0);
}

TEST_F(FinishCut, ExtraFeedOnlyStrictlyBetween47And80Mm) {
  struct Case {
    uint32_t distance;
    bool feeds;
  };
  const uint32_t from = MmToLines(47.0), to = MmToLines(80.0);
  for (const Case& c : {Case{from, false}, Case{from + 1, true}, Case{to - 1, true}, Case{to, false}}) {
    SCOPED_TRACE(c.distance);
    // A case that feeds leaves the edge 36 mm further on, so every case starts again from the cut
    // line.
    paper().SetLeadingEdge(Mechanics::kCutLine);
    Run([&] {
      ASSERT_EQ(SeqMoveHProll(2, 0), 0);
      EXPECT_EQ(ExtraFeedAfterLastCut(c.distance, kSeqAbortDefault), 0);
      ASSERT_EQ(SeqMoveHProll(0, 0), 0);
    });
    // The call returns 0 whether or not it feeds, so only the paper's position tells the cases
    // apart. The feed is a fixed 36 mm, not dependent on the distance.
    EXPECT_NEAR(paper().LeadingEdge(), Mechanics::kCutLine + (c.feeds ? MmToLines(36.0) : 0), 1.0);
  }
}

}  // namespace
#endif
