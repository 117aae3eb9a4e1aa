#include "tests/firmware/mechanism/head_bench.h"

#include <filesystem>
#include <string>
#include <vector>

#include "firmware/core/table_data.h"
#include "firmware/core/time_base.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/spi_driver.h"
#include "firmware/mechanism/head_fpga.h"
#include "tests/support/fw_bench.h"

namespace headtest {
namespace {

class StateDirs {
 public:
  ~StateDirs() {
    for (const std::string& dir : dirs_) std::filesystem::remove_all(dir);
  }
  std::string Make() {
    dirs_.push_back(fwtest::FreshStateDir());
    return dirs_.back();
  }

 private:
  std::vector<std::string> dirs_;
};

StateDirs g_dirs;

std::string FormattedTemplate() {
  static const std::string dir = [] {
    const board::BoardOptions options = NewBoard();
    fwtest::TaskBench bench(options);
    bench.Run([] {});
    return options.state_dir;
  }();
  return dir;
}

}  // namespace

board::BoardOptions NewBoard() {
  board::BoardOptions options;
  options.model = PRINTER_MODEL;
  options.state_dir = g_dirs.Make();
  return options;
}

board::BoardOptions FormattedBoard() {
  const std::string formatted = FormattedTemplate();
  board::BoardOptions options = NewBoard();
  std::filesystem::copy(formatted, options.state_dir,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  return options;
}

void StartDrivers() {
  uint32_t handle = 0;
  spi_driver_open(&handle);
  g_FpgaReg.Init();
  g_cHeadFpga.Initialize();
  g_cUsTimeBase.InitUsTimer();
  LoadTable();
  g_FpgaReg.ReadOptionStrap();
  uint32_t strap = 0;
  g_FpgaReg.GetOptionStrap(&strap);
  SelectTableSet(strap == 0 ? 9 : 0);
}

}  // namespace headtest
