// The page queue of received print data: takes over each page received
// into a page-buffer bank, decides when the head page is ready, counts its
// printed copies and reports the pages to the host. The host interface
// keeps the queue (firmware/hostif/print_data_mng.cpp); the print job and
// the finishing read its page records through this header.
#pragma once

#include <cstdint>
#include <type_traits>

#include "firmware/base/model.h"
#include "firmware/core/print_size_table.h"
#include "protocol/usb_protocol.h"

struct SPrintJobParam;

// The slitter command of one job, from the host's print parameters.
struct SlitterCommandFromHost {
  uint16_t usPositionA;  // dots from the left paper edge, 0: none
  uint16_t usPositionB;
  uint16_t usBladeHint;  // 1 the right blade, 2 the left, else by position
  uint16_t usFlag;
  uint8_t ucByte1;
  uint8_t ucByte2;

  bool operator==(const SlitterCommandFromHost& other) const;
  bool operator!=(const SlitterCommandFromHost& other) const { return !(*this == other); }
};

// One image's slitter values on a combined sheet.
struct SComboSlitter {
  uint16_t usWord10;  // slit position 1
  uint16_t usWord12;  // slit position 2
  uint8_t ucByteC;
  uint8_t ucByteD;
  uint8_t ucByteE;
  uint8_t ucSpare;
};

// A combined sheet of up to three short pages in one bank; with a slitter,
// each image's slitter values follow.
struct SComboSheet {
  uint16_t usState;   // 0 single, 1 joined and closed, 2 open for a further page, 3 a page is waiting
  uint16_t usLength;  // sheet length in lines
  uint8_t ucImages;
  uint8_t ucCopies;
  uint16_t ausPrintId[3];
  uint16_t ausLines[3];
  uint8_t ucNoCombine;
  uint8_t ucSpare;
};
struct SComboSheetSlitting : SComboSheet {
  SComboSlitter asSlitter[3];
};
using SComboSlot = std::conditional_t<kHasSlitter, SComboSheetSlitting, SComboSheet>;
static_assert(sizeof(SComboSlot) == (kModel5310 ? 20 : 44), "the combo slot's layout");

// The page record of each page-buffer bank.
struct SPrintPageRecord {
  uint16_t m_usBank;
  uint16_t m_usDropped;  // 1 once dropped or cancelled
  uint16_t m_usInUse;    // 1 while the print sequence holds the page
  uint16_t m_usSpare6;
  uint8_t* m_pucBuffer;  // the bank's buffer: the page's SPageDataHeader, then the image
  uint8_t* m_pucImage;
  uint16_t m_usCopies;  // copies ordered
  uint16_t m_usCopiesLeft;
  uint16_t m_usCopiesDone;
  uint16_t m_usOptionA;     // raw option byte A of the job
  uint16_t m_usOptionB;     // raw option byte B of the job
  uint16_t m_usPrintMode;   // option A bits 0-2
  uint16_t m_usMediaClass;  // option A bits 3-4
  uint16_t m_usLayout;      // option B bits 0-2
  uint16_t m_usKeep;        // option B bit 3: survives RetireDonePages
  uint16_t m_usOptionB4;
  uint16_t m_usOptionB5;
  uint8_t m_ucComboWait;     // seconds the complete page waits for a partner
  uint8_t m_ucComboWaitSet;  // 1 when m_ucComboWait was set
  uint16_t m_usSpare42;
  SPrintPageRecord* m_pNext;
  uint16_t m_usPrintId;
  uint16_t m_usSpare50;
  uint32_t m_ulDoneMs;  // tick at which the page data was complete
  uint16_t m_usState;   // 2 when the page data is complete
  uint16_t m_usSpare58;
  SPrintSizeRecord* m_pSize;  // the bank's working size record
  SPrintSizeRecord m_sSize;   // its copy taken at AddPage
  uint32_t m_ulHeadState;     // the last GetHeadPageState for this page
  uint8_t m_ucPanel;          // panorama panel being printed
  uint8_t m_aucSpare[3];
  SIppConf m_sIppConf;  // the image-processing configuration at the page's arrival
  SComboSlot m_sCombo;
  SlitterCommandFromHost m_sSlitter;  // the 5360's; bytes 1 and 2 are the job's bytes D and E
  uint16_t m_usSpareSlitter;
  uint32_t m_ulExtendLines;  // extra lines of each image plane
};
extern SPrintPageRecord g_sPrintPageRecords[2];

// The page's header block, which the host wrote in front of its image.
inline const SPageDataHeader& PageHeader(const SPrintPageRecord& page) {
  return *reinterpret_cast<const SPageDataHeader*>(page.m_pucBuffer);
}
// Sheet kind 2 or 3.
inline bool IsPanoramaSheet(const SPrintPageRecord& page) { return PageHeader(page).ucSheetKind > 1; }
// Images on the page's sheet; 0 counts as 1.
uint32_t PageImages(const SPrintPageRecord& page);
// The table-data sets of the page's four planes.
void SelectJobTableItems(uint32_t* sets, const SPrintPageRecord& page);

