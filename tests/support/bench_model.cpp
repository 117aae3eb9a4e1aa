// What the bench, built once for both models, takes from the model's build.
#include <string>

#include "firmware/core/event_states.h"

namespace fwtest {

int BuildModel() { return PRINTER_MODEL; }
bool ApplicationReady() { return g_pCurrentState == &g_cEventMngReadyA; }
std::string FormattedBoardDir() { return FORMATTED_BOARD_DIR; }
std::string PaperSetBoardDir() { return PAPER_SET_BOARD_DIR; }
std::string NewPrinterDir() { return NEW_PRINTER_DIR; }

}  // namespace fwtest
