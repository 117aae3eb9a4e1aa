// The error log: one 64-byte record per raised error in a ring of two flash
// sectors.
#pragma once

#include <cstdint>

class CErrorLog {
 public:
  // Appends a record for a raised error; the append's result.
  int32_t Write(uint32_t status, uint32_t arg, uint32_t flag);
};

extern CErrorLog& g_cErrorLog;
