// The print's parts of a print log record: the page's print command and
// the printer's status, which the print sequences take at their time.
#include <cstring>

#include "firmware/core/print_log.h"
#include "firmware/core/status_items.h"
#include "firmware/mechanism/roll_model.h"
#include "firmware/print/print_data_mng.h"
#include "firmware/sequence/print_sequences.h"

namespace {

// Keeps the low 8 bits of a status item, so 300 is logged as 44.
uint8_t ItemByte(uint32_t item) { return static_cast<uint8_t>(GetStatusItem(item)); }

}  // namespace

void CLogMng::SetPrintCommand(const SPrintPageRecord& page) {
  SLogPrintCmd& command = m_sStage.sPrintCmd;
  command.ucPrintId = static_cast<uint8_t>(page.m_usPrintId);
  command.usCopies = page.m_usCopies;
  command.ucOptionA = static_cast<uint8_t>(page.m_usOptionA);
  command.ucOptionB = static_cast<uint8_t>(page.m_usOptionB);
  // A page without a size record leaves the staged size fields holding whatever they held before
  // the call.
  if (page.m_pSize != nullptr) {
    command.usSizeWord9 = static_cast<uint16_t>(page.m_pSize->aulWords[9]);
    // Word 10 is split low byte first: 0x1234 is logged as 0x34, then 0x12.
    command.aucSizeWord10[0] = static_cast<uint8_t>(page.m_pSize->aulWords[10]);
    command.aucSizeWord10[1] = static_cast<uint8_t>(page.m_pSize->aulWords[10] >> 8);
  }
  // The configuration is read by byte offset, and each copy is as long as its log field, so
  // resizing a log field also changes how much is read from the page.
  const uint8_t* conf = reinterpret_cast<const uint8_t*>(&page.m_sIppConf);
  std::memcpy(&command.usConfHeadDots, conf + 4, sizeof command.usConfHeadDots);
  std::memcpy(command.aucConf6, conf + 6, sizeof command.aucConf6);
  std::memcpy(command.aucConf32, conf + 32, sizeof command.aucConf32);
}

void CLogMng::SetStatus() {
  SLogStatus& status = m_sStage.sStatus;
  status.ulTotal = GetStatusItem(5);
  status.ucQueue0 = ItemByte(12);
  status.ucBank0 = ItemByte(16);
  status.ucQueue1 = ItemByte(17);
  status.ucBank1 = ItemByte(21);
  status.usRibbonRemaining = static_cast<uint16_t>(GetStatusItem(kStatusItemRibbonRemaining));
  // Both sizes start at 0, which is what the record gets when no roll model is current.
  uint32_t take_up = 0, supply = 0;
  if (g_pCurRollModel != nullptr) {
    g_pCurRollModel->GetRollSize(1, &take_up);
    g_pCurRollModel->GetRollSize(0, &supply);
  }
  status.ucRollSize1 = static_cast<uint8_t>(take_up);
  status.ucRollSize0 = static_cast<uint8_t>(supply);
  status.usJobPrints = g_usJobPrintCount;
}
