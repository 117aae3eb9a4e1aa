/*
 * Prints a page one plane at a time from the line interrupt. TakePage picks the page, then
 * PrintPlane loads the plane's tables into the head logic, works out the image address and arms a
 * program of phases by setting its countdown last. From then on OnLinePrintIrq steps through lead
 * phases, the first line, the other lines and a closing wait, and each image line goes out by DMA.
 * The closing phase calls Stop, which disarms the program until the next PrintPlane. Set-up and
 * interrupt code share g_sLineIrqState, the phase counters and the head registers.
 */
#include "firmware/print/line_print.h"

#include "firmware/core/parameter_table.h"
#include "firmware/core/table_data.h"
#include "firmware/driver/dma.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/driver/io_port.h"
#include "firmware/driver/print_ticks.h"
#include "firmware/mechanism/head_fpga.h"
#include "firmware/print/print_data_mng.h"
#include "firmware/sequence/line_printer_stop.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CLinePrint, g_cLinePrint);
FW_RAM CLinePrint* g_pCurLinePrint;
// While ulLinePhase is not 0 the phase program stands still and AdvanceHeadStrobePhase does the
// counting.
FW_RAM volatile SLineIrqState g_sLineIrqState;

namespace {

constexpr uint32_t kLineWindow = 0x66000000;
constexpr uint32_t kLineBytes = 2 * CHeadFpga::kDots;
constexpr uint32_t kPlaneWord = 0x80013880;    // shared RAM: the plane being printed
constexpr uint32_t kLineControl = 0x80013E00;  // shared RAM: bits 0-1 run, bit 4
constexpr uint32_t kLineControlRun = 0x3;
constexpr uint32_t kLineControlLow = 0xF;
constexpr uint32_t kLineControlBit4 = 0x10;
constexpr uint32_t kOvercoat = 3;
constexpr uint32_t kColourPlanes = 3;
constexpr uint32_t kFirstLinePhase = 6;
constexpr uint32_t kImageLinePhase = 7;
constexpr uint32_t kPlaneEndPhase = 8;
constexpr uint32_t kEndMarkPhase = 9;
constexpr uint32_t kLastLeadPhase = 5;
constexpr uint32_t kPlaneEndExtraTicks = 4;
constexpr double kOvercoatOffsetMm = 0.5;

// A word of the shared RAM the head's line logic reads.
volatile uint32_t& SharedWord(uint32_t address) { return *board::BusPtr<volatile uint32_t>(address); }

}  // namespace

CLinePrint::CLinePrint()
    : m_pPage(nullptr),
      m_usPlane(0),
      m_usWidth(0),
      m_usImageLines(0),
      m_usThirdWidth(0),
      m_usLinesLeft(0),
      m_ulPlaneBase(0),
      m_asProgram{},
      m_ulPhase(0),
      m_ulCountdown(0),
      m_ulRepeatsLeft(0),
      m_usTableWord0(0),
      m_ulItem0Address(0),
      m_ulItem1Address(0),
      m_usStarted(0),
      m_usCurrentLine(0),
      m_usStartOffset(0),
      m_usHeadLineCount(0),
      m_ulSecondBase(0),
      m_ulThirdBase(0),
      m_ulFourthBase(0) {
  InitProgram();
  // Stop writes the shared RAM, a head register and an output port, so these have to be usable
  // before this object is constructed.
  Stop();
}

void CLinePrint::InitProgram() {
  const uint32_t line = LinesToSteps(1);
  // An entry holds the handler, the ticks per step and the number of steps. Entry 0 needs no ticks
  // of its own because PrintPlane sets the first countdown from the front margin; PrintPlane also
  // completes entries 1, 7, 8 and 9 for each plane.
  m_asProgram[0] = {nullptr, 0, 1};
  m_asProgram[1] = {nullptr, line, 0};
  for (uint32_t i = 2; i <= kLastLeadPhase; ++i) m_asProgram[i] = {nullptr, line, 1};
  m_asProgram[kFirstLinePhase] = {&CLinePrint::HandleFirstLine, 2, 1};
  m_asProgram[kImageLinePhase] = {&CLinePrint::HandleImageLine, 1, 1};
  m_asProgram[15] = {&CLinePrint::HandleEndMark, 0, 0};
}

