/*
 * Lets short single-copy pages share one sheet, and feeds the print head from the sheet's separate
 * images. A slot per bank records the images booked so far: PrepareJob chooses and fills the
 * current slot, and AddPage later checks the received page against its job, updates the page
 * record and copies the slot into it. That order matters, because activation, the wait and the cut
 * list read the current slot. GetHeadPageState holds an open sheet back until a partner closes it
 * or the wait runs out. The line printer works from the copy in the page record and turns each
 * sheet line into an address in an image or a gap line.
 */
#include "firmware/print/print_data_combo.h"

#include <cstring>

#include "firmware/core/host_request_records.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/head_fpga.h"
#include "firmware/print/host_receive.h"
#include "firmware/print/image_proc_param.h"
#include "firmware/print/page_buffer_mng.h"
#include "firmware/print/print_data_host.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

FW_OBJECT(CPrintDataMngPCombo, g_cPrintDataMngPCombo);
FW_OBJECT(CLinePrintPCombo, g_cLinePrintPCombo);

namespace {

constexpr uint32_t kCutSpacing = 30;  // from the last cut of one image to the first of the next
constexpr uint32_t kMaxCuts = kHostCutPositions;
constexpr uint32_t kOvercoat = 3;
constexpr uint16_t kOvercoatGapDots = 420;

// The two lines the gaps of a combined sheet print: blank for the colours,
// a light overcoat.
constexpr uint32_t kBlankLine = 0xC7A08000;
// The two lines lie 0x1000 bytes apart, so at two bytes a dot the blank line stays clear of this
// one while a line has at most 2048 dots.
constexpr uint32_t kOvercoatGapLine = 0xC7A09000;

// The bank must be below kPageBanks, as it indexes the local copy unchecked; the upper byte of the
// state is masked off before callers compare it.
uint16_t BankState(uint32_t bank) {
  uint16_t states[kPageBanks] = {};
  g_cPageBufferMng.CopyStates(states);
  return static_cast<uint16_t>(states[bank] & 0xFF);
}

// The job's slitter values kept for the sheet's newest image. A template:
// a sheet without slitter values (kHasSlitter false) names none of them.
template <class Sheet>
void KeepComboSlitter(Sheet& sheet, const SPrintJobParam& job) {
  if constexpr (kHasSlitter) {
    // PrepareJob has already raised the image count, so a first image goes to entry 0, a second to
    // 1 and a third to 2.
    const uint32_t entry = sheet.ucImages >= 3 ? 2 : sheet.ucImages == 2 ? 1 : 0;
    sheet.asSlitter[entry] = {job.usSlitPosition1, job.usSlitPosition2, job.ucOptionC, job.ucByteD, job.ucByteE, 0};
  }
}

}  // namespace

// ---- the queue ----

CPrintDataMngPCombo::CPrintDataMngPCombo() : CPrintDataMng(), m_pCurrentSlot(&m_asSlot[0]), m_pFilling(nullptr) {
  for (uint32_t bank = 0; bank < kPageBanks; ++bank) {
    g_sPrintPageRecords[bank].m_sCombo.ucImages = 1;
    ResetSlot(&m_asSlot[bank]);
  }
}

// An empty slot counts as one image, so the first partner booked raises the count to 2 and lands
// in entry 1 of the arrays. The clearing also lifts ucNoCombine.
void CPrintDataMngPCombo::ResetSlot(SComboSlot* slot) {
  std::memset(slot, 0, sizeof *slot);
  slot->ucImages = 1;
}

// Without a free bank the current slot stays as it was.
void CPrintDataMngPCombo::UseFirstFreeSlot() {
  int32_t bank = -1, offset = -1;
  if (g_cPageBufferMng.FindFree(1, &bank, &offset) == 0) m_pCurrentSlot = &m_asSlot[bank];
}

