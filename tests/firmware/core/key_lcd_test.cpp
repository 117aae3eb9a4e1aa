// The remote panel's keys and text image: raw key bits as the host injects
// them turn into key codes once, the exit flags answer Clear at once, the
// key wait keeps its time in the printer's milliseconds, and only line 1 of
// the text ever reaches the host.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "firmware/app/tasks.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/panel/menu_texts.h"
#include "tests/support/fw_bench.h"
#include "tests/support/key_presses.h"

namespace {

using vcpu::kMilli;

class PanelKeys : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bench_ = new fwtest::TaskBench();
    ASSERT_TRUE(bench_->Initialise());
  }
  static void TearDownTestSuite() {
    delete bench_;
    bench_ = nullptr;
  }
  static void Run(const std::function<void()>& body) { ASSERT_TRUE(bench_->Run(body)); }

  static fwtest::TaskBench* bench_;
};

fwtest::TaskBench* PanelKeys::bench_ = nullptr;

TEST_F(PanelKeys, EachMappedRawValueGivesItsKeyOnceAndOthersNone) {
  struct Case {
    uint32_t raw;
    int32_t result;
    uint32_t code;
  };
  const Case cases[] =
      {
          {1, 1, 7},   {2, 1, 8},   {4, 1, 1},   {8, 1, 3},  {16, 1, 5},  {32, 1, 6},
          {3, 1, 9},   {5, 1, 19},  {6, 1, 12},  {7, 1, 10}, {12, 1, 13}, {26, 1, 15},
          {29, 1, 11}, {48, 1, 14}, {60, 1, 16}, {40, 0, 0},  // Enter and Clear together: no key
          {63, 0, 0},
      };
  Run([&] {
    for (const Case& c : cases) {
      g_cKeyMng.SetRawKey(c.raw);
      uint32_t code = 99;
      EXPECT_EQ(g_cKeyMng.GetKey(&code), c.result) << c.raw;
      EXPECT_EQ(code, c.code) << c.raw;
      // Consumed by that one poll, known or not; no key leaves the code.
      EXPECT_EQ(g_cKeyMng.GetKey(&code), 0) << c.raw;
      EXPECT_EQ(code, c.code) << c.raw;
    }
  });
}

TEST_F(PanelKeys, LaterInjectionReplacesAnUnreadOne) {
  Run([] {
    g_cKeyMng.SetRawKey(fwtest::kRawMenu);
    g_cKeyMng.SetRawKey(fwtest::kRawEnter);
    uint32_t code = 0;
    EXPECT_EQ(g_cKeyMng.GetKey(&code), 1);
    EXPECT_EQ(code, kKeyEnter);
    EXPECT_EQ(g_cKeyMng.GetKey(&code), 0);
  });
}

// A soft reset or a closed host session ends every panel wait with Clear,
// without waiting and without taking the key the host injected.
TEST_F(PanelKeys, QuitOrExitFlagGivesClearAtOnce) {
  for (uint32_t* flag : {&g_ulQuitMainLoop, &g_ulMenuExitReq}) {
    Run([flag] {
      g_cKeyMng.SetRawKey(fwtest::kRawEnter);
      *flag = 1;
      uint32_t code = 0;
      int32_t result = 0;
      EXPECT_LT(fwtest::Duration([&] { result = g_cKeyMng.WaitKey(500, &code); }), kMilli);
      EXPECT_EQ(result, 1);
      EXPECT_EQ(code, kKeyClear);
      *flag = 0;
      EXPECT_EQ(g_cKeyMng.GetKey(&code), 1);
      EXPECT_EQ(code, kKeyEnter);
    });
  }
}

TEST_F(PanelKeys, WaitEndsAtItsTimeOutOrOnTheKey) {
  Run([] {
    uint32_t code = 0;
    int32_t result = -1;
    const vcpu::Nanos waited = fwtest::Duration([&] { result = g_cKeyMng.WaitKey(500, &code); });
    EXPECT_EQ(result, 0);
    // The millisecond tick may have been part-way through its first count;
    // the last pass still serves the host channel.
    EXPECT_GT(waited, 499 * kMilli);
    EXPECT_LT(waited, 503 * kMilli);

    fwtest::PressKeys({fwtest::kRawAdvance}, 200 * kMilli);
    const vcpu::Nanos until_key = fwtest::Duration([&] { result = g_cKeyMng.WaitKey(500, &code); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(code, kKeyAdvance);
    EXPECT_GE(until_key, 200 * kMilli);
    EXPECT_LT(until_key, 202 * kMilli);
  });
}

std::string LineOne() {
  char line[16];
  g_cLcd.ReadLine(line);
  return std::string(line, 16);
}

TEST_F(PanelKeys, TextGoesToItsPositionsAndOnlyLineOneIsRead) {
  Run([] {
    g_cLcd.WriteLine("ABCDEFGHIJKLMNOP");
    g_cLcd.WriteText("xyz", 5, 3);  // the low byte of halfword 2, both of halfword 3
    EXPECT_EQ(LineOne(), "ABCDExyzIJKLMNOP");
    g_cLcd.WriteText("line two here...", 16, 16);
    EXPECT_EQ(LineOne(), "ABCDExyzIJKLMNOP");
    ShowPanelLine("%s", "short");
    EXPECT_EQ(LineOne(), "short           ");
    ShowPanelLine("%s", "a text longer than the line");
    EXPECT_EQ(LineOne(), "a text longer th");
  });
}

}  // namespace
