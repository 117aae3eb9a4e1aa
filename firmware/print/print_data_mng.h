// The page queue of received print data: takes over each page received
// into a page-buffer bank, decides when the head page is ready, counts its
// printed copies and reports the pages to the host. The host interface
// hands it the pages it receives; the print job takes them from it.
#pragma once

#include <cstdint>

#include "firmware/core/print_page_record.h"

struct SPrintJobParam;

// The page records of the two banks.
extern SPrintPageRecord g_sPrintPageRecords[2];

// The host's cut list for the next page: count, then 16 positions.
constexpr uint32_t kHostCutPositions = 16;
#pragma pack(push, 1)
struct SHostCutList {
  uint8_t ucResult;
  uint8_t ucCount;
  uint16_t ausPosition[kHostCutPositions];
};
#pragma pack(pop)
extern SHostCutList g_sHostCutList;
// The list's count, then its positions.
uint8_t* GetCutListRecord();

// Images on the page's sheet; 0 counts as 1.
uint32_t PageImages(const SPrintPageRecord& page);
// The table-data sets of the page's four planes.
void SelectJobTableItems(uint32_t* sets, const SPrintPageRecord& page);

// The blank lines between the images of one sheet.
constexpr uint32_t kGapLines = 12;
// The longest sheet a bank holds.
constexpr uint32_t kSheetLines = 2492;
// The longest page that waits for a partner.
constexpr uint32_t kWaitHeight = 1846;
// Images on one sheet at most.
constexpr uint32_t kMaxImages = 3;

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
  // The head page, taken into use, begins a sheet: from here until that
  // sheet is counted a drop lets the sheet finish.
  void BeginHeadSheet();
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
  // The copies a page has printed, with those of the sheet under way of a
  // dropped page, which finishes.
  static uint32_t SettledCopies(const SPrintPageRecord& page);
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
  // Drops a page; one whose sheet is under way stays until that sheet is
  // counted.
  void DropPage(SPrintPageRecord* page);
  // A dropped page's counts into the history, the status items and a notice.
  void ReportDroppedPage(const SPrintPageRecord& page);
  // Moves a record from one list's place to the tail of the other list.
  static void Unlink(SPrintPageRecord* list, SPrintPageRecord* page);
  static void Append(SPrintPageRecord* list, SPrintPageRecord* page);
  static bool OnList(const SPrintPageRecord* list, const SPrintPageRecord* page);
  // The job's fields into the record and its working size record.
  void TakeJob(SPrintPageRecord* page, const SPrintJobParam& job);
  // A received page's copies and counts start, its size record is kept and
  // its history begins.
  void StartPageCopies(SPrintPageRecord* page, uint32_t copies, const SIppConf& conf);
  // A page back to the free list, its bank released and no copy left.
  void FreePage(SPrintPageRecord* page);
  // The print IDs a page answers to, each once: its own, then those of the
  // images its header puts on the sheet (copies of a combined sheet sent
  // whole). The count.
  static constexpr uint32_t kMaxPagePrintIds = 1 + kMaxImages;
  static uint32_t PagePrintIds(const SPrintPageRecord& page, uint8_t ids[kMaxPagePrintIds]);
  static bool CarriesPrintId(const SPrintPageRecord& page, uint32_t printId);
  // The position (from 1) of the first page on a list that carries the
  // print ID, or -1.
  static int32_t FindOnList(SPrintPageRecord* list, uint32_t printId, SPrintPageRecord** page,
                            bool (*carries)(const SPrintPageRecord&, uint32_t));
  // The page's counts into the history entries of a print ID.
  static void UpdatePageHistory(const SPrintPageRecord& page, uint32_t printId);
  // The copies the page's next sheet counts (`single`: one image a sheet).
  static uint32_t SheetCopies(const SPrintPageRecord& page, uint32_t single);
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
