/*
 * Holds the pages received into the page-buffer banks until their copies are counted or they are
 * dropped. A received page is checked against the job and the image set-up, moved from the free
 * list to the tail of the active list and stamped complete; the print job then works on the active
 * head and reports each sheet back. Each bank has one fixed record, so a record moves between the
 * lists while its bank stays the same. The list heads, the received count, the sharing decision
 * and the print history are globals shared by the methods. AddPage reads the decision that
 * CheckComboChance stored last.
 */
#include "firmware/print/print_data_mng.h"

#include <algorithm>
#include <cstring>

#include "firmware/core/host_request_records.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/status_items.h"
#include "firmware/core/table_data.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/page_queue.h"
#include "firmware/print/image_proc_param.h"
#include "firmware/print/page_buffer_mng.h"
#include "firmware/print/print_data_host.h"
#include "firmware/print/print_job_ctrl.h"
#include "firmware/sequence/finishing.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

FW_OBJECT(CPrintDataMng, g_cPrintDataMng);
FW_RAM CPrintDataMng* g_pCurPrintDataMng;
// Indexed by bank number: the constructor ties record i to bank i, and the methods turn a bank
// into its record by plain indexing.
FW_RAM SPrintPageRecord g_sPrintPageRecords[2];
FW_RAM SPrintPageRecord g_sActivePageHead;
FW_RAM SPrintPageRecord g_sFreePageHead;
FW_RAM uint16_t g_usReceivedPages;
// The last decision of CheckComboChance; SetComboWait reads it when the page arrives, and 0 means
// that page does not wait.
FW_RAM uint32_t g_ulComboChance;
FW_RAM SHostCutList g_sHostCutList;

namespace {

constexpr uint32_t kHistoryEntries = 16;
// A ring of the latest print IDs: ulNext is the slot written next, ulFilled stops at 16 and limits
// how far a search goes back.
struct SPrintHistory {
  SPrintHistoryEntry asEntry[kHistoryEntries];
  uint32_t ulNext;
  uint32_t ulFilled;
};
FW_RAM SPrintHistory g_sPrintHistory;

constexpr uint32_t kPrePrintHeight = 1240;
constexpr uint32_t kCopiesHeight = 1240;  // the longest page of several copies that may share
// A count of 255 marks that no host list is pending, so the default cuts apply.
constexpr uint32_t kHostCutDefault = 255;
constexpr uint32_t kCutMargin = 18;

// Status items of the page of each bank: print ID, copies left, printed,
// ordered, image count, second and third image's print ID.
constexpr uint32_t kPageItems[2][7] = {{12, 13, 14, 15, 32, 33, 34}, {17, 18, 19, 20, 35, 36, 37}};

uint16_t BankState(uint32_t bank) {
  uint16_t states[kPageBanks] = {};
  g_cPageBufferMng.CopyStates(states);
  return static_cast<uint16_t>(states[bank] & 0xFF);
}

// The print sequence holds the page. From now on the print-ID query says it
// prints, so the status the host reads shows its bank printing at once, not
// only at the next notice, which may be seconds away (a later page of a job).
void MarkPagePrinting(SPrintPageRecord* page) {
  page->m_usInUse = 1;
  if (g_cPageBufferMng.MarkPrinting(page->m_usBank) == 0) NotifyStatusChange();
}

// The wait for a partner page is over: a holding bank becomes complete. A
// bank the print sequence already took stays printing, so that the status
// never shows a page that prints in a bank that does not.
void EndBankHold(uint32_t bank) {
  if (BankState(bank) == kBankHolding) g_cPageBufferMng.SetState(bank, 0);
}

SHostCutList& HostCutList() { return g_sHostCutList; }

}  // namespace

uint8_t* GetCutListRecord() { return &g_sHostCutList.ucCount; }

uint32_t PageImages(const SPrintPageRecord& page) {
  const uint32_t images = PageHeader(page).ucImages;
  return images == 0 ? 1 : images;
}

void SelectJobTableItems(uint32_t* sets, const SPrintPageRecord& page) {
  SelectTableSetsByHead(sets, page.m_usMediaClass, page.m_usPrintMode, PageHeader(page).ucSheetKind);
}

// ---- construction and lists ----

