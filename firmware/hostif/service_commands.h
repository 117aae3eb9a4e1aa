// The service sub-commands of the Universal Command: service counters and
// log in EEPROM, memory, flash and EEPROM bytes, the remote panel, power
// save, the restart request and (model 5360) the slitter log and move.
#pragma once

#include <cstdint>

constexpr uint32_t kServiceRequestBytes = 1024;
constexpr uint32_t kServiceReplyBytes = 1024;

// Request: count c, then c bytes (the sub-command and its arguments).
// Reply: count n, then n bytes (the sub-command echo, the result, data).
struct SServiceRecord {
  uint8_t ucRequestCount;
  uint8_t ucReplyCount;
  uint8_t aucRequest[kServiceRequestBytes];
  uint8_t aucReply[kServiceReplyBytes];
};
static_assert(sizeof(SServiceRecord) == 2050, "service record layout");

// Results.
constexpr uint8_t kServiceDone = 0;
constexpr uint8_t kServiceRefused = 1;
constexpr uint8_t kServiceOutOfRange = 2;
constexpr uint8_t kServiceStoreFailed = 3;
constexpr uint8_t kServiceUnknown = 255;

// Sub-commands.
constexpr uint8_t kServiceReadCounters = 64;
constexpr uint8_t kServiceSetCounter = 65;
constexpr uint8_t kServiceReadLog = 66;
constexpr uint8_t kServiceAppendLog = 67;
constexpr uint8_t kServiceClearCounter = 68;
constexpr uint8_t kServiceClearLog = 69;
constexpr uint8_t kServiceReadTiming = 70;
constexpr uint8_t kServiceCheckPrintLog = 129;
constexpr uint8_t kServiceReadPanel = 131;
constexpr uint8_t kServicePressKeys = 132;
constexpr uint8_t kServiceBackup = 160;
constexpr uint8_t kServiceRestart = 176;
constexpr uint8_t kServiceMenuLevel = 219;
constexpr uint8_t kServiceReadSlitterLog = 220;
constexpr uint8_t kServiceMoveSlitter = 221;
constexpr uint8_t kServiceWaitCombo = 223;
constexpr uint8_t kServiceReadMemory = 224;
constexpr uint8_t kServiceReadFlash = 225;
constexpr uint8_t kServiceLeavePowerSave = 226;
constexpr uint8_t kServiceEnterPowerSave = 227;
constexpr uint8_t kServiceReadEepromByte = 242;
constexpr uint8_t kServiceWriteEepromByte = 243;

// The longest reads that fit the count byte: 8 and 12 bytes go before the
// data.
constexpr uint32_t kServiceMemoryReadMax = 247;
constexpr uint32_t kServiceFlashReadMax = 243;

SServiceRecord* GetServiceRecord();

// 0 while the printer status group (status item 3) is ready or error.
int32_t IsServiceCommandRefused();

// The job of host request bit 0x800000: runs the record's sub-command and
// leaves the reply in it. 0, or -1 for the failures the host is told of.
int32_t RunServiceCommand();

// Whether a universal answer (count byte and reply bytes) is the accepted
// restart request, after which the printer restarts.
bool IsRestartAnswer(const uint8_t* answer, uint32_t length);
