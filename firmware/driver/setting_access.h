// Port: the table of settings as the drivers read it: by the numbers,
// and through the settings a driver holds. The table itself lives above the
// drivers (firmware/core/parameter_table), which defines these.
#pragma once

#include <cstdint>

#include "firmware/base/settings.h"

class CSettingValue;

// A setting by its number in the table of settings (1-251); null for a
// number this build lacks. The model 5310 build has "Barcode         " as
// number 10 and "7000PUMode:     " as number 245, in place of the settings
// they replace.
CSettingValue* SettingByNumber(uint32_t number);
// The value of a setting this build has, by its number.
int32_t SettingValue(uint32_t number);
// The value of a setting a driver holds.
int32_t SettingValueOf(const CSettingValue* setting);
