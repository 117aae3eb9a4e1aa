/*
 * Defines two menu entry functions with empty bodies, so calling them does nothing.
 */
#include "firmware/panel/service_menus.h"

void MenuMaintenance() {}

void MenuDebug() {}
