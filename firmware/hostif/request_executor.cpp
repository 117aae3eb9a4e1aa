/*
 * Carries out host requests in two steps. The handler that FindRequestHandler returns unpacks a
 * request into its record and either queues the reply code at once or sets a request bit.
 * RunHostRequest, polled by the main loop, runs the job of the first set bit in table order, and
 * the reply builder later reads the outcome from the same record. Print jobs reserve page banks
 * and arm the bulk receive; HandOverPrintData puts the received page in the queue. Most requests
 * have a single record, which the next request of the same kind overwrites.
 */
#include "firmware/hostif/request_executor.h"

#include <cstring>

#include "firmware/base/model.h"
#include "firmware/core/cond_monitor.h"
#include "firmware/core/counter.h"
#include "firmware/core/error_log.h"
#include "firmware/core/error_status.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/event_states.h"
#include "firmware/core/host_accessors.h"
#include "firmware/core/hour_meter.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/print_size_table.h"
#include "firmware/core/printer_services.h"
#include "firmware/core/status_items.h"
#include "firmware/core/tone_curve.h"
#include "firmware/hostif/host_records.h"
#include "firmware/hostif/mailbox.h"
#include "firmware/hostif/mechanism_test_jobs.h"
#include "firmware/hostif/reply_builders.h"
#include "firmware/hostif/service_commands.h"
#include "firmware/hostif/update_jobs.h"
#include "firmware/hostif/usb_identity.h"
#include "firmware/mechanism/power_save.h"
#include "firmware/mechanism/thv_cnt.h"
#include "firmware/print/image_proc_param.h"
#include "firmware/print/page_buffer_mng.h"
#include "firmware/print/print_data_combo.h"
#include "firmware/print/print_data_host.h"
#include "firmware/print/print_data_mng.h"
#include "firmware/sequence/finishing.h"
#include "firmware/sequence/standby_rewind.h"
#include "platform/kernel/crt.h"
#include "protocol/usb_protocol.h"

FW_RAM uint32_t g_ulSkipPageData;
// Nonzero asks for the size restriction to be lifted. HandOverPrintData does this after it has
// taken a page in, and then sets it back to 0.
FW_RAM uint32_t g_ulSizeResetPending;
// Keeps the first system reset asked for; while ulPending is set, later ones do not replace it.
FW_RAM SPendingReset g_sPendingReset;
FW_RAM SToneResetQueue g_sToneResetQueue;
// Shared by the handlers, which fill in the request, the jobs, which add the outcome, and the
// reply builders, which read it.
FW_RAM SHostRecords g_sHostRecords;

namespace {

FW_RAM SResetRequest g_sResetRequest;
// The working copy of the host's identifier. LoadHostIdentifier fills it from the EEPROM, and
// RunSetIdentifier changes both.
FW_RAM uint8_t g_aucHostIdentifier[kHostIdentifierBytes];

// Eight '0' characters, not zero bytes: what the host reads when no identifier could be loaded.
constexpr uint8_t kIdentifierDefault[kHostIdentifierBytes] = {'0', '0', '0', '0', '0', '0', '0', '0'};
constexpr uint32_t kPageItemsLines = 2492;  // the longest page one bank holds
// The top bit of the copies field is a flag, not part of the number: 0x8003 means 3 copies.
constexpr uint16_t kCopiesFlag = 0x8000;
// The state a status request starts with; it remains when neither the queue nor the history knows
// the print ID.
constexpr uint16_t kPrintIdUnknown = 0xFFFF;
constexpr uint16_t kPrintIdWaiting = 0;
constexpr uint16_t kPrintIdPrinting = 256;
constexpr uint16_t kPrintIdDone = 512;
constexpr uint16_t kPrintIdSlitting = 768;
constexpr uint8_t kResetWhatSystem = 3;
constexpr uint8_t kResetWhatSystemMarked = 19;
constexpr uint8_t kResetWhatToneCurve = 4;
constexpr uint32_t kHeadResistanceCode = 0x4823;

// The payload starts behind two 16-bit words. The first of them is the payload's length in bytes,
// which HandleUniversal uses.
const uint8_t* Payload(uint16_t* request) { return reinterpret_cast<const uint8_t*>(request) + 4; }
// Put together from bytes, low byte first, because fields also lie at odd offsets: 0x34, 0x12
// gives 0x1234.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  // The top byte is shifted as unsigned, since as an int it could run into the sign bit.
  return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<uint32_t>(p[3]) << 24;
}

// ---- handlers ----

