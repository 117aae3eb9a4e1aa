// make_formatted_board DIR PAPER_SET_DIR: fills the empty state directory DIR
// with the board the firmware tests start from: a new board on which the
// firmware's static initialisation ran (it formats the erased EEPROMs); and
// PAPER_SET_DIR with that board as a printer ready to print leaves the
// factory: paper loaded up to the cut line and set, a new ribbon in place.
#include <cstdio>
#include <filesystem>

#include "firmware/core/eeprom_mng.h"
#include "firmware/core/parameter_table.h"
#include "platform/board/mechanics.h"
#include "tests/support/fw_bench.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DIR PAPER_SET_DIR\n", argv[0]);
    return 2;
  }
  board::BoardOptions options;
  options.model = fwtest::BuildModel();
  options.state_dir = argv[1];
  {
    fwtest::TaskBench bench(options);
    if (!bench.Initialise()) {
      std::fprintf(stderr, "the static initialisation did not end\n");
      return 1;
    }
  }
  std::filesystem::copy(argv[1], argv[2], std::filesystem::copy_options::recursive |
                                              std::filesystem::copy_options::overwrite_existing);
  options.state_dir = argv[2];
  fwtest::TaskBench bench(options);
  bench.board().paper_path().SetLeadingEdge(board::Mechanics::kCutLine);
  bench.board().InsertRibbon(board::BuildRibbon(board::RibbonOrder{}));
  constexpr int32_t kPaperSet = 0;
  // The header's default request is answered first, as a start-up would:
  // else the next start writes every default again.
  if (!bench.Run([] {
        g_cEepromMng.UpdateHeaderVersion();
        SettingByNumber(kSettingRollbackFlag)->Set(kPaperSet);
      })) {
    std::fprintf(stderr, "the paper-path mode was not set\n");
    return 1;
  }
  return 0;
}