CPrintDataMng::CPrintDataMng() {
  for (uint32_t bank = 0; bank < kPageBanks; ++bank) {
    SPrintPageRecord& page = g_sPrintPageRecords[bank];
    std::memset(&page, 0, sizeof page);
    page.m_usBank = static_cast<uint16_t>(bank);
    // Each bank is a block of kPageIppBlockBytes followed by the image, so both pointers come from
    // one base address.
    page.m_pucBuffer =
        static_cast<uint8_t*>(board::BusToHost(kPageAreaAddress + bank * kPageBankBytes, kPageIppBlockBytes));
    page.m_pucImage = page.m_pucBuffer + kPageIppBlockBytes;
  }
  g_sActivePageHead.m_pNext = nullptr;
  // Both records start out free, bank 0 first, and the active list is empty.
  g_sFreePageHead.m_pNext = &g_sPrintPageRecords[0];
  g_sPrintPageRecords[0].m_pNext = &g_sPrintPageRecords[1];
  g_sPrintPageRecords[1].m_pNext = nullptr;
  g_usReceivedPages = 0;
  g_ulComboChance = 0;
}

// The walk starts at the list head, which is itself a record, so the first page is unlinked like a
// later one. A page that is not on the list keeps its link.
void CPrintDataMng::Unlink(SPrintPageRecord* list, SPrintPageRecord* page) {
  for (SPrintPageRecord* p = list; p->m_pNext != nullptr; p = p->m_pNext) {
    if (p->m_pNext == page) {
      p->m_pNext = page->m_pNext;
      page->m_pNext = nullptr;
      return;
    }
  }
}

// A record has a single link, so the page has to be off its old list first; clearing the link here
// would otherwise cut that list short.
void CPrintDataMng::Append(SPrintPageRecord* list, SPrintPageRecord* page) {
  SPrintPageRecord* tail = list;
  while (tail->m_pNext != nullptr) tail = tail->m_pNext;
  tail->m_pNext = page;
  page->m_pNext = nullptr;
}

bool CPrintDataMng::OnList(const SPrintPageRecord* list, const SPrintPageRecord* page) {
  for (const SPrintPageRecord* p = list->m_pNext; p != nullptr; p = p->m_pNext) {
    if (p == page) return true;
  }
  return false;
}

SPrintPageRecord* CPrintDataMng::HeadRecord() const { return g_sActivePageHead.m_pNext; }

SPrintPageRecord* CPrintDataMng::NewestRecord() const {
  SPrintPageRecord* page = g_sActivePageHead.m_pNext;
  while (page != nullptr && page->m_pNext != nullptr) page = page->m_pNext;
  return page;
}

// ---- taking a page over ----

const char* CheckPageHeader(const SPageDataHeader& header, const SPrintJobParam& job, const SIppConf& conf,
                            bool combinedCopies) {
  // The layout is planned again from the job's height and must equal the one in the set-up byte
  // for byte, so a height that calls for another layout is refused.
  SIppLayout planned = {};
  if (CImageProcParam::LayoutOfHeight(&planned, job.usHeight) != 0 ||
      std::memcmp(&planned, &conf.sLayout, sizeof planned) != 0) {
    return "layout of the set-up";
  }
  const SIppLayout& layout = conf.sLayout;
  // The first two layout bytes are compared by field and the rest as one block, hence the size
  // less 2. The header's fields from usColourOverlap on must therefore keep the order and packing
  // of SIppLayout.
  if (header.ucSheetKind != layout.ucPanels || header.ucOverlapLines != layout.ucOverlapLines ||
      std::memcmp(&header.usColourOverlap, &layout.usColourOverlap, sizeof layout - 2) != 0) {
    return "layout (bytes 23-41)";
  }
  // This limit comes before the loops, which use the image number as an index into the header's
  // arrays.
  if (header.ucImages > kMaxImages) return "images (byte 42)";
  const uint32_t images = header.ucImages == 0 ? 1 : header.ucImages;
  if (kHasSlitter && images > 1) {
    for (uint32_t i = 0; i < images; ++i) {
      // Positions are packed low byte first: bytes 0x34, 0x12 give 0x1234. The blade hint is the
      // low two bits of the fifth byte.
      const uint8_t* packed = header.aucSlitterCommands[i];
      SlitterCommandFromHost command = {};
      command.usPositionA = static_cast<uint16_t>(packed[0] | packed[1] << 8);
      command.usPositionB = static_cast<uint16_t>(packed[2] | packed[3] << 8);
      command.usBladeHint = packed[4] & 3;
      if (CheckCutDistance(command.usPositionA, command.usPositionB, job.usWidth) == 0 ||
          !SlitsWithinBladeReach(job.usWidth, command)) {
        return "slitter command";
      }
    }
  }
  // AddPage passes false for combinedCopies, so its pages skip these sheet checks.
  if (combinedCopies && images > 1) {
    if (header.usImageHeight == 0 || header.usImageHeight > kSheetLines) return "sheet length (bytes 46-47)";
    if (header.usCutCount > kHostCutPositions) return "cut count (bytes 48-49)";
    for (uint32_t i = 0; i < header.usCutCount; ++i) {
      const uint16_t cut = header.ausCutPositions[i];
      // Each cut lies inside the sheet and strictly beyond the one before, so equal positions are
      // refused too: 18, 1222, 1222 fails at the third.
      if (cut >= header.usImageHeight || (i > 0 && cut <= header.ausCutPositions[i - 1])) {
        return "cut positions (bytes 50-81)";
      }
    }
  }
  return nullptr;
}