int32_t HandlePrint(uint16_t* request) {
  const uint8_t* p = Payload(request);
  SPrintJobParam& job = *GetPrintJobRecord();
  // Clears the whole record first, so nothing of the previous job remains and the slitter fields
  // are 0 in a build without a slitter.
  job = SPrintJobParam{};
  job.ucPrintId = p[0];
  job.usCopies = U16(p + 1);
  job.usWidth = U16(p + 3);
  job.usHeight = U16(p + 5);
  job.ucOptionA = p[15];
  job.ucOptionB = p[16];
  if constexpr (kHasSlitter) {
    job.usSlitPosition1 = U16(p + 7);
    job.usSlitPosition2 = U16(p + 9);
    job.ucOptionC = p[11];
    job.ucByteD = p[12];
    // Capped at 99: a 120 from the host is stored as 99.
    job.ucByteE = p[13] > 99 ? 99 : p[13];
    // The two bytes are not left both zero: 0 and 0 becomes 1 and 0.
    if (job.ucByteD == 0 && job.ucByteE == 0) job.ucByteD = 1;
  }
  // Nothing is checked here. StartHostPrintJob decides on the job, and the reply is queued after
  // it.
  SetHostRequestBit(kRequestBitPrint);
  return 0;
}

int32_t HandleCancel(uint16_t* request) {
  // The result starts at 0, and the print ID is the one byte of payload used.
  g_sHostRecords.sCancel = {0, 0, Payload(request)[0]};
  SetHostRequestBit(kRequestBitCancel);
  return 0;
}

int32_t HandleFlashLed(uint16_t*) {
  SetHostRequestBit(kRequestBitFlashLed);
  return 0;
}

int32_t HandleReset(uint16_t* request) {
  const uint8_t* p = Payload(request);
  SResetRequest& reset = g_sResetRequest;
  reset.ucWhat = p[0];
  reset.ucArgument = p[1];
  if (reset.ucWhat == kResetWhatSystem || reset.ucWhat == kResetWhatSystemMarked) {
    CEventMng::RequestAction(kActionSystemReset);
    // A second system reset still asks for the action, but the what and argument of the first are
    // kept until the pending mark is cleared.
    if (g_sPendingReset.ulPending == 0) g_sPendingReset = {reset.ucWhat, reset.ucArgument, 1};
    return 0;
  }
  if (reset.ucWhat != kResetWhatToneCurve) {
    reset.ucResult = kReplyClassRefused;
    return 0;
  }
  // Queued here, so that each accepted reset keeps its own curve code.
  SToneResetQueue& queue = g_sToneResetQueue;
  // Tested before the entry is written, because ulCount is also the index of the next free entry.
  if (queue.ulCount >= kToneQueueEntries) {
    reset.ucResult = kPrinterStatusUpdate;
    return 0;
  }
  queue.asEntry[queue.ulCount].ulWhat = reset.ucWhat;
  queue.asEntry[queue.ulCount].ulCurveCode = reset.ucArgument;
  // Raised last, when the entry is complete.
  ++queue.ulCount;
  reset.ucResult = 0;
  // The reply goes first: BuildReset sets the request bit that starts the curve job.
  return QueueReplyCode(kReplyReset);
}

int32_t HandleReadToneCurve(uint16_t* request) {
  const uint8_t* p = Payload(request);
  SToneReadRecord& r = g_sHostRecords.sToneRead;
  r.ucSource = p[0];
  r.ucCurveCode = p[1];
  uint32_t index = 0;
  // The index is looked up only to learn whether the curve code exists, and is then dropped. The
  // source must lie in the range from flash to RAM; otherwise the code is not looked up at all.
  const bool valid = r.ucSource >= kToneCurveSourceFlash && r.ucSource <= kToneCurveSourceRam &&
                     ToneCurveIndexFromCode(r.ucCurveCode, &index) == 0;
  r.ucResult = valid ? 0 : kReplyClassRefused;
  r.usCount = kToneCurveBytes;
  return QueueReplyCode(kReplyToneCurve);
}

int32_t HandleFirmwareInfo(uint16_t* request) {
  const uint8_t component = Payload(request)[0];
  g_sHostRecords.sFirmwareInfo.ucComponent = component;
  // Components 1 to 4 are accepted; 0 and 5 are refused. BuildFirmwareInfo relies on this result.
  g_sHostRecords.sFirmwareInfo.ucResult = component == 0 || component > 4 ? kReplyClassRefused : 0;
  return QueueReplyCode(kReplyFirmwareInfo);
}

int32_t HandleUpdate(uint16_t* request) {
  const uint8_t* p = Payload(request);
  SUpdateRequest& u = *GetUpdateRecord();
  // Cleared first, so that no result or other field of an earlier update remains.
  u = SUpdateRequest{};
  u.ucTarget = p[0];
  u.ucCurveCode = p[1];
  u.ucNoSelfReset = p[2];
  std::memcpy(u.aucSpare, p + 3, 3);
  // The length follows three single bytes and three spare ones, at offset 6, low byte first.
  u.ulLength = U32(p + 6);
  SetHostRequestBit(kRequestBitUpdate);
  return 0;
}

