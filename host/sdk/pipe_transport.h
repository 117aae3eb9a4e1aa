// The two transport objects of a printer context. CommandSender writes
// command packets (each in a worker thread bounded by 60 s) and data pieces
// (directly); ReplyReceiver reads replies and bulk IN packets (each in a
// worker thread bounded by 60 s) and judges them. Both work on the pipe
// handles they were given, read at the moment of each call.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "host/sdk/VB5310upgrade.h"
#include "host/sdk/library_bindings.h"
#include "host/sdk/page_settings.h"
#include "host/sdk/reply_rules.h"
#include "protocol/usb_protocol.h"

namespace sdk {

constexpr DWORD kWorkerWaitMs = 60000;
constexpr DWORD kStagingBytes = 1024;    // largest command packet
constexpr DWORD kDirectReadBytes = 512;  // one direct read, one bulk IN packet
constexpr DWORD kPieceBytes = 4096;      // one data piece on bulk OUT
constexpr uint32_t kUniversalDataMax = 250;
constexpr uint32_t kUniversalReplyBytes = 290;  // the largest payload one reply read carries
constexpr uint32_t kEepromBackupBytes = 256;
constexpr uint32_t kSerialBytes = 8;
// The most replies of other commands one read drops before its own: the
// printer's bulk IN FIFO holds two packets.
constexpr uint32_t kStaleRepliesMax = 2;

// The bulk OUT (write) and bulk IN (read) pipe of one printer.
struct PipeHandles {
  std::atomic<HANDLE> write{INVALID_HANDLE_VALUE};
  std::atomic<HANDLE> read{INVALID_HANDLE_VALUE};
  // A transfer found the device gone from under these pipes: they stay dead
  // even when the printer is back under the same path.
  std::atomic<bool> deviceGone{false};
  // The command whose reply the next reply read on these pipes takes, set
  // as each command is written (by the one thread that exchanges on them).
  AwaitedReply awaited;

  void Set(HANDLE writePipe, HANDLE readPipe) {
    write = writePipe;
    read = readPipe;
    deviceGone = false;
  }
};

// Set for the life of the process once a worker of that direction had to be
// abandoned; pipes of that direction are then never closed (a stuck call may
// still be inside one).
bool WriteDirectionTimedOut();
bool ReadDirectionTimedOut();

class CommandSender {
 public:
  CommandSender(PipeHandles& pipes, const UsbLibraryBinding& usb, DWORD waitMs = kWorkerWaitMs)
      : pipes_(pipes), usb_(usb), waitMs_(waitMs) {}

  // One command packet of at most kStagingBytes in a worker thread.
  int WriteInThread(const void* request, DWORD length, DWORD* written, SdkResultCode* rc);
  // One data piece of at most kPieceBytes (tone curves, downloads), bounded
  // like a command: a printer that stops taking data gives 2600.
  int WriteBulk(const void* piece, DWORD length, DWORD* written, SdkResultCode* rc);
  // One piece of a firmware or laminate file, written as WriteBulk writes.
  int WriteFileChunk(const void* piece, DWORD length, DWORD* written, SdkResultCode* rc) {
    return WriteBulk(piece, length, written, rc);
  }
  // One write in the calling thread (raw commands).
  int WriteDirect(const void* buffer, DWORD length, DWORD* written, SdkResultCode* rc);

