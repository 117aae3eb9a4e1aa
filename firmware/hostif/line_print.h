// The line printer. Here: its line-print interrupt and the state it shares
// with the line interrupts.
#pragma once

#include <cstdint>

class CLinePrint {
 public:
  // On a line-print interrupt while no line is being strobed, in interrupt
  // context: counts strobes per line and advances the pulse-table phase.
  void OnLineInterrupt();
  // Ends line printing (not built yet: reports no success).
  int32_t Stop();
};

extern CLinePrint& g_cLinePrint;
// The line printer the print sequences use (the plain one from start-up).
extern CLinePrint* g_pCurLinePrint;

// Set and cleared by the line printer, advanced by the line interrupts.
struct SLineIrqState {
  uint32_t ulLinePhase;  // 0 while no line is being strobed
  uint16_t ausStrobeCount[3];
  uint16_t ausStrobeEnable[3];  // a counter counts line-print interrupts while its flag is set
};

extern volatile SLineIrqState g_sLineIrqState;

// The head strobe follows the line phase, on each print-line tick.
void AdvanceHeadStrobePhase();
