// The print job controller. Here: its print-line tick, which the line
// interrupts call.
#pragma once

#include <cstdint>

#include "firmware/hostif/print_size_table.h"

class CPrintJobCtrl {
 public:
  // Once per print-line tick, in interrupt context: counts ticks, takes one
  // line per n ticks and starts the line printer when due.
  void OnLineTick();
};

extern CPrintJobCtrl& g_cPrintJobCtrl;

// The job's working print-size record; null while there is none.
extern SPrintSizeRecord* g_pWorkingSizeRecord;