// Unpacks the job's option bytes. With ucOptionA 0x15 the print mode is 5 and the media class 2;
// with ucOptionB 0x2A the layout is 2, keep is 1, the bit 4 flag 0 and the bit 5 flag 1.
void CPrintDataMng::TakeJob(SPrintPageRecord* page, const SPrintJobParam& job) {
  // Points m_pSize at the bank's size record, which AddPage fills right after, so TakeJob has to
  // come first.
  g_cPrintSizeTable.GetBankRecord(page->m_usBank, &page->m_pSize);
  page->m_usPrintId = job.ucPrintId;
  page->m_usOptionA = job.ucOptionA;
  page->m_usOptionB = job.ucOptionB;
  page->m_usPrintMode = job.ucOptionA & 7;
  page->m_usMediaClass = job.ucOptionA >> 3 & 3;
  page->m_usLayout = job.ucOptionB & 7;
  page->m_usKeep = job.ucOptionB >> 3 & 1;
  page->m_usOptionB4 = job.ucOptionB >> 4 & 1;
  page->m_usOptionB5 = job.ucOptionB >> 5 & 1;
  if constexpr (kHasSlitter) {
    page->m_sSlitter.usPositionA = job.usSlitPosition1;
    page->m_sSlitter.usPositionB = job.usSlitPosition2;
    page->m_sSlitter.usBladeHint = job.ucOptionC & 3;
    page->m_sSlitter.usFlag = job.ucOptionC >> 4 & 1;
    page->m_sSlitter.ucByte1 = job.ucByteD;
    page->m_sSlitter.ucByte2 = job.ucByteE;
  }
  page->m_ucPanel = 0;
}

// The order of steps matters: the record stays untouched until the checks have passed, then it
// goes active, is filled, and is stamped complete last. If the record is not free, the result is
// -1 and the bank is left as it is.
int32_t CPrintDataMng::AddPage(uint32_t bank, uint32_t copies) {
  if (bank >= kPageBanks || !OnList(&g_sFreePageHead, &g_sPrintPageRecords[bank])) return -1;
  const SPrintJobParam& job = *GetPrintJobRecord();
  SIppConf conf;
  // One local copy is both checked and stored in the page, so the page keeps exactly the set-up it
  // was checked against.
  g_cImageProcParam.CopyConf(&conf);
  SPrintSizeRecord* size = nullptr;
  const char* refused = g_cPrintSizeTable.GetBankRecord(static_cast<uint16_t>(bank), &size) != 0
                            ? "paper size"
                            : CheckPageHeader(PageHeader(g_sPrintPageRecords[bank]), job, conf, false);
  if (refused != nullptr) {
    syslog(LOG_EMERG, "[CPrintDataMng] page %d refused: %s", static_cast<int>(job.ucPrintId), refused);
    g_cPageBufferMng.Release(bank);
    return -1;
  }
  SPrintPageRecord* page = nullptr;
  ActivatePage(bank, &page);
  page->m_sIppConf = conf;
  TakeJob(page, job);
  // Needs the set-up stored above, whose panel count helps decide whether the page may wait.
  SetComboWait(page, job.usHeight, copies);
  uint32_t* words = page->m_pSize->aulWords;
  words[kSizeWordWidth] = job.usWidth;
  words[kSizeWordLength] = words[kSizeWordLength2] = job.usHeight;
  words[kSizeWordWidth2] = words[kSizeWordWidth3];
  // The cuts go in before StartPageCopies, which takes the copy of the size record that each sheet
  // is later printed from.
  SetCutList(&page->m_pSize, job.usHeight);
  StartPageCopies(page, copies, conf);
  SettleBank(bank, job.usHeight, page->m_ucComboWait, 1);
  ReportAllPages();
  SetPageReady();
  return 0;
}

// Starts the partner wait, which GetHeadPageState measures from m_ulDoneMs. With no active page
// nothing is counted and just the time is returned.
uint32_t CPrintDataMng::SetPageReady() {
  SPrintPageRecord* page = NewestRecord();
  const uint32_t now = g_cMsTimeBase.GetTickMs();
  if (page == nullptr) return now;
  page->m_ulDoneMs = now;
  page->m_usState = kPageComplete;
  ++g_usReceivedPages;
  return now;
}