// EEPROM maintenance is not offered: its requests are answered at once with
// their constant replies.
int32_t HandleGetEepromMaintenance(uint16_t*) { return QueueReplyCode(kReplyEepromMaintenanceRead); }
int32_t HandleSetEepromMaintenance(uint16_t*) { return QueueReplyCode(kReplyEepromMaintenanceWrite); }
// Shares the reply code of the maintenance write, so the host gets the same constant answer.
int32_t HandleMaintenancePermission(uint16_t*) { return QueueReplyCode(kReplyEepromMaintenanceWrite); }
int32_t HandleEepromItem(uint16_t*) { return QueueReplyCode(kReplyEepromItem); }

int32_t HandleGetErrorLog(uint16_t* request) {
  // Stored as sent; BuildErrorLog finds out whether the log holds the index.
  g_sHostRecords.usErrorLogIndex = U16(Payload(request));
  return QueueReplyCode(kReplyErrorLog);
}

int32_t HandleResetErrorLog(uint16_t*) {
  g_sHostRecords.ucErrorLogResetResult = 0;
  SetHostRequestBit(kRequestBitResetErrorLog);
  return 0;
}

int32_t HandleSerialNumber(uint16_t* request) {
  // Copies a fixed number of characters without a terminator, so the serial number must not be
  // handled as a C string.
  std::memcpy(g_sHostRecords.sSerial.acSerial, Payload(request), sizeof g_sHostRecords.sSerial.acSerial);
  g_sHostRecords.sSerial.ucResult = 0;
  SetHostRequestBit(kRequestBitSerialNumber);
  return 0;
}

int32_t HandleGetParameter(uint16_t* request) {
  // Result 0, the id, value 0. RunGetParameter replaces the result and the value.
  g_sHostRecords.sGetParameter = {0, Payload(request)[0], 0};
  SetHostRequestBit(kRequestBitGetParameter);
  return 0;
}

int32_t HandleSetParameter(uint16_t* request) {
  const uint8_t* p = Payload(request);
  // The value is sent as 32 bits and read as signed: four bytes of 0xFF give -1.
  g_sHostRecords.sSetParameter = {0, p[0], static_cast<int32_t>(U32(p + 1))};
  SetHostRequestBit(kRequestBitSetParameter);
  return 0;
}

int32_t HandleCutList(uint16_t* request) {
  const uint8_t* p = Payload(request);
  SHostCutList& list = g_sHostCutList;
  list.ucResult = 0;
  list.ucCount = p[0];
  // Every slot is filled, whatever the count says. Position i lies at offset 1 + 2i, so position 2
  // comes from bytes 5 and 6.
  for (uint32_t i = 0; i < kHostCutPositions; ++i) list.ausPosition[i] = U16(p + 1 + 2 * i);
  return QueueReplyCode(kReplyCutList);
}

int32_t HandlePrintIdStatus(uint16_t* request) {
  // Starts as unknown with zero copies; RunPrintIdStatus overwrites this only if it finds the
  // print ID.
  g_sHostRecords.sPrintIdStatus = {0, Payload(request)[0], 0, 0, 0, kPrintIdUnknown};
  SetHostRequestBit(kRequestBitPrintIdStatus);
  return 0;
}

int32_t HandleCounters(uint16_t*) { return QueueReplyCode(kReplyCounters); }

int32_t HandleSetup(uint16_t* request) {
  const uint8_t* p = Payload(request);
  SSetupRecord& s = g_sHostRecords.sSetup;
  // The record is needed beyond its own reply: StartHostPrintJob compares its ucOptionB with that
  // of the Print Command.
  s = SSetupRecord{};
  s.ucOptionA = p[0];
  s.ucByte1 = p[1];
  s.usHeight = U16(p + 2);
  s.usCopies = U16(p + 4);
  s.ucOptionB = p[6];
  SetHostRequestBit(kRequestBitSetup);
  return 0;
}

int32_t HandleEepromImageRead(uint16_t*) {
  g_sHostRecords.ucEepromReadResult = 0;
  return QueueReplyCode(kReplyEepromImageRead);
}

int32_t HandleEepromImageWrite(uint16_t* request) {
  // The image is kept in the record because it is written later, when BuildEepromImageWrite
  // prepares the answer.
  std::memcpy(g_sHostRecords.aucEepromImage, Payload(request), sizeof g_sHostRecords.aucEepromImage);
  g_sHostRecords.ucEepromWriteResult = 0;
  return QueueReplyCode(kReplyEepromImageWrite);
}

int32_t HandleIdentifier(uint16_t* request) {
  std::memcpy(g_sHostRecords.sIdentifier.aucBytes, Payload(request), kHostIdentifierBytes);
  g_sHostRecords.sIdentifier.ucResult = 0;
  SetHostRequestBit(kRequestBitIdentifier);
  return 0;
}

// The head-voltage tuning is answered at once and follows its reply.
int32_t HandleSelfDiagnosis(uint16_t* request) {
  const uint8_t* p = Payload(request);
  SDiagnosisRecord& r = *GetDiagnosisRecord();
  r = {0, p[0], p[1], p[2], 0};
  if (r.ucSubCode == kDiagThvTuning) return QueueReplyCode(kReplyDiagnosis);
  // Other tests run first, in RunMechanismCommand, and are answered afterwards.
  SetHostRequestBit(kRequestBitMechanism);
  return 0;
}