  // Command encoders: each builds its packet and writes it with WriteInThread.
  int SendPacket(uint16_t code, const void* payload, uint16_t length, SdkResultCode* rc);
  // Also stores the payload sent in *sent (the page's print parameters).
  int SendPrintCommand(const PageSettings& page, PrintCommandParams* sent, SdkResultCode* rc);
  int SendCancelPrintJobCommand(uint16_t printId, SdkResultCode* rc);
  int SendFlashLedCommand(SdkResultCode* rc);
  int SendResetCommand(uint8_t what, uint8_t argument, SdkResultCode* rc);
  int SendReadToneCurveCommand(uint8_t curveType, uint8_t wireNumber, SdkResultCode* rc);
  int SendOperationButtonCommand(uint8_t value, SdkResultCode* rc);
  int SendSetParameterCommand(uint8_t id, uint32_t value, SdkResultCode* rc);
  int SendSetCutListCommand(const PageSettings& page, SdkResultCode* rc);
  int SendWakeUpStandbyCommand(uint8_t value, SdkResultCode* rc);
  int SendIppRequestCommand(const PageSettings& page, SdkResultCode* rc);
  // The head announces kEepromBackupBytes; any other length is refused (1006).
  int SendSetEepromBackupCommand(const void* data, uint32_t length, SdkResultCode* rc);
  int SendSetClockCommand(const SYSTEMTIME& localTime, SdkResultCode* rc);
  int SendSetBlock8Command(const uint8_t data[8], SdkResultCode* rc);
  int SendGetStatusCommand(SdkResultCode* rc);
  int SendGetMediaInformationCommand(SdkResultCode* rc);
  int SendGetErrorLogCommand(uint16_t index, SdkResultCode* rc);
  int SendGetParameterCommand(uint8_t id, SdkResultCode* rc);
  int SendGetSerialNoCommand(SdkResultCode* rc);
  int SendGetPrinterIDStatusCommand(uint8_t printId, SdkResultCode* rc);
  int SendGetBlock44Command(SdkResultCode* rc);
  int SendGetBlock8Command(SdkResultCode* rc);
  int SendSelfDiagnosisCommand(uint8_t subCode, uint8_t argument1, uint8_t argument2, SdkResultCode* rc);
  int SendGetDiagnosisResultCommand(SdkResultCode* rc);
  int SendGetFirmwareInformationCommand(uint8_t component, SdkResultCode* rc);
  int SendUpdateCommand(uint8_t target, uint8_t curveCode, uint8_t noSelfReset, uint32_t length, SdkResultCode* rc);
  int SendResetErrorLogCommand(SdkResultCode* rc);
  int SendSetSerialNoCommand(const uint8_t serial[8], SdkResultCode* rc);
  int SendGetEepromItemCommand(uint8_t item, SdkResultCode* rc);
  // At most kUniversalDataMax bytes; more are refused (1006) and nothing is sent.
  int SendUniversalCommand(const uint8_t* data, uint32_t length, SdkResultCode* rc);

 private:
  int WriteBounded(const void* buffer, DWORD length, DWORD* written, SdkResultCode* rc);

  PipeHandles& pipes_;
  const UsbLibraryBinding& usb_;
  DWORD waitMs_;
};

// One bulk IN data packet (SBulkPacket) as a chunk reader delivers it.
struct BulkChunk {
  uint8_t data[kDirectReadBytes - kBulkPacketHead];
  DWORD count = 0;   // data bytes
  bool last = true;  // no packet follows; also after a failed read
};

class ReplyReceiver {
 public:
  ReplyReceiver(PipeHandles& pipes, const UsbLibraryBinding& usb, DWORD waitMs = kWorkerWaitMs)
      : pipes_(pipes), usb_(usb), waitMs_(waitMs) {}

  // One reply of at most kReplyReadBytes into reply (kReplyReadBytes bytes,
  // zero past the bytes read) in a worker thread.
  int ReadInThread(uint8_t* reply, DWORD* length, SdkResultCode* rc);
  // One read of at most kDirectReadBytes into buffer; the result is the read's.
  int ReadDirect(void* buffer, DWORD* length, SdkResultCode* rc);
  // One packet of a tone curve's bulk data: 0 and 2600 when the read fails
  // or the packet's length byte disagrees with its data.
  int ReadToneCurveChunk(BulkChunk* chunk, SdkResultCode* rc);
  // One packet of the image-processing block, whose length byte is not checked.
  int ReadIppChunk(BulkChunk* chunk, SdkResultCode* rc);
  // The SBulkPacket stream that follows an accepted tone-curve reply, read
  // to its last packet or a failed read, so that no packet is left to be
  // taken for the next reply. Its data goes to data while it fits room; 1
  // when exactly `total` bytes came, each packet agreeing with its length
  // byte, else 0 and 2600.
  int ReadToneCurveStream(uint8_t* data, DWORD room, DWORD total, SdkResultCode* rc);
  // The same for the image-processing block, whose packets' length bytes
  // are not checked.
  int ReadIppStream(uint8_t* data, DWORD room, DWORD total, SdkResultCode* rc);

