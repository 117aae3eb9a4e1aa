// fwmain5360 / fwmain5310: the firmware on the simulated board.
#include "firmware/app/kernel_cfg.h"
#include "firmware/base/model.h"
#include "firmware/core/lcd.h"
#include "firmware/core/status_items.h"
#include "platform/harness/harness.h"

namespace {

// The status a host reads, and the panel's first line.
board::PrinterShows Shows() {
  char line[16];
  g_cLcd.ReadLine(line);
  board::PrinterShows shows;
  shows.status = static_cast<uint8_t>(GetStatusItem(kStatusItemPrinterStatus));
  shows.error_group = static_cast<uint8_t>(GetStatusItem(kStatusItemErrorGroup));
  shows.error_detail = static_cast<uint8_t>(GetStatusItem(kStatusItemErrorDetail));
  shows.panel.assign(line, sizeof line);
  return shows;
}

}  // namespace

int main(int argc, char** argv) { return board::RunPrinterProgram(argc, argv, g_KernelConfig, PRINTER_MODEL, Shows); }