// Finds the page a new image could join and, as a side effect, moves m_pCurrentSlot, which
// PrepareJob and CheckComboPage then use. Returns 1 with the page, or 0 with null; the count is
// set in both cases.
int32_t CPrintDataMngPCombo::GetComboPage(SPrintPageRecord** page, uint32_t* count) {
  *count = GetReceivedPageCount();
  SPrintPageRecord* candidate = nullptr;
  if (*count == 0) {
    UseFirstFreeSlot();
  } else {
    candidate = HeadRecord();
    // With two or more pages queued, the head's successor is the one considered, not the head
    // itself.
    if (*count >= 2 && candidate != nullptr) candidate = candidate->m_pNext;
    if (candidate != nullptr && BankState(candidate->m_usBank) != kBankHolding) {
      candidate = nullptr;
      // The lone page can't take an image, so the next job will use the bank of the first free
      // record.
      if (*count == 1 && g_sFreePageHead.m_pNext != nullptr) {
        m_pCurrentSlot = &m_asSlot[g_sFreePageHead.m_pNext->m_usBank];
      }
    }
  }
  *page = candidate;
  if (candidate == nullptr) return 0;
  m_pCurrentSlot = &m_asSlot[candidate->m_usBank];
  g_cImageProcParam.SetPlaneTables(candidate->m_pucBuffer);
  return 1;
}

// Clearing the wait makes GetHeadPageState skip its combo test, and OnPageDropped ends the filling
// so that no later image is added to this sheet.
void CPrintDataMngPCombo::ReleaseWaitingPage(SPrintPageRecord* page) {
  page->m_ucComboWait = 0;
  g_cPageBufferMng.SetState(page->m_usBank, 0);
  OnPageDropped(page->m_usBank);
}

// Decides how the job is booked before its data is checked. A job joins the waiting page, queues
// behind two or more pages, opens a sheet of its own, or stays single; a wait setting of 0 or more
// than one copy leads to single.
uint32_t CPrintDataMngPCombo::PrepareJob(SPrintPageRecord** page, const SPrintJobParam& job) {
  int32_t wait = SettingValue(kSettingWaitCombo);
  SPrintPageRecord* waiting = nullptr;
  uint32_t count = 0;
  GetComboPage(&waiting, &count);
  // CheckComboPage sets this mark for a pre-print candidate; it overrides the setting until the
  // slot is reset.
  if (m_pCurrentSlot->ucNoCombine != 0) wait = 0;
  const uint32_t height = job.usHeight;
  const uint32_t copies = job.usCopies;
  SComboSlot& slot = *m_pCurrentSlot;
  uint16_t state = kComboSingle;
  bool booked = false;
  if (wait >= 1 && copies == 1) {
    if (waiting != nullptr && CanJoinPage(*waiting, height, job.ucOptionA, copies)) {
      // The sheet grows by the gap and the new image: 600 lines plus a 12-line gap plus 500 make
      // 1112.
      const uint32_t length = waiting->m_pSize->aulWords[kSizeWordLength] + kGapLines + height;
      slot.usLength = static_cast<uint16_t>(length);
      ++slot.ucImages;
      slot.ausPrintId[slot.ucImages - 1] = job.ucPrintId;
      slot.ausLines[slot.ucImages - 1] = static_cast<uint16_t>(height);
      // A sheet longer than kWaitHeight is closed, since it should wait for no further image; a
      // shorter one stays open.
      state = length > kWaitHeight || copies > 1 ? kComboClosed : kComboOpen;
      booked = true;
    } else if (waiting == nullptr && count > 1) {
      state = kComboWaiting;
      slot.usLength = static_cast<uint16_t>(height);
      booked = true;
    } else if (waiting == nullptr && height <= kWaitHeight && copies < 2) {
      state = kComboOpen;
      booked = true;
    }
  }
  if (!booked && waiting != nullptr) {
    // The waiting page gets no partner: it prints as it is, and the new
    // page starts its own sheet in the other bank.
    ReleaseWaitingPage(waiting);
    waiting = nullptr;
    UseFirstFreeSlot();
  }
  // The slot is taken afresh because UseFirstFreeSlot may have moved m_pCurrentSlot; `slot` would
  // still name the bank of the released page.
  SComboSlot& own = *m_pCurrentSlot;
  // A sheet's first image is entered in entry 0. A joining image must not come here, or it would
  // overwrite the first image's ID and lines.
  if (state == kComboSingle || (state == kComboOpen && waiting == nullptr)) {
    own.usLength = static_cast<uint16_t>(height);
    own.ucImages = 1;
    own.ausPrintId[0] = job.ucPrintId;
    own.ausLines[0] = static_cast<uint16_t>(height);
  }
  own.usState = state;
  KeepComboSlitter(own, job);
  own.ucCopies = static_cast<uint8_t>(copies);
  *page = waiting;
  return state;
}

