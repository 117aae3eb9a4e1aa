// The paced mark search of a cold printer (model 5360): the drive stops
// for a pause every interval and then runs on in the directions it had.
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/fan.h"
#include "firmware/mechanism/ribbon_drive.h"
#include "firmware/mechanism/ribbon_seq.h"

int32_t SeqRibbonMarkSearchEx(uint32_t mode, uint32_t mask, uint32_t stop_at_end, uint32_t reader_reset,
                              uint32_t retries, uint16_t interval_ms, uint16_t pause_ms) {
  return RunMarkSearch(
      mode, mask, stop_at_end, reader_reset, retries, [] { g_cRibbonDrive.ReapplyDirections(); }, interval_ms,
      pause_ms);
}

int32_t CRibbonDrive::ReapplyDirections() {
  switch (m_ulTakeUpCommand) {
    case kRibbonCmdForward: g_ChopRibbonTakeUp.Forward(); break;
    case kRibbonCmdStop: g_ChopRibbonTakeUp.Stop(); break;
    case kRibbonCmdReverse: g_ChopRibbonTakeUp.Reverse(); break;
    default: break;
  }
  switch (m_ulSupplyCommand) {
    case kRibbonCmdForward: g_ChopRibbonSupply.Forward(); break;
    case kRibbonCmdStop: g_ChopRibbonSupply.Stop(); break;
    case kRibbonCmdReverse:
      g_RibbonCrutch.On();
      g_ChopRibbonSupply.Reverse();
      break;
    default: break;
  }
  return 0;
}
