// The sub-trees of the service and engineering top menus; each walks its
// own nodes and returns when the operator leaves them.
#pragma once

// DIAGNOSTICS: the live test screens of the sensors, motors and devices.
void MenuDiagnostics();
// DENSITY SETUP: the print density settings.
void MenuDensitySetup();
// PRINT PARAM SET: the print parameters.
void MenuPrintParamSet();
// MECHA PARAM SET: the mechanism parameters.
void MenuMechaParamSet();
// MAINTENANCE: counters, resets and the firmware and model information.
void MenuMaintenance();
// DEBUG: the engineering runs and tests.
void MenuDebug();
