/*
 * Defines the print sequences' shared state and writes two of its values into the log.
 */
#include "firmware/sequence/print_sequences.h"

#include <cmath>

#include "firmware/core/print_log.h"
#include "platform/kernel/crt.h"

FW_RAM uint16_t g_usJobPrintCount;
FW_RAM double g_dPrintCondA = 59.0;
FW_RAM double g_dPrintCondB = 100.0;
FW_RAM uint8_t g_ucNextPanelPending;
FW_RAM uint16_t g_usMinLeftSlitPos;

void LogPrintConditions(uint32_t first_byte) {
  uint8_t* paper = g_cLogMng.m_sStage.sPaper.aucBytes + first_byte;
  // Rounded, then cut to eight bits: 59.0 is stored as 59, 256.0 as 0.
  paper[0] = static_cast<uint8_t>(std::lround(g_dPrintCondA));
  paper[1] = static_cast<uint8_t>(std::lround(g_dPrintCondB));
}
