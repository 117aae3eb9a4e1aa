// A library under a bound library's name that lacks one of the functions the
// SDK looks up: VB5310ColorMatch without SDKCMGetProfileHeader, or VB5310IP
// without ip_writeImage. Only the names matter.
#define EXPORT extern "C" __attribute__((visibility("default"))) void

#if defined(INCOMPLETE_COLORMATCH)
EXPORT SDKCMCreatLUT() {}
EXPORT SDKCMMatchPixelMap() {}
EXPORT SDKCMMatchPlaneMap() {}
EXPORT SDKCMConvertColorWorldToIPB() {}
EXPORT SDKCMOpenProfile() {}
EXPORT SDKCMCloseProfile() {}
EXPORT SDKCMCreateColorWorld() {}
EXPORT SDKCMDisposeColorWorld() {}
EXPORT SDKCMGetNumsOfInPixComp() {}
EXPORT SDKCMGetNumsOfOutPixComp() {}
EXPORT SDKCMGetPartialProfileElement() {}
#else
EXPORT ip_imageProc() {}
EXPORT ip_checkIpp() {}
EXPORT ip_getMemorySize() {}
#endif