int32_t HandleDiagnosisResult(uint16_t*) { return QueueReplyCode(kReplyDiagnosisResult); }

// Count c, then c bytes; nothing of an earlier request stays behind them.
int32_t HandleUniversal(uint16_t* request) {
  const uint8_t* p = Payload(request);
  SServiceRecord& r = *GetServiceRecord();
  // The request's length includes the count byte itself, hence the 1 less; an empty request holds
  // 0 instead of wrapping. With length 5 and a count of 10, 4 bytes are copied.
  const uint32_t held = *request > 0 ? *request - 1u : 0;
  const uint32_t count = p[0] < held ? p[0] : held;
  std::memset(r.aucRequest, 0, sizeof r.aucRequest);
  std::memcpy(r.aucRequest, p + 1, count);
  r.ucRequestCount = static_cast<uint8_t>(count);
  SetHostRequestBit(kRequestBitService);
  return 0;
}

struct SRequestHandler {
  uint16_t usCode;
  HostRequestHandler pfnHandler;
};

// A request code missing here has no handler: FindRequestHandler returns nullptr for it.
constexpr SRequestHandler kRequestHandlers[] = {
    {kMailboxCodePrint, HandlePrint},
    {kMailboxCodeCancelPrintJob, HandleCancel},
    {kMailboxCodeFlashLed, HandleFlashLed},
    {kMailboxCodeReset, HandleReset},
    {kMailboxCodeReadToneCurve, HandleReadToneCurve},
    {kMailboxCodeSelfDiagnosis, HandleSelfDiagnosis},
    {kMailboxCodeDiagnosisResult, HandleDiagnosisResult},
    {kMailboxCodeFirmwareInfo, HandleFirmwareInfo},
    {kMailboxCodeUpdate, HandleUpdate},
    {kMailboxCodeGetEepromMaintenance, HandleGetEepromMaintenance},
    {kMailboxCodeSetEepromMaintenance, HandleSetEepromMaintenance},
    {kMailboxCodeGetErrorLog, HandleGetErrorLog},
    {kMailboxCodeResetErrorLog, HandleResetErrorLog},
    {kMailboxCodeMaintenancePermission, HandleMaintenancePermission},
    {kMailboxCodeSerialNoWrite, HandleSerialNumber},
    {kMailboxCodeGetParameter, HandleGetParameter},
    {kMailboxCodeSetParameter, HandleSetParameter},
    {kMailboxCodeSetCutList, HandleCutList},
    {kMailboxCodeGetPrintIdStatus, HandlePrintIdStatus},
    {kMailboxCodeEepromItemRead, HandleEepromItem},
    {kMailboxCodePrintCounters, HandleCounters},
    {kMailboxCodeIppBlock, HandleSetup},
    {kMailboxCodeEepromImageRead, HandleEepromImageRead},
    {kMailboxCodeEepromImageWrite, HandleEepromImageWrite},
    {kMailboxCodeIdentifierWrite, HandleIdentifier},
    {kMailboxCodeUniversal, HandleUniversal},
};

// ---- executor ----

struct SHostJob {
  uint32_t ulBit;
  // RunHostRequest ignores the return value, so a job must leave its outcome in its record for the
  // reply builder.
  int32_t (*pfnJob)();
  uint16_t usReply;  // 0: the job answers itself or not at all
};

// The order is the priority, since one job runs per pass. A received page is therefore taken in
// before a waiting Print Command reserves banks, and a setup waits for all the others.
constexpr SHostJob kHostJobs[] = {
    {kRequestBitPageReceived, HandOverPrintData, 0},
    {kRequestBitDownloadReceived, RunDownloadJob, 0},
    {kRequestBitPrint, StartHostPrintJob, kReplyPrint},
    {kRequestBitCancel, RunCancelPrintJob, kReplyCancel},
    {kRequestBitFlashLed, RunFlashLedJob, kReplyFlashLed},
    {kRequestBitToneReset, RunToneResetRequest, 0},
    {kRequestBitMechanism, RunMechanismCommand, kReplyDiagnosis},
    {kRequestBitUpdate, StartUpdateTransfer, kReplyUpdate},
    {kRequestBitResetErrorLog, RunResetErrorLog, kReplyResetErrorLog},
    {kRequestBitSerialNumber, RunSetSerialNumber, kReplySerialNumber},
    {kRequestBitIdentifier, RunSetIdentifier, kReplyIdentifier},
    {kRequestBitGetParameter, RunGetParameter, kReplyGetParameter},
    {kRequestBitSetParameter, RunSetParameter, kReplySetParameter},
    {kRequestBitPrintIdStatus, RunPrintIdStatus, 0},
    {kRequestBitThvTune, RunThvTuneRequest, 0},
    {kRequestBitService, RunServiceCommand, kReplyUniversal},
    {kRequestBitSetup, SetupPrintEngine, kReplySetup},
};

