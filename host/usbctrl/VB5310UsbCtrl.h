/* VB5310UsbCtrl: the USB device access library.
 *
 * Numbered handles ("slots", 0..127) on the printers that the USB
 * printer-class driver offers, and their bulk pipes opened as files.  The SDK
 * loads the library by name ("VB5310UsbCtrl.dll") and binds all 13 exports by
 * name; the pointer types below match them.  All exports are stdcall.
 *
 * -1 stands for "no slot" in every slot result and INVALID_HANDLE_VALUE for
 * "no handle" in every handle result; flag results are 1 or 0.  Slot
 * arguments outside 0..127 are treated as a free slot. */
#ifndef VB5310USBCTRL_H
#define VB5310USBCTRL_H

#include <windows.h>

#if defined(_WIN32)
#define SDKUSB_API
#else
#define SDKUSB_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define SDKUSB_SLOT_COUNT 128
#define SDKUSB_PATH_CHARS 260 /* device path field: at most 259 characters and the NUL */

/* 1: the slot that holds interface `index` open (opened now or before), or -1. */
SDKUSB_API INT WINAPI SDKUsb_Open(WORD index);
/* 2: as SDKUsb_Open; the two further arguments are accepted and ignored. */
SDKUSB_API INT WINAPI SDKUsb_OpenEx(WORD index, WORD reserved1, WORD reserved2);
/* 3: closes the slot's device handle and frees the slot (a free slot: nothing). */
SDKUSB_API void WINAPI SDKUsb_Close(DWORD slot);
/* 4: opens "<device path>\ifIIIpipePPP"; overlapped I/O only when overlapped is 1.
 * The caller owns the handle and closes it with SDKUsb_ClosePipe. */
SDKUSB_API HANDLE WINAPI SDKUsb_GetPipeHandle(DWORD slot, BYTE interfaceNumber, BYTE pipeNumber, INT overlapped);
/* 5: closes a pipe handle unless it is INVALID_HANDLE_VALUE. */
SDKUSB_API void WINAPI SDKUsb_ClosePipe(HANDLE pipe);
/* 6, 7: driver requests abort pipe (0x222020) and reset pipe (0x222008); 1 when accepted. */
SDKUSB_API INT WINAPI SDKUsb_AbortPipe(HANDLE pipe);
SDKUSB_API INT WINAPI SDKUsb_ResetPipe(HANDLE pipe);
/* 8: 1 when the slot is open and its device path can still be opened. */
SDKUSB_API INT WINAPI SDKUsb_CheckDevice(INT slot);
/* 9: driver request reset device (0x222004) on the slot's device handle. */
SDKUSB_API INT WINAPI SDKUsb_ResetDevice(DWORD slot);
/* 18: IEEE 1284 device ID (IOCTL_PAR_QUERY_DEVICE_ID).  buffer NULL: read into
 * an internal 1024-byte buffer; else into buffer with the capacity *length.
 * On success *length := length of the ID text (at most the capacity) + 3. */
SDKUSB_API INT WINAPI SDKUsb_GetDeviceIDString(DWORD slot, BYTE* buffer, DWORD* length);
/* 19: the slot's device handle as stored (INVALID_HANDLE_VALUE for a free slot). */
SDKUSB_API HANDLE WINAPI SDKUsb_GetDeviceHandle(DWORD slot);
/* 20: the slot that already holds interface `index`'s device path, or -1. */
SDKUSB_API INT WINAPI SDKUsb_CheckDeviceName(WORD index);
/* 21: 1 and the slot's device path copied into name (>= 260 characters), or 0. */
SDKUSB_API INT WINAPI SDKUsb_GetDeviceName(DWORD slot, char* name);

typedef INT(WINAPI* PFN_SDKUsb_Open)(WORD);
typedef INT(WINAPI* PFN_SDKUsb_OpenEx)(WORD, WORD, WORD);
typedef void(WINAPI* PFN_SDKUsb_Close)(DWORD);
typedef HANDLE(WINAPI* PFN_SDKUsb_GetPipeHandle)(DWORD, BYTE, BYTE, INT);
typedef void(WINAPI* PFN_SDKUsb_ClosePipe)(HANDLE);
typedef INT(WINAPI* PFN_SDKUsb_AbortPipe)(HANDLE);
typedef INT(WINAPI* PFN_SDKUsb_ResetPipe)(HANDLE);
typedef INT(WINAPI* PFN_SDKUsb_CheckDevice)(INT);
typedef INT(WINAPI* PFN_SDKUsb_ResetDevice)(DWORD);
typedef INT(WINAPI* PFN_SDKUsb_GetDeviceIDString)(DWORD, BYTE*, DWORD*);
typedef HANDLE(WINAPI* PFN_SDKUsb_GetDeviceHandle)(DWORD);
typedef INT(WINAPI* PFN_SDKUsb_CheckDeviceName)(WORD);
typedef INT(WINAPI* PFN_SDKUsb_GetDeviceName)(DWORD, char*);

#ifdef __cplusplus
}
#endif

#endif /* VB5310USBCTRL_H */