  // Reply readers.
  int ReadAck(SdkResultCode* rc);
  int ReadStatusReply(SdkResultCode* rc);
  int ReadPrintIDStatusReply(SdkResultCode* rc);
  // The whole reply, head included, when it fits capacity.
  int ReadStatusRecord(uint8_t* reply, DWORD capacity, DWORD* length, SdkResultCode* rc);
  // The payload, as many bytes as its length field says, when it fits capacity
  // (also for the self-diagnosis execution, which has no reader of its own).
  int ReadPayload(void* payload, DWORD capacity, DWORD* length, SdkResultCode* rc);
  // The payload readers of the commands of their names.
  int ReadMediaInfoReply(void* payload, DWORD capacity, DWORD* length, SdkResultCode* rc) {
    return ReadPayload(payload, capacity, length, rc);
  }
  int ReadPrintIDReply(void* payload, DWORD capacity, DWORD* length, SdkResultCode* rc) {
    return ReadPayload(payload, capacity, length, rc);
  }
  int ReadErrorLogReply(void* payload, DWORD capacity, DWORD* length, SdkResultCode* rc) {
    return ReadPayload(payload, capacity, length, rc);
  }
  int ReadDiagnosisReply(void* payload, DWORD capacity, DWORD* length, SdkResultCode* rc) {
    return ReadPayload(payload, capacity, length, rc);
  }
  int ReadFirmwareInfoReply(void* payload, DWORD capacity, DWORD* length, SdkResultCode* rc) {
    return ReadPayload(payload, capacity, length, rc);
  }
  int ReadBlock8Reply(void* payload, DWORD capacity, DWORD* length, SdkResultCode* rc) {
    return ReadPayload(payload, capacity, length, rc);
  }
  int ReadParameterReply(void* payload, DWORD capacity, DWORD* length, SdkResultCode* rc) {
    return ReadPayload(payload, capacity, length, rc);
  }
  int ReadEepromItemReply(void* payload, DWORD capacity, DWORD* length, SdkResultCode* rc) {
    return ReadPayload(payload, capacity, length, rc);
  }
  int ReadBlock44Reply(void* payload, DWORD capacity, DWORD* length, SdkResultCode* rc) {
    return ReadPayload(payload, capacity, length, rc);
  }
  int ReadToneCurveCount(uint16_t* bytes, SdkResultCode* rc);
  int ReadIppTotal(uint16_t* bytes, SdkResultCode* rc);
  int ReadUniversalReply(uint8_t* payload, DWORD capacity, uint8_t* length, SdkResultCode* rc);
  // Exactly kSerialBytes of serial number.
  int ReadSerialReply(uint8_t serial[8], SdkResultCode* rc);

 private:
  // One read of at most capacity bytes in a worker thread.
  int ReadBounded(DWORD capacity, void* buffer, DWORD* length, SdkResultCode* rc);
  // Reads one reply and judges it; on success *reply holds it. Replies that
  // answer another command go first.
  int ReadJudged(ReplyRule rule, uint8_t* reply, DWORD* length, SdkResultCode* rc);
  int ReadChunk(bool checkLengthByte, BulkChunk* chunk, SdkResultCode* rc);
  int ReadStream(int (ReplyReceiver::*readChunk)(BulkChunk*, SdkResultCode*), uint8_t* data, DWORD room, DWORD total,
                 SdkResultCode* rc);
  int ReadU16Payload(uint16_t* value, SdkResultCode* rc);

  PipeHandles& pipes_;
  const UsbLibraryBinding& usb_;
  DWORD waitMs_;
};

}  // namespace sdk
