#include "firmware/app/early_board_init.h"

#include "firmware/driver/board_driver.h"
#include "firmware/driver/spi_flash.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CEarlyBoardInit, g_cEarlyBoardInit);

// Pin multiplexing and bus timing, the FPGA's configuration from the serial
// flash, then the FPGA-ready line. Results are checked later by the
// start-up sequence.
CEarlyBoardInit::CEarlyBoardInit() {
  BspInitBoard();
  LoadFpgaFromSpiFlash();
  SetFpgaReadyLine();
}
