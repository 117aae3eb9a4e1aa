// The print job controller: takes the ready head page, sets up each of its
// four planes and finishes it after the sheet; between those calls the
// feed pulses count each plane through its front dummy, image and rear
// dummy lines and pace the line printer outside the image lines.
#pragma once

#include <cstdint>

#include "firmware/core/print_size_table.h"

struct SPrintPageRecord;

// States of the controller.
constexpr uint32_t kJobIdle = 0;
constexpr uint32_t kJobPageTaken = 1;
constexpr uint32_t kJobFrontLines = 0x101;
constexpr uint32_t kJobImageLines = 0x201;
constexpr uint32_t kJobRearLines = 0x301;
constexpr uint32_t kJobPlaneDone = 2;

class CPrintJobCtrl {
 public:
  CPrintJobCtrl();

  // Takes the head page: 0, or the failure of its ramp-table load.
  int32_t StartPage();
  // Plane 0 yellow, 1 magenta, 2 cyan, 3 overcoat: 0, -1 for another
  // plane, or the line printer's failure.
  int32_t SetupPlane(uint32_t plane);
  // One feed pulse, in interrupt context.
  void OnLineTick();
  // After a printed sheet: the copies counted, the page finished when all
  // are printed.
  int32_t FinishPage();
  int32_t GetState(uint32_t* state) const;

  // The working size record's words.
  int32_t GetSizeWord52(uint32_t* value) const;
  int32_t GetCutPosition(uint32_t index, uint32_t* position) const;
  int32_t GetCutCount(uint32_t* count) const;
  int32_t GetPlaneLength(uint32_t plane, uint32_t* lines) const;
  // Pulses of the whole plane, and from the end of this plane's image to the
  // start of the next plane's.
  int32_t GetLineCount(uint32_t* pulses) const;
  int32_t GetLineCount2(uint32_t* pulses) const;

  // The rear dummy lines of every size record from their settings; the
  // start-up's values into the settings and the records.
  int32_t SetRearDummyLines();
  int32_t InitRearDummyLines(int32_t y, int32_t m, int32_t c, int32_t l);

 private:
  int32_t LoadPlaneTables();
  int32_t GetPlaneImageLines(uint32_t plane, uint32_t* first, uint32_t* second) const;
  void CutToImagesLeft();

  uint16_t m_usSheetKind;
  volatile int32_t m_lPulsesLeft;
  uint32_t m_ulPlanePulses;
  uint32_t m_ulPlaneLines;
  uint16_t m_usRearLines;
  uint16_t m_usMargin;
  uint32_t m_ulFrontPulses;
  uint32_t m_ulImagePulses;
  uint32_t m_ulRearPulses;
  volatile uint32_t m_ulState;
  uint32_t m_ulLeadOutPulses;
  uint32_t m_ulTickDivider;
  uint32_t m_ulTickCount;
  SPrintPageRecord* m_pPage;
  uint32_t m_ulOneImageSheet;
};

extern CPrintJobCtrl& g_cPrintJobCtrl;

// A page of several copies printed one image a sheet, as while pre-printed
// paper is loaded: each sheet counts one copy.
bool PrintsOneImagePerSheet(const SPrintPageRecord& page);