int32_t CPrintDataMng::ActivatePage(uint32_t bank, SPrintPageRecord** page) {
  if (bank >= kPageBanks || !OnList(&g_sFreePageHead, &g_sPrintPageRecords[bank])) return -1;
  SPrintPageRecord* record = &g_sPrintPageRecords[bank];
  // Off the free list before it joins the active one, since both lists use the same link.
  Unlink(&g_sFreePageHead, record);
  Append(&g_sActivePageHead, record);
  *page = record;
  return 0;
}

// Uses the host's cut list, or two default cuts. A list needs 2 to 16 strictly rising positions
// below the page height; a page of 1240 lines without one is cut at 18 and 1222.
void CPrintDataMng::SetCutList(SPrintSizeRecord** size, uint32_t height) {
  uint32_t* words = (*size)->aulWords;
  // Clears what the bank's previous page left, so that a shorter list has no old positions behind
  // it.
  std::memset(words + kSizeWordCuts, 0, kSizeCutPositions * sizeof words[0]);
  SHostCutList& host = HostCutList();
  bool taken = false;
  if (host.ucCount != kHostCutDefault) {
    // A list is taken only when its positions go strictly up inside the page.
    taken = host.ucCount >= 2 && host.ucCount <= kHostCutPositions;
    for (uint32_t i = 0; taken && i < host.ucCount; ++i) {
      taken = host.ausPosition[i] < height && (i == 0 || host.ausPosition[i] > host.ausPosition[i - 1]);
    }
    if (!taken) syslog(LOG_EMERG, "[CPrintDataMng] cut list of %d refused: default cuts", host.ucCount);
  }
  if (taken) {
    for (uint32_t i = 0; i < host.ucCount; ++i) words[kSizeWordCuts + i] = host.ausPosition[i];
    words[kSizeWordCutCount] = host.ucCount;
  } else {
    words[kSizeWordCuts] = kCutMargin;
    words[kSizeWordCuts + 1] = height - kCutMargin;
    words[kSizeWordCutCount] = 2;
  }
  // The list counts for a single page; the next one gets the default cuts unless a new list
  // arrives.
  host.ucCount = kHostCutDefault;
}

// Gives the page its partner wait in seconds. A page of two or more panels, of over 1846 lines, of
// several copies, or after a decision of 0 gets none.
void CPrintDataMng::SetComboWait(SPrintPageRecord* page, uint32_t height, uint32_t copies) {
  const bool waits =
      page->m_sIppConf.sLayout.ucPanels < 2 && height <= kWaitHeight && copies == 1 && g_ulComboChance != 0;
  page->m_ucComboWait = static_cast<uint8_t>(waits ? SettingValue(kSettingWaitCombo) : 0);
  // Records that the page qualified, even when the setting makes the wait itself 0.
  page->m_ucComboWaitSet = waits ? 1 : 0;
}

// A free or reserved bank takes its state from the wait: 1 while the page may get a partner,
// otherwise 0. A bank in another state, such as printing, changes only under force 1, and then to
// 0.
void CPrintDataMng::SettleBank(uint32_t bank, uint32_t height, uint32_t wait, uint32_t force) {
  const uint16_t state = BankState(bank);
  if (state != kBankFree && state != kBankReserved) {
    if (force == 1) g_cPageBufferMng.SetState(bank, 0);
    return;
  }
  g_cPageBufferMng.SetState(bank, height <= kWaitHeight && wait != 0 ? 1 : 0);
}

// ---- the head page ----

int32_t CPrintDataMng::GetHeadPageState() {
  SPrintPageRecord* page = HeadRecord();
  if (page == nullptr || page->m_usState != kPageComplete) return kHeadPageWaiting;
  int32_t state = kHeadPageWaiting;
  // The wait is kept in seconds: 5 gives 5000 ms, and the page is ready once more than that has
  // passed since SetPageReady.
  const uint32_t waitMs = page->m_ucComboWait * 1000u;
  // A page of several panels does not share its sheet, so it is ready at once, as is a page
  // without a wait.
  if (PageHeader(*page).ucSheetKind > 1 || waitMs == 0) {
    state = kHeadPageReady;
  } else if (g_cMsTimeBase.GetTickMs() - page->m_ulDoneMs > waitMs) {
    EndBankHold(page->m_usBank);
    state = kHeadPageReady;
  }
  page->m_ulHeadState = static_cast<uint32_t>(state);
  return state;
}

// Returns 0 for an empty queue as well as for bank 0, so a caller that must tell them apart looks
// at the list or the count first.
uint32_t CPrintDataMng::GetHeadPage(uint32_t mark) {
  SPrintPageRecord* page = HeadRecord();
  if (page == nullptr) return 0;
  if (mark == 1) MarkPagePrinting(page);
  return page->m_usBank;
}