// Bookings of a Print Command on the combined-page queue (PrepareJob).
constexpr uint32_t kComboSingle = 0;
constexpr uint32_t kComboClosed = 1;  // joins the waiting page and closes its sheet
constexpr uint32_t kComboOpen = 2;    // the sheet stays open for a further page
constexpr uint32_t kComboWaiting = 3;

// Results of GetHeadPageState.
constexpr int32_t kHeadPageWaiting = 1;
constexpr int32_t kHeadPageReady = 2;

class CPrintDataMng {
 public:
  CPrintDataMng();

  // ---- virtual operations ----
  // Takes over the page received into a bank: 0, or -1 when the page is
  // refused or its record is not free.
  virtual int32_t AddPage(uint32_t bank, uint32_t copies);
  virtual uint32_t SetPageReady();
  // The page into the status items of a bank slot: 0, or -1.
  virtual int32_t ReportPageStatus(uint32_t slot, const SPrintPageRecord& page);
  virtual int32_t ActivatePage(uint32_t bank, SPrintPageRecord** page);
  virtual int32_t RetireHeadPage();
  // kHeadPageReady when the head page is complete and its wait has passed.
  virtual int32_t GetHeadPageState();
  virtual uint32_t CheckComboPage(uint32_t height, uint32_t optionA, uint32_t copies);
  virtual uint32_t PrepareJob(SPrintPageRecord** page, const SPrintJobParam& job);
  virtual void SetCutList(SPrintSizeRecord** size, uint32_t height);
  virtual void SetComboWait(SPrintPageRecord* page, uint32_t height, uint32_t copies);
  virtual void OnPageDropped(uint32_t bank);
  // The position (from 1) of the page of a print ID on a list, or -1.
  virtual int32_t FindPageByPrintId(uint32_t printId, SPrintPageRecord** page, SPrintPageRecord* list);
  virtual int32_t GetComboPage(SPrintPageRecord** page, uint32_t* count);
  virtual void LogPageHistory(const SPrintPageRecord& page);

  // ---- the head page ----
  // The bank of the head page; with mark 1 the page is taken into use.
  uint32_t GetHeadPage(uint32_t mark);
  uint32_t GetSecondPage(uint32_t mark);
  uint32_t GetReceivedPageCount() const;
  void DecReceivedPageCount();
  void ReleaseAllPages();
  void RetireDonePages();
  // Drops the active page of a print ID (0: every bank's page): 0, or -1.
  int32_t CancelByPrintId(uint32_t printId);
  int32_t RetireBankPage(uint32_t bank);
  int32_t RetireBankPages();
  uint32_t FinishHeadPage();
  void OnSheetPrinted(uint32_t single);
  void CompleteDroppedHead();
  void ReportAllPages();
  void ReportPage(const SPrintPageRecord& page);
  // The page of a print ID on the active or the free list: its position, or -1.
  int32_t FindActivePage(uint32_t printId, SPrintPageRecord** page);
  int32_t FindFreePage(uint32_t printId, SPrintPageRecord** page);

  // ---- sharing a sheet ----
  // Whether a new job may share a sheet with a waiting page: 0, 1, 16, 17
  // or 32 (with the page it may join).
  uint32_t CheckComboChance(SPrintPageRecord** page, uint32_t height, uint32_t optionA, uint32_t copies);
  bool CanJoinPage(const SPrintPageRecord& page, uint32_t height, uint32_t optionA, uint32_t copies);
  bool IsPrePrintCandidate(uint32_t height, uint32_t copies);
  void SettleBank(uint32_t bank, uint32_t height, uint32_t wait, uint32_t force);

 protected:
  SPrintPageRecord* HeadRecord() const;
  SPrintPageRecord* NewestRecord() const;
  // Drops a page; one the print sequence holds stays until its sheet is done.
  void DropPage(SPrintPageRecord* page);
  // Moves a record from one list's place to the tail of the other list.
  static void Unlink(SPrintPageRecord* list, SPrintPageRecord* page);
  static void Append(SPrintPageRecord* list, SPrintPageRecord* page);
  static bool OnList(const SPrintPageRecord* list, const SPrintPageRecord* page);
  // The job's fields into the record and its working size record.
  void TakeJob(SPrintPageRecord* page, const SPrintJobParam& job);
  // A received page's copies and counts start, its size record is kept and
  // its history begins.
  void StartPageCopies(SPrintPageRecord* page, uint32_t copies, const SIppConf& conf);
  // A page no sheet holds back to the free list, its bank released.
  void FreePage(SPrintPageRecord* page);
  void AddPrintedCopies(SPrintPageRecord* page, uint32_t single);
  void SubRemainingCopies(SPrintPageRecord* page, uint32_t single);
};

// The page lists: the heads are whole records of which only the link is used.
extern SPrintPageRecord g_sActivePageHead;
extern SPrintPageRecord g_sFreePageHead;
extern uint16_t g_usReceivedPages;
extern uint32_t g_ulComboChance;

// The page queue, and the one in use (set at start-up and by the set-up).
extern CPrintDataMng& g_cPrintDataMng;
extern CPrintDataMng* g_pCurPrintDataMng;
