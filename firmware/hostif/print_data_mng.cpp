#include "firmware/hostif/print_data_mng.h"

#include "firmware/hostif/host_records.h"
#include "platform/kernel/crt.h"
#include "protocol/usb_protocol.h"

FW_OBJECT(CPrintDataMng, g_cPrintDataMng);
FW_RAM CPrintDataMng* g_pCurPrintDataMng;
FW_RAM SPrintPageRecord g_sPrintPageRecords[2];

// No page is received yet: the queue holds no complete page.
int32_t CPrintDataMng::GetHeadPageState() { return 1; }
void CPrintDataMng::RetireBankPages() {}
uint32_t CPrintDataMng::GetHeadPage(uint32_t) { return 0; }

// The page queue is not built yet: it takes no page, holds none and knows
// no print ID, and the set-up job refuses.
int32_t CPrintDataMng::AddPage(uint32_t, uint32_t) { return -1; }
uint32_t CPrintDataMng::CheckComboChance(uint32_t, uint32_t, uint32_t) { return 0; }
int32_t CPrintDataMng::CancelByPrintId(uint32_t) { return -1; }
int32_t CPrintDataMng::FindActivePage(uint32_t, SPrintPageRecord**) { return -1; }
int32_t CPrintDataMng::FindFreePage(uint32_t, SPrintPageRecord**) { return -1; }
int32_t FindPrintHistory(SPrintHistoryEntry*, uint32_t) { return -1; }

int32_t SetupPrintEngine() {
  g_sHostRecords.sSetup.ucResult = kReplyClassRefused;
  g_sHostRecords.sSetup.ulBlockLength = 0;
  return -1;
}
