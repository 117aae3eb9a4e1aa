// The line printer. Here: its line-print interrupt and the state it shares
// with the line interrupts.
#pragma once

#include <cstdint>

class CLinePrint {
 public:
  // On a line-print interrupt while no line is being strobed, in interrupt
  // context: counts strobes per line and advances the pulse-table phase.
  void OnLineInterrupt();
};

extern CLinePrint& g_cLinePrint;

// Set and cleared by the line printer, advanced by the line interrupts.
struct SLineIrqState {
  uint32_t ulLinePhase;  // 0 while no line is being strobed
  uint16_t ausStrobeCount[3];
  uint16_t ausStrobeEnable[3];  // a counter counts line-print interrupts while its flag is set
};

extern volatile SLineIrqState g_sLineIrqState;

// The head strobe follows the line phase, on each print-line tick.
void AdvanceHeadStrobePhase();
