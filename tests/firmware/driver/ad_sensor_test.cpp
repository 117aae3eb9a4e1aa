// The co-processor link and the A/D sensors against the simulated
// co-processor (and, where the frame bytes matter, a scripted SPI device).
#include "firmware/driver/ad_sensor.h"

#include <gtest/gtest.h>

#include <vector>

#include "firmware/core/error_status.h"
#include "firmware/driver/msp_link.h"
#include "tests/firmware/driver/driver_test_support.h"
#include "tests/support/fw_bench.h"
#include "tests/support/spi_test_slave.h"

namespace {

using board::Msp430;
using Bytes = std::vector<uint8_t>;

bool ControlErrorSet() {
  uint32_t set = 0;
  g_cErrorStatus.IsGroupSet(kErrorControl, &set);
  return set != 0;
}

// Every test gets a bench of its own, so spoiled replies, errors and analogue inputs do not leak
// from one to the next. Firmware calls go through Run, which opens the SPI and starts the
// microsecond timer before the body, since the link is used from there.
class AdSensor : public ::testing::Test {
 protected:
  // Without noise a reading equals the input that was set, so the tests can compare exact values.
  AdSensor() { msp().SetNoise(0); }
  Msp430& msp() { return bench_.board().coprocessor(); }
  void Run(std::function<void()> body) {
    ASSERT_TRUE(bench_.Run([&] {
      drvtest::OpenSpiAndStartUsTimer();
      body();
    }));
  }
  fwtest::TaskBench bench_;
};

TEST_F(AdSensor, FramesThePacketAndRetriesRefusedRepliesWithAResetPulse) {
  fwtest::SpiTestSlave slave;
  // The scripted device answers on the bus instead of the co-processor, while msp() still counts
  // the pulses on its reset pin.
  bench_.board().spi(0).Attach(&slave);
  // Seven bytes clocked in while the packet goes out, then a 20-byte reply
  // with status 1 (and a good sum), four times.
  Bytes refused(7, 0);
  // The last byte is the sum of the others, 0x10 + 0x14 + 0x01 = 0x25, so the reply can be refused
  // for its status alone. The second byte, 0x14, is the reply's length of 20.
  const Bytes reply = {0x10, 0x14, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x25};
  refused.insert(refused.end(), reply.begin(), reply.end());
  for (int i = 0; i < 4; ++i) slave.Reply(refused);
  const uint32_t pulses = msp().ResetPulses();
  Run([&] {
    uint32_t samples[8] = {};
    EXPECT_EQ(g_MspLink.ReadAd(6, 8, samples), -1);
  });
  ASSERT_EQ(slave.frames().size(), 4u);
  for (const Bytes& frame : slave.frames()) {
    ASSERT_EQ(frame.size(), 7u + 20u);
    // Length 7, then channel 6 and count 8 as passed to ReadAd. The last byte is the sum of the
    // six before it: 0x10 + 0x07 + 0x06 + 0x08 + 0x00 + 0x03 = 0x28.
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 7), (Bytes{0x10, 0x07, 0x06, 0x08, 0x00, 0x03, 0x28}));
  }
  // The fourth refusal is followed by a pulse too, although no further attempt comes after it.
  EXPECT_EQ(msp().ResetPulses() - pulses, 4u);
  EXPECT_FALSE(bench_.board().gpio().Level(Msp430::kResetPin));  // released after each pulse
}

TEST_F(AdSensor, OutOfRangeRequestsMakeNoTransfer) {
  fwtest::SpiTestSlave slave;
  bench_.board().spi(0).Attach(&slave);
  Run([&] {
    // Nine entries, one more than a request may ask for, so the buffer is large enough for the
    // count of 9 below.
    uint32_t samples[9] = {};
    // Channels run from 0 to 7 and a request takes at most 8 samples; each call breaks one of the
    // two limits.
    EXPECT_EQ(g_MspLink.ReadAd(8, 8, samples), -1);
    EXPECT_EQ(g_MspLink.ReadAd(0, 9, samples), -1);
  });
  EXPECT_TRUE(slave.frames().empty());
}

