/*
 * Checks a printed page against what was sent, reporting through gtest failures instead of return
 * values. The photo is a pure function of pixel position, the status codes come from an event that
 * reschedules itself on the virtual CPU, and the burnt lines are compared with the photo mapped
 * through the page's tone tables. Counters are read before and after the page, and their
 * differences must fit its size and cuts. Only the recorder keeps state between calls; a mutex
 * guards its code list.
 */
#include "tests/integration/print_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "firmware/core/counter.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/status_items.h"

namespace printcheck {
namespace {

uint32_t Count(uint32_t number) {
  uint32_t count = 0;
  CounterByNumber(number)->Get(&count);
  return count;
}

// True when expected is a subsequence of codes: {0x61, 0x62, 0x63} passes for {0x61, 0x63}.
// Stepping past each match makes a repeated code need two occurrences.
bool InOrder(const std::vector<uint32_t>& codes, const std::vector<uint32_t>& expected) {
  auto at = codes.begin();
  for (uint32_t code : expected) {
    at = std::find(at, codes.end(), code);
    if (at == codes.end()) return false;
    ++at;
  }
  return true;
}

}  // namespace

Bytes MakeImage(uint32_t height, uint32_t firstLine) {
  Bytes rgb(size_t{kWidth} * height * 3);
  uint8_t* p = rgb.data();
  for (uint32_t y = firstLine; y < firstLine + height; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      *p++ = uint8_t(x + y);
      *p++ = uint8_t(3 * x + 7 * y);
      *p++ = uint8_t(x ^ (y >> 2));
    }
  }
  return rgb;
}

std::vector<uint32_t> StatusRecorder::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The move leaves codes_ empty, so the next sample is recorded even if the status has not
  // changed.
  return std::move(codes_);
}

void StatusRecorder::Sample() {
  const uint32_t code = GetStatusItem(kStatusItemPrinterStatus);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (codes_.empty() || codes_.back() != code) codes_.push_back(code);
  }
  // Each run replaces event_ with the next sample's id, which is the one Stop must cancel. The
  // callback holds this, so stop sampling before the recorder is destroyed.
  event_ = cpu_.ScheduleIn(
      50 * vcpu::kMicro, [this] { Sample(); }, true);
}

void ExpectPageStatusCodes(const std::vector<uint32_t>& codes) {
  // 0x69 stands in both lists to tie the ending to the first part.
  EXPECT_TRUE(InOrder(codes, {0x61, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69}) &&
              (InOrder(codes, {0x69, 0x6A, 0x6C, 0x00}) || InOrder(codes, {0x69, 0x6B, 0x6C, 0x00}) ||
               InOrder(codes, {0x69, 0x70, 0x6C, 0x00})))
      << ::testing::PrintToString(codes);
}

void ExpectPlanesMatch(const board::HeadFpga& head, const Bytes& image, uint16_t height,
                       const uint8_t block[kIppBlockBytes]) {
  static constexpr uint32_t kChannel[3] = {2, 1, 0};  // yellow from blue, magenta green, cyan red
  const auto& runs = head.PlaneRuns();
  EXPECT_EQ(head.Underruns(), 0u);
  // The loop below indexes runs by plane, so a wrong count must end the check here.
  if (runs.size() != kIppPlanes) {
    ADD_FAILURE() << runs.size() << " planes burnt";
    return;
  }
  for (uint32_t plane = 0; plane < kIppPlanes; ++plane) {
    SCOPED_TRACE(plane);
    SIppData data;
    std::memcpy(&data, block + offsetof(SPulseIppHeader, asPlane) + plane * sizeof(SIppData), sizeof data);
    const uint16_t* tone = data.ausToneTable;
    const auto& run = runs[plane];
    EXPECT_EQ(run.plane, plane);
    EXPECT_EQ(run.width, kWidth);
    if (plane == 3) {
      // The subtraction is unsigned, so height must be at least 20; 1240 asks for at least 1221
      // lines.
      EXPECT_GT(run.lines.size(), height - 20u);
    } else {
      EXPECT_GE(run.lines.size(), size_t{height});
    }
    std::vector<uint16_t> expected(kWidth);
    for (uint32_t i = 0; i < run.lines.size(); ++i) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        // A channel value of 55 expects tone[200]. The i < height test also keeps extra lines from
        // reading past the image.
        expected[x] = plane == 3   ? tone[255]
                      : i < height ? tone[255 - image[(size_t{i} * kWidth + x) * 3 + kChannel[plane]]]
                                   : tone[0];
      }
      const auto& words = head.BurntLines()[run.lines[i]].words;
      if (!std::equal(expected.begin(), expected.end(), words.begin())) {
        ADD_FAILURE() << "line " << i << " differs";
        return;
      }
    }
  }
}

Counts ReadCounts() {
  // Values fill Counts by position, so this order must follow its fields.
  return {Count(kCounterCut),       Count(kCounterMainteInches), Count(kCounterHeadInches), Count(kCounter6x8),
          Count(kCounter6x8Inches), Count(kCounterOccur),        Count(kCounterSkipped)};
}

// The status reply is packed: its fields are read as values.
void ExpectCounted(const SStatusReply& start, const SStatusReply& end, const Counts& before, const Counts& after,
                   const PageCounts& page) {
  // EXPECT_EQ binds references, which packed fields cannot give, hence the uint32_t copies.
  EXPECT_EQ(uint32_t{end.ulTotal}, start.ulTotal + page.units);
  EXPECT_EQ(uint32_t{end.ulMainte}, start.ulMainte + page.units);
  EXPECT_EQ(uint32_t{end.ulHead}, start.ulHead + page.units);
  EXPECT_EQ(uint32_t{end.ulRibbonRemaining}, start.ulRibbonRemaining - page.units);
  EXPECT_EQ(uint32_t{end.ulCut}, start.ulCut + 2 + page.extraCuts);
  EXPECT_EQ(after.cut, before.cut + 2 + page.extraCuts);
  EXPECT_EQ(after.mainte_inches, before.mainte_inches + 4 * page.units);
  EXPECT_EQ(after.head_inches, before.head_inches + 4 * page.units);
  EXPECT_EQ(after.roll_units, before.roll_units + page.units);
  EXPECT_EQ(after.roll_inches, before.roll_inches + 4 * page.units);
  // Only a 6x4 keeps the rest of its panel for the next print.
  EXPECT_EQ(after.occur, before.occur + (page.units == 1 ? 1 : 0));
  EXPECT_EQ(after.skipped, before.skipped);
  // "L-Slit" and "R-Slit" count the length each blade slit (the 5310
  // reports no slitter counts: they stay zero).
  EXPECT_EQ(uint32_t{end.ulLeftSlit} > start.ulLeftSlit, page.leftSlit);
  EXPECT_EQ(uint32_t{end.ulRightSlit} > start.ulRightSlit, page.rightSlit);
}

}  // namespace printcheck
