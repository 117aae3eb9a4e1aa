/*
 * Defines four service menu entry points that return at once without effect.
 */
#include "firmware/panel/service_menus.h"

void MenuDiagnostics() {}

void MenuDensitySetup() {}

void MenuPrintParamSet() {}

void MenuMechaParamSet() {}
