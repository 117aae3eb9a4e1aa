// The records of the host's Print and Update Commands, which the host
// interface's request handlers fill (firmware/hostif/request_executor) and
// the size table, the updates and the page queue read.
#pragma once

#include <cstddef>
#include <cstdint>

// Each record starts with the result byte that the reply sends first (0
// done, else the reply class).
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
// 1 when the job's slit positions suit a page of that width, else 0.
int32_t CheckCutDistance(uint32_t position1, uint32_t position2, uint32_t width);
// The width and height of the host's print job.
void GetPrintJobSize(uint32_t* width, uint32_t* height);
SUpdateRequest* GetUpdateRecord();
// The update record as bytes, for the main update's length read.
uint8_t* GetUpdateRequestRecord();
// The image length the host announced in its update command.
uint32_t AnnouncedDownloadLength();