// Tells in advance whether a job of this size joins the waiting page. A no is not without effect:
// the waiting page is released to print alone.
uint32_t CPrintDataMngPCombo::CheckComboPage(uint32_t height, uint32_t optionA, uint32_t copies) {
  const int32_t wait = SettingValue(kSettingWaitCombo);
  SPrintPageRecord* waiting = nullptr;
  uint32_t count = 0;
  GetComboPage(&waiting, &count);
  if (count == 0 && IsPrePrintCandidate(height, copies)) {
    // With an empty queue the page may share a ribbon panel instead, so its slot is barred from
    // combining.
    m_pCurrentSlot->ucNoCombine = 1;
    return 0;
  }
  if (waiting == nullptr) return 0;
  if (wait >= 1 && copies == 1 && CanJoinPage(*waiting, height, optionA, copies)) {
    // Stops the timeout in GetHeadPageState, so the sheet can't start printing while its next
    // image is still arriving.
    waiting->m_ucComboWaitSet = 0;
    return 1;
  }
  ReleaseWaitingPage(waiting);
  return 0;
}

// Moves a new sheet from the free list to the active one. A further image finds its record already
// active and changes no list. The state PrepareJob left in the current slot decides whether the
// sheet goes on filling.
int32_t CPrintDataMngPCombo::ActivatePage(uint32_t bank, SPrintPageRecord** page) {
  if (bank >= kPageBanks) return -1;
  SPrintPageRecord* record = &g_sPrintPageRecords[bank];
  const bool open = m_pCurrentSlot->usState == kComboOpen;
  if (record == m_pFilling) {
    // A further image of the open sheet; a closing image closes it.
    if (!open) m_pFilling = nullptr;
    *page = record;
    return 0;
  }
  if (!OnList(&g_sFreePageHead, record)) return -1;
  Unlink(&g_sFreePageHead, record);
  Append(&g_sActivePageHead, record);
  if (open) m_pFilling = record;
  *page = record;
  return 0;
}

// Takes back what PrepareJob booked: with images of 600 and 500 lines the length falls from 1112
// to 600. The sheet is opened again so another image can join.
void CPrintDataMngPCombo::ForgetLastImage() {
  SComboSlot& slot = *m_pCurrentSlot;
  if (slot.ucImages > 1) --slot.ucImages;
  uint32_t length = 0;
  for (uint32_t i = 0; i < slot.ucImages; ++i) length += slot.ausLines[i] + (i > 0 ? kGapLines : 0);
  slot.usLength = static_cast<uint16_t>(length);
  slot.usState = kComboOpen;
}

