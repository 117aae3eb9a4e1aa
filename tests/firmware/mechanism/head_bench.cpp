/*
 * Brings the firmware's drivers up in a fixed order for the head tests, ending with the table set
 * chosen by the option strap.
 */
#include "tests/firmware/mechanism/head_bench.h"

#include "firmware/core/table_data.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/spi_driver.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/head_fpga.h"

namespace headtest {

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
  // A strap of 0 selects set 9, other values set 0.
  SelectTableSet(strap == 0 ? 9 : 0);
}

}  // namespace headtest
