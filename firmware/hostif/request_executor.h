// The host request executor on the application task: the request handlers
// the host channel dispatches to, their request records, and the jobs of
// the request bits, which leave their result in the record and queue the
// reply.
#pragma once

#include <cstddef>
#include <cstdint>

// A handler gets the receive record's length field; the payload starts 4
// bytes further on.
typedef int32_t (*HostRequestHandler)(uint16_t* request);
// The handler of a mailbox request code, nullptr for a code without one.
HostRequestHandler FindRequestHandler(uint16_t code);

// Runs the job of the first pending host request bit (at most one per call).
int32_t RunHostRequest();

// Host request bits, by the request that sets them.
constexpr uint32_t kRequestBitPrint = 1;
constexpr uint32_t kRequestBitCancel = 2;
constexpr uint32_t kRequestBitFlashLed = 4;
constexpr uint32_t kRequestBitToneReset = 8;
constexpr uint32_t kRequestBitMechanism = 64;
constexpr uint32_t kRequestBitUpdate = 256;
constexpr uint32_t kRequestBitResetErrorLog = 1024;
constexpr uint32_t kRequestBitSerialNumber = 8192;
constexpr uint32_t kRequestBitGetParameter = 0x4000;
constexpr uint32_t kRequestBitSetParameter = 0x8000;
constexpr uint32_t kRequestBitPrintIdStatus = 0x80000;
constexpr uint32_t kRequestBitThvTune = 0x100000;
constexpr uint32_t kRequestBitService = 0x800000;
constexpr uint32_t kRequestBitSetup = 0x10000000;
constexpr uint32_t kRequestBitIdentifier = 0x20000000;

// Set when the coming Print Command must not receive page data; cleared by
// the USB task's response to it.
extern uint32_t g_ulSkipPageData;
// Set when the no-paper state was entered during a print data transfer: the
// host side resets the size table once it has handed the page over.
extern uint32_t g_ulSizeResetPending;

// Request records: each starts with the result byte that the reply sends
// first (0 done, else the reply class).
#pragma pack(push, 1)
struct SPrintJobParam {
  uint8_t ucResult;
  uint8_t ucPrintId;
  uint16_t usCopies;  // bit 15 a flag, the count in the low 15 bits
  uint16_t usWidth;
  uint16_t usHeight;
  uint8_t ucOptionA;
  uint8_t ucOptionB;
  uint16_t usSlitPosition1;
  uint16_t usSlitPosition2;
  uint8_t ucOptionC;
  uint8_t ucByteD;
  uint8_t ucByteE;
};

struct SResetRequest {
  uint8_t ucResult;
  uint8_t ucWhat;
  uint8_t ucArgument;
};
#pragma pack(pop)

// The Update Command's record; the main update reads the announced length
// at byte offset 8.
struct SUpdateRequest {
  uint8_t ucResult;
  uint8_t ucTarget;
  uint8_t ucCurveCode;
  uint8_t ucNoSelfReset;
  uint8_t aucSpare[4];
  uint32_t ulLength;
};
static_assert(offsetof(SUpdateRequest, ulLength) == 8, "the main update reads the length at 8");

SPrintJobParam* GetPrintJobRecord();
SResetRequest* GetResetRequestRecord();
SUpdateRequest* GetUpdateRecord();
// The update record as bytes, for the main update's length read.
uint8_t* GetUpdateRequestRecord();
// The host cut list: count, then 16 positions.
uint8_t* GetCutListRecord();

// The 8-byte identifier of 0x4012 and 0x0010, kept in EEPROM and RAM.
constexpr uint32_t kHostIdentifierBytes = 8;
void LoadHostIdentifier();
void GetHostIdentifier(uint8_t* out);

// A system reset the host asked for, answered by the system reset action
// (reply 6) before it restarts.
struct SPendingReset {
  uint32_t ulWhat;
  uint32_t ulArgument;
  uint32_t ulPending;
};
extern SPendingReset g_sPendingReset;

// Tone-curve resets waiting for the tone reset action.
constexpr uint32_t kToneQueueEntries = 2;
struct SToneResetQueue {
  struct {
    uint32_t ulWhat;
    uint32_t ulCurveCode;
  } asEntry[kToneQueueEntries];
  uint32_t ulCount;
};
extern SToneResetQueue g_sToneResetQueue;

class CCounter;
// The counter a host parameter id names; null for an empty entry.
CCounter* HostParamCounter(uint8_t id);

// Jobs (0, or negative; the record's result byte is what counts).
int32_t HandOverPrintData();
int32_t StartHostPrintJob();
int32_t ReservePageForJob();
int32_t ReserveComboPageForJob();
// 1 when the slit positions suit a page of that width, else 0.
int32_t CheckCutDistance(uint32_t position1, uint32_t position2, uint32_t width);
int32_t RunCancelPrintJob();
int32_t RunFlashLedJob();
int32_t RunToneResetRequest();
int32_t RunResetErrorLog();
int32_t RunSetSerialNumber();
int32_t RunSetIdentifier();
int32_t RunGetParameter();
int32_t RunSetParameter();
int32_t RunPrintIdStatus();
int32_t RunThvTuneRequest();