int32_t CPrintDataMngPCombo::AddPage(uint32_t bank, uint32_t copies) {
  if (bank >= kPageBanks) return -1;
  SPrintPageRecord* record = &g_sPrintPageRecords[bank];
  // The record of an open sheet has already left the free list, so it is recognised by m_pFilling
  // instead.
  const bool further = record == m_pFilling;
  if (!further && !OnList(&g_sFreePageHead, record)) return -1;
  const SPrintJobParam& job = *GetPrintJobRecord();
  // A further image lies behind the images before it in the bank.
  const SPageDataHeader& header = *static_cast<const SPageDataHeader*>(
      board::BusToHost(kPageAreaAddress + GetBulkReceiveOffset(), sizeof(SPageDataHeader)));
  // Here the host has laid out several images in one page itself, so the length and the cuts come
  // from the header and not from the slot.
  const bool combinedCopies = copies > 1 && header.ucImages > 1;
  SIppConf conf;
  g_cImageProcParam.CopyConf(&conf);
  SPrintSizeRecord* size = nullptr;
  const char* refused = g_cPrintSizeTable.GetBankRecord(static_cast<uint16_t>(bank), &size) != 0
                            ? "paper size"
                            : CheckPageHeader(header, job, conf, combinedCopies);
  if (refused != nullptr) {
    syslog(LOG_EMERG, "[CPrintDataMngPCombo] page %d refused: %s", static_cast<int>(job.ucPrintId), refused);
    // A refused further image costs the sheet that image alone; the earlier ones stay in the bank.
    // A refused first image gives the whole bank back.
    if (further) {
      ForgetLastImage();
    } else {
      ResetSlot(&m_asSlot[bank]);
      g_cPageBufferMng.Release(bank);
    }
    return -1;
  }
  SPrintPageRecord* page = nullptr;
  const int32_t activated = ActivatePage(bank, &page);
  if (activated != 0) return activated;
  page->m_sIppConf = conf;
  TakeJob(page, job);
  SetComboWait(page, job.usHeight, copies);
  uint32_t* words = page->m_pSize->aulWords;
  // This is the length of the whole sheet with its gaps, while job.usHeight below is the new image
  // alone.
  uint32_t height = m_pCurrentSlot->usLength;
  if (combinedCopies) {
    height = header.usImageHeight;
    std::memset(words + kSizeWordCuts, 0, kSizeCutPositions * sizeof words[0]);
    for (uint32_t i = 0; i < header.usCutCount; ++i) words[kSizeWordCuts + i] = header.ausCutPositions[i];
    words[kSizeWordCutCount] = header.usCutCount;
  }
  words[kSizeWordWidth] = job.usWidth;
  words[kSizeWordLength] = words[kSizeWordLength2] = height;
  words[kSizeWordWidth2] = words[kSizeWordWidth3];
  if (!combinedCopies) SetCutList(&page->m_pSize, job.usHeight);
  StartPageCopies(page, copies, conf);
  SettleBank(bank, job.usHeight, page->m_ucComboWait, page->m_ucComboWaitSet == 0 ? 1 : 0);
  // Copied once the slot is final and before the status report, because the report and the line
  // printer read the record's copy.
  page->m_sCombo = *m_pCurrentSlot;
  for (SPrintPageRecord* p = HeadRecord(); p != nullptr; p = p->m_pNext) {
    ReportPageStatus(p->m_usBank, *p);
    if (p == m_pFilling) break;
  }
  NotifyStatusChange();
  // Comes last: a new page isn't offered by GetHeadPageState until this marks it complete.
  SetPageReady();
  return 0;
}

// Stamps the page as complete. Each further image renews the stamp and so restarts the wait, but a
// sheet is counted as one received page, at its first image. For a closing image m_pFilling is
// already null, so the newest record is taken.
uint32_t CPrintDataMngPCombo::SetPageReady() {
  SPrintPageRecord* page = m_pFilling != nullptr ? m_pFilling : NewestRecord();
  const uint32_t now = g_cMsTimeBase.GetTickMs();
  if (page == nullptr) return now;
  page->m_ulDoneMs = now;
  page->m_usState = kPageComplete;
  if (m_pCurrentSlot->ucImages <= 1) ++g_usReceivedPages;
  return now;
}

