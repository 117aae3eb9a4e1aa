// Maintenance exchanges: wake-up, LED, restart, error log, parameters and
// EEPROM, Universal Commands, self-diagnosis, tone curves, the laminate
// pattern and the downloads of laminate and firmware files. Each runs under
// the printer's lock.
#include <algorithm>
#include <cstring>
#include <memory>

#include "host/sdk/file_reader.h"
#include "host/sdk/printer_context.h"

namespace sdk {
namespace {

constexpr uint8_t kResetRestart = 3;
constexpr uint8_t kResetToneCurve = 4;
constexpr uint8_t kResetLaminatePattern = 16;

constexpr uint32_t kToneCurveFactory = 0;  // set: back to the printer's own curve
constexpr uint32_t kToneCurveToFlash = 1;
constexpr uint32_t kToneCurveToRam = 2;

constexpr uint32_t kLaminateDownload = 0;
constexpr uint32_t kLaminateReset = 2;
constexpr DWORD kLaminatePatternBytes = 8929536;

constexpr uint32_t kDiagnosisRunAll = 1;  // takes no arguments
constexpr uint32_t kDiagnosisValueAt = offsetof(SSelfDiagnosisReply, ucValue);

// Firmware kinds: the low nibble names the file, bit 4 keeps the printer up.
constexpr uint32_t kFirmwareKindMainProgram = 2;
constexpr uint32_t kFirmwareKindTableData = 4;
constexpr uint32_t kFirmwareNoSelfResetBit = 0x10;
constexpr DWORD kFirmwareFileMinBytes = 21;

// The target a firmware kind is sent as.
uint8_t FirmwareTarget(uint32_t kind) {
  switch (kind & 0x0F) {
    case kFirmwareKindMainProgram: return kUpdateTargetMainFirmware;
    case kFirmwareKindTableData: return kUpdateTargetTableData;
    default: return uint8_t(kind & 0x0F);
  }
}

}  // namespace

uint8_t ToneCurveWireNumber(uint32_t curve) { return uint8_t(curve & 0x80 ? curve & 0x1F : curve & 0x7F); }

int PrinterContext::WakeUpStandby(uint32_t value, SdkResultCode* rc) {
  return Exchange(rc, [&]() -> int { return Acknowledged(sender_->SendWakeUpStandbyCommand(uint8_t(value), rc), rc); });
}

int PrinterContext::BlinkLED(SdkResultCode* rc) {
  return Exchange(rc,
                  [&]() -> int { return PrinterAnswers(rc) && Acknowledged(sender_->SendFlashLedCommand(rc), rc); });
}

int PrinterContext::ResetPrinter(SdkResultCode* rc) {
  return Exchange(rc, [&]() -> int {
    return PrinterAnswers(rc) && Acknowledged(sender_->SendResetCommand(kResetRestart, 0, rc), rc);
  });
}

int PrinterContext::ResetErrHistory(SdkResultCode* rc) {
  return Exchange(rc, [&]() -> int { return Acknowledged(sender_->SendResetErrorLogCommand(rc), rc); });
}

int PrinterContext::SetParameter(uint32_t id, uint32_t value, SdkResultCode* rc) {
  return Exchange(rc,
                  [&]() -> int { return Acknowledged(sender_->SendSetParameterCommand(uint8_t(id), value, rc), rc); });
}

int PrinterContext::GetParameter(uint32_t id, uint32_t* value, SdkResultCode* rc) {
  return Exchange(rc, [&]() -> int { return ReadParameterValue(uint8_t(id), value, rc); });
}

int PrinterContext::GetEEPROM(uint32_t item, uint8_t* value, SdkResultCode* rc) {
  return Exchange(rc, [&]() -> int {
    uint8_t payload[kUniversalReplyBytes];
    DWORD got = 0;
    if (!sender_->SendGetEepromItemCommand(uint8_t(item), rc) ||
        !receiver_->ReadEepromItemReply(payload, sizeof payload, &got, rc)) {
      return 0;
    }
    if (got == 0) return Failed(SDK_RC_COMMUNICATION, rc);
    *value = payload[0];
    return 1;
  });
}

// The head always announces the 256-byte block; other lengths are refused.
int PrinterContext::SetEepromBackupParameter(const void* data, uint32_t length, SdkResultCode* rc) {
  if (length != kEepromBackupBytes) return Failed(SDK_RC_BAD_ARGUMENT, rc);
  return Exchange(rc, [&]() -> int {
    return PrinterAnswers(rc) && Acknowledged(sender_->SendSetEepromBackupCommand(data, length, rc), rc);
  });
}

int PrinterContext::UniversalCommand(const uint8_t* data, uint32_t length, uint8_t* reply, uint8_t* replyLength,
                                     SdkResultCode* rc) {
  *replyLength = 0;
  if (length > kUniversalDataMax) return Failed(SDK_RC_BAD_ARGUMENT, rc);
  return Exchange(rc, [&]() -> int { return ServiceCommand(data, length, reply, replyLength, rc); });
}

// The 128-byte result, at most *length of it; zeros when it cannot be read.
int PrinterContext::GetDiagnostic(void* buffer, DWORD* length, SdkResultCode* rc) {
  if (buffer == nullptr) {
    *rc = SDK_RC_OK;
    return 1;
  }
  *length = std::min<DWORD>(*length, kDiagnosisResultBytes);
  uint8_t result[kDiagnosisResultBytes] = {};
  const int read = Exchange(rc, [&]() -> int {
    if (ReadDiagnosisResult(result, rc)) return 1;
    std::memset(result, 0, sizeof result);
    if (*rc != SDK_RC_COMMUNICATION) *rc = SDK_RC_DIAGNOSIS;
    return 0;
  });
  std::memcpy(buffer, result, *length);
  return read;
}

int PrinterContext::SetDiagnostic(uint32_t a, uint32_t b, uint32_t c, uint8_t* result, SdkResultCode* rc) {
  if (a == kDiagnosisRunAll) b = c = 0;
  return Exchange(rc, [&]() -> int {
    uint8_t reply[sizeof(SSelfDiagnosisReply)];
    DWORD got = 0;
    if (!sender_->SendSelfDiagnosisCommand(uint8_t(a), uint8_t(b), uint8_t(c), rc) ||
        !receiver_->ReadPayload(reply, sizeof reply, &got, rc)) {
      return 0;
    }
    if (got != sizeof reply) return Failed(SDK_RC_COMMUNICATION, rc);
    *result = reply[kDiagnosisValueAt];
    return 1;
  });
}

int PrinterContext::CommandDiagnostic(uint32_t a, uint32_t b, uint32_t c, void* reply, SdkResultCode* rc) {
  return Exchange(rc, [&]() -> int {
    uint8_t payload[sizeof(SSelfDiagnosisReply)];
    DWORD got = 0;
    if (!sender_->SendSelfDiagnosisCommand(uint8_t(a), uint8_t(b), uint8_t(c), rc) ||
        !receiver_->ReadPayload(payload, sizeof payload, &got, rc)) {
      return 0;
    }
    std::memcpy(reply, payload, got);
    return 1;
  });
}

// Types 1 (to flash) and 2 (to RAM) upload the caller's 1536 bytes as they
// stand; type 0 puts the printer's own curve back.
int PrinterContext::SetPrinterToneCurve(uint32_t type, uint32_t curve, const void* data, SdkResultCode* rc) {
  if (type > kToneCurveToRam || (type != kToneCurveFactory && data == nullptr)) {
    return Failed(SDK_RC_BAD_ARGUMENT, rc);
  }
  const uint8_t wire = ToneCurveWireNumber(curve);
  return Exchange(rc, [&]() -> int {
    if (type == kToneCurveFactory) return Acknowledged(sender_->SendResetCommand(kResetToneCurve, wire, rc), rc);
    DWORD length = kToneCurveBytes;
    return Acknowledged(sender_->SendUpdateCommand(uint8_t(type + 2), wire, 0, length, rc), rc) &&
           SendDataChunks(data, &length, rc);
  });
}

// The curve's bytes as the printer sends them, into the caller's 768 values.
int PrinterContext::GetPrinterToneCurve(uint32_t type, uint32_t curve, uint16_t* values, SdkResultCode* rc) {
  if ((type != kToneCurveToFlash && type != kToneCurveToRam) || values == nullptr) {
    return Failed(SDK_RC_BAD_ARGUMENT, rc);
  }
  return Exchange(rc, [&]() -> int {
    uint16_t count = 0;
    return sender_->SendReadToneCurveCommand(uint8_t(type), ToneCurveWireNumber(curve), rc) &&
           receiver_->ReadToneCurveCount(&count, rc) &&
           receiver_->ReadToneCurveStream(reinterpret_cast<uint8_t*>(values), kToneCurveBytes, count, rc);
  });
}

int PrinterContext::SetLaminatePattern(uint32_t mode, const void* data, SdkResultCode* rc) {
  if (mode == kLaminateReset) {
    return Exchange(rc,
                    [&]() -> int { return Acknowledged(sender_->SendResetCommand(kResetLaminatePattern, 0, rc), rc); });
  }
  if (mode != kLaminateDownload || data == nullptr) return Failed(SDK_RC_BAD_ARGUMENT, rc);
  return Exchange(rc, [&]() -> int {
    DWORD length = kLaminatePatternBytes;
    return Acknowledged(sender_->SendUpdateCommand(kUpdateTargetLaminate, 0, 0, length, rc), rc) &&
           SendDataChunks(data, &length, rc);
  });
}

int PrinterContext::UpdateLaminate(uint32_t target, const char* path, SdkResultCode* rc) {
  std::unique_ptr<uint8_t[]> file;
  DWORD size = 0;
  if (!ReadWholeFile(path, &file, &size, rc)) return 0;
  if (size == 0) return Failed(SDK_RC_FILE, rc);
  return Exchange(rc, [&]() -> int {
    return Acknowledged(sender_->SendUpdateCommand(uint8_t(target), 0, 0, size, rc), rc) &&
           SendFileChunks(file.get(), size, rc);
  });
}

// The printer checks the image, writes it and, unless kept up, restarts.
int PrinterContext::UpdateFirmware(uint32_t kind, const char* path, SdkResultCode* rc) {
  std::unique_ptr<uint8_t[]> file;
  DWORD size = 0;
  if (!ReadWholeFile(path, &file, &size, rc)) return 0;
  if (size < kFirmwareFileMinBytes) return Failed(SDK_RC_FILE, rc);
  const uint8_t noSelfReset = (kind & kFirmwareNoSelfResetBit) != 0 ? 1 : 0;
  return Exchange(rc, [&]() -> int {
    return Acknowledged(sender_->SendUpdateCommand(FirmwareTarget(kind), 0, noSelfReset, size, rc), rc) &&
           SendFileChunks(file.get(), size, rc);
  });
}

}  // namespace sdk
