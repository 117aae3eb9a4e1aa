/*
 * Runs the sheet of the head page through the four planes. StartPage takes the page from the
 * queue, loads the feed ramps and sizes the sheet; SetupPlane turns line counts into feed pulses
 * for one plane, and OnLineTick counts those down through the front, image and rear sections.
 * FinishPage hands the printed sheet back to the queue and retires the page once its copies are
 * done or it was dropped. The working size record, a global, links these steps: StartPage fills it
 * and later calls read it, so StartPage has to come first.
 */
#include "firmware/print/print_job_ctrl.h"

#include "firmware/core/parameter_table.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/driver/print_ticks.h"
#include "firmware/driver/ramp_table.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/print/line_print.h"
#include "firmware/print/print_data_mng.h"
#include "firmware/sequence/finishing.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CPrintJobCtrl, g_cPrintJobCtrl);

namespace {

constexpr uint32_t kPlanes = 4;
constexpr uint32_t kOvercoat = 3;
constexpr uint32_t kCyan = 2;
constexpr uint32_t kCutMargin = 18;
constexpr uint32_t kFirstImagePhase = 7;
constexpr uint32_t kLastImagePhase = 13;
constexpr uint32_t kMarginColour = 53;
constexpr uint32_t kMarginOvercoat = 54;

// Only the low 16 bits of the line count are converted, so a count has to stay below 65536.
uint32_t Pulses(uint32_t lines) { return LinesToSteps(lines & 0xFFFF); }

}  // namespace

CPrintJobCtrl::CPrintJobCtrl()
    : m_usSheetKind(0),
      m_lPulsesLeft(0),
      m_ulPlanePulses(0),
      m_ulPlaneLines(0),
      m_usRearLines(0),
      m_usMargin(0),
      m_ulFrontPulses(0),
      m_ulImagePulses(0),
      m_ulRearPulses(0),
      m_ulState(kJobIdle),
      m_ulLeadOutPulses(0),
      m_ulTickDivider(1),
      m_ulTickCount(0),
      m_pPage(nullptr),
      m_ulOneImageSheet(0) {}

int32_t CPrintJobCtrl::LoadPlaneTables() {
  CRampTable* const ramps[kPlanes][2] = {{&g_cRampFeed1Up, &g_cRampFeed1Down},
                                         {&g_cRampFeed2Up, &g_cRampFeed2Down},
                                         {&g_cRampFeed3Up, &g_cRampFeed3Down},
                                         {&g_cRampFeed4Up, &g_cRampFeed4Down}};
  uint32_t sets[kPlanes] = {};
  SelectJobTableItems(sets, *m_pPage);
  for (uint32_t plane = 0; plane < kPlanes; ++plane) {
    const int32_t result = SeqLoadRampPair(sets[plane], ramps[plane][0], ramps[plane][1], 0);
    if (result != 0) return result;
  }
  return 0;
}

bool PrintsOneImagePerSheet(const SPrintPageRecord& page) {
  int32_t prePrinted = 0;
  SettingByNumber(kSettingPrePrintedLines)->Get(&prePrinted);
  return page.m_usCopies > 1 && PageHeader(page).ucImages > 0 && prePrinted > 0;
}

// A page of several copies whose last sheet holds fewer images than a full
// one, or any sheet while pre-printed paper is loaded, is cut down to the
// images left: each image the sheet's length share, 12 lines apart.
void CPrintJobCtrl::CutToImagesLeft() {
  m_ulOneImageSheet = PrintsOneImagePerSheet(*m_pPage) ? 1 : 0;
  if (m_pPage->m_usCopies <= 1) return;
  const uint32_t images = PageHeader(*m_pPage).ucImages;
  const uint32_t left = m_ulOneImageSheet != 0 ? 1 : m_pPage->m_usCopiesLeft;
  // A full sheet keeps its size. An image count of 0 also ends here, which keeps it away from the
  // division below.
  if (m_ulOneImageSheet == 0 && !(left > 0 && left < images)) return;
  uint32_t* words = g_pWorkingSizeRecord->aulWords;
  // Without this test the subtraction below would wrap when the gaps alone exceed the length.
  if (words[kSizeWordLength] <= kGapLines * (images - 1)) return;
  // Three images on 2492 lines get (2492 - 24) / 3 = 822 lines each. With two left the sheet
  // becomes 2 * 822 + 12 = 1656 lines, cut at 18, 804, 852 and 1638.
  const uint32_t image = (words[kSizeWordLength] - kGapLines * (images - 1)) / images;
  words[kSizeWordLength] = words[kSizeWordLength2] = left * image + (left - 1) * kGapLines;
  words[kSizeWordCutCount] = 2 * left;
  for (uint32_t i = 0; i < left && 2 * i + 1 < kSizeCutPositions; ++i) {
    words[kSizeWordCuts + 2 * i] = (image + kGapLines) * i + kCutMargin;
    words[kSizeWordCuts + 2 * i + 1] = (image + kGapLines) * i + image - kCutMargin;
  }
}

