// The one model switch: PRINTER_MODEL is 5360 (slitter, trim tray, four paper
// sensors, panorama) or 5310 (none of them), set for the whole build.
#pragma once

#ifndef PRINTER_MODEL
#error "PRINTER_MODEL must be 5360 or 5310"
#endif

#if PRINTER_MODEL != 5360 && PRINTER_MODEL != 5310
#error "PRINTER_MODEL must be 5360 or 5310"
#endif

#define MODEL_5310 (PRINTER_MODEL == 5310)

constexpr bool kModel5310 = MODEL_5310;