TEST_F(AdSensor, OtherCommandsAreSingleExchanges) {
  Run([&] {
    uint8_t version = 0;
    EXPECT_EQ(g_MspLink.SendCommand11(&version), 0);
    EXPECT_EQ(version, Msp430::kProgramVersion);
    EXPECT_EQ(g_MspLink.SendCommand12(), 0);
    EXPECT_EQ(g_MspLink.SendCommand13(), 0);
    EXPECT_EQ(g_MspLink.SendCommand14(0x1234, 0xABCD), 0);
    const uint32_t pulses = msp().ResetPulses();
    // Just one reply is spoiled. A hidden retry would therefore succeed and return 0, so the -1
    // shows that there was none.
    msp().SpoilNextReplies(1, Msp430::ReplyFault::kSum);
    EXPECT_EQ(g_MspLink.SendCommand12(), -1);
    EXPECT_EQ(msp().ResetPulses(), pulses);  // no retry, no reset
    EXPECT_EQ(g_MspLink.SendCommand12(), 0);
  });
}

TEST_F(AdSensor, ReadsTheAveragedValueAsTenBitsEightBitsAndLevel) {
  struct Case {
    uint16_t input;
    uint32_t read, read8, level;
  };
  // The eight-bit value is the ten-bit one divided by 4, and the level is 1 only above the
  // threshold of 128: 516 / 4 = 129 gives 1, while 512 / 4 = 128 gives 0.
  const Case cases[] = {{516, 516, 129, 1}, {512, 512, 128, 0}, {0, 0, 0, 0}, {1023, 1023, 255, 1}};
  Run([&] {
    for (const Case& c : cases) {
      msp().SetAnalog(Msp430::kThv, c.input);
      uint32_t value = 0, level = 9;
      EXPECT_EQ(g_AdThv.Read(&value), 0);
      EXPECT_EQ(value, c.read) << c.input;
      EXPECT_EQ(g_AdThv.Read8(&value), 0);
      EXPECT_EQ(value, c.read8) << c.input;
      EXPECT_EQ(g_AdThv.GetLevel(&level), 0);  // against "AD Dummy" (128)
      EXPECT_EQ(level, c.level) << c.input;
      // Read8 and GetLevel came in between, yet the last value is still kept in ten bits.
      EXPECT_EQ(g_AdThv.GetLast(&value), 0);
      EXPECT_EQ(value, c.read) << c.input;
    }
  });
}

TEST_F(AdSensor, AverageIsRoundedDown) {
  uint16_t next = 0;
  // One sample in eight is 607 and the rest are 600, so a packet of eight adds up to 7 * 600 + 607
  // = 4807, or 600.875 on average.
  msp().SetAnalogSource(Msp430::kThv, [&] { return static_cast<uint16_t>(600 + (next++ % 8 == 0 ? 7 : 0)); });
  Run([&] {
    uint32_t value = 0;
    EXPECT_EQ(g_AdThv.Sample(&value), 0);
    EXPECT_EQ(value, 600u);  // 4807 / 8
  });
}

TEST_F(AdSensor, StraddlingSamplesAreReadAgainUpToFourTimes) {
  uint32_t served = 0;
  Run([&] {
    // Half 508, half 516: 127 and 129 against 128.
    uint16_t next = 0;
    // Each packet of eight holds four of either value, so its samples lie on both sides of the
    // threshold every time and the reads never settle.
    msp().SetAnalogSource(Msp430::kThv, [&] { return static_cast<uint16_t>(next++ % 2 ? 516 : 508); });
    uint32_t value = 0, level = 9;
    served = msp().CommandsServed();
    EXPECT_EQ(g_AdThv.Read(&value), 0);
    EXPECT_EQ(value, 512u);  // the last average
    EXPECT_EQ(msp().CommandsServed() - served, 4u);
    served = msp().CommandsServed();
    EXPECT_EQ(g_AdThv.GetLevel(&level), 0);
    // The fourth average decides: 512 / 4 = 128 is not above 128.
    EXPECT_EQ(level, 0u);
    EXPECT_EQ(msp().CommandsServed() - served, 4u);

    // Settled on the second read.
    uint32_t reads = 0;
    // The increment comes before the modulo, so samples 1 to 8 alternate between 508 and 516 and
    // the first packet straddles. From the ninth on all are 516, that is 129, and the level
    // becomes 1.
    msp().SetAnalogSource(Msp430::kThv, [&] { return static_cast<uint16_t>(reads++ < 8 && reads % 2 ? 508 : 516); });
    served = msp().CommandsServed();
    EXPECT_EQ(g_AdThv.GetLevel(&level), 0);
    EXPECT_EQ(level, 1u);
    EXPECT_EQ(msp().CommandsServed() - served, 2u);
  });
}

