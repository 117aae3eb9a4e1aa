// Worker-thread transfers on the printer's pipes. A pipe call that blocks
// (a printer that stops answering) is bounded: after the wait the pipe's
// transfer is aborted so that the worker ends by itself; only a worker that
// still does not end is terminated. The worker owns its buffer, so a late
// worker never touches the caller's memory.
#include "host/sdk/pipe_transport.h"

#include <cstring>
#include <memory>
#include <vector>

namespace sdk {
namespace {

std::atomic<bool> g_writeTimedOut{false};
std::atomic<bool> g_readTimedOut{false};

// What an aborted worker is given to end by itself.
constexpr DWORD kAbortGraceMs = 1000;

struct PipeJob {
  HANDLE pipe = INVALID_HANDLE_VALUE;
  bool write = false;
  std::vector<uint8_t> data;  // write: the bytes; read: room for them
  DWORD moved = 0;
  bool ok = false;              // the call succeeded and moved at least one byte
  DWORD error = ERROR_SUCCESS;  // of a call that failed
};

DWORD WINAPI PipeJobThread(LPVOID parameter) {
  std::unique_ptr<std::shared_ptr<PipeJob>> holder(static_cast<std::shared_ptr<PipeJob>*>(parameter));
  std::shared_ptr<PipeJob> job = *holder;
  holder.reset();
  DWORD moved = 0;
  BOOL ok = job->write ? WriteFile(job->pipe, job->data.data(), DWORD(job->data.size()), &moved, nullptr)
                       : ReadFile(job->pipe, job->data.data(), DWORD(job->data.size()), &moved, nullptr);
  if (!ok) job->error = GetLastError();
  job->ok = ok != FALSE && moved != 0;
  job->moved = job->ok ? moved : 0;
  return 0;
}

void NoteFailure(DWORD error, PipeHandles& pipes) {
  if (error == ERROR_DEVICE_NOT_CONNECTED) pipes.deviceGone = true;
}

// Runs the job's pipe call in a worker and waits at most waitMs for it. On a
// time-out the direction is marked, the transfer aborted and, failing that,
// the worker terminated; the job then counts as failed.
bool RunBounded(const std::shared_ptr<PipeJob>& job, DWORD waitMs, const UsbLibraryBinding& usb, PipeHandles& pipes) {
  auto* parameter = new std::shared_ptr<PipeJob>(job);
  DWORD threadId = 0;
  HANDLE worker = CreateThread(nullptr, 0, PipeJobThread, parameter, 0, &threadId);
  if (worker == nullptr) {
    delete parameter;
    return false;
  }
  bool finished = WaitForSingleObject(worker, waitMs) == WAIT_OBJECT_0;
  if (!finished) {
    (job->write ? g_writeTimedOut : g_readTimedOut) = true;
    if (usb.bound) usb.AbortPipe(job->pipe);
    if (WaitForSingleObject(worker, kAbortGraceMs) != WAIT_OBJECT_0) TerminateThread(worker, 0);
  }
  CloseHandle(worker);
  if (finished) NoteFailure(job->error, pipes);
  return finished && job->ok;
}

int Fail(SdkResultCode code, SdkResultCode* rc) {
  *rc = code;
  return 0;
}

}  // namespace

bool WriteDirectionTimedOut() { return g_writeTimedOut; }
bool ReadDirectionTimedOut() { return g_readTimedOut; }

int CommandSender::WriteBounded(const void* buffer, DWORD length, DWORD* written, SdkResultCode* rc) {
  auto job = std::make_shared<PipeJob>();
  job->pipe = pipes_.write;
  job->write = true;
  job->data.assign(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + length);
  if (!RunBounded(job, waitMs_, usb_, pipes_)) return Fail(SDK_RC_COMMUNICATION, rc);
  *written = job->moved;
  *rc = SDK_RC_OK;
  return 1;
}

int CommandSender::WriteInThread(const void* request, DWORD length, DWORD* written, SdkResultCode* rc) {
  *written = 0;
  if (length == 0 || length > kStagingBytes) return Fail(SDK_RC_BAD_ARGUMENT, rc);
  return WriteBounded(request, length, written, rc);
}

int CommandSender::WriteBulk(const void* piece, DWORD length, DWORD* written, SdkResultCode* rc) {
  *written = 0;
  if (length == 0 || length > kPieceBytes) return Fail(SDK_RC_BAD_ARGUMENT, rc);
  return WriteBounded(piece, length, written, rc);
}

int CommandSender::WriteDirect(const void* buffer, DWORD length, DWORD* written, SdkResultCode* rc) {
  *written = 0;
  DWORD moved = 0;
  if (!WriteFile(pipes_.write, buffer, length, &moved, nullptr)) {
    NoteFailure(GetLastError(), pipes_);
    return Fail(SDK_RC_COMMUNICATION, rc);
  }
  if (moved == 0) return Fail(SDK_RC_COMMUNICATION, rc);
  *written = moved;
  *rc = SDK_RC_OK;
  return 1;
}

int ReplyReceiver::ReadBounded(DWORD capacity, void* buffer, DWORD* length, SdkResultCode* rc) {
  *length = 0;
  auto job = std::make_shared<PipeJob>();
  job->pipe = pipes_.read;
  job->data.resize(capacity);
  if (!RunBounded(job, waitMs_, usb_, pipes_)) return Fail(SDK_RC_COMMUNICATION, rc);
  std::memcpy(buffer, job->data.data(), job->moved);
  *length = job->moved;
  *rc = SDK_RC_OK;
  return 1;
}

int ReplyReceiver::ReadInThread(uint8_t* reply, DWORD* length, SdkResultCode* rc) {
  std::memset(reply, 0, kReplyReadBytes);
  return ReadBounded(kReplyReadBytes, reply, length, rc);
}

int ReplyReceiver::ReadDirect(void* buffer, DWORD* length, SdkResultCode* rc) {
  return ReadBounded(kDirectReadBytes, buffer, length, rc);
}

int ReplyReceiver::ReadChunk(bool checkLengthByte, BulkChunk* chunk, SdkResultCode* rc) {
  uint8_t packet[kDirectReadBytes];
  DWORD got = 0;
  chunk->count = 0;
  chunk->last = true;
  if (!ReadDirect(packet, &got, rc) || got < kBulkPacketHead) return Fail(SDK_RC_COMMUNICATION, rc);
  chunk->last = packet[0] == 0;
  chunk->count = got - kBulkPacketHead;
  std::memcpy(chunk->data, packet + kBulkPacketHead, chunk->count);
  if (checkLengthByte && chunk->count != packet[1]) return Fail(SDK_RC_COMMUNICATION, rc);
  *rc = SDK_RC_OK;
  return 1;
}

int ReplyReceiver::ReadToneCurveChunk(BulkChunk* chunk, SdkResultCode* rc) { return ReadChunk(true, chunk, rc); }

int ReplyReceiver::ReadIppChunk(BulkChunk* chunk, SdkResultCode* rc) { return ReadChunk(false, chunk, rc); }

int ReplyReceiver::ReadStream(int (ReplyReceiver::*readChunk)(BulkChunk*, SdkResultCode*), uint8_t* data, DWORD room,
                              DWORD total, SdkResultCode* rc) {
  const DWORD wanted = total < room ? total : room;
  DWORD received = 0;
  bool sound = total <= room;
  // A stream of no bytes has no packet.
  for (bool last = total == 0; !last;) {
    BulkChunk chunk;
    if (!(this->*readChunk)(&chunk, rc)) sound = false;
    last = chunk.last;
    if (chunk.count > wanted - received) sound = false;
    if (!sound) continue;  // read on to the last packet, keep nothing more
    std::memcpy(data + received, chunk.data, chunk.count);
    received += chunk.count;
  }
  if (!sound || received != total) return Fail(SDK_RC_COMMUNICATION, rc);
  *rc = SDK_RC_OK;
  return 1;
}

int ReplyReceiver::ReadToneCurveStream(uint8_t* data, DWORD room, DWORD total, SdkResultCode* rc) {
  return ReadStream(&ReplyReceiver::ReadToneCurveChunk, data, room, total, rc);
}

int ReplyReceiver::ReadIppStream(uint8_t* data, DWORD room, DWORD total, SdkResultCode* rc) {
  return ReadStream(&ReplyReceiver::ReadIppChunk, data, room, total, rc);
}

}  // namespace sdk
