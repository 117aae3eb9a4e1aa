// The combined-page queue: a short single-copy page waits a while for a
// following page, which is received into the same bank behind it and
// printed as a further image of the same sheet, 12 lines after it; and the
// line printer that reads the further images and the gaps between them.
#pragma once

#include <cstdint>

#include "firmware/print/line_print.h"
#include "firmware/print/print_data_mng.h"

class CPrintDataMngPCombo : public CPrintDataMng {
 public:
  CPrintDataMngPCombo();

  int32_t AddPage(uint32_t bank, uint32_t copies) override;
  uint32_t SetPageReady() override;
  int32_t ReportPageStatus(uint32_t slot, const SPrintPageRecord& page) override;
  int32_t ActivatePage(uint32_t bank, SPrintPageRecord** page) override;
  int32_t RetireHeadPage() override;
  int32_t GetHeadPageState() override;
  uint32_t CheckComboPage(uint32_t height, uint32_t optionA, uint32_t copies) override;
  // Books a Print Command: 0 single, 1 joins the page and closes the sheet,
  // 2 the sheet stays open, 3 a page waits; with the page it joins.
  uint32_t PrepareJob(SPrintPageRecord** page, const SPrintJobParam& job) override;
  void SetCutList(SPrintSizeRecord** size, uint32_t height) override;
  void SetComboWait(SPrintPageRecord* page, uint32_t height, uint32_t copies) override;
  void OnPageDropped(uint32_t bank) override;
  int32_t FindPageByPrintId(uint32_t printId, SPrintPageRecord** page, SPrintPageRecord* list) override;
  int32_t GetComboPage(SPrintPageRecord** page, uint32_t* count) override;
  void LogPageHistory(const SPrintPageRecord& page) override;

  const SComboSlot& Slot(uint32_t bank) const { return m_asSlot[bank & 1]; }
  // The sheet whose images are being received; null when none is open.
  SPrintPageRecord* PageBeingFilled() const { return m_pFilling; }

 private:
  static void ResetSlot(SComboSlot* slot);
  // The page carries the print ID as an image of its sheet.
  static bool CarriesComboPrintId(const SPrintPageRecord& page, uint32_t printId);
  // A page that will get no partner prints as it is.
  void ReleaseWaitingPage(SPrintPageRecord* page);
  // An image that was booked onto the open sheet but not taken.
  void ForgetLastImage();
  void UseFirstFreeSlot();

  SComboSlot m_asSlot[2];
  SComboSlot* m_pCurrentSlot;
  SPrintPageRecord* m_pFilling;
};

class CLinePrintPCombo : public CLinePrint {
 public:
  CLinePrintPCombo();

  int32_t StartPlane(uint32_t plane, uint32_t* base) override;
  uint32_t GetLineAddress() override;
  void SetImageOffsets(uint32_t plane) override;
};

extern CPrintDataMngPCombo& g_cPrintDataMngPCombo;
extern CLinePrintPCombo& g_cLinePrintPCombo;
