// The barcode reader's sensor, which this model has in place of the
// slitter's paper sensors.
#include "firmware/model5310/barcode_sensor.h"

#include "firmware/base/settings.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/setting_access.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CAdSensor, g_AdBarcode);

void ConstructBarcodeSensor() {
  FwConstruct(g_AdBarcode, "Barcode         ", 1u, 3u, SettingByNumber(kSettingBarcode), 0u);
}