// ---- parameters ----

// The setting a host parameter id names in this build; null for none.
CSettingValue* HostParamSetting(uint8_t id) {
  // Two steps: the host's id finds the definition, and the definition's number finds the setting.
  const SSettingDef* def = SettingDefByHostId(id);
  return def != nullptr ? SettingByNumber(def->usNumber) : nullptr;
}

// Starts the count at the given hours and 0 minutes in RAM, in both EEPROM slots and in the status
// item. The saved copies are set to match what was just written.
void RestartHourMeter(uint32_t hours) {
  g_ulOnHours = hours;
  g_ulOnMinutes = 0;
  EepParamAt(kEepSlotOnHours)->Write(&g_ulOnHours);
  EepParamAt(kEepSlotOnMinutes)->Write(&g_ulOnMinutes);
  g_ulOnHoursSaved = g_ulOnHours;
  g_ulOnMinutesSaved = 0;
  SetStatusItem(kStatusItemOnHours, hours, 1);
}

// Runs after the new value has been stored. Head retuning and leaving power save need a real
// change, so they compare with the value before; the other effects are applied even when the same
// value is set again.
void ApplySettingEffect(ESettingEffect effect, int32_t before, int32_t value) {
  switch (effect) {
    case ESettingEffect::kNone: break;
    case ESettingEffect::kUsbDeviceIdMode: SetUsbDeviceIdMode(static_cast<uint32_t>(value)); break;
    case ESettingEffect::kHeadRetune:
      // The head voltage must be tuned again for the new resistance.
      if (value != before) {
        g_cThvCnt.ClearTuned();
        g_cErrorStatus.Raise(kHeadResistanceCode, 0, 0);
      }
      break;
    case ESettingEffect::kPowerSaveSwitch:
      if (value != before) power_save_mode::Exit();
      break;
    case ESettingEffect::kMfgMode: ApplyMfgMode(); break;
    case ESettingEffect::kAutoRewindTime: ApplyAutoRewindTime(); break;
    case ESettingEffect::kPowerSaveIdleTime: SetPowerSaveIdleTime(); break;
  }
}

}  // namespace

SResetRequest* GetResetRequestRecord() { return &g_sResetRequest; }

// Null for an id without a counter in this build; the callers in both the parameter read and the
// counter reply test for it.
CCounter* HostParamCounter(uint8_t id) {
  const SCounterDef* def = CounterDefByHostId(id);
  return def != nullptr ? CounterByNumber(def->usNumber) : nullptr;
}

void LoadHostIdentifier() {
  uint8_t stored[kHostIdentifierBytes] = {};
  CEepParam* slot = EepParamAt(kEepSlotUserSerial);
  // Read into a local buffer first, so that a failed read leaves nothing partial in the working
  // copy. A missing slot or a failed read gives the default.
  const bool read = slot != nullptr && slot->Read(stored) == 0;
  std::memcpy(g_aucHostIdentifier, read ? stored : kIdentifierDefault, kHostIdentifierBytes);
}

// Copies raw bytes without a terminator; the caller's buffer must hold kHostIdentifierBytes.
void GetHostIdentifier(uint8_t* out) { std::memcpy(out, g_aucHostIdentifier, kHostIdentifierBytes); }

HostRequestHandler FindRequestHandler(uint16_t code) {
  for (const SRequestHandler& h : kRequestHandlers) {
    if (h.usCode == code) return h.pfnHandler;
  }
  return nullptr;
}

int32_t RunHostRequest() {
  // Asked on every pass of the main loop; mostly no job waits.
  if (g_uiHostRequestBits == 0) return 0;
  // One job per call: the first set bit in table order is served, and the others wait for later
  // passes.
  for (const SHostJob& job : kHostJobs) {
    if (TestHostRequestBit(job.ulBit) == 0) continue;
    job.pfnJob();
    // Cleared before the reply is queued, so that a host which reacts to the reply with the same
    // request can set the bit anew.
    ClearHostRequestBit(job.ulBit);
    // Queued whether the job succeeded or not; the result byte in the record tells the host which.
    if (job.usReply != 0) QueueReplyCode(job.usReply);
    return 0;
  }
  return 0;
}

// ---- print road ----

int32_t HandOverPrintData() {
  // An abandoned transfer gives its banks back and asks for a system reset. A complete one goes to
  // the queue chosen at setup. Both ways end the bulk receive.
  if (IsBulkTransferAbandoned() != 0) {
    // The partial page never reaches the queue.
    g_cPageBufferMng.ReleaseByOffset(GetBulkReceiveBankOffset());
    ClearBulkTransferAbandoned();
    CEventMng::RequestAction(kActionSystemReset);
  } else {
    uint32_t bank = 0;
    // The receive is known by the offset of its bank, while the queue works with bank numbers.
    g_cPageBufferMng.FindBankByOffset(&bank, GetBulkReceiveBankOffset());
    if (g_pCurPrintDataMng->AddPage(bank, GetPrintJobRecord()->usCopies) != 0) {
      // Refused at intake: the host, told of the page at its Print Command,
      // hears that its bank is free again.
      NotifyStatusChange();
    }
    // Done once the page has been handed over. The restriction is lifted first, so that the list
    // is selected and built without it.
    if (g_ulSizeResetPending != 0) {
      g_ulSizeResetPending = 0;
      g_cPrintSizeTable.SetRestriction(0);
      g_cPrintSizeTable.SelectList();
      g_cPrintSizeTable.BuildSizeList();
    }
  }
  EndBulkReceive();
  return 0;
}

