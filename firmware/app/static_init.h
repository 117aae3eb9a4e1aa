// The static initialisation: constructs every global object of the firmware
// once, in its fixed order (run by the start-up task, as the printer's C
// run-time start-up does).
#pragma once

void RunStaticInitialisation();