uint32_t CPrintDataMng::GetSecondPage(uint32_t mark) {
  SPrintPageRecord* head = HeadRecord();
  SPrintPageRecord* page = head != nullptr ? head->m_pNext : nullptr;
  if (page == nullptr) return 0;
  if (mark == 1) MarkPagePrinting(page);
  return page->m_usBank;
}

uint32_t CPrintDataMng::GetReceivedPageCount() const { return g_usReceivedPages; }

void CPrintDataMng::DecReceivedPageCount() {
  // Stays at 0 instead of wrapping to 65535.
  if (g_usReceivedPages > 0) --g_usReceivedPages;
}

int32_t CPrintDataMng::RetireHeadPage() {
  SPrintPageRecord* page = HeadRecord();
  if (page == nullptr) return -1;
  Unlink(&g_sActivePageHead, page);
  g_cPageBufferMng.Release(page->m_usBank);
  Append(&g_sFreePageHead, page);
  return 0;
}

// Returns the pages still received; FinishPage ends the line print only when this is 0.
uint32_t CPrintDataMng::FinishHeadPage() {
  RetireHeadPage();
  DecReceivedPageCount();
  return g_usReceivedPages;
}

void CPrintDataMng::ReleaseAllPages() {
  SPrintPageRecord* next = nullptr;
  for (SPrintPageRecord* page = HeadRecord(); page != nullptr; page = next) {
    // Saved first, because FreePage moves the record to the free list and clears its link.
    next = page->m_pNext;
    if (page->m_usDropped != 0) {
      // Its sheet did not finish; the drop keeps it from printing again.
      FreePage(page);
      ReportDroppedPage(*page);
      continue;
    }
    // A page that was not dropped stays on the active list with its counts, and can be started
    // again.
    page->m_usInUse = 0;
    page->m_usOnSheet = 0;
    // The height 0xFFFFFFFF exceeds kWaitHeight and force is 0, so a free or reserved bank becomes
    // complete and another state stays.
    SettleBank(page->m_usBank, 0xFFFFFFFF, 0, 0);
  }
}

void CPrintDataMng::BeginHeadSheet() {
  SPrintPageRecord* page = HeadRecord();
  if (page != nullptr) page->m_usOnSheet = 1;
}

// ---- dropping pages ----

void CPrintDataMng::StartPageCopies(SPrintPageRecord* page, uint32_t copies, const SIppConf& conf) {
  page->m_usCopies = page->m_usCopiesLeft = static_cast<uint16_t>(copies);
  page->m_usCopiesDone = 0;
  page->m_usDropped = 0;
  page->m_usInUse = 0;
  page->m_usOnSheet = 0;
  // StartPage restores the working size from this copy for each sheet, because CutToImagesLeft may
  // have shortened it for the sheet before.
  page->m_sSize = *page->m_pSize;
  page->m_ulExtendLines = CImageProcParam::IsExtendLineOn(conf) ? conf.ucExtendLines : 0;
  // Every print ID the page answers to, so that each is still known once
  // the page's record and bank hold the next page.
  uint8_t ids[kMaxPagePrintIds];
  const uint32_t count = PagePrintIds(*page, ids);
  for (uint32_t i = 0; i < count; ++i) {
    AddPrintHistory({ids[i], 0, page->m_usCopiesLeft, page->m_usCopiesDone, page->m_usCopies});
  }
}

// Sets the copies left to 0, so a report made afterwards shows none. The record's counts stay
// readable on the free list, which ReportDroppedPage relies on.
void CPrintDataMng::FreePage(SPrintPageRecord* page) {
  page->m_usCopiesLeft = 0;
  page->m_usInUse = 0;
  page->m_usOnSheet = 0;
  Unlink(&g_sActivePageHead, page);
  g_cPageBufferMng.Release(page->m_usBank);
  Append(&g_sFreePageHead, page);
  DecReceivedPageCount();
}

void CPrintDataMng::DropPage(SPrintPageRecord* page) {
  OnPageDropped(page->m_usBank);
  page->m_usDropped = 1;
  // A sheet under way finishes and is counted, and no further sheet starts;
  // meanwhile its copies stay as they are, for the line printer reads them.
  // A page queued, or held between two sheets, ends here.
  if (page->m_usOnSheet == 0) FreePage(page);
  ReportDroppedPage(*page);
}

void CPrintDataMng::ReportDroppedPage(const SPrintPageRecord& page) {
  LogPageHistory(page);
  ReportPage(page);
  NotifyStatusChange();
}