// Only a short single-copy page on an open sheet waits. A closing image therefore sets the wait to
// 0, which lets the sheet print.
void CPrintDataMngPCombo::SetComboWait(SPrintPageRecord* page, uint32_t height, uint32_t copies) {
  const bool waits = page->m_sIppConf.sLayout.ucPanels < 2 && height <= kWaitHeight && copies == 1 &&
                     m_pCurrentSlot->usState == kComboOpen;
  page->m_ucComboWait = static_cast<uint8_t>(waits ? SettingValue(kSettingWaitCombo) : 0);
  page->m_ucComboWaitSet = waits ? 1 : 0;
}

// A further image's cuts go in front of the sheet's: its own list, then
// the sheet's cuts moved on by the new image and the spacing.
void CPrintDataMngPCombo::SetCutList(SPrintSizeRecord** size, uint32_t height) {
  if (m_pCurrentSlot->ucImages < 2) {
    CPrintDataMng::SetCutList(size, height);
    return;
  }
  uint32_t* words = (*size)->aulWords;
  // A count of kSizeCutPositions or more is treated as no cuts, which keeps the copy within the
  // array.
  const uint32_t existing = words[kSizeWordCutCount] < kSizeCutPositions ? words[kSizeWordCutCount] : 0;
  uint32_t before[kSizeCutPositions] = {};
  for (uint32_t i = 0; i < existing; ++i) before[i] = words[kSizeWordCuts + i];
  CPrintDataMng::SetCutList(size, height);  // the new image's list alone
  uint32_t merged[2 * kSizeCutPositions] = {};
  uint32_t count = words[kSizeWordCutCount];
  for (uint32_t i = 0; i < count; ++i) merged[i] = words[kSizeWordCuts + i];
  for (uint32_t k = 0; k < existing; ++k, ++count) {
    // The distances between the old cuts are kept. With new cuts at 10 and 610 and old ones also
    // at 10 and 610, the old ones move to 610 + 30 + 10 = 650 and 650 + 600 = 1250. The new list
    // must hold at least one cut to count on from.
    merged[count] = merged[count - 1] + (k == 0 ? kCutSpacing + before[0] : before[k] - before[k - 1]);
  }
  if (count > kMaxCuts) count = kMaxCuts;
  std::memset(words + kSizeWordCuts, 0, kSizeCutPositions * sizeof words[0]);
  for (uint32_t i = 0; i < count; ++i) words[kSizeWordCuts + i] = merged[i];
  words[kSizeWordCutCount] = count;
}

int32_t CPrintDataMngPCombo::GetHeadPageState() {
  SPrintPageRecord* page = HeadRecord();
  if (page == nullptr || page->m_usState != kPageComplete) return kHeadPageWaiting;
  // The wait is kept in seconds: 5 becomes 5000 ms.
  const uint32_t waitMs = page->m_ucComboWait * 1000u;
  int32_t state = kHeadPageReady;
  if (PageHeader(*page).ucSheetKind <= 1 && waitMs != 0) {
    const SComboSlot& slot = m_asSlot[page->m_usBank];
    if (slot.usState == kComboOpen) {
      state = kHeadPageWaiting;
      // The unsigned difference stays right when the tick counter wraps. On timeout the sheet is
      // closed to further images before it is reported ready.
      if (page->m_ucComboWaitSet != 0 && g_cMsTimeBase.GetTickMs() - page->m_ulDoneMs > waitMs) {
        OnPageDropped(page->m_usBank);
        g_cPageBufferMng.SetState(page->m_usBank, 0);
        state = kHeadPageReady;
      }
    } else if (slot.usState == kComboClosed) {
      // PrepareJob closes the slot at booking, while the page still has the wait of the image
      // before. Until AddPage clears that wait, the bank state shows whether the closing image has
      // arrived.
      const uint16_t bank = BankState(page->m_usBank);
      state = bank == kBankComplete || bank == kBankPrinting ? kHeadPageReady : kHeadPageWaiting;
    }
  }
  page->m_ulHeadState = static_cast<uint32_t>(state);
  return state;
}

