// The one model switch: PRINTER_MODEL is 5360 (slitter, trim tray, four paper
// sensors, panorama) or 5310 (none of them), set for the whole build. Code
// both models share reads the capabilities below; what only one model has
// lives in its backend (firmware/model5360, firmware/model5310).
#pragma once

#ifndef PRINTER_MODEL
// The build compiles a source once for both models while nothing it
// includes names the model: configure again after adding such an include.
#error "PRINTER_MODEL is not set"
#elif PRINTER_MODEL != 5360 && PRINTER_MODEL != 5310
#error "PRINTER_MODEL must be 5360 or 5310"
#endif

#define MODEL_5310 (PRINTER_MODEL == 5310)

constexpr bool kModel5310 = MODEL_5310;

// The slitter unit: blades, slit pinch, second feed stepper, and the trim
// tray its waste is knocked into.
constexpr bool kHasSlitter = !kModel5310;
// Panorama sheets, printed panel by panel and slit apart.
constexpr bool kHasPanorama = !kModel5310;