void CPrintDataMng::RetireDonePages() {
  // Two passes cover the two banks. Each starts again from the head, since FreePage has taken the
  // last find off the list.
  for (int pass = 0; pass < 2; ++pass) {
    SPrintPageRecord* page = HeadRecord();
    while (page != nullptr && page->m_usKeep != 0) page = page->m_pNext;
    if (page == nullptr) return;
    OnPageDropped(page->m_usBank);
    page->m_usDropped = 1;
    FreePage(page);
    ReportDroppedPage(*page);
  }
}

int32_t CPrintDataMng::RetireBankPage(uint32_t bank) {
  if (bank >= kPageBanks || !OnList(&g_sActivePageHead, &g_sPrintPageRecords[bank])) return -1;
  DropPage(&g_sPrintPageRecords[bank]);
  return 0;
}

int32_t CPrintDataMng::RetireBankPages() {
  RetireBankPage(0);
  return RetireBankPage(1);
}

int32_t CPrintDataMng::CancelByPrintId(uint32_t printId) {
  if (printId == 0) return RetireBankPages();
  for (SPrintPageRecord* page = HeadRecord(); page != nullptr; page = page->m_pNext) {
    // Only a page with a single image matches; a combined sheet is passed over and the search goes
    // on.
    if (page->m_usPrintId == printId && PageImages(*page) == 1) {
      DropPage(page);
      return 0;
    }
  }
  return -1;
}

// Does nothing here; a derived queue can override it to learn of a drop before the page is freed.
void CPrintDataMng::OnPageDropped(uint32_t) {}

// ---- copy accounting ----

uint32_t CPrintDataMng::SheetCopies(const SPrintPageRecord& page, uint32_t single) {
  if (page.m_usCopiesDone >= page.m_usCopies) return 0;
  const uint32_t images = PageHeader(page).ucImages;
  // A sheet counts its images, or 1 when single is set or the header gives none, but no more than
  // the order still needs: 7 ordered at 3 a sheet count 3, 3 and 1.
  const uint32_t done = page.m_usCopiesDone + (images != 0 && single == 0 ? images : 1);
  return (done < page.m_usCopies ? done : page.m_usCopies) - page.m_usCopiesDone;
}

uint32_t CPrintDataMng::SettledCopies(const SPrintPageRecord& page) {
  if (page.m_usOnSheet == 0) return page.m_usCopiesDone;
  // Adds the sheet under way as if it were already printed.
  return page.m_usCopiesDone + SheetCopies(page, PrintsOneImagePerSheet(page) ? 1 : 0);
}

void CPrintDataMng::AddPrintedCopies(SPrintPageRecord* page, uint32_t single) {
  page->m_usCopiesDone = static_cast<uint16_t>(page->m_usCopiesDone + SheetCopies(*page, single));
}

// Takes off the full image count and stops at 0: 2 left on a sheet of 3 gives 0.
void CPrintDataMng::SubRemainingCopies(SPrintPageRecord* page, uint32_t single) {
  if (page->m_usCopiesLeft == 0) return;
  const uint32_t images = PageHeader(*page).ucImages;
  const uint32_t taken = images != 0 && single == 0 ? images : 1;
  page->m_usCopiesLeft = static_cast<uint16_t>(page->m_usCopiesLeft > taken ? page->m_usCopiesLeft - taken : 0);
}

// FinishPage passes the same one-image flag that sized the sheet, so the copies counted match the
// images printed.
void CPrintDataMng::OnSheetPrinted(uint32_t single) {
  SPrintPageRecord* page = HeadRecord();
  if (page == nullptr) return;
  AddPrintedCopies(page, single);
  SubRemainingCopies(page, single);
  // From here on a drop frees the page at once.
  page->m_usOnSheet = 0;
  LogPageHistory(*page);
  ReportAllPages();
}

// A dropped head page keeps the copies its sheets printed; none is left.
void CPrintDataMng::CompleteDroppedHead() {
  SPrintPageRecord* page = HeadRecord();
  if (page == nullptr) return;
  if (page->m_usDropped != 0) {
    page->m_usCopiesLeft = 0;
    ReportPage(*page);
  }
  LogPageHistory(*page);
}

// ---- reporting ----

