// fwmain5360 / fwmain5310: the firmware on the simulated board.
#include "firmware/app/kernel_cfg.h"
#include "firmware/core/model.h"
#include "platform/harness/harness.h"

int main(int argc, char** argv) { return board::RunPrinterProgram(argc, argv, g_KernelConfig, PRINTER_MODEL); }
