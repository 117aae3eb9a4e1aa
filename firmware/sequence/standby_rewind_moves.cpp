// The rewind and the re-tension: apart from the idle count, which the main
// loop links without the sequences.
#include <cstring>

#include "firmware/core/print_log.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/mechanism/encoder_counter.h"
#include "firmware/mechanism/power_save.h"
#include "firmware/mechanism/ribbon_drive.h"
#include "firmware/mechanism/ribbon_seq.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequence/sequence_actions.h"
#include "firmware/sequence/standby_rewind.h"

namespace {

constexpr uint32_t kModeRollUp = 49;
constexpr uint32_t kModeForward = 65;
constexpr uint32_t kModeBackToCyan = 83;
constexpr uint32_t kModeBackToOvercoat = 84;
// 120 mm back, of which kWindOnMm winds 10 mm on again: 110 mm net, the length kRetensionMm later
// winds forward.
constexpr double kRewindMm = 110.0 + 10.0;
constexpr double kWindOnMm = 10.0;
constexpr double kRetensionMm = 110.0;
constexpr uint32_t kTurnPauseMs = 50;
constexpr uint32_t kRetensionSettleMs = 300;

// The print-log record being built: the standby mark and the counts the
// re-tension wound (u16, low byte first).
constexpr size_t kLogStandbyMark = 65;
constexpr size_t kLogRetensionCounts = 66;

uint32_t EncoderCount() {
  uint32_t count = 0;
  g_RibEncSrc.Read(&count);
  return count;
}

// Goes from millimetres through print lines to encoder counts, the unit SeqRibbonDriveLength is
// given.
uint32_t CountsOfMm(double mm) {
  uint32_t counts = 0;
  g_cRibbonDrive.LengthToEncoderCounts(MmToLines(mm), &counts);
  return counts;
}

// The offset is in bytes from the start of the staged record and is not checked, so it must lie
// within that record.
uint8_t* LogByte(size_t offset) { return reinterpret_cast<uint8_t*>(&g_cLogMng.m_sStage) + offset; }

}  // namespace

// Searches backwards for two marks in turn, then drives a fixed length further back, so that
// length is measured from where the second search ended. A short forward move closes the sequence.
int32_t SeqStandbyRewind(uint32_t mask) {
  return RunSteps(100, kSeqStepEnd, mask, SeqStopRibbonDrive, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        m.SetResult(SeqRibbonMarkSearch(kModeBackToOvercoat, mask, 0, 1, 0));
        m.Next(200);
        break;
      case 200:
        m.SetResult(SeqRibbonMarkSearch(kModeBackToCyan, mask, 0, 1, 0));
        m.Next(300);
        break;
      case 300:
        m.SetResult(SeqRibbonDriveLength(kModeBackToOvercoat, kRibbonRewind, CountsOfMm(kRewindMm), mask, 1, 0));
        m.Next(400);
        break;
      case 400:
        m.SetResult(SeqWaitMs(kTurnPauseMs, mask));
        // An abort during the pause must not start the forward move, so the drive call depends on
        // the wait's result.
        if (m.Result() == 0) {
          m.SetResult(SeqRibbonDriveLength(kModeRollUp, kRibbonWindOn, CountsOfMm(kWindOnMm), mask, 1, 0));
        }
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

int32_t SeqRetensionRibbon(uint32_t mask) {
  // Declared outside the steps because step 100 sets it and at_end reads it.
  uint32_t start = 0;
  const auto at_end = [&] {
    SeqStopRibbonDrive();
    // Unsigned subtraction stays right if the 32-bit count wraps; the cast keeps the low 16 bits.
    // From 1000 to 6000 gives 5000, 0x1388, logged as 0x88 then 0x13.
    const uint16_t wound = static_cast<uint16_t>(EncoderCount() - start);
    const uint8_t bytes[2] = {static_cast<uint8_t>(wound), static_cast<uint8_t>(wound >> 8)};
    std::memcpy(LogByte(kLogRetensionCounts), bytes, sizeof bytes);
  };
  return RunSteps(100, kSeqStepEnd, mask, at_end, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        start = EncoderCount();
        m.SetResult(SeqRibbonDriveLength(kModeForward, kRibbonWindOn, CountsOfMm(kRetensionMm), mask, 1, 0));
        m.Next(400);
        break;
      case 400:
        SeqStopRibbonDrive();
        m.SetResult(SeqWaitMs(kRetensionSettleMs, mask));
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

int32_t RetensionAfterStandby(uint32_t mask) {
  int32_t result = 0;
  if (g_sStandbyRewindTimer.ulState == kStandbyRewound) {
    *LogByte(kLogStandbyMark) = 1;
    SeqWaitMs(kTurnPauseMs, mask);
    // Without the host pump bit, SeqCheckAbort does not serve the host channel while the ribbon is
    // wound; the other abort conditions of the mask still hold.
    result = SeqRetensionRibbon(mask & ~kSeqAbortHostPump);
    StopAllActuators();
    if (result != 0) {
      StopAllAndHome();
      result = -1;
    }
  }
  // Runs after success and failure alike, so the rewound state is gone and a later call does not
  // wind the ribbon on a second time.
  ResetStandbyRewind();
  return result;
}