int32_t CPrintDataMng::ReportPageStatus(uint32_t slot, const SPrintPageRecord& page) {
  if (slot >= kPageBanks) return -1;
  const uint32_t* items = kPageItems[slot];
  const SPageDataHeader& header = PageHeader(page);
  const uint32_t images = PageImages(page);
  // A sheet of several images goes by its first image's ID; the other two IDs follow in the last
  // two items.
  SetStatusItem(items[0], images > 1 ? header.aucPrintIds[0] : page.m_usPrintId, 0);
  SetStatusItem(items[1], page.m_usCopiesLeft, 0);
  SetStatusItem(items[2], page.m_usCopiesDone, 0);
  SetStatusItem(items[3], page.m_usCopies, 0);
  SetStatusItem(items[4], images, 0);
  SetStatusItem(items[5], header.aucPrintIds[1], 0);
  SetStatusItem(items[6], header.aucPrintIds[2], 0);
  return 0;
}

void CPrintDataMng::ReportPage(const SPrintPageRecord& page) { ReportPageStatus(page.m_usBank, page); }

void CPrintDataMng::ReportAllPages() {
  for (SPrintPageRecord* page = HeadRecord(); page != nullptr; page = page->m_pNext) {
    ReportPageStatus(page->m_usBank, *page);
  }
  NotifyStatusChange();
}

// ---- print IDs ----

uint32_t CPrintDataMng::PagePrintIds(const SPrintPageRecord& page, uint8_t ids[kMaxPagePrintIds]) {
  uint32_t count = 0;
  const auto add = [&](uint8_t id) {
    // Each ID goes in once: own ID 7 with images 7, 8, 8 gives 7, 8. The array has room for the
    // own ID and three images.
    if (std::find(ids, ids + count, id) == ids + count) ids[count++] = id;
  };
  add(static_cast<uint8_t>(page.m_usPrintId));
  const SPageDataHeader& header = PageHeader(page);
  // A single image adds nothing, as the page's own ID stands for it; the kMaxImages bound protects
  // both arrays.
  for (uint32_t image = 0; header.ucImages > 1 && image < header.ucImages && image < kMaxImages; ++image) {
    add(header.aucPrintIds[image]);
  }
  return count;
}

bool CPrintDataMng::CarriesPrintId(const SPrintPageRecord& page, uint32_t printId) {
  uint8_t ids[kMaxPagePrintIds];
  const uint32_t count = PagePrintIds(page, ids);
  // Compared at full width, so a print ID above 255 finds nothing.
  return std::find(ids, ids + count, printId) != ids + count;
}

int32_t CPrintDataMng::FindOnList(SPrintPageRecord* list, uint32_t printId, SPrintPageRecord** page,
                                  bool (*carries)(const SPrintPageRecord&, uint32_t)) {
  int32_t position = 0;
  for (SPrintPageRecord* p = list->m_pNext; p != nullptr; p = p->m_pNext) {
    ++position;
    if (carries(*p, printId)) {
      *page = p;
      return position;
    }
  }
  *page = nullptr;
  return -1;
}

int32_t CPrintDataMng::FindPageByPrintId(uint32_t printId, SPrintPageRecord** page, SPrintPageRecord* list) {
  return FindOnList(list, printId, page, CarriesPrintId);
}

int32_t CPrintDataMng::FindActivePage(uint32_t printId, SPrintPageRecord** page) {
  return static_cast<int16_t>(FindPageByPrintId(printId, page, &g_sActivePageHead));
}

int32_t CPrintDataMng::FindFreePage(uint32_t printId, SPrintPageRecord** page) {
  return static_cast<int16_t>(FindPageByPrintId(printId, page, &g_sFreePageHead));
}

void CPrintDataMng::UpdatePageHistory(const SPrintPageRecord& page, uint32_t printId) {
  UpdatePrintHistory({static_cast<uint8_t>(printId), 0, page.m_usCopiesLeft, page.m_usCopiesDone, page.m_usCopies});
}

void CPrintDataMng::LogPageHistory(const SPrintPageRecord& page) {
  uint8_t ids[kMaxPagePrintIds];
  const uint32_t count = PagePrintIds(page, ids);
  for (uint32_t i = 0; i < count; ++i) UpdatePageHistory(page, ids[i]);
}

// Writes over the oldest entry once 16 are held; after slot 15 comes slot 0.
void AddPrintHistory(const SPrintHistoryEntry& entry) {
  SPrintHistory& h = g_sPrintHistory;
  h.asEntry[h.ulNext] = entry;
  h.ulNext = (h.ulNext + 1) % kHistoryEntries;
  if (h.ulFilled < kHistoryEntries) ++h.ulFilled;
}

// Changes every slot with this ID, including one from an earlier page that used the same ID, and
// adds none if the ID has left the ring.
void UpdatePrintHistory(const SPrintHistoryEntry& entry) {
  for (SPrintHistoryEntry& slot : g_sPrintHistory.asEntry) {
    if (slot.ucPrintId == entry.ucPrintId) slot = entry;
  }
}

