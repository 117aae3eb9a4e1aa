#include "firmware/mechanism/head_fpga.h"

#include "platform/kernel/crt.h"

FW_OBJECT(CHeadFpga, g_cHeadFpga);

// The head FPGA block is not driven yet.
int32_t CHeadFpga::SetReg36Bit0(uint32_t) { return 0; }
