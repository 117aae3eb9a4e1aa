/*
 * Takes a firmware, table or tone-curve download from the announced request to its place in flash
 * or RAM. StartUpdateTransfer checks the update record, reserves a page bank and arms the bulk
 * receive at that bank's offset; RunDownloadJob takes over once the transfer has ended. Firmware
 * and table images are written at once and their bank is then freed, while a tone curve is queued
 * with its bank still held until ToneDataUpdate or ToneDataWrite has stored it. A successful
 * firmware or table update ends in a hard reset unless the record's no-self-reset flag is set.
 */
#include "firmware/hostif/update_jobs.h"

#include <cstring>

#include "firmware/core/cond_monitor.h"
#include "firmware/core/error_status.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/main_update.h"
#include "firmware/core/program_image.h"
#include "firmware/core/quit_main_loop.h"
#include "firmware/core/state_led.h"
#include "firmware/core/status_items.h"
#include "firmware/core/table_data.h"
#include "firmware/core/tone_curve.h"
#include "firmware/driver/io_port.h"
#include "firmware/hostif/mailbox.h"
#include "firmware/hostif/request_executor.h"
#include "firmware/mechanism/thv_cnt.h"
#include "firmware/print/page_buffer_mng.h"
#include "firmware/sequence/sequence_actions.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"
#include "protocol/usb_protocol.h"

// Each entry owns the bank at its offset from the moment RunDownloadJob queues it, so an entry
// dropped without a ToneDataUpdate or ToneDataWrite call would keep that bank reserved.
FW_RAM SToneDownloadQueue g_sToneDownloadQueue;

namespace {

// Announced lengths a target takes. A tone curve must fill its 1536 bytes:
// a shorter one would commit stale bank bytes as a curve.
constexpr uint32_t kMainImageMin = 65;  // more than the header
constexpr uint32_t kTableImageMin = 152;
constexpr uint32_t kMainUpdateFailed = 0x1100;
constexpr uint32_t kTableWriteFailed = 0x1120;
constexpr uint32_t kToneWriteFailed = 0x1140;
constexpr uint32_t kPackageCheckFailed = 0x1200;
constexpr uint32_t kTableImageFailed = 0x1220;
constexpr uint32_t kTableLoadErrors = 0x1240;
// Values of the main and table update status items: running first, then done or failed.
constexpr uint32_t kUpdateRunning = 1;
constexpr uint32_t kUpdateDone = 2;
constexpr uint32_t kUpdateFailed = 3;

// The default case takes the tone targets but would take an unknown target too, so the caller
// tests the target first. The bounds are inclusive: a main package of 65 bytes passes and one of
// 64 is refused.
bool LengthFits(const SUpdateRequest& u) {
  switch (u.ucTarget) {
    case kUpdateTargetMain: return u.ulLength >= kMainImageMin && u.ulLength <= kMainPackageLimit;
    case kUpdateTargetTable: return u.ulLength >= kTableImageMin && u.ulLength <= kTableImageLimit;
    default: return u.ulLength == kToneCurveBytes;
  }
}

bool IsToneTarget(uint32_t target) { return target == kUpdateTargetToneFlash || target == kUpdateTargetToneRam; }

// The firmware and table images land at the start of the page area, so
// they take bank 0 and never overwrite a queued page; a tone curve takes
// any free bank.
int32_t ReserveDownloadBank(uint32_t target, int32_t* offset) {
  int32_t bank = -1;
  // A busy bank 0 fails the request even when the other bank is free, since an image may not land
  // anywhere else.
  if (!IsToneTarget(target) && g_cPageBufferMng.CheckState(0, 1, kBankFree) != 0) return -1;
  return g_cPageBufferMng.Reserve(kBankOwnerDownload, 1, &bank, offset);
}

// The printer quiet for a flash update: motors stopped, power-save output
// off, the panel LEDs showing the update.
void EnterFlashUpdate(uint32_t* statusBefore) {
  *statusBefore = GetStatusItem(kStatusItemPrinterStatus);
  // The old status must be read before this line, or FinishFlashUpdate would later restore the
  // update code instead of it.
  SetStatusItem(kStatusItemPrinterStatus, kPrinterStatusUpdate, 1);
  StopAllActuators();
  g_OutGp6_12.Off();
  g_cStateLed.SetPanelLeds(2, 1);
}

// Undoes only the LEDs and the power-save output; the printer status is left as the job set it.
void LeaveFlashUpdate() {
  g_cStateLed.SetPanelLeds(0, 3);
  g_OutGp6_12.On();
}

// After a successful update: a restart into the new image, or with the
// no-self-reset flag the status code from before.
void FinishFlashUpdate(uint32_t statusBefore, const char* restartText) {
  if (GetUpdateRecord()->ucNoSelfReset != 0) {
    SetStatusItem(kStatusItemPrinterStatus, statusBefore, 1);
    return;
  }
  // The last argument 1 also sends the status notice, so the host can learn of the restart before
  // the reset cuts the connection.
  SetStatusItem(kStatusItemPrinterStatus, kPrinterStatusInitialising, 1);
  g_cThvCnt.RampToDefault();
  // The text must be 16 characters to match the length passed: "System Reset... " is 15 and a
  // padding space.
  g_cLcd.WriteText(restartText, 0, 16);
  HardReset();
}

}  // namespace

