/* Win32 stand-in: device control code composition. */
#ifndef PLATFORM_WIN32_WINIOCTL_H
#define PLATFORM_WIN32_WINIOCTL_H

#include "windows.h"

/* Fields sit at bits 16, 14, 2 and 0: device type 0x22, function 0x801, METHOD_BUFFERED and
   FILE_ANY_ACCESS give 0x220000 | 0x2004 = 0x222004, the reset-device code cable.cpp handles. */
#define CTL_CODE(DeviceType, Function, Method, Access) \
  (((DWORD)(DeviceType) << 16) | ((DWORD)(Access) << 14) | ((DWORD)(Function) << 2) | (DWORD)(Method))
#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3
#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 0x0001
#define FILE_WRITE_ACCESS 0x0002
#define FILE_DEVICE_PARALLEL_PORT 0x00000016
#define FILE_DEVICE_UNKNOWN 0x00000022

#endif /* PLATFORM_WIN32_WINIOCTL_H */
