// A library under the image-processing library's name that records every
// call the SDK makes into it and passes each on to the stand-in of
// platform/imageproc. Tests load it beside the SDK (WIN32_DLL_PATH) and read
// the record through the same file.
#pragma once

#include <windows.h>

#include "protocol/usb_protocol.h"

enum class ImageCall : uint8_t { kCheckIpp, kGetMemorySize, kImageProc, kWriteImage };

struct RecordedImageCall {
  ImageCall call;
  WORD width;  // ip_checkIpp, ip_getMemorySize, ip_imageProc
  WORD height;
  PrintCommandParams params;  // ip_imageProc, ip_writeImage
  DWORD length;               // ip_writeImage
  INT result;
};

// The calls since the last Forget, at most room of them; the count.
using PFN_RecordedImageCalls = int (*)(RecordedImageCall* out, int room);
// The RGB image the last ip_imageProc was given (width x height x 3 bytes).
using PFN_LastImage = const BYTE* (*)(DWORD* bytes);
using PFN_ForgetImageCalls = void (*)();
// The next ip_imageProc fails without being passed on.
using PFN_FailNextImageProc = void (*)();