// Runs before any data moves. A failure returns -1 and leaves its reason in ucResult: refused for
// a bad target, length or curve code, no buffer when the bank cannot be had.
int32_t StartUpdateTransfer() {
  SUpdateRequest& u = *GetUpdateRecord();
  uint32_t index = 0;
  // The order of the tests matters: LengthFits relies on a known target, and the curve code means
  // something only for tone targets. The index found is dropped, as the tone job works it out
  // again from the code.
  const bool knownTarget = u.ucTarget >= kUpdateTargetMain && u.ucTarget <= kUpdateTargetToneRam;
  if (!knownTarget || !LengthFits(u) ||
      (IsToneTarget(u.ucTarget) && ToneCurveIndexFromCode(u.ucCurveCode, &index) != 0)) {
    u.ucResult = kReplyClassRefused;
    return -1;
  }
  int32_t offset = -1;
  if (ReserveDownloadBank(u.ucTarget, &offset) != 0) {
    u.ucResult = kReplyClassNoBuffer;
    return -1;
  }
  u.ucResult = 0;
  // The USB task starts its receive with BulkOutLength of the same announced length, so both sides
  // must derive the byte count the same way.
  ArmBulkReceive(kBulkBusyDownload, BulkOutLength(u.ulLength), static_cast<uint32_t>(offset),
                 static_cast<uint32_t>(offset));
  return 0;
}

int32_t RunDownloadJob() {
  const SUpdateRequest& u = *GetUpdateRecord();
  const uint32_t offset = GetBulkReceiveBankOffset();
  int32_t result = 0;
  // Tested before the target, so that a partly received image never reaches flash. The bank is
  // freed and the flag cleared before the system reset is requested.
  if (IsBulkTransferAbandoned() != 0) {
    g_cPageBufferMng.ReleaseByOffset(offset);
    ClearBulkTransferAbandoned();
    CEventMng::RequestAction(kActionSystemReset);
    result = -1;
  } else if (IsToneTarget(u.ucTarget)) {
    // The queue has room: each waiting curve holds one of the two banks.
    SToneDownloadQueue& q = g_sToneDownloadQueue;
    // The entry is filled before the count and the action request make it visible. The bank is not
    // released here, because the curve still has to be read from it.
    q.asEntry[q.ulCount].ulTarget = u.ucTarget;
    q.asEntry[q.ulCount].ulCurveCode = u.ucCurveCode;
    q.asEntry[q.ulCount].ulBankOffset = offset;
    ++q.ulCount;
    CEventMng::RequestAction(kActionToneDataUpdate);
  } else {
    result = u.ucTarget == kUpdateTargetMain ? RunMainUpdateJob() : RunTableUpdateJob();
    // Only now may the bank go: the update reads the image out of it.
    g_cPageBufferMng.ReleaseByOffset(offset);
  }
  g_cCondMonitor.RequestStateEvaluation();
  EndBulkReceive();
  return result;
}

