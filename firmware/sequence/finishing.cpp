#include "firmware/sequence/finishing.h"

#include "firmware/print/print_job_ctrl.h"

bool CutSegmentLength(uint32_t i, uint32_t count, uint32_t* length) {
  uint32_t from = 0, to = 0;
  if (i >= count || g_cPrintJobCtrl.GetCutPosition(i - 1, &from) != 0 || g_cPrintJobCtrl.GetCutPosition(i, &to) != 0) {
    return false;
  }
  *length = to - from;
  return true;
}

uint32_t CutCount() {
  uint32_t count = 0;
  g_cPrintJobCtrl.GetCutCount(&count);
  return count;
}