// Must come before PrintPlane, which returns -1 without a page. The record then serves each plane
// until the next call.
int32_t CLinePrint::TakePage() {
  m_pPage = &g_sPrintPageRecords[g_pCurPrintDataMng->GetHeadPage(1)];
  return 0;
}

bool CLinePrint::IsPanorama() const { return PageHeader(*m_pPage).ucSheetKind > 1; }

uint32_t CLinePrint::ImageStart() const { return board::HostToBus(m_pPage->m_pucImage); }

uint32_t CLinePrint::GetPlaneLines(uint32_t plane) const {
  if (!IsPanorama()) {
    return m_pPage->m_pSize->aulWords[plane < kOvercoat ? kSizeWordLength : kSizeWordLength2];
  }
  const SPageDataHeader& header = PageHeader(*m_pPage);
  const uint32_t panel = m_pPage->m_ucPanel < kMaxPanels ? m_pPage->m_ucPanel : kMaxPanels - 1;
  return plane < kOvercoat ? header.ausColourLines[panel] : header.ausOvercoatLines[panel];
}

uint32_t CLinePrint::ExtraLines() const {
  // Extra lines belong to the colour planes of a sheet's first panel; StartPlane has to count them
  // in the same places when it steps over planes.
  if (m_usPlane >= kOvercoat) return 0;
  if (IsPanorama() && m_pPage->m_ucPanel != 0) return 0;
  return m_pPage->m_ulExtendLines;
}

