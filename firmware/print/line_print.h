// The line printer: moves a colour plane line by line from the page buffer
// to the head's line window, sets the head up for each plane and runs a
// short phase program on the feed pulses and the head's line interrupts:
// the front dummy lines, the first line, one line per interrupt, the plane
// end.
#pragma once

#include <cstdint>

struct SPrintPageRecord;

class CLinePrint {
 public:
  CLinePrint();

  // Binds the head page (taken into use).
  int32_t TakePage();
  // Arms a plane: 0, or -1 for a plane above 3 or a table set that cannot
  // be selected.
  int32_t PrintPlane(uint32_t plane);
  // One tick of the phase program (interrupt context).
  int32_t OnLineInterrupt();
  // The running phase, plus 1 in its entry's last repetition.
  uint32_t GetPhase() const;
  // Stops the plane: counters, strobe and head output off.
  int32_t Stop();
  int32_t Finish() { return Stop(); }

  // The plane's first line address for the page's length.
  virtual int32_t StartPlane(uint32_t plane, uint32_t* base);
  // The address of the next line to send.
  virtual uint32_t GetLineAddress();
  virtual void SetImageOffsets(uint32_t plane);

  // ---- for the tests ----
  uint32_t LinesLeft() const { return m_usLinesLeft; }
  uint32_t HeadLineCount() const { return m_usHeadLineCount; }
  uint32_t PlaneBase() const { return m_ulPlaneBase; }

 protected:
  typedef int32_t (CLinePrint::*PhaseHandler)();
  struct SPhase {
    PhaseHandler pfnHandler;
    uint32_t ulTicks;
    uint32_t ulRepeats;
  };
  static constexpr uint32_t kPhases = 16;

  int32_t HandleImageLine();
  int32_t HandlePlaneEnd();
  int32_t HandleEndMark();
  int32_t HandleFirstLine();
  int32_t SendLine();
  void InitProgram();
  // The plane's image lines: from the working size record on a plain
  // sheet, from the header by panel on a panorama.
  uint32_t GetPlaneLines(uint32_t plane) const;
  uint32_t ExtraLines() const;
  // The bus address of the page's first image byte.
  uint32_t ImageStart() const;
  bool IsPanorama() const;

  SPrintPageRecord* m_pPage;
  uint16_t m_usPlane;
  uint16_t m_usWidth;
  uint16_t m_usImageLines;
  uint16_t m_usThirdWidth;
  uint16_t m_usLinesLeft;
  uint32_t m_ulPlaneBase;
  SPhase m_asProgram[kPhases];
  uint32_t m_ulPhase;
  uint32_t m_ulCountdown;
  uint32_t m_ulRepeatsLeft;
  uint16_t m_usTableWord0;
  uint32_t m_ulItem0Address;
  uint32_t m_ulItem1Address;
  uint16_t m_usStarted;
  uint16_t m_usCurrentLine;
  uint16_t m_usStartOffset;
  uint16_t m_usHeadLineCount;
  uint32_t m_ulSecondBase;
  uint32_t m_ulThirdBase;
  uint32_t m_ulFourthBase;
};

extern CLinePrint& g_cLinePrint;
// The line printer the print sequences use (the plain one from start-up).
extern CLinePrint* g_pCurLinePrint;

// Shared with the line interrupts: the print-parity word, and per colour
// plane an active flag, the line interrupts counted while it is set and the
// lines the line printer sent.
struct SLineIrqState {
  uint32_t ulLinePhase;  // the print-parity word: 0 while the line printer paces the lines
  uint16_t ausStrobeCount[3];
  uint16_t ausStrobeEnable[3];
  uint16_t ausLineCount[3];
};

extern volatile SLineIrqState g_sLineIrqState;

// The head strobe follows the line phase, on each print-line tick.
void AdvanceHeadStrobePhase();
