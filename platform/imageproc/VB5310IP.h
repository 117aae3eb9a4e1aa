/* VB5310IP: the image-processing library the printer SDK loads by name
 * ("VB5310IP.dll") and binds by the four names below. All exports are
 * stdcall; each returns non-zero for success.
 *
 * ippBlock is the image-processing block read from the printer for the page
 * (SPulseIppHeader: kIppBlockBytes, or kIppBlockBytesWithPlaneTables while
 * the combined-page queue is current); printParams is the page's Print
 * Command payload. The RGB image is width x height pixels of 3 bytes. */
#ifndef VB5310IP_H
#define VB5310IP_H

#include <windows.h>

#include "protocol/usb_protocol.h"

#if defined(_WIN32)
#define IP_API
#else
#define IP_API __attribute__((visibility("default")))
#endif

extern "C" {

/* Non-zero when the block is one this library reads and it plans a page of
 * width x height. */
IP_API INT WINAPI ip_checkIpp(WORD width, WORD height, const BYTE* ippBlock);
/* *size := the bytes of page data the printer receives for the page. */
IP_API INT WINAPI ip_getMemorySize(DWORD* size, WORD width, WORD height, const BYTE* ippBlock);
/* Fills printerData (the *size of ip_getMemorySize) with the page data of the
 * image: the page header, then the yellow, magenta, cyan and overcoat planes. */
IP_API INT WINAPI ip_imageProc(BYTE* printerData, const BYTE* image, WORD width, WORD height, const BYTE* ippBlock,
                               const PrintCommandParams* printParams);
/* Writes length bytes of buffer to the printer's bulk OUT pipe; 1 when all
 * were written, *written := the bytes written. */
IP_API INT WINAPI ip_writeImage(const BYTE* ippBlock, const PrintCommandParams* printParams, HANDLE readPipe,
                                HANDLE writePipe, const BYTE* buffer, DWORD length, DWORD* written, INT reserved);

} /* extern "C" */

#endif /* VB5310IP_H */