TEST_F(AdSensor, FourFailedExchangesRaiseTheControlErrorAndStopTheReads) {
  msp().SetAnalog(Msp430::kPrintPosi, 700);
  Run([&] {
    uint32_t value = 9;
    // Three spoiled replies are survived.
    msp().SpoilNextReplies(3, Msp430::ReplyFault::kSum);
    // One Sample call makes up to four exchanges, so the fourth, the first with a good reply,
    // still delivers the value and no error is raised.
    EXPECT_EQ(g_AdPrintPosi.Sample(&value), 0);
    EXPECT_EQ(value, 700u);
    EXPECT_FALSE(ControlErrorSet());

    const uint32_t pulses = msp().ResetPulses();
    msp().SpoilNextReplies(4, Msp430::ReplyFault::kStatus);
    EXPECT_EQ(g_AdPrintPosi.Read(&value), -1);
    // A failed read overwrites the caller's 700 with 0 and clears the stored value as well, so
    // GetLast succeeds but returns 0.
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(g_AdPrintPosi.GetLast(&value), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(msp().ResetPulses() - pulses, 4u);
    EXPECT_TRUE(ControlErrorSet());

    // While the error stands, no sensor touches the link.
    const uint32_t served = msp().CommandsServed();
    uint32_t level = 9;
    // The error came from the print-position sensor, but it blocks the others too: they fail
    // before any exchange, and GetLevel still writes 0.
    EXPECT_EQ(g_AdThv.Sample(&value), -1);
    EXPECT_EQ(g_AdPaperEnd.GetLevel(&level), -1);
    EXPECT_EQ(level, 0u);
    EXPECT_EQ(msp().CommandsServed(), served);

    // Clearing the error group is all it takes for the reads to resume.
    g_cErrorStatus.ClearGroup(kErrorControl);
    EXPECT_EQ(g_AdPrintPosi.Read(&value), 0);
    EXPECT_EQ(value, 700u);
  });
}

TEST_F(AdSensor, EachSensorReadsItsChannelAndMultiplexerInput) {
  struct Case {
    CAdSensor* sensor;
    Msp430::AdInput input;
  };
  const Case cases[] = {
    {&g_AdThv, Msp430::kThv},
    {&g_AdThvOffset, Msp430::kThvOffset},
    {&g_AdEnvTherm, Msp430::kEnvTherm},
    {&g_AdColorSensor, Msp430::kColorSensor},
    {&g_AdPrintPosi, Msp430::kPrintPosi},
    {&g_AdPaperEnd, Msp430::kPaperEnd},
#if MODEL_5310
    {&g_AdBarcode, Msp430::kBarcode},
#else
    {&g_AdSlitterIn, Msp430::kSlitterIn},
    {&g_AdSlitterOut, Msp430::kSlitterOut},
#endif
    {&g_AdFHeadTherm, Msp430::kFHeadTherm},
    {&g_AdReserve2, Msp430::kReserve2},
  };
  const size_t count = sizeof cases / sizeof cases[0];
  bench_.board().color_sensor().SetUnder(board::ColorSensor::kClear);
  for (size_t i = 0; i < count; ++i) {
    // Each input gets its own value, 100, 140, 180 and so on, so a sensor that reads the wrong
    // channel or multiplexer input is noticed. Channel 7 is left out because its reading comes
    // from the simulated colour sensor, set to kClear above.
    if (cases[i].input.channel != 7) msp().SetAnalog(cases[i].input, static_cast<uint16_t>(100 + 40 * i));
  }
  Run([&] {
    for (size_t i = 0; i < count; ++i) {
      uint32_t value = 0;
      EXPECT_EQ(cases[i].sensor->Sample(&value), 0) << i;
      const uint32_t expected = cases[i].input.channel == 7 ? board::ColorSensor::kHighReading : 100 + 40 * i;
      EXPECT_EQ(value, expected) << i;
    }
    // Reserve1 shares the print-position input.
    uint32_t value = 0;
    EXPECT_EQ(g_AdReserve1.Sample(&value), 0);
    // The print-position sensor is entry 4 of the table, so its input holds 260.
    EXPECT_EQ(value, 100u + 40 * 4);
  });
}

TEST(AdSensorMillivolts, ScaleOfTheConverter) {
  // Full scale 1023 is 3300 mV and fractions are dropped: 100 * 3300 / 1023 = 322.58 gives 322,
  // and 512 gives 1651 from 1651.6.
  const uint32_t cases[][2] = {{1023, 3300}, {100, 322}, {0, 0}, {512, 1651}};
  for (const auto& c : cases) {
    uint32_t millivolts = 0;
    EXPECT_EQ(CAdSensor::ToMillivolts(c[0], &millivolts), 0);
    EXPECT_EQ(millivolts, c[1]) << c[0];
  }
}

}  // namespace