int32_t CLinePrint::PrintPlane(uint32_t plane) {
  if (plane > kOvercoat || m_pPage == nullptr) return -1;
  for (uint32_t i = 0; i < kColourPlanes; ++i) {
    g_sLineIrqState.ausStrobeCount[i] = 0;
    g_sLineIrqState.ausLineCount[i] = 0;
  }
  uint32_t sets[kIppPlanes] = {};
  SelectJobTableItems(sets, *m_pPage);
  const uint32_t set = sets[plane];
  if (SelectTableSet(set) != 0) return -1;
  // For the overcoat, plane 3, none of the three is enabled, so its strobes are not counted.
  for (uint32_t i = 0; i < kColourPlanes; ++i) g_sLineIrqState.ausStrobeEnable[i] = i == plane ? 1 : 0;
  SharedWord(kPlaneWord) = plane;

  uint32_t* words = m_pPage->m_pSize->aulWords;
  m_usPlane = static_cast<uint16_t>(plane);
  m_usWidth = static_cast<uint16_t>(words[plane < kOvercoat ? kSizeWordMaxWidth : kSizeWordWidth3]);
  m_usThirdWidth = static_cast<uint16_t>(words[kSizeWordWidth3]);
  const uint32_t lines = GetPlaneLines(plane);
  m_usImageLines = static_cast<uint16_t>(lines);
  // A panorama panel has its own length, which replaces the one in the page's size record for
  // later readers of that record.
  if (IsPanorama()) words[plane < kOvercoat ? kSizeWordLength : kSizeWordLength2] = lines;
  m_usStartOffset = 0;
  m_usHeadLineCount = static_cast<uint16_t>(lines);
  uint32_t base = 0;
  // StartPlane multiplies by m_usWidth, so the width has to be set before this call.
  StartPlane(plane, &base);
  m_ulPlaneBase = base;
  uint32_t front = words[kSizeWordFrontDummy + plane];
  if (plane == kOvercoat && !IsPanorama()) {
    // The overcoat starts half a millimetre in and ends as far before the
    // end, so that it never reaches past the colours.
    m_usStartOffset = static_cast<uint16_t>(MmToLines(kOvercoatOffsetMm));
    m_usHeadLineCount = static_cast<uint16_t>(m_usHeadLineCount - 2 * m_usStartOffset);
    // A dot takes two bytes: 1000 dots and an offset of 6 lines move the base on by 12000 bytes.
    m_ulPlaneBase += uint32_t{m_usWidth} * m_usStartOffset * 2;
    front += m_usStartOffset;
  }
  const uint32_t extra = ExtraLines();
  m_usHeadLineCount = static_cast<uint16_t>(m_usHeadLineCount + extra);
  SetImageOffsets(plane);
  m_usLinesLeft = static_cast<uint16_t>(m_usImageLines + extra);
  m_usCurrentLine = 0;

  uint32_t word0 = 0, p22 = 0, p24 = 0, p26 = 0, p28 = 0, control7 = 0, control8 = 0;
  GetTableWord(set, 0, &word0);
  GetTableWord(set, 9, &p22);
  GetTableWord(set, 10, &p24);
  GetTableWord(set, 11, &p26);
  GetTableWord(set, 12, &p28);
  GetTableWord(set, 7, &control7);
  GetTableWord(set, 8, &control8);
  m_usTableWord0 = static_cast<uint16_t>(word0);
  g_cHeadFpga.SetParams4(p22, p24, p26, p28);
  SharedWord(kLineControl) = (SharedWord(kLineControl) & ~kLineControlLow) | kLineControlRun;

  // The program; the countdown that arms it is set last.
  m_ulPhase = 0;
  m_ulRepeatsLeft = m_asProgram[0].ulRepeats;
  const uint32_t line = LinesToSteps(1);
  m_asProgram[1] = {nullptr, line, 1};
  uint32_t lead = 0;
  for (uint32_t i = 1; i <= kLastLeadPhase; ++i) lead += m_asProgram[i].ulTicks;
  const uint32_t frontPulses = LinesToSteps(front);
  // The first line has a phase of its own, so 1800 lines and 10 extra ones repeat 1809 times here.
  // A plane needs at least two lines, as a count of 0 would wrap at its first decrement.
  m_asProgram[kImageLinePhase].ulRepeats = m_usImageLines + extra - 1;
  m_asProgram[kPlaneEndPhase] = {&CLinePrint::HandlePlaneEnd, 1, line + kPlaneEndExtraTicks};
  m_asProgram[kEndMarkPhase] = {&CLinePrint::HandleEndMark, 0, 0};

  g_cHeadFpga.SetReg34(1);
  g_cHeadFpga.CalcTiming(word0);
  // Both banks are blanked, and the second toggle returns to the bank selected at the start.
  g_cHeadFpga.FillDotTable(0);
  g_cHeadFpga.ToggleBank();
  g_cHeadFpga.FillDotTable(0);
  g_cHeadFpga.ToggleBank();
  g_cHeadFpga.SetControl2(control7, control8);
  GetTableItemAddress(set, 0, &m_ulItem0Address);
  GetTableItemAddress(set, 1, &m_ulItem1Address);
  g_cHeadFpga.WriteTable480(m_ulItem0Address);
  g_cHeadFpga.WriteTable266(m_ulItem1Address);
  if (plane == kOvercoat && m_pPage->m_usPrintMode == 0) {
    g_OutGp0_5.Off();
  } else {
    g_OutGp0_5.On();
  }
  g_cHeadFpga.SetReg36Bit0(0);
  m_usStarted = 0;
  for (uint32_t i = 0; i < kColourPlanes; ++i) {
    g_sLineIrqState.ausStrobeCount[i] = 0;
    g_sLineIrqState.ausLineCount[i] = 0;
  }
  g_cHeadFpga.SetReg2C(m_usWidth);
  int32_t side = 0;
  SettingByNumber(kSettingSide)->Get(&side);
  // Centres the image on the head and shifts it by the side setting. On a head of 1920 dots, a
  // width of 1800 and a side of -5 would give 60 - 5 = 55; a negative result is held at 0 below.
  const int32_t offset = ((static_cast<int32_t>(CHeadFpga::kDots) - m_usWidth) >> 1) + side;
  g_cHeadFpga.WriteReg0AHandshake(static_cast<uint32_t>(offset > 0 ? offset : 0));
  // The lead phases are part of the front margin, so only the remainder is counted: 120 pulses
  // with a lead of 20 arm 100. A margin no longer than the lead arms 1, because 0 means stopped.
  // This comes last since the interrupt starts stepping as soon as the value is not 0.
  m_ulCountdown = frontPulses > lead ? frontPulses - lead : 1;
  return 0;
}

