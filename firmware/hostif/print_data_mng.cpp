#include "firmware/hostif/print_data_mng.h"

#include "platform/kernel/crt.h"

FW_RAM CPrintDataMng* g_pCurPrintDataMng;
FW_RAM SPrintPageRecord g_sPrintPageRecords[2];

// No page is received yet: the queue holds no complete page.
int32_t CPrintDataMng::GetHeadPageState() { return 1; }
void CPrintDataMng::RetireBankPages() {}
uint32_t CPrintDataMng::GetHeadPage(uint32_t) { return 0; }