int32_t StartHostPrintJob() {
  // The checks run in a fixed order, and the first that fails sets the result the host sees.
  // Nothing is reserved until they have all passed, so a refusal here has nothing to undo.
  SPrintJobParam& job = *GetPrintJobRecord();
  uint32_t resetPending = 0;
  // With a system reset pending, no new page is begun.
  CEventMng::IsActionPending(kActionSystemReset, &resetPending);
  if (resetPending != 0) {
    job.ucResult = kReplyClassNoBuffer;
    return -1;
  }
  SPrintSizeRecord* size = nullptr;
  if (g_cPrintSizeTable.FindSizeForJob(&size) != 0) {
    job.ucResult = kReplyClassRefused;
    return -1;
  }
  // Here 0 means refused, unlike the calls around it. A build without a slitter skips the check
  // through the first condition.
  if (kHasSlitter && CheckCutDistance(job.usSlitPosition1, job.usSlitPosition2, size->aulWords[kSizeWordWidth]) == 0) {
    job.ucResult = kReplyClassRefused;
    return -1;
  }
  if (GetStatusItem(kStatusItemErrorGroup) != 0 || GetStatusItem(kStatusItemErrorDetail) != 0) {
    job.ucResult = kReplyClassFailed;
    return -1;
  }
  // SetupPrintEngine chose the queue, so the pointer tells which kind of job was set up.
  const bool combined = g_pCurPrintDataMng == &g_cPrintDataMngPCombo;
  // A combined job must carry the same option byte as its setup request.
  if (combined && job.ucOptionB != g_sHostRecords.sSetup.ucOptionB) {
    job.ucResult = kReplyClassRefused;
    return -1;
  }
  return combined ? ReserveComboPageForJob() : ReservePageForJob();
}

namespace {

// The bytes the host will send for the page, worked out from its width, its lines with copies and
// combining taken into account, and the extra lines. ReserveBanksForJob compares them with the
// room in the reserved run.
uint32_t PageDataBytes(const SPrintJobParam& job) {
  const bool combined = (job.ucOptionB & kOptionBCombinedPage) != 0;
  return BulkOutLength(
      PageDataLength(job.usWidth, PageDataLines(job.usHeight, job.usCopies, combined), GetExtendLine()));
}

// Reserves the banks of a page and arms its receive: 0, or 0x21 when no
// run of banks is free or the page is longer than the run's space.
int32_t ReserveBanksForJob(SPrintJobParam& job) {
  SPrintSizeRecord* size = nullptr;
  // Relies on the check in StartHostPrintJob that a size exists for this job, because the record
  // is used without another test.
  g_cPrintSizeTable.FindSizeForJob(&size);
  // Up to 2492 lines the size record says how many banks are needed; from 2493 lines on it is 2.
  const uint32_t banks = job.usHeight <= kPageItemsLines ? size->aulWords[kSizeWordBanks] : 2;
  int32_t bank = -1, offset = -1;
  if (g_cPageBufferMng.Reserve(kBankOwnerPage, banks, &bank, &offset) != 0) {
    job.ucResult = kReplyClassNoBuffer;
    return -1;
  }
  if (PageDataBytes(job) > g_cPageBufferMng.RunBytes(static_cast<uint32_t>(bank))) {
    // The reservation is given back before the refusal, or the banks would stay taken without a
    // page.
    g_cPageBufferMng.Release(static_cast<uint32_t>(bank));
    job.ucResult = kReplyClassNoBuffer;
    return -1;
  }
  // Counts 8 bytes per dot: 1240 lines of 1000 dots make 9,920,000. The cast keeps the product in
  // unsigned arithmetic. Both offsets are equal because the page starts at the beginning of its
  // bank.
  ArmBulkReceive(kBulkBusyPage, static_cast<uint32_t>(job.usHeight) * job.usWidth * 8, static_cast<uint32_t>(offset),
                 static_cast<uint32_t>(offset));
  // A host picks a new page's print ID above those the status shows, and may
  // start its next page before this one's data is taken in: the status shows
  // this page's ID from now on, its notice ahead of the reply.
  g_cPageBufferMng.ReportReservedPage(static_cast<uint32_t>(bank), job.ucPrintId);
  NotifyStatusChange();
  return 0;
}

}  // namespace

