// The barcode reader's sensor, which this model has in place of the
// slitter's paper sensors; the drivers construct it with the others.
#include "firmware/driver/ad_sensor.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CAdSensor, g_AdBarcode);