int32_t CLinePrint::OnLineInterrupt() {
  if (m_ulCountdown == 0) return 0;
  if (--m_ulCountdown != 0) {
    // Two ticks before the lead phases begin, the strobe is put at rest; a first countdown below 3
    // skips this.
    if (m_ulPhase == 0 && m_ulCountdown == 2) {
      g_sLineIrqState.ulLinePhase = 0;
      g_cHeadFpga.SetReg36Bit0(0);
    }
    return 0;
  }
  // A handler runs once as its phase is entered and again at each later step, ulRepeats times in
  // all.
  if (--m_ulRepeatsLeft == 0) {
    ++m_ulPhase;
    m_ulRepeatsLeft = m_asProgram[m_ulPhase].ulRepeats;
  }
  const SPhase& entry = m_asProgram[m_ulPhase];
  // Loaded before the handler runs, so that the 0 written by Stop from within HandlePlaneEnd
  // stands and ends the program.
  m_ulCountdown = entry.ulTicks;
  return entry.pfnHandler != nullptr ? (this->*entry.pfnHandler)() : 0;
}

// During the last step of a phase this already reports the next one: phase 7 with one repeat left
// reads as 8.
uint32_t CLinePrint::GetPhase() const { return m_ulPhase + (m_ulRepeatsLeft == 1 ? 1 : 0); }

int32_t CLinePrint::HandleImageLine() {
  if (m_usPlane < kColourPlanes) ++g_sLineIrqState.ausLineCount[m_usPlane];
  SendLine();
  return 0;
}

int32_t CLinePrint::HandlePlaneEnd() {
  // The phase steps on each tick, for the steps of one line plus 4, and acts on the last of them,
  // so the bank switch and the stop come only after that wait.
  if (m_ulRepeatsLeft != 1) return 0;
  g_cHeadFpga.ToggleBank();
  Stop();
  return 0;
}

int32_t CLinePrint::HandleEndMark() { return 0; }

int32_t CLinePrint::HandleFirstLine() {
  g_cHeadFpga.SetReg34(m_usHeadLineCount);
  if (m_usPlane < kColourPlanes) ++g_sLineIrqState.ausLineCount[m_usPlane];
  // m_usStarted limits the 0 to 1 edge on bit 0 to one per plane.
  if (m_usStarted == 0) {
    m_usStarted = 1;
    g_cHeadFpga.SetReg36Bit0(0);
    g_cHeadFpga.SetReg36Bit0(1);
  }
  SendLine();
  return 0;
}

int32_t CLinePrint::SendLine() {
  if (m_usLinesLeft == 0) return 1;
  // The address depends on m_usCurrentLine, so it has to be taken before the line moves on. The
  // transfer covers the full head width even when the plane is narrower.
  g_cDma1.Setup(GetLineAddress(), kLineWindow, kLineBytes);
  g_cDma1.Start();
  --m_usLinesLeft;
  ++m_usCurrentLine;
  return 0;
}

