// Brings every connected printer's firmware package up to date.
#pragma once

#include "host/upgrade/sdk_binding.h"
#include "host/upgrade/settings.h"

namespace upgrade {

// True when every printer listed was handled: each download confirmed,
// skipped as up to date, or only checked; false when the run ended at a
// printer.
bool UpgradeAllPrinters(const SdkBinding& sdk, const UpgradeSettings& settings5310,
                        const UpgradeSettings& settings5360);

}  // namespace upgrade
