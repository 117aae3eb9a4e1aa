// This model's own devices, built at their points of the start-up: the
// barcode reader's sensor, which it has in place of the slitter's paper
// sensors, and the 7000-print ribbon mode.
#include "firmware/base/settings.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/setting_access.h"
#include "firmware/model5310/ribbon_7000_mode.h"
#include "firmware/sequence/model_backend.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CAdSensor, g_AdBarcode);

void ConstructModelDevices(EModelDevices point) {
  if (point == EModelDevices::kAdSensors) {
    FwConstruct(g_AdBarcode, "Barcode         ", 1u, 3u, SettingByNumber(kSettingBarcode), 0u);
  } else if (point == EModelDevices::kRibbonMode) {
    FwConstruct(g_cRibbon7000Mode, SettingByNumber(kSettingRibbon7000Mode));
  }
}