int32_t FindPrintHistory(SPrintHistoryEntry* entry, uint32_t printId) {
  const SPrintHistory& h = g_sPrintHistory;
  if (h.ulFilled == 0) return -1;
  uint32_t index = h.ulNext;
  for (uint32_t n = 0; n < h.ulFilled; ++n) {
    // Steps back from the newest entry: with ulNext 0 the first slot read is 15. The newest of
    // several equal IDs wins.
    index = (index + kHistoryEntries - 1) % kHistoryEntries;
    if (h.asEntry[index].ucPrintId == printId) {
      *entry = h.asEntry[index];
      return 0;
    }
  }
  return -1;
}

// ---- sharing a sheet ----

uint32_t CPrintDataMng::CheckComboPage(uint32_t, uint32_t, uint32_t) { return 0; }
// This queue books nothing on a shared sheet, and 0 equals kComboSingle. A derived queue can
// override it.
uint32_t CPrintDataMng::PrepareJob(SPrintPageRecord**, const SPrintJobParam&) { return 0; }
int32_t CPrintDataMng::GetComboPage(SPrintPageRecord**, uint32_t*) { return 0; }

bool CPrintDataMng::IsPrePrintCandidate(uint32_t height, uint32_t copies) {
  return SettingValue(kSettingPrePrintedLines) > 0 && height <= kPrePrintHeight && copies < 2;
}

bool CPrintDataMng::CanJoinPage(const SPrintPageRecord& page, uint32_t height, uint32_t optionA, uint32_t copies) {
  // Once the print sequence holds the page, its sheet can no longer grow.
  if (page.m_usInUse != 0) return false;
  SIppLayout layout = {};
  uint8_t error = 0;
  if (g_cImageProcParam.PlanLayout(&layout, &error, height) != 0 || layout.ucPanels != 1) return false;
  // Images on one sheet must select the same table sets for all planes. The job is looked up as
  // sheet kind 1, the single panel just planned.
  uint32_t pageSets[kIppPlanes] = {}, jobSets[kIppPlanes] = {};
  SelectJobTableItems(pageSets, page);
  SelectTableSetsByHead(jobSets, optionA >> 3 & 3, optionA & 7, 1);
  if (std::memcmp(pageSets, jobSets, sizeof pageSets) != 0) return false;
  if (page.m_usCopies != 1 || page.m_usCopiesDone != 0 || page.m_usCopiesLeft != 1) return false;
  // Two pages of 1240 lines and the 12-line gap make exactly 2492, which still fits.
  if (page.m_pSize->aulWords[kSizeWordLength] + kGapLines + height > kSheetLines) return false;
  return page.m_ucComboWait != 0 && copies == 1 && page.m_usPrintMode == (optionA & 7);
}

// Returns 0 when the job is not to share, 16 for an empty queue, 17 or 1 when no page can be
// joined with one or with more pages received, and 32 with the page to join.
uint32_t CPrintDataMng::CheckComboChance(SPrintPageRecord** page, uint32_t height, uint32_t optionA, uint32_t copies) {
  *page = nullptr;
  uint32_t decision = 0;
  // With the wait setting at 0 only a job of several copies goes on, and that has the tighter
  // limit of 1240 lines.
  if ((SettingValue(kSettingWaitCombo) == 0 && copies <= 1) || height > kWaitHeight ||
      (copies > 1 && height > kCopiesHeight)) {
    decision = 0;
  } else if (g_usReceivedPages == 0) {
    decision = IsPrePrintCandidate(height, copies) ? 0 : 16;
  } else {
    SPrintPageRecord* waiting = HeadRecord();
    // With two pages received the second is the newer one, which may still take a partner.
    if (g_usReceivedPages >= 2 && waiting != nullptr) waiting = waiting->m_pNext;
    if (waiting != nullptr && CanJoinPage(*waiting, height, optionA, copies)) {
      *page = waiting;
      decision = 32;
    } else {
      decision = g_usReceivedPages >= 2 ? 1 : 17;
      if (waiting != nullptr) {
        // The new job is no partner for this page, so its wait is cut short and GetHeadPageState
        // finds it ready without waiting for the time to run out.
        waiting->m_ucComboWait = 0;
        EndBankHold(waiting->m_usBank);
      }
    }
  }
  g_ulComboChance = decision;
  return decision;
}

const SPrintPageRecord* QueueHeadPage(uint32_t mark) {
  if (g_pCurPrintDataMng == nullptr) return nullptr;
  const uint32_t bank = g_pCurPrintDataMng->GetHeadPage(mark);
  return bank < 2 ? &g_sPrintPageRecords[bank] : nullptr;
}

bool IsComboQueueCurrent() { return g_pCurPrintDataMng != &g_cPrintDataMng; }
