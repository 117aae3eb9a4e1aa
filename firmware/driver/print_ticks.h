// Port: what the line and feed interrupts pass up to the printing, in
// context. The driver's handlers call these; the layers above define them:
// the line printer, the print job controller and the print sequences.
#pragma once

// A line-print interrupt (GP0[2]).
void OnLinePrintIrq();
// A print-line tick (GP0[4], or the eHRPWM1 event while it runs).
void OnPrintLineTick();
// After each paper-feed stepper pulse: lets the slitter stepper decelerate
// together with the paper feed during slitting (the 5360's backend).
void SecondFeedStepperTick();
