// DMA channels of the EDMA3 channel controller CC0: each channel class has
// a fixed PaRAM set, a fixed transfer shape and manual triggering, and finds
// the end of its transfer by polling the interrupt-pending register.
#pragma once

#include <cstdint>

class CDma {
 public:
  CDma() : m_ulBusy(0) {}
  virtual void Setup(uint32_t source, uint32_t destination, uint32_t count);
  virtual void Start();
  virtual int32_t Stop();
  // 0 when the transfer ended (or none runs); -1 when it did not end within
  // the time limit, the channel then stopped.
  virtual int32_t Wait();

 protected:
  void WriteParam(uint32_t channel, uint32_t opt, uint32_t source, uint32_t a_b_cnt, uint32_t destination,
                  uint32_t bidx, uint32_t cidx, uint32_t ccnt);
  void RewriteOpt(uint32_t channel, uint32_t opt);
  void Trigger(uint32_t channel);
  int32_t StopChannel(uint32_t channel);
  int32_t WaitChannel(uint32_t channel);

  uint32_t m_ulBusy;
};

// Channel 0: count bytes from memory to memory.
class CDma0 : public CDma {
 public:
  void Setup(uint32_t source, uint32_t destination, uint32_t count) override;
  void Start() override;
  int32_t Stop() override;
  int32_t Wait() override;
};

// Channel 1: count / 256 frames of 128 16-bit words to a fixed port (the
// head data port), each frame chaining the next.
class CDma1 : public CDma {
 public:
  void Setup(uint32_t source, uint32_t destination, uint32_t count) override;
  void Start() override;
  int32_t Stop() override;
  int32_t Wait() override;
};

// Channel 2: count / 2 16-bit words from a fixed port into memory.
class CDma2 : public CDma {
 public:
  void Setup(uint32_t source, uint32_t destination, uint32_t count) override;
  void Start() override;
  int32_t Stop() override;
  int32_t Wait() override;
};

extern CDma& g_cDma;
extern CDma0& g_cDma0;
extern CDma1& g_cDma1;
extern CDma2& g_cDma2;
