#include "firmware/hostif/print_job_ctrl.h"

#include "firmware/driver/print_ticks.h"
#include "firmware/hostif/line_print.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CPrintJobCtrl, g_cPrintJobCtrl);
FW_RAM SPrintSizeRecord* g_pWorkingSizeRecord;

// No job is printed yet: a tick has nothing to count.
void CPrintJobCtrl::OnLineTick() {}

void OnPrintLineTick() {
  g_cPrintJobCtrl.OnLineTick();
  AdvanceHeadStrobePhase();
}
