// The RF-tag service screens, each until the operator leaves it.
#pragma once

class CRftagMng;

void RftagReaderStatusScreen(CRftagMng* mng);
void RftagBlockDumpScreen(CRftagMng* mng);
void RftagRsDumpScreen(CRftagMng* mng);
void RftagTagCheckLoopScreen(CRftagMng* mng);
void RftagTagCheckScreen(CRftagMng* mng);
void RftagLockStatusScreen(CRftagMng* mng);
void RftagWriteBlockScreen(CRftagMng* mng);
void RftagWriteReadScreen(CRftagMng* mng);
