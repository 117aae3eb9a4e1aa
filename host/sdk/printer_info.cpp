// Printer information by tag: each get builds a fixed-length record from one
// or more exchanges (or from what the library holds); each set stores a page
// setting or sends one command.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "host/sdk/locks.h"
#include "host/sdk/printer_context.h"

namespace sdk {

// Where a record's bytes come from. ReadInfoRecord serves a source either in its first switch,
// with that source's own exchange or held data, or in its second, from one Get Status reply; a new
// source needs a case in one of them.
enum class InfoSource : uint8_t {
  kMedia,
  kUsbId,
  kEngine,  // argument: components
  kStatus,
  kStatusEx,
  kErrorCode,
  kPrintIdStatus,  // tag 16 takes the record's first 18 bytes
  kSerial,
  kErrorLog,
  kStatusBits,  // argument: groups of six
  kParameter,   // argument: parameter id
  kBlock8,
  kStatusByte66,
  kStatusBlock,
  kBlock44,
  kDiagnosis,
  kServiceCounters,
  kServiceLog,
  kServiceTiming,
  kSerialNow,
};

struct InfoTag {
  uint16_t tag;
  // Full record size: the answer to a length query and the upper limit of what a get copies out.
  // It may exceed what the source fills, as the record starts zeroed, or cut it, as with the
  // one-byte parameter tags, whose source writes four.
  uint16_t length;
  InfoSource source;
  uint8_t argument;
};

namespace {

// Different tags can share a source: the two kEngine rows ask for three and four components, and
// their lengths are 1 + 3 * 38 = 115 and 1 + 4 * 38 = 153, a count byte and the programs. A
// parameter row's number need not match its tag's name: PARAM201 reads parameter 65.
constexpr InfoTag kInfoTags[] = {
    {kPINFTAG_MEDIA, 103, InfoSource::kMedia, 0},
    {kPINFTAG_USBID, 23, InfoSource::kUsbId, 0},
    {kPINFTAG_ENGID, 115, InfoSource::kEngine, 3},
    {kPINFTAG_STATUS, 28, InfoSource::kStatus, 0},
    {kPINFTAG_FWINFO, 153, InfoSource::kEngine, 4},
    {kPINFTAG_STATUSEX, 128, InfoSource::kStatusEx, 0},
    {kPINFTAG_ERRORCODE, 2, InfoSource::kErrorCode, 0},
    {kPINFTAG_PAGESTATUS, 18, InfoSource::kPrintIdStatus, 0},
    {kPINFTAG_PRINTIDSTATUS, kPrintIdRecordBytes, InfoSource::kPrintIdStatus, 0},
    {kPINFTAG_SERIAL, kSerialBytes, InfoSource::kSerial, 0},
    {kPINFTAG_ERRLOG, 61, InfoSource::kErrorLog, 0},
    {kPINFTAG_STATUSBITS, 18, InfoSource::kStatusBits, 3},
    {kPINFTAG_STATUSBITSEX, 64, InfoSource::kStatusBits, 4},
    {kPINFTAG_PARAM192, 1, InfoSource::kParameter, 192},
    {kPINFTAG_BLOCK8, 8, InfoSource::kBlock8, 0},
    {kPINFTAG_PARAM62, 1, InfoSource::kParameter, 62},
    {kPINFTAG_STATUSBYTE66, 1, InfoSource::kStatusByte66, 0},
    {kPINFTAG_STATUSBLOCK, 32, InfoSource::kStatusBlock, 0},
    {kPINFTAG_PARAM193, 2, InfoSource::kParameter, 193},
    {kPINFTAG_PARAM194, 1, InfoSource::kParameter, 194},
    {kPINFTAG_PARAM195, 2, InfoSource::kParameter, 195},
    {kPINFTAG_PARAM196, 1, InfoSource::kParameter, 196},
    {kPINFTAG_BLOCK44, sizeof(SPrintCounterReply), InfoSource::kBlock44, 0},
    {kPINFTAG_PARAM197, 2, InfoSource::kParameter, 197},
    {kPINFTAG_DIAG, 15, InfoSource::kDiagnosis, 0},
    {kPINFTAG_SVCCOUNTERS, 40, InfoSource::kServiceCounters, 0},
    {kPINFTAG_SVCLOG, 242, InfoSource::kServiceLog, 0},
    {kPINFTAG_SVCTIMING, 320, InfoSource::kServiceTiming, 0},
    {kPINFTAG_PARAM200, 4, InfoSource::kParameter, 17},
    {kPINFTAG_PARAM201, 4, InfoSource::kParameter, 65},
    {kPINFTAG_PARAM202, 4, InfoSource::kParameter, 66},
    {kPINFTAG_PARAM203, 4, InfoSource::kParameter, 67},
    {kPINFTAG_PARAM204, 4, InfoSource::kParameter, 129},
    {kPINFTAG_PARAM205, 4, InfoSource::kParameter, 130},
    {kPINFTAG_PARAM206, 4, InfoSource::kParameter, 131},
    {kPINFTAG_PARAM207, 4, InfoSource::kParameter, 145},
    {kPINFTAG_PARAM208, 4, InfoSource::kParameter, 146},
    {kPINFTAG_PARAM209, 4, InfoSource::kParameter, 147},
    {kPINFTAG_PARAM210, 4, InfoSource::kParameter, 241},
    {kPINFTAG_PARAM211, 4, InfoSource::kParameter, 242},
    {kPINFTAG_PARAM212, 4, InfoSource::kParameter, 243},
    {kPINFTAG_PARAM213, 4, InfoSource::kParameter, 244},
    {kPINFTAG_PARAM214, 4, InfoSource::kParameter, 132},
    {kPINFTAG_PARAM215, 4, InfoSource::kParameter, 18},
    {kPINFTAG_PARAM216, 4, InfoSource::kParameter, 19},
    {kPINFTAG_PARAM217, 4, InfoSource::kParameter, 20},
    {kPINFTAG_SERIALNO, kSerialBytes, InfoSource::kSerialNow, 0},
};

// Must cover the longest table row, the timing record of 5 * 64 = 320 bytes, and whatever a source
// writes before the cut to length, because ReadInfoRecord is handed a bare pointer.
constexpr uint32_t kLargestRecord = 320;

const InfoTag* FindInfoTag(uint16_t tag) {
  for (const InfoTag& info : kInfoTags) {
    if (info.tag == tag) return &info;
  }
  return nullptr;
}

// The set tags that send one Set Parameter with the caller's value of
// `width` bytes, zero-extended.
struct ParameterSet {
  uint16_t tag;
  uint8_t id;
  // Bytes taken from the caller's data, which must hold at least that many. It can be smaller than
  // the get length of the same tag: PARAM201 reads back four bytes but is set from two.
  uint8_t width;
};

constexpr ParameterSet kParameterSets[] = {
    {kPINFTAG_PARAM192, 192, 1}, {kPINFTAG_PARAM62, 62, 1},   {kPINFTAG_PARAM194, 194, 1}, {kPINFTAG_PARAM196, 196, 1},
    {kPINFTAG_PARAM193, 193, 2}, {kPINFTAG_PARAM195, 195, 2}, {kPINFTAG_PARAM197, 197, 2}, {kPINFTAG_PARAM201, 65, 2},
    {kPINFTAG_PARAM202, 66, 2},  {kPINFTAG_PARAM203, 67, 2},  {kPINFTAG_PARAM204, 129, 1}, {kPINFTAG_PARAM205, 130, 1},
    {kPINFTAG_PARAM206, 131, 1}, {kPINFTAG_PARAM207, 145, 2}, {kPINFTAG_PARAM208, 146, 2}, {kPINFTAG_PARAM209, 147, 2},
    {kPINFTAG_PARAM210, 241, 4}, {kPINFTAG_PARAM211, 242, 4}, {kPINFTAG_PARAM212, 243, 4}, {kPINFTAG_PARAM213, 244, 4},
    {kPINFTAG_PARAM214, 132, 4},
};

constexpr uint8_t kParameterSlitWaste = 246;

// The fixed identity of tag 2, the same for both models.
constexpr char kUsbIdModelText[] = "VELOR 5310";
constexpr uint32_t kUsbIdTextAt = 4;
constexpr uint32_t kUsbIdTextBytes = 15;
static_assert(sizeof kUsbIdModelText <= kUsbIdTextBytes, "the model text fits its field");

// Status payload bytes behind the status tags.
constexpr uint32_t kStatusHeadBytes = 28;    // tag 4
constexpr uint32_t kStatusExHeadBytes = 26;  // tag 6: payload 0-25, then the two counters
constexpr uint32_t kStatusExCountersAt = offsetof(SStatusReply, usOccur);
constexpr uint32_t kStatusExCounterBytes = 4;
constexpr uint32_t kToneCurveStatesAt = offsetof(SStatusReply, aucToneCurveStates);
constexpr uint32_t kToneCurveStates = sizeof(SStatusReply::aucToneCurveStates);
constexpr uint32_t kUpdateStatesAt = offsetof(SStatusReply, ucUpdateStates);
constexpr uint32_t kSlitCountersAt = offsetof(SStatusReply, ulLeftSlit);
// Derived from the field offsets, so a change of this span in SStatusReply trips the assertion
// below. The tag's length is 32, which leaves ten zero bytes after these 22.
constexpr uint32_t kSlitCounterBytes = offsetof(SStatusReply, aucReserved89) - kSlitCountersAt;
static_assert(kSlitCounterBytes == 22, "tag 74 carries payload 67-88");

// Error log: ten entries of group, detail and the record's u32 counter.
constexpr uint8_t kErrorLogEntries = 10;
constexpr uint32_t kErrorLogEntryBytes = 6;
constexpr uint32_t kErrorLogGroupAt = 3;
constexpr uint32_t kErrorLogCounterAt = 18;

// Self-diagnosis: the colour sensor's five results of each channel.
constexpr uint32_t kDiagRedAt = 50;
constexpr uint32_t kDiagGreenAt = 62;
constexpr uint32_t kDiagBlueAt = 74;
constexpr uint32_t kDiagGroups = 5;

// Service sub-commands and their answers: [0] count, [1] echo, [2] result, data.
constexpr uint8_t kServiceReadCounters = 64;
constexpr uint8_t kServiceSetCounter = 65;
constexpr uint8_t kServiceReadLog = 66;
constexpr uint8_t kServiceAddLogEntry = 67;
constexpr uint8_t kServiceClearCounter = 68;
constexpr uint8_t kServiceClearLog = 69;
constexpr uint8_t kServiceReadTiming = 70;
constexpr uint32_t kServiceResultAt = 2;
constexpr uint32_t kServiceDataAt = 3;
constexpr uint32_t kServiceCounterBytes = 40;
constexpr uint32_t kServiceLogBytes = 242;
constexpr uint32_t kTimingBlocks = 5;
constexpr uint32_t kTimingBlockBytes = 64;
constexpr uint32_t kTimingDataAt = 4;  // after the block number
constexpr uint8_t kServiceRefused = 1;

uint16_t U16At(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

// The print-ID record from a Get Status payload: each page buffer's print
// ID, counts and state, then the queued IDs, each ID followed by the device.
void BuildPrintIdRecord(const uint8_t* payload, uint8_t device, uint8_t* record) {
  constexpr uint32_t kBankAt[2] = {offsetof(SStatusReply, sBank0), offsetof(SStatusReply, sBank1)};
  for (uint32_t b = 0; b < 2; ++b) {
    const uint8_t* bank = payload + kBankAt[b];
    // Nine bytes a bank: bank 0 fills record bytes 0-8 and bank 1 bytes 9-17, which is why the
    // queue part starts at 18 and the 18-byte page status tag can be a plain prefix.
    uint8_t* r = record + 9 * b;
    r[0] = bank[offsetof(SStatusBankPage, ucPrintId)];
    r[1] = device;
    std::memcpy(r + 2, bank + offsetof(SStatusBankPage, usCopiesRemaining), 6);
    r[8] = bank[offsetof(SStatusBankPage, ucState)];
  }
  const uint8_t* images = payload + offsetof(SStatusReply, ucBank0Images);
  // The image bytes at 0 and 3 are copied alone; the other four each get the device byte behind
  // them. Six bytes plus four device bytes make ten, record bytes 18-27.
  const uint8_t queue[] = {images[0], images[1], device, images[2], device,
                           images[3], images[4], device, images[5], device};
  std::memcpy(record + 18, queue, sizeof queue);
}

}  // namespace

// ---- get -----------------------------------------------------------------------------

int PrinterContext::GetPrinterInfo(uint32_t tag, void* buffer, DWORD* length) {
  const InfoTag* info = FindInfoTag(uint16_t(tag));
  // A null buffer is a length query, answered from the table without the device lock or an
  // exchange; an unknown tag gives length 0 and result 0.
  if (buffer == nullptr) {
    *length = info != nullptr ? info->length : 0;
    return info != nullptr ? 1 : 0;
  }
  SdkResultCode rc;
  if (!LockDevice(&rc)) return 0;
  int result = 0;
  // Of the status codes, only a missing selection or a communication failure stops the get.
  // Others, such as an open cover or a busy printer, still let the record be read, and the code
  // goes on to ReadInfoRecord for the source that depends on it.
  Status(&rc);
  if (rc != SDK_RC_NOT_SELECTED && rc != SDK_RC_COMMUNICATION && info != nullptr) {
    uint8_t record[kLargestRecord] = {};
    result = ReadInfoRecord(*info, rc, record);
    if (result) {
      *length = std::min<DWORD>(*length, info->length);
      // On entry *length is the caller's capacity, on return the bytes copied. A smaller buffer
      // gets a cut record and still result 1: with room for 10, the 28-byte status yields its
      // first 10 bytes.
      std::memcpy(buffer, record, *length);
    }
  }
  if (!result) *length = 0;
  UnlockDevice();
  return result;
}

// Runs under the device lock taken by GetPrinterInfo and writes straight into its zeroed record. A
// source may leave partial data behind on failure; the caller drops it because the result is 0.
int PrinterContext::ReadInfoRecord(const InfoTag& info, SdkResultCode statusCheck, uint8_t* record) {
  SdkResultCode rc;
  DWORD got = 0;
  uint8_t reply[kReplyReadBytes];
  const uint8_t* payload = reply + kReplyHeadBytes;
  switch (info.source) {
    case InfoSource::kMedia:
      if (!sender_->SendGetMediaInformationCommand(&rc) ||
          !receiver_->ReadMediaInfoReply(record, sizeof(SMediaInfoReply), &got, &rc)) {
        return 0;
      }
      // The reply was read directly into the record, so the reserved areas are blanked here to
      // keep whatever the printer sent in them from the caller.
      std::memset(record + offsetof(SMediaInfoReply, aucReserved1), 0, sizeof(SMediaInfoReply::aucReserved1));
      std::memset(record + offsetof(SMediaInfoReply, aucReserved10), 0, sizeof(SMediaInfoReply::aucReserved10));
      std::memset(record + offsetof(SMediaInfoReply, aucReserved94), 0, sizeof(SMediaInfoReply::aucReserved94));
      return 1;
    case InfoSource::kUsbId: {
      const uint16_t ids[2] = {kUsbVendorId, kUsbProductId5310};
      std::memcpy(record, ids, sizeof ids);
      std::memcpy(record + kUsbIdTextAt, kUsbIdModelText, sizeof kUsbIdModelText - 1);
      return 1;
    }
    case InfoSource::kEngine:
      // The service menu holds the printer's programs.
      if (statusCheck == SDK_RC_SERVICE) return 0;
      return ReadEngineInfo(info.argument, record);
    case InfoSource::kSerial: {
      // Held until the return, so the selection check and the copy of the serial happen under one
      // hold. This is the serial noted in the registry; kSerialNow asks the printer.
      ProcessLocked locked;
      if (!SelectionCurrent()) return 0;
      std::memcpy(record, Registry().entries[selectedIndex_].serial, kSerialBytes);
      return 1;
    }
    case InfoSource::kPrintIdStatus: return ReadPrintIdRecord(record, &rc);
    case InfoSource::kErrorLog: return ReadErrorLog(record);
    case InfoSource::kParameter: {
      uint32_t value = 0;
      if (!ReadParameterValue(info.argument, &value, &rc)) return 0;
      // Four bytes go in whatever the tag's length; GetPrinterInfo cuts them. A value arriving as
      // 05 00 00 00 gives a one-byte tag 05.
      std::memcpy(record, &value, sizeof value);
      return 1;
    }
    case InfoSource::kBlock8:
      return sender_->SendGetBlock8Command(&rc) && receiver_->ReadBlock8Reply(record, 8, &got, &rc) && got == 8;
    case InfoSource::kBlock44:
      return sender_->SendGetBlock44Command(&rc) && receiver_->ReadBlock44Reply(record, info.length, &got, &rc) &&
             got == info.length;
    case InfoSource::kDiagnosis: {
      uint8_t result[kDiagnosisResultBytes];
      if (!ReadDiagnosisResult(result, &rc)) return 0;
      // Turns three colour runs into red, green, blue triples: group 1 takes result bytes 51, 63
      // and 75 to record bytes 3, 4 and 5.
      for (uint32_t j = 0; j < kDiagGroups; ++j) {
        record[3 * j] = result[kDiagRedAt + j];
        record[3 * j + 1] = result[kDiagGreenAt + j];
        record[3 * j + 2] = result[kDiagBlueAt + j];
      }
      return 1;
    }
    case InfoSource::kServiceCounters: {
      // The first request byte counts the bytes after it: 1 here, 2 for a timing block, 3 when a
      // log entry is added.
      const uint8_t request[] = {1, kServiceReadCounters};
      if (!ReadServiceAnswer(request, sizeof request, kServiceDataAt + kServiceCounterBytes, reply)) return 0;
      std::memcpy(record, reply + kServiceDataAt, kServiceCounterBytes);
      return 1;
    }
    case InfoSource::kServiceLog: {
      const uint8_t request[] = {1, kServiceReadLog};
      if (!ReadServiceAnswer(request, sizeof request, kServiceDataAt + kServiceLogBytes, reply)) return 0;
      std::memcpy(record, reply + kServiceDataAt, kServiceLogBytes);
      return 1;
    }
    case InfoSource::kServiceTiming:
      // Blocks are numbered from 1 on the wire, so block 3 lands at record byte 64 * 2 = 128. One
      // refused block fails the whole get.
      for (uint8_t block = 1; block <= kTimingBlocks; ++block) {
        const uint8_t request[] = {2, kServiceReadTiming, block};
        if (!ReadServiceAnswer(request, sizeof request, kTimingDataAt + kTimingBlockBytes, reply)) return 0;
        std::memcpy(record + kTimingBlockBytes * (block - 1), reply + kTimingDataAt, kTimingBlockBytes);
      }
      return 1;
    case InfoSource::kSerialNow: return sender_->SendGetSerialNoCommand(&rc) && receiver_->ReadSerialReply(record, &rc);
    default: break;
  }
  // The rest read Get Status.
  if (!ReadStatusReply(reply, &rc)) return 0;
  switch (info.source) {
    case InfoSource::kStatus: std::memcpy(record, payload, kStatusHeadBytes); return 1;
    case InfoSource::kStatusEx:
      std::memcpy(record, payload, kStatusExHeadBytes);
      std::memcpy(record + kStatusExHeadBytes, payload + kStatusExCountersAt, kStatusExCounterBytes);
      return 1;
    case InfoSource::kErrorCode:
      // The two error bytes are passed on only while the printer reports the error status; in
      // other states the record stays 0, 0 and the get still succeeds.
      if (reply[offsetof(SHostReplyHeader, ucStatusCode)] == kPrinterStatusError) {
        record[0] = reply[offsetof(SHostReplyHeader, ucErrorGroup)];
        record[1] = reply[offsetof(SHostReplyHeader, ucErrorDetail)];
      }
      return 1;
    case InfoSource::kStatusBits:
      // Each state byte holds one curve of every type, two bits a type.
      for (uint32_t k = 0; k < info.argument; ++k) {
        for (uint32_t i = 0; i < kToneCurveStates; ++i) {
          // Group k takes bits 2k and 2k+1. A state byte 0xE4 (11 10 01 00) gives 0, 1, 2 and 3
          // for k = 0 to 3, spaced kToneCurveStates bytes apart; with three groups the top pair is
          // left out.
          record[kToneCurveStates * k + i] = (payload[kToneCurveStatesAt + i] >> (2 * k)) & 0x03;
        }
      }
      return 1;
    case InfoSource::kStatusByte66: record[0] = payload[kUpdateStatesAt]; return 1;
    case InfoSource::kStatusBlock: std::memcpy(record, payload + kSlitCountersAt, kSlitCounterBytes); return 1;
    default: return 0;
  }
}

// The whole reply, zero past the bytes read (the model 5310's payload ends
// after byte 66).
int PrinterContext::ReadStatusReply(uint8_t reply[kReplyReadBytes], SdkResultCode* rc) {
  // Cleared first, since ReadStatusRecord copies just the bytes received. On the model 5310 the
  // slit counters at payload 67-88 therefore read as zero.
  std::memset(reply, 0, kReplyReadBytes);
  DWORD got = 0;
  return sender_->SendGetStatusCommand(rc) && receiver_->ReadStatusRecord(reply, kReplyReadBytes, &got, rc);
}

// Builds the record from one Get Status reply; if the read fails the record is left as it was. A
// caller that also wants the print-ID code passes printIdCode and gets it from the same reply, so
// both describe one moment.
int PrinterContext::ReadPrintIdRecord(uint8_t record[kPrintIdRecordBytes], SdkResultCode* rc,
                                      SdkResultCode* printIdCode) {
  uint8_t reply[kReplyReadBytes];
  if (!ReadStatusReply(reply, rc)) return 0;
  std::memset(record, 0, kPrintIdRecordBytes);
  BuildPrintIdRecord(reply + kReplyHeadBytes, selectedIndex_, record);
  // The reply already passed the acknowledge rule, so it is an accepted one and the code comes
  // from its status byte alone; the length argument plays no part under this rule.
  if (printIdCode != nullptr) *printIdCode = JudgeReply(ReplyRule::kPrintId, reply, kReplyReadBytes).rc;
  return 1;
}

int PrinterContext::ReadEngineInfo(uint8_t components, uint8_t* record) {
  SEngineInfo info{};
  static_assert(sizeof(SEngineProgram) == sizeof(SProgramInfo), "the exported record is the printer's");
  info.count = components;
  for (uint8_t c = 0; c < components; ++c) {
    SdkResultCode rc;
    DWORD got = 0;
    if (!sender_->SendGetFirmwareInformationCommand(uint8_t(c + 1), &rc) ||
        !receiver_->ReadFirmwareInfoReply(&info.program[c], sizeof(SProgramInfo), &got, &rc) ||
        got != sizeof(SProgramInfo)) {
      return 0;
    }
  }
  // Copies the count byte and the filled programs; it depends on the programs following the count
  // without padding.
  std::memcpy(record, &info, 1 + components * sizeof(SProgramInfo));
  return 1;
}

// The newest entries, at most ten; entry 0's reply also tells how many the
// printer holds.
int PrinterContext::ReadErrorLog(uint8_t* record) {
  // The count byte is the number of slots, ten, even when the printer holds fewer; unused slots
  // stay zero.
  record[0] = kErrorLogEntries;
  uint8_t payload[sizeof(SErrorLogReply)];
  uint32_t entries = 1;
  for (uint32_t e = 0; e < entries; ++e) {
    SdkResultCode rc;
    DWORD got = 0;
    if (!sender_->SendGetErrorLogCommand(uint16_t(e), &rc) ||
        !receiver_->ReadErrorLogReply(payload, sizeof payload, &got, &rc) || got != sizeof payload) {
      return 0;
    }
    // 25 held entries become 10, and 3 stay 3. With none held the bound drops to 0 and the next
    // line leaves before the reply is stored as an entry.
    if (e == 0) entries = std::min<uint32_t>(U16At(payload), kErrorLogEntries);
    if (e >= entries) break;
    uint8_t* entry = record + 1 + kErrorLogEntryBytes * e;
    entry[0] = payload[kErrorLogGroupAt];
    entry[1] = payload[kErrorLogGroupAt + 1];
    std::memcpy(entry + 2, payload + kErrorLogCounterAt, 4);
  }
  return 1;
}

int PrinterContext::ReadParameterValue(uint8_t id, uint32_t* value, SdkResultCode* rc) {
  uint8_t payload[sizeof(SParameterRequest::lValue)];
  DWORD got = 0;
  if (!sender_->SendGetParameterCommand(id, rc) || !receiver_->ReadParameterReply(payload, sizeof payload, &got, rc)) {
    return 0;
  }
  if (got != sizeof payload) return Failed(SDK_RC_COMMUNICATION, rc);
  std::memcpy(value, payload, sizeof payload);
  return 1;
}

int PrinterContext::ReadDiagnosisResult(uint8_t result[kDiagnosisResultBytes], SdkResultCode* rc) {
  DWORD got = 0;
  if (!sender_->SendGetDiagnosisResultCommand(rc) ||
      !receiver_->ReadDiagnosisReply(result, kDiagnosisResultBytes, &got, rc)) {
    return 0;
  }
  return got == kDiagnosisResultBytes ? 1 : Failed(SDK_RC_COMMUNICATION, rc);
}

// One universal command and its reply. A return of 1 means the exchange worked, not that the
// printer did as told: the result byte in the reply is left to the caller.
int PrinterContext::ServiceCommand(const uint8_t* request, uint32_t length, uint8_t* reply, uint8_t* replyLength,
                                   SdkResultCode* rc) {
  return sender_->SendUniversalCommand(request, length, rc) &&
         receiver_->ReadUniversalReply(reply, kUniversalReplyBytes, replyLength, rc);
}

// A service read whose answer carries result 0 and at least `bytes` bytes.
int PrinterContext::ReadServiceAnswer(const uint8_t* request, uint32_t length, uint32_t bytes, uint8_t* reply) {
  SdkResultCode rc;
  uint8_t got = 0;
  // The order matters: the result byte is looked at after the length shows it was received. The
  // largest minimum asked for, 3 + 242 = 245 for the log, still fits the one-byte length.
  return ServiceCommand(request, length, reply, &got, &rc) && got >= bytes && reply[kServiceResultAt] == 0;
}

// ---- set -----------------------------------------------------------------------------

int PrinterContext::SetPrinterInfo(uint32_t tag, const void* data, const DWORD* length, SdkResultCode* rc) {
  return Exchange(rc,
                  [&]() -> int { return SetInfoTag(uint16_t(tag), static_cast<const uint8_t*>(data), length, rc); });
}

// Tags fall into three kinds: page settings stored in page_ with nothing sent, commands with their
// own case, and the plain parameters of kParameterSets. length may be null; the tags that need it
// check for that first.
int PrinterContext::SetInfoTag(uint16_t tag, const uint8_t* data, const DWORD* length, SdkResultCode* rc) {
  // Handled before the null check because this tag needs no data; it sets the parameter to 0.
  if (tag == kPINFTAG_PARAM246_CLEAR)
    return Acknowledged(sender_->SendSetParameterCommand(kParameterSlitWaste, 0, rc), rc);
  if (data == nullptr) return Failed(SDK_RC_BAD_ARGUMENT, rc);
  switch (tag) {
    case kPINFTAG_MEDIA:
      if (length == nullptr) return Failed(SDK_RC_BAD_ARGUMENT, rc);
      return SetPrintSize(data, *length, rc);
    case kPINFTAG_OPTION_A:
    case kPINFTAG_OPTION_B:
    case kPINFTAG_OPTION_D:
    case kPINFTAG_OPTION_E:
    case kPINFTAG_OPTION_F: {
      uint8_t& option = tag == kPINFTAG_OPTION_A   ? page_.optionA
                        : tag == kPINFTAG_OPTION_B ? page_.optionB
                        : tag == kPINFTAG_OPTION_D ? page_.optionD
                        : tag == kPINFTAG_OPTION_E ? page_.optionE
                                                   : page_.optionF;
      option = data[0];
      *rc = SDK_RC_OK;
      return 1;
    }
    case kPINFTAG_SLIT_SETTING:
      // Eight bytes are read: two 16-bit positions, then four single bytes. memcpy avoids an
      // alignment demand on the caller's pointer.
      std::memcpy(&page_.slit.position1, data, 2);
      std::memcpy(&page_.slit.position2, data + 2, 2);
      page_.slit.mode = data[4];
      page_.slit.secondFlag = data[5];
      page_.slit.byteD = data[6];
      page_.slit.byteE = data[7];
      *rc = SDK_RC_OK;
      return 1;
    case kPINFTAG_SERIAL:
      if (length == nullptr || *length != kSerialBytes) return Failed(SDK_RC_BAD_ARGUMENT, rc);
      return Acknowledged(sender_->SendSetSerialNoCommand(data, rc), rc);
    case kPINFTAG_BLOCK8:
      if (length == nullptr || *length != 8) return Failed(SDK_RC_BAD_ARGUMENT, rc);
      return Acknowledged(sender_->SendSetBlock8Command(data, rc), rc);
    case kPINFTAG_SVCCOUNTERS: {
      const bool clear = data[1] == PXRUSB_SERVICE_CLEAR_CONFIRM;
      const uint8_t request[] = {2, clear ? kServiceClearCounter : kServiceSetCounter, data[0]};
      return SetThroughService(request, sizeof request, rc);
    }
    case kPINFTAG_SVCLOG: {
      // When data[2] holds the confirm value the log is cleared and data[0] and data[1] are
      // ignored; otherwise those two bytes go out as the new entry.
      if (data[2] == PXRUSB_SERVICE_CLEAR_CONFIRM) {
        const uint8_t request[] = {1, kServiceClearLog};
        return SetThroughService(request, sizeof request, rc);
      }
      const uint8_t request[] = {3, kServiceAddLogEntry, data[0], data[1]};
      return SetThroughService(request, sizeof request, rc);
    }
    case kPINFTAG_OPERATION_BUTTON: {
      const uint16_t value = U16At(data);
      // Checked on the full 16 bits before the narrowing: 0x0100 would otherwise pass as 0.
      if (value > 1) return Failed(SDK_RC_BAD_ARGUMENT, rc);
      return Acknowledged(sender_->SendOperationButtonCommand(uint8_t(value), rc), rc);
    }
    default: break;
  }
  for (const ParameterSet& set : kParameterSets) {
    if (set.tag != tag) continue;
    // Starts at 0 so that a narrower copy is zero-extended: with width 2, bytes 34 12 give 0x1234.
    uint32_t value = 0;
    std::memcpy(&value, data, set.width);
    return Acknowledged(sender_->SendSetParameterCommand(set.id, value, rc), rc);
  }
  return Failed(SDK_RC_BAD_ARGUMENT, rc);
}

// A service set: result byte 0 done, 1 refused in the printer's state (2100),
// anything else 1006.
int PrinterContext::SetThroughService(const uint8_t* request, uint32_t length, SdkResultCode* rc) {
  uint8_t reply[kUniversalReplyBytes];
  uint8_t got = 0;
  if (!ServiceCommand(request, length, reply, &got, rc)) return 0;
  if (got <= kServiceResultAt) return Failed(SDK_RC_COMMUNICATION, rc);
  switch (reply[kServiceResultAt]) {
    case 0: *rc = SDK_RC_OK; return 1;
    case kServiceRefused: return Failed(SDK_RC_BUSY, rc);
    default: return Failed(SDK_RC_BAD_ARGUMENT, rc);
  }
}

}  // namespace sdk
