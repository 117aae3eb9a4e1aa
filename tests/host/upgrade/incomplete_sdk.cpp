// An SDK library under its own name that lacks pxrusb_resetErrHistory, the
// last of the functions the upgrade tool looks up. Only the names matter.
#define EXPORT extern "C" __attribute__((visibility("default"))) void

EXPORT pxrusb_open() {}
EXPORT pxrusb_close() {}
EXPORT pxrusb_listupPrinter() {}
EXPORT pxrusb_selectPrinter() {}
EXPORT pxrusb_status() {}
EXPORT pxrusb_setPrinterInfo() {}
EXPORT pxrusb_getPrinterInfo() {}
EXPORT pxrusb_listupPrinterSN() {}
EXPORT pxrusb_selectPrinterSN() {}
EXPORT pxrusb_blinkLED() {}
EXPORT pxrusb_resetPrinter() {}
EXPORT pxrusb_updateFirmware() {}
EXPORT pxrusb_setParameter() {}
EXPORT pxrusb_getParameter() {}
EXPORT pxrusb_getDiagnostic() {}
EXPORT pxrusb_setDiagnostic() {}
