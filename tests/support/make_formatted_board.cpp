// make_formatted_board DIR PAPER_SET_DIR NEW_PRINTER_DIR: fills the empty
// state directory DIR with the board the firmware tests start from: a new
// board on which the firmware's static initialisation ran (it formats the
// erased EEPROMs, the main board's a copy of the removable one); PAPER_SET_DIR with that board as a printer ready to
// print leaves the factory: paper loaded up to the cut line and set, a new ribbon in place; and NEW_PRINTER_DIR with
// the printer the factory makes (its book of serial numbers beside it, in NEW_PRINTER_DIR-bus).
#include <cstdio>
#include <exception>
#include <filesystem>

#include "firmware/app/kernel_cfg.h"
#include "firmware/core/eeprom_mng.h"
#include "firmware/core/parameter_table.h"
#include "firmware/panel/panel_actions.h"
#include "platform/board/mechanics.h"
#include "platform/harness/factory.h"
#include "tests/support/fw_bench.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DIR PAPER_SET_DIR NEW_PRINTER_DIR\n", argv[0]);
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
    // As the first start-up does next: the two new parts get one identity.
    if (!bench.Run([] { CheckBoardIdMatch(); })) {
      std::fprintf(stderr, "the parts' identities were not matched\n");
      return 1;
    }
  }
  std::filesystem::copy(argv[1], argv[2],
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  {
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
  }
  board::FactoryOrder order;
  order.model = options.model;
  order.state_dir = argv[3];
  order.usb_bus_dir = order.state_dir + "-bus";
  try {
    if (!board::MakeNewPrinter(g_KernelConfig, order)) {
      std::fprintf(stderr, "%s already holds a printer\n", argv[3]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the factory failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