int32_t CLinePrint::Stop() {
  g_sLineIrqState.ulLinePhase = 0;
  m_ulCountdown = 0;
  SharedWord(kLineControl) = SharedWord(kLineControl) & ~kLineControlBit4;
  SharedWord(kLineControl) = SharedWord(kLineControl) & ~kLineControlLow;
  g_cHeadFpga.SetReg36Bit0(0);
  g_OutGp0_5.Off();
  for (uint32_t i = 0; i < kColourPlanes; ++i) g_sLineIrqState.ausStrobeEnable[i] = 0;
  return 0;
}

int32_t CLinePrint::StartPlane(uint32_t plane, uint32_t* base) {
  const SPageDataHeader& header = PageHeader(*m_pPage);
  const uint32_t start = ImageStart();
  const uint32_t w = m_usWidth;
  const uint32_t e = m_pPage->m_ulExtendLines;
  if (!IsPanorama()) {
    // Planes lie one after another, each colour plane with its extra lines. With n = 1800, e = 10
    // and w = 1000, plane 2 starts 1810 * 1000 * 2 * 2 = 7240000 bytes in.
    const uint32_t n = m_pPage->m_sSize.aulWords[kSizeWordLength];
    *base = start + (n + e) * w * plane * 2;
    m_ulFourthBase = m_pPage->m_usCopies > 1 && header.ucImages > 1 ? *base + w * n * 2 : *base;
    return 0;
  }
  const uint32_t h15 = header.ausColourLines[0], h16 = header.ausColourLines[1], h17 = header.ausColourLines[2];
  const uint32_t h18 = header.ausOvercoatLines[0], h19 = header.ausOvercoatLines[1];
  // The size of the whole first panel: three colour planes with extra lines and an overcoat
  // without. Colour 1800, extra 10, overcoat 1150 and width 1000 give (1810 * 3 + 1150) * 1000 * 2
  // = 13160000 bytes. Later panels carry no extra lines.
  const uint32_t panel0 = w * ((h15 + e) * 3 + h18) * 2;
  const uint32_t panel1 = w * (h16 * 3 + h19) * 2;
  switch (m_pPage->m_ucPanel) {
    case 0: *base = start + (h15 + e) * w * plane * 2; break;
    case 1: *base = start + h16 * w * plane * 2 + panel0; break;
    default: *base = start + h17 * w * plane * 2 + panel0 + panel1; break;
  }
  m_ulFourthBase = *base;
  return 0;
}

uint32_t CLinePrint::GetLineAddress() {
  const uint32_t images = PageHeader(*m_pPage).ucImages;
  const uint32_t line = m_usCurrentLine;
  if (m_pPage->m_usCopies >= 2 && images >= 2) {
    const uint32_t k = m_pPage->m_usCopiesLeft < images ? m_pPage->m_pSize->aulWords[kSizeWordLength] : 0;
    if (k >= 1 && line >= k) return m_ulFourthBase + m_usWidth * (line - k) * 2;
  }
  return m_ulPlaneBase + m_usWidth * line * 2;
}

void CLinePrint::SetImageOffsets(uint32_t) {}

void OnLinePrintIrq() {
  // Runs before the strobe count, so the tick on which a plane ends is not counted: Stop has
  // cleared the enables by then.
  if (g_sLineIrqState.ulLinePhase == 0) g_pCurLinePrint->OnLineInterrupt();
  for (int i = 0; i < 3; ++i) {
    if (g_sLineIrqState.ausStrobeEnable[i]) ++g_sLineIrqState.ausStrobeCount[i];
  }
}

// Every second line tick while a line is strobed pulses bit 0 of head
// register 0x36.
void AdvanceHeadStrobePhase() {
  const uint32_t phase = g_sLineIrqState.ulLinePhase;
  if (phase == 0) return;
  g_sLineIrqState.ulLinePhase = phase + 1;
  // Tests the value before the increment, so a phase of 1 pulses at once and then again at 3 and
  // 5.
  if (phase & 1) {
    g_cHeadFpga.SetReg36Bit0(0);
    g_cHeadFpga.SetReg36Bit0(1);
  }
}

void StopLinePrinter() { g_pCurLinePrint->Stop(); }
