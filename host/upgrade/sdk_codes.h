// What the SDK's result codes mean, as the tool tells them.
#pragma once

#include <string>

#include "host/sdk/VB5310upgrade.h"

namespace upgrade {

std::string SdkCodeMeaning(SdkResultCode code);

}  // namespace upgrade