// Every accepted Print Command has its data phase.
int32_t ReservePageForJob() {
  SPrintJobParam& job = *GetPrintJobRecord();
  job.ucResult = 0;
  SPrintPageRecord* waiting = nullptr;
  g_pCurPrintDataMng->CheckComboChance(&waiting, job.usHeight, job.ucOptionA, job.usCopies & ~kCopiesFlag);
  // The flag is removed from the record as well, because the size calculation and later AddPage
  // read the copies from there: 0x8002 becomes 2.
  job.usCopies = static_cast<uint16_t>(job.usCopies & ~kCopiesFlag);
  return ReserveBanksForJob(job);
}

int32_t ReserveComboPageForJob() {
  SPrintJobParam& job = *GetPrintJobRecord();
  job.ucResult = 0;
  // Must come before PrepareJob, which is given the whole record.
  job.usCopies = static_cast<uint16_t>(job.usCopies & ~kCopiesFlag);
  SPrintPageRecord* page = nullptr;
  const uint32_t decision = g_pCurPrintDataMng->PrepareJob(&page, job);
  // These three decisions let the job go on; any other value is answered as no free buffer.
  if (decision != kComboSingle && decision != kComboClosed && decision != kComboOpen) {
    job.ucResult = kReplyClassNoBuffer;
    return -1;
  }
  // Without a sheet to join, or with an image longer than one bank holds, the job needs banks of
  // its own. A closed decision does not allow that and is refused.
  if (page == nullptr || job.usHeight > kPageItemsLines) {
    if (decision == kComboClosed) {
      job.ucResult = kReplyClassNoBuffer;
      return -1;
    }
    return ReserveBanksForJob(job);
  }
  // Behind the images the sheet holds: each its header block and four
  // planes of its lines and the extra lines.
  uint32_t bankOffset = 0;
  g_cPageBufferMng.GetOffset(page->m_usBank, &bankOffset);
  const uint32_t width = page->m_pSize->aulWords[kSizeWordWidth];
  const uint32_t extend = page->m_ulExtendLines;
  uint32_t offset = bankOffset;
  for (uint32_t image = 0; image < page->m_sCombo.ucImages && image < 2; ++image) {
    // Skips one held image, at most two in all. With 1240 lines, 10 extra lines and a width of 100
    // this is 1250 * 100 * 8 = 1,000,000 bytes plus the header block. A sheet without images
    // leaves the offset at the start of the bank.
    offset += kPageIppBlockBytes + (page->m_sCombo.ausLines[image] + extend) * width * 8;
  }
  // The two offsets differ once the sheet holds an image: the data lands behind the held images,
  // while the second offset still names the sheet's bank.
  ArmBulkReceive(kBulkBusyPage, static_cast<uint32_t>(job.usHeight) * job.usWidth * 8, offset, bankOffset);
  return 0;
}

int32_t RunCancelPrintJob() {
  SCancelRecord& r = g_sHostRecords.sCancel;
  // The host learns of an ID the queue could not cancel through the result byte; the job itself
  // returns 0 either way.
  r.ucResult = g_pCurPrintDataMng->CancelByPrintId(r.ucPrintId) != 0 ? kReplyClassRefused : 0;
  return 0;
}

namespace {
bool BladeAtSlit() { return IsFinishingBladeAtSlit(); }
}  // namespace

// A page no copy of which prints any more, dropped or finished, reads
// finished with the copies it printed: those below the ordered ones were
// cancelled. A dropped page's sheet under way counts already, for it
// finishes.
int32_t RunPrintIdStatus() {
  SPrintIdStatusRecord& r = g_sHostRecords.sPrintIdStatus;
  SPrintPageRecord* page = nullptr;
  const bool active = g_pCurPrintDataMng->FindActivePage(r.ucPrintId, &page) > 0;
  if (active && page->m_usDropped == 0) {
    // A page not in use yet is waiting. One in use is printing, unless the blade is at the slit.
    r.usState = page->m_usInUse == 0 ? kPrintIdWaiting : BladeAtSlit() ? kPrintIdSlitting : kPrintIdPrinting;
    r.usRemaining = page->m_usCopiesLeft;
    r.usPrinted = page->m_usCopiesDone;
    r.usOrdered = page->m_usCopies;
  } else if (active || g_pCurPrintDataMng->FindFreePage(r.ucPrintId, &page) > 0) {
    r.usState = kPrintIdDone;
    r.usRemaining = 0;
    r.usPrinted = static_cast<uint16_t>(CPrintDataMng::SettledCopies(*page));
    r.usOrdered = page->m_usCopies;
  } else {
    SPrintHistoryEntry entry = {};
    // The last place to look. An entry with copies left reads as waiting, one without as done; if
    // there is no entry either, the state stays unknown.
    if (FindPrintHistory(&entry, r.ucPrintId) == 0) {
      r.usRemaining = entry.usCopiesLeft;
      r.usPrinted = entry.usCopiesDone;
      r.usOrdered = entry.usCopies;
      r.usState = entry.usCopiesLeft == 0 ? kPrintIdDone : kPrintIdWaiting;
    }
  }
  // This job queues its own reply, so it drops its bit first, as RunHostRequest does for the jobs
  // it answers.
  ClearHostRequestBit(kRequestBitPrintIdStatus);
  return QueueReplyCode(kReplyPrintIdStatus);
}

