// The one model switch: PRINTER_MODEL is 5360 or 5310, set for the whole
// build. What differs between the models is a traits record per model's
// backend (firmware/model5360, firmware/model5310); code both models share
// reads the build's record, kModel, and never the switch.
#pragma once

#include <cstdint>

#include "firmware/base/settings.h"

#ifndef PRINTER_MODEL
// The build compiles a source once for both models while nothing it
// includes names the model: configure again after adding such an include.
#error "PRINTER_MODEL is not set"
#elif PRINTER_MODEL != 5360 && PRINTER_MODEL != 5310
#error "PRINTER_MODEL must be 5360 or 5310"
#endif

#define MODEL_5310 (PRINTER_MODEL == 5310)

// What the shared code reads of a model. A record sets every field (-Wextra
// fails a build on a missing one), so a new model decides each difference.
struct SModelTraits {
  // The slitter unit: blades, slit pinch, second feed stepper, and the trim
  // tray its waste is knocked into.
  bool bSlitter;
  // Panorama sheets, printed panel by panel and slit apart.
  bool bPanorama;
  // A barcode reader where the slitter's paper sensors would be.
  bool bBarcodeReader;
  // The ribbon mode for 7000-print rolls.
  bool bRibbon7000Mode;
  // A panorama sheet's overcoat is laid by lines of its own.
  bool bPanoramaOvercoatLines;
  // A cold printer runs the stepper-motor fan through the ribbon's mark
  // searches and longer rewinds.
  bool bColdRibbonFan;
  // A supply pulse that barely turns the encoder counts as a stall.
  bool bSupplyStallCheck;
  // The low-density setting is a percentage with tenths (else per mille).
  bool bLowDensityPercent;
  // The panel's ribbon total is the tag's capacity (else the roll model's
  // nominal count), its prints left shown with this many digits.
  bool bRemainFromTagCapacity;
  uint32_t ulRemainDigits;
  // The host protocol knows the printer as the 5310 (its status reply,
  // allow table, parameter ids and USB names) or else as the 5360.
  bool bProtocolAs5310;
  // The rows of the tables whose rows differ by model that are this one's.
  ESettingModels eOwnRows;
  // The serial number's first letter on a 6-inch and on a 5-inch printer.
  char cSerial6Inch;
  char cSerial5Inch;
  // The error groups of a cut jam (right; left is 0x20 on) and of an open
  // cover (front lock in a sequence is the next code).
  uint32_t ulErrorCutJam;
  uint32_t ulErrorCover;
  // GPIO interrupt inputs 1 to this one are wired.
  uint32_t ulGpioInterruptInputs;
  // Table sizes: EEPROM parameters, settings, counters, error rows, the
  // debug and the maintenance menus' items, a combined-page slot's bytes.
  uint32_t ulEepParams;
  uint32_t ulSettings;
  uint32_t ulCounters;
  uint32_t ulErrorRows;
  uint32_t ulDebugItems;
  uint32_t ulMaintenanceItems;
  uint32_t ulComboSlotBytes;
};

constexpr SModelTraits kModel5360Traits = {
    true,       // slitter
    true,       // panorama
    false,      // barcode reader
    false,      // 7000-print mode
    true,       // panorama overcoat lines
    true,       // cold ribbon fan
    true,       // supply stall check
    false,      // low density per mille
    false,      // remain: the roll model's count
    3,          // remain digits
    false,      // protocol: the 5360
    kOnly5360,  // own rows
    'Y',        // 6-inch serial
    'Z',        // 5-inch serial
    0x5A00,     // cut jam
    0x8F00,     // cover
    5,          // GPIO interrupt inputs
    178,        // EEPROM parameters
    251,        // settings
    22,         // counters
    209,        // error rows
    35,         // debug items
    15,         // maintenance items
    44,         // combo slot bytes
};

constexpr SModelTraits kModel5310Traits = {
    false,      // slitter
    false,      // panorama
    true,       // barcode reader
    true,       // 7000-print mode
    false,      // panorama overcoat lines
    false,      // cold ribbon fan
    false,      // supply stall check
    true,       // low density percent
    true,       // remain: the tag's capacity
    4,          // remain digits
    true,       // protocol: the 5310
    kOnly5310,  // own rows
    'T',        // 6-inch serial
    'U',        // 5-inch serial
    0x5E00,     // cut jam
    0x8300,     // cover
    4,          // GPIO interrupt inputs
    165,        // EEPROM parameters
    189,        // settings
    15,         // counters
    148,        // error rows
    29,         // debug items
    8,          // maintenance items
    20,         // combo slot bytes
};

// This build's record. The model's number is for the tests, which check
// each model's own answers; shared firmware never reads it.
constexpr SModelTraits kModel = MODEL_5310 ? kModel5310Traits : kModel5360Traits;
constexpr bool kModel5310 = MODEL_5310;

constexpr bool kHasSlitter = kModel.bSlitter;
constexpr bool kHasPanorama = kModel.bPanorama;
constexpr bool kHasBarcodeReader = kModel.bBarcodeReader;
constexpr bool kHasRibbon7000Mode = kModel.bRibbon7000Mode;
