// Plane printing: the four passes of a sheet (yellow, magenta, cyan, the
// overcoat). Each lowers the head at the plane's voltage, pulls the paper
// back under it while the print job controller and the line printer send
// the plane's lines, lifts the head, winds the ribbon to the next panel and
// returns the paper to the next plane's start.
#pragma once

#include <cstdint>

struct SPrintPageRecord;
struct SPrintSizeRecord;

struct SPlanePrintParams {
  uint32_t ulPlane;
  uint32_t ulStartStatus;
  uint32_t ulReturnStatus;
  uint32_t ulHeadTherm;
  uint32_t ulEnvTherm;
  uint32_t ulTableItem;
  uint32_t ulHeadVoltage;
  uint32_t ulFeedProfile;
  uint32_t ulPrintDriveMode;
  uint32_t ulWindDriveMode;
  int32_t lPrintDistance;  // feed steps, negative: the paper goes back
  int32_t lReturnDistance;
};

// `past_yellow`: set once the yellow is printed and the ribbon wound on past
// the set's yellow panel, whatever follows.
int32_t SeqPrintPlanes(SPrintPageRecord* page, bool* past_yellow, uint32_t mask);
// `printed`: set once the yellow is printed and the ribbon wound on.
int32_t SeqPrintPlaneY(SPrintPageRecord* page, bool* printed, uint32_t mask);
int32_t SeqPrintPlaneM(SPrintPageRecord* page, uint32_t mask);
int32_t SeqPrintPlaneC(SPrintPageRecord* page, uint32_t mask);
int32_t SeqPrintOvercoat(SPrintPageRecord* page, uint32_t mask);

// 0, or -1 for a plane outside 0-3 or a failed reading.
int32_t CalcPlaneParams(SPlanePrintParams* params, uint32_t plane, const SPrintPageRecord& page);
int32_t SeqPrintPlane(const SPrintPageRecord& page, const SPlanePrintParams& params, uint32_t* ribbon_used,
                      uint32_t mask);
int32_t SeqStartPlane(const SPlanePrintParams& params, uint32_t mask);
int32_t SeqRunPlaneLines(const SPrintPageRecord& page, const SPlanePrintParams& params, uint32_t* ribbon_used,
                         uint32_t mask);
int32_t SeqEndPlane(const SPrintPageRecord& page, const SPlanePrintParams& params, uint32_t mask);
int32_t SeqReturnPaper(const SPlanePrintParams& params, uint32_t tag_kind, uint32_t mask);
// Feed steps over which "PrintPosi" must see paper while the plane prints.
uint32_t CalcSensorWindowSteps(uint32_t plane, uint32_t margin);

// A used ribbon panel the print does not fit on is given up and booked.
int32_t SeqSkipUsedPanel(const SPrintPageRecord& page, uint32_t mask);
// The count once the set the sheet under way prints on is used up, its own
// print counted: a sheet on a fresh set leaves that set's other print.
uint32_t CountAfterSheetSet();
// Whether the head page is held back for a new ribbon: it needs a fresh
// panel and the ribbon holds no print beyond the used one. The used panel is
// then given up, which ends the ribbon; the page stays queued, not begun.
bool HoldPageForNewRibbon();
// 1 when the print fits on what is left of the current panel.
uint32_t PanelHasRoom(const SPrintSizeRecord& size);
// The feed stepper held once it stands.
void KeepFeedHold();