// Both the slot and its copy are reset while the record is still the head. Were m_pFilling left
// set, the next page in this bank would be taken for a further image of the finished sheet.
int32_t CPrintDataMngPCombo::RetireHeadPage() {
  SPrintPageRecord* page = HeadRecord();
  if (page == nullptr) return -1;
  ResetSlot(&m_asSlot[page->m_usBank]);
  ResetSlot(&page->m_sCombo);
  if (page == m_pFilling) m_pFilling = nullptr;
  return CPrintDataMng::RetireHeadPage();
}

// Has an effect only for the bank being filled. The single state matches neither wait case in
// GetHeadPageState, so the page no longer waits for a partner.
void CPrintDataMngPCombo::OnPageDropped(uint32_t bank) {
  if (m_pFilling == nullptr || m_pFilling->m_usBank != bank) return;
  m_asSlot[bank].usState = kComboSingle;
  m_pFilling = nullptr;
}

int32_t CPrintDataMngPCombo::ReportPageStatus(uint32_t slot, const SPrintPageRecord& page) {
  if (slot >= kPageBanks) return -1;
  // One row of status items per bank; `slot` is the bank number.
  static constexpr uint32_t kItems[2][7] = {{12, 13, 14, 15, 32, 33, 34}, {17, 18, 19, 20, 35, 36, 37}};
  const uint32_t* items = kItems[slot];
  const SComboSlot& combo = page.m_sCombo;
  SetStatusItem(items[0], combo.ucImages > 1 ? combo.ausPrintId[0] : page.m_usPrintId, 0);
  SetStatusItem(items[1], page.m_usCopiesLeft, 0);
  SetStatusItem(items[2], page.m_usCopiesDone, 0);
  SetStatusItem(items[3], page.m_usCopies, 0);
  SetStatusItem(items[4], combo.ucImages, 0);
  SetStatusItem(items[5], combo.ausPrintId[1], 0);
  SetStatusItem(items[6], combo.ausPrintId[2], 0);
  return 0;
}

bool CPrintDataMngPCombo::CarriesComboPrintId(const SPrintPageRecord& page, uint32_t printId) {
  const SComboSlot& combo = page.m_sCombo;
  // A sheet with one image skips the loop and is judged by the page's own ID below.
  for (uint32_t i = 0; combo.ucImages > 1 && i < combo.ucImages && i < kMaxImages; ++i) {
    if (combo.ausPrintId[i] == printId) return true;
  }
  return CarriesPrintId(page, printId);
}

int32_t CPrintDataMngPCombo::FindPageByPrintId(uint32_t printId, SPrintPageRecord** page, SPrintPageRecord* list) {
  return FindOnList(list, printId, page, CarriesComboPrintId);
}

void CPrintDataMngPCombo::LogPageHistory(const SPrintPageRecord& page) {
  CPrintDataMng::LogPageHistory(page);
  // Visits every image but the newest: with three images, entries 0 and 1. The page itself is left
  // to the base class call.
  for (uint32_t image = 1; image < page.m_sCombo.ucImages && image < kMaxImages; ++image) {
    UpdatePageHistory(page, page.m_sCombo.ausPrintId[image - 1]);
  }
}

// ---- the line printer ----

CLinePrintPCombo::CLinePrintPCombo() : CLinePrint() {
  uint16_t* blank = static_cast<uint16_t*>(board::BusToHost(kBlankLine, 2 * CHeadFpga::kDots));
  uint16_t* gap = static_cast<uint16_t*>(board::BusToHost(kOvercoatGapLine, 2 * CHeadFpga::kDots));
  for (uint32_t dot = 0; dot < CHeadFpga::kDots; ++dot) {
    blank[dot] = 0;
    gap[dot] = kOvercoatGapDots;
  }
  Stop();
}