int32_t CPrintJobCtrl::StartPage() {
  m_ulState = kJobPageTaken;
  // Mark 1 puts the page in use, so CanJoinPage no longer lets a job join it.
  const uint32_t bank = g_pCurPrintDataMng->GetHeadPage(1);
  SPrintPageRecord* page = &g_sPrintPageRecords[bank];
  g_pWorkingSizeRecord = page->m_pSize;
  *g_pWorkingSizeRecord = page->m_sSize;
  m_pPage = page;
  m_usSheetKind = 255;
  const int32_t result = LoadPlaneTables();
  if (result != 0) return result;
  // Comes after the size is restored and before TakePage, so the sheet is already cut down when
  // the line printer takes the page.
  CutToImagesLeft();
  return g_pCurLinePrint->TakePage();
}

int32_t CPrintJobCtrl::GetPlaneImageLines(uint32_t plane, uint32_t* first, uint32_t* second) const {
  *first = *second = 0;
  if (plane >= kPlanes) return -1;
  const SPageDataHeader& header = PageHeader(*m_pPage);
  // A single panel takes its lines from the size record. The second value belongs to the plane
  // that follows: the overcoat after cyan, a colour plane otherwise.
  if (header.ucSheetKind <= 1) {
    const uint32_t length = g_pWorkingSizeRecord->aulWords[kSizeWordLength];
    const uint32_t length2 = g_pWorkingSizeRecord->aulWords[kSizeWordLength2];
    *first = plane == kOvercoat ? length2 : length;
    *second = plane == kCyan ? length2 : length;
    return 0;
  }
  // Keeps the index inside the header's panel arrays even if the panel number has run past the
  // end.
  const uint32_t panel = m_pPage->m_ucPanel < kMaxPanels ? m_pPage->m_ucPanel : kMaxPanels - 1;
  const uint32_t colour = header.ausColourLines[panel];
  uint32_t overcoat = header.ausOvercoatLines[panel];
  *first = plane == kOvercoat ? overcoat : colour;
  *second = colour;
  // Colour 1000 and overcoat 1010 with overlaps of 16 and 4 lines give 990 for the middle panel of
  // three; for another panel the smaller value, 1000, is used.
  if (plane == kCyan) {
    // The middle panel of three ends its overcoat where the overlap begins.
    if (panel == 1 && header.ucSheetKind == 3) overcoat -= header.ucOverlapLines + header.usOvercoatOverlap;
    *second = overcoat < colour ? overcoat : colour;
  }
  return 0;
}

int32_t CPrintJobCtrl::SetupPlane(uint32_t plane) {
  if (plane >= kPlanes || m_pPage == nullptr) return -1;
  const uint32_t* words = g_pWorkingSizeRecord->aulWords;
  const uint32_t rear = words[kSizeWordRearDummy + plane];
  const uint32_t front = words[kSizeWordFrontDummy + plane];
  const uint32_t nextFront = words[kSizeWordFrontDummy + (plane == kOvercoat ? 0 : plane + 1)];
  const uint32_t margin = words[plane == kOvercoat ? kMarginOvercoat : kMarginColour];
  const uint32_t secondMargin = words[plane == kCyan ? kMarginOvercoat : kMarginColour];
  uint32_t first = 0, second = 0;
  GetPlaneImageLines(plane, &first, &second);
  m_ulTickDivider = 1;
  m_ulTickCount = 0;
  // The line printer is set first: if it refuses the plane, the pulse counts and the state stay as
  // they were.
  const int32_t result = g_pCurLinePrint->PrintPlane(plane);
  if (result != 0) return result;
  m_usMargin = static_cast<uint16_t>(margin);
  m_usRearLines = static_cast<uint16_t>(rear);
  m_ulFrontPulses = Pulses(front);
  m_ulImagePulses = Pulses(first);
  m_ulRearPulses = Pulses(rear);
  m_ulPlaneLines = front + first + rear;
  m_ulPlanePulses = Pulses(front + first + rear);
  m_lPulsesLeft = static_cast<int32_t>(m_ulPlanePulses);
  // Covers this plane's rear lines, the next plane's front and image lines and the margin
  // difference: rear 10, next front 20, second 1240 and equal margins give 1270 lines.
  m_ulLeadOutPulses = Pulses(nextFront + rear + second + secondMargin - margin);
  m_ulState = kJobFrontLines;
  return 0;
}

void CPrintJobCtrl::OnLineTick() {
  // Only the low byte is tested; a state whose low byte differs from kJobPageTaken stops the
  // countdown.
  if ((m_ulState & 0xFF) != kJobPageTaken) return;
  if (++m_ulTickCount < m_ulTickDivider) return;
  m_ulTickCount = 0;
  if (m_lPulsesLeft != 0) m_lPulsesLeft = m_lPulsesLeft - 1;
  const int32_t left = m_lPulsesLeft;
  if (left <= 0) {
    m_ulState = kJobPlaneDone;
    return;
  }
  // The pulses left tell the section: with front 20, image 100 and rear 10 pulses, the image
  // starts at 110 left, the rear at 10, and the plane is done at 0.
  if (static_cast<uint32_t>(left) <= m_ulRearPulses) {
    m_ulState = kJobRearLines;
  } else if (static_cast<uint32_t>(left) <= m_ulRearPulses + m_ulImagePulses) {
    m_ulState = kJobImageLines;
  }
  // The head's line interrupt paces the image lines.
  const uint32_t phase = g_pCurLinePrint->GetPhase();
  if (phase >= kFirstImagePhase && phase <= kLastImagePhase) return;
  g_pCurLinePrint->OnLineInterrupt();
}