// ---- maintenance, identity and parameters ----

int32_t RunFlashLedJob() {
  g_sHostRecords.ucLedResult = 0;
  return CEventMng::RequestAction(kActionLedBlink);
}

int32_t RunToneResetRequest() {
  // The action is requested before the evaluation, so that it is already pending when the state is
  // evaluated.
  CEventMng::RequestAction(kActionToneCurveReset);
  return g_cCondMonitor.RequestStateEvaluation();
}

int32_t RunThvTuneRequest() {
  // Clears the value of the diagnosis record before the tuning action is requested.
  GetDiagnosisRecord()->ucValue = 0;
  return CEventMng::RequestAction(kActionThvAutoTuning);
}

int32_t RunResetErrorLog() {
  g_sHostRecords.ucErrorLogResetResult = g_cErrorLog.Format() != 0 ? kReplyClassFailed : 0;
  return 0;
}

int32_t RunSetSerialNumber() {
  // The number lives in three places that must agree: the RAM copy, the stored copy and the
  // image-processing parameters.
  std::memcpy(g_acPrinterSerialNo, g_sHostRecords.sSerial.acSerial, sizeof g_acPrinterSerialNo);
  StoreSerialNumber(g_acPrinterSerialNo);
  g_cImageProcParam.SetSerialNumber(g_acPrinterSerialNo);
  g_sHostRecords.sSerial.ucResult = 0;
  return 0;
}

int32_t RunSetIdentifier() {
  // The RAM copy is changed first and is then the source of the EEPROM write, so GetHostIdentifier
  // returns the new bytes at once.
  std::memcpy(g_aucHostIdentifier, g_sHostRecords.sIdentifier.aucBytes, kHostIdentifierBytes);
  EepParamAt(kEepSlotUserSerial)->Write(g_aucHostIdentifier);
  g_sHostRecords.sIdentifier.ucResult = 0;
  return 0;
}

int32_t RunGetParameter() {
  SParameterRecord& r = g_sHostRecords.sGetParameter;
  r.lValue = 0;
  // The id space is split in two: from kHostParamFirstCounter up an id names a counter, below it a
  // setting.
  if (r.ucId >= kHostParamFirstCounter) {
    CCounter* counter = HostParamCounter(r.ucId);
    uint32_t count = 0;
    if (counter == nullptr || counter->Get(&count) != 0) {
      r.ucResult = kReplyClassRefused;
      return -1;
    }
    // The bits are kept, not the sign: a count above 2147483647 arrives as a negative number.
    r.lValue = static_cast<int32_t>(count);
  } else {
    CSettingValue* setting = HostParamSetting(r.ucId);
    int32_t value = 0;  // the record is packed: no pointer into it
    if (setting == nullptr || setting->Get(&value) != 0) {
      r.ucResult = kReplyClassRefused;
      return -1;
    }
    r.lValue = value;
  }
  r.ucResult = 0;
  return 0;
}

int32_t RunSetParameter() {
  SParameterRecord& r = g_sHostRecords.sSetParameter;
  // Refused until proven otherwise, so each early return below leaves the right answer in the
  // record.
  r.ucResult = kReplyClassRefused;
  if (r.ucId >= kHostParamFirstCounter) {
    const SCounterDef* def = CounterDefByHostId(r.ucId);
    if (def == nullptr) return -1;
    CCounter* counter = CounterByNumber(def->usNumber);
    // The signed value is taken as a 32-bit count, so -1 would set 4294967295. Counters have no
    // range check, unlike settings.
    counter->Set(static_cast<uint32_t>(r.lValue));
    if (def->eEffect == ECounterEffect::kRestartHourMeter) RestartHourMeter(static_cast<uint32_t>(r.lValue));
    NoteCounterSetByHost(counter, r.lValue);
    // The status items hold copies of counters, so they are refreshed after the change.
    RefreshStatusCounters();
    r.ucResult = 0;
    return 0;
  }
  const SSettingDef* def = SettingDefByHostId(r.ucId);
  if (def == nullptr) return -1;
  CSettingValue* setting = SettingByNumber(def->usNumber);
  int32_t min = 0, max = 0, before = 0;
  setting->GetMin(&min);
  setting->GetMax(&max);
  // Read before the new value is set, because ApplySettingEffect compares the two.
  setting->Get(&before);
  // Both limits are allowed values. Outside them nothing is stored, no effect runs and the refusal
  // set above stands.
  if (r.lValue < min || r.lValue > max) return -1;
  setting->Set(r.lValue);
  ApplySettingEffect(def->eEffect, before, r.lValue);
  r.ucResult = 0;
  return 0;
}
