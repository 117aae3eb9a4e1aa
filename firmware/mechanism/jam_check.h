// Watchdogs over an encoder counter that a polling loop asks whether the
// driven part has stalled, has come to rest (locked) or has kept moving too
// long. They never block. Times are 32-bit millisecond tick differences.
#pragma once

#include <cstdint>

class CEncoderCounter;

class CJamCheck {
 public:
  explicit CJamCheck(CEncoderCounter* encoder);

  // Reference tick now, no changes counted, the encoder's count read.
  int32_t Start();
  // Run-on check: OnJam once the encoder has changed at every check for
  // longer than the limit. 0.
  virtual int32_t Check();
  virtual int32_t OnJam();

 protected:
  CEncoderCounter* m_pEncoder;
  uint32_t m_ulLastCount;
  uint32_t m_ulRefTick;
  uint32_t m_ulLimit;
  uint32_t m_ulChanges;
};

// The stall check of a ribbon drive: -1 (and the armed error raised) once
// the encoder has stood still for more than 2000 ms.
class CJamCheckRibbon : public CJamCheck {
 public:
  explicit CJamCheckRibbon(CEncoderCounter* encoder);
  // With `restart` the counter is cleared and started first.
  int32_t Arm(uint32_t restart, uint32_t unused, uint32_t error_code);
  int32_t CheckMoving();
  int32_t OnJam() override;

 private:
  uint32_t m_ulErrorCode;
  uint32_t m_ulMoveTick;
};

// The lock check: locked once the encoder has not changed for 500 ms; -1
// when it changed more than 13710 times without coming to rest.
class CLockCheckRibbon : public CJamCheck {
 public:
  explicit CLockCheckRibbon(CEncoderCounter* encoder);
  using CJamCheck::Check;
  int32_t Check(uint32_t* locked);
};

extern CJamCheckRibbon& g_cJamCheckRibbon;
extern CLockCheckRibbon& g_cLockCheckRibbon;
