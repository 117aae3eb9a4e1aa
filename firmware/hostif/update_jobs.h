// The printer's side of the Update Command: the start job that checks the
// target and arms the receive, the download job that runs when the data
// has arrived, the main program and table updates, and the tone-curve jobs
// of the tone update and tone reset actions.
#pragma once

#include <cstdint>

constexpr uint32_t kUpdateTargetMain = 1;
constexpr uint32_t kUpdateTargetTable = 2;
constexpr uint32_t kUpdateTargetToneFlash = 3;
constexpr uint32_t kUpdateTargetToneRam = 4;

// Tone curves received and waiting for the tone update action.
struct SToneDownloadQueue {
  struct {
    uint32_t ulTarget;
    uint32_t ulCurveCode;
    uint32_t ulBankOffset;
  } asEntry[2];
  uint32_t ulCount;
};
extern SToneDownloadQueue g_sToneDownloadQueue;

int32_t StartUpdateTransfer();
int32_t RunDownloadJob();
int32_t RunMainUpdateJob();
int32_t RunTableUpdateJob();
// A received curve into flash (target 3) or into RAM only (target 4); each
// releases the curve's bank.
int32_t ToneDataUpdate(uint32_t curveCode, uint32_t offset);
int32_t ToneDataWrite(uint32_t curveCode, uint32_t offset);
// The curve back to its factory form, in flash and RAM.
int32_t ToneCurveReset(uint32_t curveCode);
