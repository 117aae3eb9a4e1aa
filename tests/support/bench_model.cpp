// What the bench, built once for both models, takes from the model's build.
#include <string>

namespace fwtest {

int BuildModel() { return PRINTER_MODEL; }
std::string FormattedBoardDir() { return FORMATTED_BOARD_DIR; }

}  // namespace fwtest
