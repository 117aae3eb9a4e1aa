/*
 * Exports the image-processing entry points, forwards their calls to the library in STAND_IN_FILE
 * and appends a RecordedImageCall with the arguments and the result to g_calls. The forwarded call
 * runs first and the record follows, so g_calls is ordered by completion. g_mutex guards the
 * record, the kept image and the failure flag, which test code reads and sets through the
 * remaining exports, possibly from another thread.
 */
#include "tests/host/sdk/recording_imageproc.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/imageproc/VB5310IP.h"

namespace {

struct StandIn {
  StandIn() {
    HMODULE module = LoadLibraryA(STAND_IN_FILE);
    checkIpp = reinterpret_cast<decltype(checkIpp)>(GetProcAddress(module, "ip_checkIpp"));
    getMemorySize = reinterpret_cast<decltype(getMemorySize)>(GetProcAddress(module, "ip_getMemorySize"));
    imageProc = reinterpret_cast<decltype(imageProc)>(GetProcAddress(module, "ip_imageProc"));
    writeImage = reinterpret_cast<decltype(writeImage)>(GetProcAddress(module, "ip_writeImage"));
  }
  decltype(&ip_checkIpp) checkIpp;
  decltype(&ip_getMemorySize) getMemorySize;
  decltype(&ip_imageProc) imageProc;
  decltype(&ip_writeImage) writeImage;
};

// The library is loaded on first use, once even when threads race for it, because C++ initialises
// a function-local static under a guard.
StandIn& Real() {
  static StandIn standIn;
  return standIn;
}

std::mutex g_mutex;
std::vector<RecordedImageCall> g_calls;
std::vector<BYTE> g_lastImage;
bool g_failNextImageProc = false;

INT Record(RecordedImageCall call) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_calls.push_back(call);
  return call.result;
}

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT INT WINAPI ip_checkIpp(WORD width, WORD height, const BYTE* ippBlock) {
  return Record({ImageCall::kCheckIpp, width, height, {}, 0, Real().checkIpp(width, height, ippBlock)});
}

EXPORT INT WINAPI ip_getMemorySize(DWORD* size, WORD width, WORD height, const BYTE* ippBlock) {
  return Record({ImageCall::kGetMemorySize, width, height, {}, 0, Real().getMemorySize(size, width, height, ippBlock)});
}

EXPORT INT WINAPI ip_imageProc(BYTE* printerData, const BYTE* image, WORD width, WORD height, const BYTE* ippBlock,
                               const PrintCommandParams* printParams) {
  bool fail;
  {
    // The block ends this lock before Record takes it again; std::mutex is not recursive, so
    // holding it on would deadlock.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lastImage.assign(image, image + size_t{width} * height * 3);
    fail = g_failNextImageProc;
    // Cleared under the same lock that read it, so one request fails exactly one call.
    g_failNextImageProc = false;
  }
  if (fail) return Record({ImageCall::kImageProc, width, height, *printParams, 0, 0});
  return Record({ImageCall::kImageProc, width, height, *printParams, 0,
                 Real().imageProc(printerData, image, width, height, ippBlock, printParams)});
}

EXPORT INT WINAPI ip_writeImage(const BYTE* ippBlock, const PrintCommandParams* printParams, HANDLE readPipe,
                                HANDLE writePipe, const BYTE* buffer, DWORD length, DWORD* written, INT reserved) {
  return Record({ImageCall::kWriteImage, 0, 0, *printParams, length,
                 Real().writeImage(ippBlock, printParams, readPipe, writePipe, buffer, length, written, reserved)});
}

EXPORT int RecordedImageCalls(RecordedImageCall* out, int room) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // With 12 calls recorded and room for 10, the 10 oldest are copied and 12 is returned, so a
  // caller can tell that some are missing.
  const int count = int(g_calls.size()) < room ? int(g_calls.size()) : room;
  std::memcpy(out, g_calls.data(), sizeof(RecordedImageCall) * size_t(count));
  return int(g_calls.size());
}

EXPORT const BYTE* LastImage(DWORD* bytes) {
  std::lock_guard<std::mutex> lock(g_mutex);
  *bytes = DWORD(g_lastImage.size());
  // The pointer outlives the lock and stays good until the next ip_imageProc or ForgetImageCalls
  // changes the vector.
  return g_lastImage.data();
}

EXPORT void FailNextImageProc() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_failNextImageProc = true;
}

EXPORT void ForgetImageCalls() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_calls.clear();
  g_lastImage.clear();
}
