// The request records of the quick host requests and of the jobs that only
// the executor and the reply builders share.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct SCancelRecord {
  uint8_t ucResult;
  uint8_t ucSpare;
  uint8_t ucPrintId;
};

// With byte packing usCount sits at offset 3 and the record takes 5 bytes, so a plain uint16_t
// pointer to it may be misaligned.
struct SToneReadRecord {
  uint8_t ucResult;
  uint8_t ucSource;
  uint8_t ucCurveCode;
  uint16_t usCount;
};

struct SFirmwareInfoRecord {
  uint8_t ucResult;
  uint8_t ucComponent;
};

struct SSerialRecord {
  uint8_t ucResult;
  // Eight characters fill the field and leave no room for a terminating null, so read it by its
  // size.
  char acSerial[8];
};

struct SParameterRecord {
  uint8_t ucResult;
  uint8_t ucId;
  int32_t lValue;
};

struct SPrintIdStatusRecord {
  uint8_t ucResult;
  uint8_t ucPrintId;
  uint16_t usRemaining;
  uint16_t usPrinted;
  uint16_t usOrdered;
  uint16_t usState;
};

struct SSetupRecord {
  uint8_t ucResult;
  uint8_t ucOptionA;
  uint8_t ucByte1;
  uint16_t usHeight;
  uint16_t usCopies;
  uint8_t ucOptionB;
  uint32_t ulBlockLength;
};

struct SIdentifierRecord {
  uint8_t ucResult;
  uint8_t aucBytes[8];
};
#pragma pack(pop)

// Declared after the packing ends, so only the records nested in it are byte-packed. There is one
// slot per kind of request, and a later job of that kind overwrites it.
struct SHostRecords {
  SCancelRecord sCancel;
  SToneReadRecord sToneRead;
  SFirmwareInfoRecord sFirmwareInfo;
  SSerialRecord sSerial;
  SParameterRecord sGetParameter;
  SParameterRecord sSetParameter;
  SPrintIdStatusRecord sPrintIdStatus;
  SSetupRecord sSetup;
  SIdentifierRecord sIdentifier;
  uint16_t usErrorLogIndex;
  uint8_t ucErrorLogResetResult;
  uint8_t ucLedResult;
  uint8_t ucEepromReadResult;
  uint8_t ucEepromWriteResult;
  uint8_t aucEepromImage[256];
};
extern SHostRecords g_sHostRecords;