int32_t CPrintJobCtrl::FinishPage() {
  g_pCurPrintDataMng->OnSheetPrinted(m_ulOneImageSheet);
  g_pCurPrintDataMng->CompleteDroppedHead();
  if (g_pCurPrintDataMng->GetReceivedPageCount() == 0 && g_sActivePageHead.m_pNext == nullptr) return 0;
  const SPrintPageRecord& page = g_sPrintPageRecords[g_pCurPrintDataMng->GetHeadPage(1)];
  // A dropped page ends with the sheet that was under way.
  if (page.m_usCopiesDone != page.m_usCopies && page.m_usDropped == 0) return 0;
  // Pages still queued keep the line printer going; only the last one brings the job to idle.
  if (g_pCurPrintDataMng->FinishHeadPage() != 0) return 0;
  m_ulState = kJobIdle;
  return g_pCurLinePrint->Finish();
}

int32_t CPrintJobCtrl::GetState(uint32_t* state) const {
  *state = m_ulState;
  return 0;
}

int32_t CPrintJobCtrl::GetSizeWord52(uint32_t* value) const {
  *value = g_pWorkingSizeRecord->aulWords[kSizeWordMargin];
  return 0;
}

int32_t CPrintJobCtrl::GetCutPosition(uint32_t index, uint32_t* position) const {
  if (index >= kSizeCutPositions) return -1;
  *position = g_pWorkingSizeRecord->aulWords[kSizeWordCuts + index];
  return 0;
}

int32_t CPrintJobCtrl::GetCutCount(uint32_t* count) const {
  *count = g_pWorkingSizeRecord->aulWords[kSizeWordCutCount];
  return 0;
}

// Gives the plane's rear dummy lines; a plane number of 4 or more shows as 0xFFFFFFFF in the
// value, not in the result.
int32_t CPrintJobCtrl::GetPlaneLength(uint32_t plane, uint32_t* lines) const {
  *lines = plane < kPlanes ? g_pWorkingSizeRecord->aulWords[kSizeWordRearDummy + plane] : 0xFFFFFFFF;
  return 0;
}

int32_t CPrintJobCtrl::GetLineCount(uint32_t* pulses) const {
  *pulses = m_ulPlanePulses;
  return 0;
}

int32_t CPrintJobCtrl::GetLineCount2(uint32_t* pulses) const {
  *pulses = m_ulLeadOutPulses;
  return 0;
}

// The four settings are numbered in plane order from kSettingRearDummyY, so the plane is added to
// the first number.
int32_t CPrintJobCtrl::SetRearDummyLines() {
  uint32_t lines[kPlanes] = {};
  for (uint32_t plane = 0; plane < kPlanes; ++plane) {
    int32_t value = 0;
    SettingByNumber(kSettingRearDummyY + plane)->Get(&value);
    lines[plane] = static_cast<uint32_t>(value);
  }
  g_cPrintSizeTable.WriteRearDummyLines(lines);
  return 0;
}

// The size table gets the values passed in, not values read back from the settings.
int32_t CPrintJobCtrl::InitRearDummyLines(int32_t y, int32_t m, int32_t c, int32_t l) {
  const int32_t values[kPlanes] = {y, m, c, l};
  uint32_t lines[kPlanes] = {};
  int32_t result = 0;
  for (uint32_t plane = 0; plane < kPlanes; ++plane) {
    result = SettingByNumber(kSettingRearDummyY + plane)->Set(values[plane]);
    lines[plane] = static_cast<uint32_t>(values[plane]);
  }
  g_cPrintSizeTable.WriteRearDummyLines(lines);
  return result;
}

void OnPrintLineTick() {
  g_cPrintJobCtrl.OnLineTick();
  AdvanceHeadStrobePhase();
}

// Measures from the cut before to cut i: cuts at 18 and 1222 give 1204 for i = 1. For i = 0 the
// result is false, as i - 1 wraps to a huge index that GetCutPosition refuses.
bool CutSegmentLength(uint32_t i, uint32_t count, uint32_t* length) {
  uint32_t from = 0, to = 0;
  if (i >= count || g_cPrintJobCtrl.GetCutPosition(i - 1, &from) != 0 || g_cPrintJobCtrl.GetCutPosition(i, &to) != 0) {
    return false;
  }
  *length = to - from;
  return true;
}

uint32_t CutCount() {
  uint32_t count = 0;
  g_cPrintJobCtrl.GetCutCount(&count);
  return count;
}