// Checks the downloaded package before UpdateMainFirmware is called, so a package that fails the
// check is not programmed. Such a failure raises 0x1200 and leaves the main update status item
// untouched; a failed update sets it to failed and raises 0x1100.
int32_t RunMainUpdateJob() {
  uint32_t statusBefore = 0;
  EnterFlashUpdate(&statusBefore);
  SProgramHeader header = {};
  ReadThroughWindow(kDownloadBuffer, &header, sizeof header);
  // The log takes no precision: the header's texts are not terminated.
  char name[sizeof header.acName + 1] = {};
  char major[sizeof header.acVersionMajor + 1] = {};
  char minor[sizeof header.acVersionMinor + 1] = {};
  std::memcpy(name, header.acName, sizeof header.acName);
  std::memcpy(major, header.acVersionMajor, sizeof header.acVersionMajor);
  std::memcpy(minor, header.acVersionMinor, sizeof header.acVersionMinor);
  syslog(LOG_EMERG, "checking firmware ... %s %s.%s length %u", name, major, minor,
         static_cast<unsigned>(AnnouncedDownloadLength()));
  int32_t result = CheckDownloadedPackage();
  if (result != 0) {
    g_cErrorStatus.Raise(kPackageCheckFailed, 0, 0);
  } else {
    SetStatusItem(kStatusItemMainUpdate, kUpdateRunning, 1);
    syslog(LOG_EMERG, "program update ...");
    result = UpdateMainFirmware();
    if (result != 0) {
      SetStatusItem(kStatusItemMainUpdate, kUpdateFailed, 1);
      g_cErrorStatus.Raise(kMainUpdateFailed, 0, 0);
    } else {
      SetStatusItem(kStatusItemMainUpdate, kUpdateDone, 1);
      FinishFlashUpdate(statusBefore, "System Reset... ");
    }
  }
  LeaveFlashUpdate();
  return result;
}

// The status item goes to running before the image is examined, so a bad image ends as failed
// here, unlike in RunMainUpdateJob.
int32_t RunTableUpdateJob() {
  SetStatusItem(kStatusItemTableUpdate, kUpdateRunning, 1);
  uint32_t statusBefore = 0;
  EnterFlashUpdate(&statusBefore);
  g_cLcd.WriteText("TABLE update ...", 0, 16);
  const int32_t result = UpdateTable();
  if (result != 0) {
    SetStatusItem(kStatusItemTableUpdate, kUpdateFailed, 1);
    // A result of -1 raises 0x1120, and a different nonzero result raises 0x1220.
    g_cErrorStatus.Raise(result == -1 ? kTableWriteFailed : kTableImageFailed, 0, 0);
    g_cErrorStatus.ClearGroup(kTableLoadErrors);
  } else {
    SetStatusItem(kStatusItemTableUpdate, kUpdateDone, 1);
    FinishFlashUpdate(statusBefore, "System reset... ");
  }
  LeaveFlashUpdate();
  return result;
}

namespace {

// A received tone curve into its store (flash or RAM); the bank is freed
// whatever the outcome.
int32_t StoreReceivedToneCurve(uint32_t curveCode, uint32_t offset, bool toFlash) {
  SetStatusItem(kStatusItemPrinterStatus, kPrinterStatusUpdate, 1);
  uint32_t index = 0;
  // Stays -1 when the curve code is unknown; that path skips both stores but still frees the bank
  // below.
  int32_t result = -1;
  if (ToneCurveIndexFromCode(static_cast<uint8_t>(curveCode), &index) != 0) {
    GetUpdateRecord()->ucResult = kReplyClassRefused;
  } else {
    g_cPageBufferMng.SetCompleteByOffset(offset);
    if (toFlash) {
      g_cLcd.WriteText("TONE DATA UPDATE", 0, 16);
      result = DownloadToneCurve(index, offset) == 0 ? 0 : -1;
      // Only the flash store raises an error; a failed RAM store shows in the return value alone.
      if (result != 0) g_cErrorStatus.Raise(kToneWriteFailed, 0, 0);
    } else {
      result = UploadToneCurve(index, offset) == 0 ? 0 : -1;
    }
  }
  g_cPageBufferMng.ReleaseByOffset(offset);
  return result;
}

}  // namespace

int32_t ToneDataUpdate(uint32_t curveCode, uint32_t offset) { return StoreReceivedToneCurve(curveCode, offset, true); }

int32_t ToneDataWrite(uint32_t curveCode, uint32_t offset) { return StoreReceivedToneCurve(curveCode, offset, false); }

// The steps stop at the first failure and their order counts: the flash curve is reset first, then
// its address is looked up and copied to the buffer, so RAM receives the restored curve and not
// the old one.
int32_t ToneCurveReset(uint32_t curveCode) {
  g_cLcd.WriteText("ToneCurve reset ", 0, 16);
  uint32_t index = 0, address = 0;
  const bool ok = ToneCurveIndexFromCode(static_cast<uint8_t>(curveCode), &index) == 0 && ResetToneCurve(index) == 0 &&
                  GetToneCurveAddress(kToneCurveSourceFlash, index, &address) == 0 &&
                  CopyToneCurveToBuffer(index, address) == 0;
  if (!ok) GetResetRequestRecord()->ucResult = kReplyClassRefused;
  // Returns 0 even after a failure, which is reported through the reset record's ucResult.
  return 0;
}
