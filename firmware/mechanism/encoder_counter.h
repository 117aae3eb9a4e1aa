// An encoder counter of the FPGA over the shaft of a DC motor: start, stop,
// clear, read and whether the count moved. The FPGA counts 16 bits; every
// read adds the 16-bit difference to a 32-bit count, so distances past
// 65535 are reached (reads must come at least once per 65536 counts).
#pragma once

#include <cstdint>

#include "firmware/base/model.h"

class CFpgaChopMotor;

class CEncoderCounter {
 public:
  // Clears and starts the counter.
  CEncoderCounter(const char* label, uint32_t channel, CFpgaChopMotor* owner);

  int32_t Start();
  int32_t Stop();
  // The count to 0; the last value becomes the cleared count.
  int32_t Clear();
  int32_t Read(uint32_t* value);
  // 1 when the count differs from the last value read before.
  int32_t HasChanged(uint32_t* changed);
  int32_t GetLast(uint32_t* value) const;
  // The live count until Clear (the panel's screen): Menu runs the ribbon
  // motors, Enter stops
  // or starts the counter, Advance stops the ribbon motors.
  int32_t TestScreen();

 private:
  [[maybe_unused]] CFpgaChopMotor* m_pcOwner;  // the motor whose shaft it counts
  const char* m_pcLabel;
  uint32_t m_ulChannel;
  uint32_t m_ulRunning;
  uint32_t m_ulLastValue;
  uint16_t m_usLastRaw;  // the FPGA's count at the last read
};

extern CEncoderCounter& g_RibEncSrc;
extern CEncoderCounter& g_ProllEnc;
// Constructs the counters in their order, after their motors (static
// initialisation); the slitter's two follow (firmware/model5360/slitter.h).
void ConstructEncoderCounters();
