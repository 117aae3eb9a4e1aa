#include "firmware/hostif/line_print.h"

#include "firmware/driver/print_ticks.h"
#include "firmware/mechanism/head_fpga.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CLinePrint, g_cLinePrint);
FW_RAM CLinePrint* g_pCurLinePrint;
FW_RAM volatile SLineIrqState g_sLineIrqState;

// No line is printed yet: there is no strobe to count.
void CLinePrint::OnLineInterrupt() {}

int32_t CLinePrint::Stop() { return -1; }

void OnLinePrintIrq() {
  if (g_sLineIrqState.ulLinePhase == 0) g_cLinePrint.OnLineInterrupt();
  for (int i = 0; i < 3; ++i) {
    if (g_sLineIrqState.ausStrobeEnable[i]) ++g_sLineIrqState.ausStrobeCount[i];
  }
}

// Every second line tick while a line is strobed pulses bit 0 of head
// register 0x36.
void AdvanceHeadStrobePhase() {
  const uint32_t phase = g_sLineIrqState.ulLinePhase;
  if (phase == 0) return;
  g_sLineIrqState.ulLinePhase = phase + 1;
  if (phase & 1) {
    g_cHeadFpga.SetReg36Bit0(0);
    g_cHeadFpga.SetReg36Bit0(1);
  }
}
