/*
 * Fills the job's part of an error record with the state of the print, ribbon, roll and page at
 * that moment. Sources reached through a pointer are checked first, so a record can be made with
 * none of them set up.
 */
#include "firmware/core/error_record_job.h"

#include <cmath>
#include <cstring>

#include "firmware/core/error_log.h"
#include "firmware/core/print_size_table.h"
#include "firmware/mechanism/rftag_mng.h"
#include "firmware/mechanism/roll_model.h"
#include "firmware/print/print_data_mng.h"
#include "firmware/sequence/print_sequences.h"

namespace {

constexpr uint8_t kNoPrintSize = 0xFF;

}  // namespace

void FillErrorRecordJob(SErrorRecord* record) {
  record->usJobPrints = g_usJobPrintCount;
  record->ucPrintCondB = static_cast<uint8_t>(std::lround(g_dPrintCondB));

  uint8_t uid[8] = {};
  uint32_t oscillator = 0, auxiliary = 0, main = 0;
  record->usRibbonRemaining = 0;
  // Without a tag manager the count, the UID and the mode bits stay at the zeros set above.
  if (g_pRftagMng != nullptr) {
    record->usRibbonRemaining = static_cast<uint16_t>(g_pRftagMng->getRemaining());
    g_pRftagMng->getUID(uid);
    g_pRftagMng->readModeBits(&oscillator, &auxiliary, &main);
  }
  record->ucWidthClass = GetSizeListRecord()->ucWidthClass;
  uint32_t sizes[2] = {};
  if (record->ucWidthClass != 0 && g_pCurRollModel != nullptr) {
    // The order is swapped on purpose of the record: size 1 goes into the first byte and size 0
    // into the second.
    g_pCurRollModel->GetRollSize(1, &sizes[0]);
    g_pCurRollModel->GetRollSize(0, &sizes[1]);
  }
  record->aucRollSizes[0] = static_cast<uint8_t>(sizes[0]);
  record->aucRollSizes[1] = static_cast<uint8_t>(sizes[1]);
  std::memcpy(record->aucTagUid, uid, sizeof record->aucTagUid);
  // Packs three values into one byte: bit 7, bits 3 to 5 and bits 0 to 2. The values 1, 2 and 3
  // give 0x93.
  record->ucReaderMode = static_cast<uint8_t>((oscillator & 1) << 7 | (auxiliary & 7) << 3 | (main & 7));

  record->ucPrintSize =
      g_pWorkingSizeRecord != nullptr ? static_cast<uint8_t>(g_pWorkingSizeRecord->aulWords[0]) : kNoPrintSize;
  const uint32_t bank = g_pCurPrintDataMng != nullptr ? g_pCurPrintDataMng->GetHeadPage(0) : 0;
  record->aucPageOptions[0] = static_cast<uint8_t>(g_sPrintPageRecords[bank].m_usOptionA);
  record->aucPageOptions[1] = static_cast<uint8_t>(g_sPrintPageRecords[bank].m_usOptionB);
}