// Planes of the first image follow one another, each with its extend lines, at two bytes a dot.
// With 600 lines, 10 extend lines and a width of 1000, plane 2 starts 610 * 1000 * 2 * 2 =
// 2,440,000 bytes after the image start.
int32_t CLinePrintPCombo::StartPlane(uint32_t plane, uint32_t* base) {
  const SComboSlot& combo = m_pPage->m_sCombo;
  // A sheet of several copies fills the bank.
  const uint32_t lines = combo.ucCopies >= 2 ? kSheetLines : combo.ausLines[0];
  *base = ImageStart() + (lines + m_pPage->m_ulExtendLines) * m_usWidth * plane * 2;
  m_ulFourthBase = *base;
  return 0;
}

void CLinePrintPCombo::SetImageOffsets(uint32_t plane) {
  const SComboSlot& combo = m_pPage->m_sCombo;
  const uint32_t e = m_pPage->m_ulExtendLines;
  const uint32_t w = m_usWidth;
  const uint32_t a = combo.ausLines[0] + e, b = combo.ausLines[1] + e, c = combo.ausLines[2] + e;
  if (combo.ucImages >= 2 && combo.ucCopies < 2) {
    // Each image is stored whole, with four planes of two bytes a dot (hence the 8) and then a
    // parameter block, before the next begins. The second image's start thus depends on the first
    // one's height, and the third's on both.
    const uint32_t second = ImageStart() + w * a * 8 + kPageIppBlockBytes;
    m_ulSecondBase = second + b * w * plane * 2;
    m_ulThirdBase = combo.ucImages >= 3 ? second + w * b * 8 + kPageIppBlockBytes + c * w * plane * 2 : m_ulSecondBase;
    m_ulFourthBase = m_ulPlaneBase;
    return;
  }
  m_ulSecondBase = m_ulThirdBase = m_ulFourthBase = m_ulPlaneBase;
  const uint32_t images = PageImages(*m_pPage);
  m_ulFourthBase += w * ((combo.ausLines[0] + kGapLines) * images - kGapLines) * 2;
}

uint32_t CLinePrintPCombo::GetLineAddress() {
  const SComboSlot& combo = m_pPage->m_sCombo;
  const uint32_t line = m_usCurrentLine;
  const uint32_t l1 = combo.ausLines[0], l2 = combo.ausLines[1];
  const uint32_t images = combo.ucImages;
  const uint32_t w = m_usWidth;
  const bool overcoat = m_usPlane == kOvercoat;
  if (m_pPage->m_sCombo.ucCopies < 2) {
    if (images > 2 && line >= l1 + l2 + 2 * kGapLines) return m_ulThirdBase + w * (line - l1 - l2 - 2 * kGapLines) * 2;
    if (images > 1 && line >= l1 + l2 + kGapLines) {
      if (overcoat) return kOvercoatGapLine;
      if (images > 2) return kBlankLine;
      // With two images there is no second gap, so the colour planes read on beyond the second
      // image's own lines.
      return m_ulSecondBase + w * (line - l1 - kGapLines) * 2;
    }
    if (images > 1 && line >= l1 + kGapLines) return m_ulSecondBase + w * (line - l1 - kGapLines) * 2;
    if (line >= l1 && images > 1) return overcoat ? kOvercoatGapLine : kBlankLine;
    // A single image also gets the light overcoat past its last line, while its colour planes read
    // on from the plane base.
    if (line >= l1 && overcoat) return kOvercoatGapLine;
  } else {
    const uint32_t sheetImages = PageImages(*m_pPage);
    const uint32_t k =
        m_pPage->m_usCopiesLeft < sheetImages ? (l1 + kGapLines) * m_pPage->m_usCopiesLeft - kGapLines : 0;
    // When fewer copies are left than the sheet has images, the surplus images are skipped: with
    // one copy left of two 600-line images, k is 612 - 12 = 600, and from there the lines come
    // from past the last image.
    if (k >= 1 && line >= k) return m_ulFourthBase + w * (line - k) * 2;
  }
  return m_ulPlaneBase + w * line * 2;
}
