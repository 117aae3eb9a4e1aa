// The top of the panel menu: three lists of one-item entries, chosen by the
// menu level the host sets, whose information entries carry live figures;
// and the small entries that need no sub-tree of their own.
#pragma once

#include <cstdint>

#include "firmware/base/model.h"
#include "firmware/panel/menu.h"

// Null-terminated.
extern const SMenuNode* const g_apTopMenuNormal[];
extern const SMenuNode* const g_apTopMenuService[];
extern const SMenuNode* const g_apTopMenuEngineering[];

// Fills the figures into the information labels, then walks the list of the
// menu level on line 1 until the operator or the host leaves it.
void RunTopMenu();

// Runs the three head fans while the head thermistor's screen shows.
void MenuCoolingHead();
// Chooses the "Driver Mode" and applies it to the USB identity.
void MenuDrvMode();
void MenuComboWaitSet();
void MenuAutoRewindTime();
// Power save on or off and its idle time.
void MenuEnergySaveMode();
#if !MODEL_5310
// Runs the paper path through the slitter on the operator's Enter.
void MenuClearSlitter();
#endif
// A viewer over the log words, in decimal or hexadecimal.
void MenuLogDatas();
// The test print: nothing in either build.
void MenuTestPrint();

constexpr uint32_t kLogDataWords = 256;
extern uint32_t g_aulLogData[kLogDataWords];
