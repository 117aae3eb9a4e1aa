// The DSP core as far as the ARM starts it: it runs while PSC0 module 15 is
// enabled and its local reset released, from the boot address in HOST1CFG,
// and answers the start handshake in shared RAM (a request word of 0x8001
// at 0x80013000 gets the reply 1 at 0x80013002).
#pragma once

#include <cstdint>

#include "platform/cpu/vcpu.h"

namespace board {

class Psc;
class Syscfg;

class Dsp {
 public:
  static constexpr uint32_t kHandshakeOffset = 0x13000;  // in shared RAM
  static constexpr uint16_t kRequest = 0x8001;
  static constexpr uint16_t kReply = 1;

  Dsp(vcpu::Cpu& cpu, Psc& psc0, const Syscfg& syscfg, uint8_t* shared_ram);
  void Reset();

  bool Running() const { return running_; }
  // The boot address taken at the last start.
  uint32_t BootAddress() const { return boot_address_; }
  uint32_t Starts() const { return starts_; }
  uint32_t Answers() const { return answers_; }
  // Fault: a DSP started while silent never answers the handshake.
  void SetSilent(bool silent) { silent_ = silent; }

 private:
  void Update();
  void Poll();

  vcpu::Cpu& cpu_;
  Psc& psc0_;
  const Syscfg& syscfg_;
  uint8_t* shared_ram_;
  bool running_ = false;
  bool silent_ = false;
  uint32_t boot_address_ = 0;
  uint32_t starts_ = 0;
  uint32_t answers_ = 0;
  uint32_t run_ = 0;  // numbers the runs, so a poll of an earlier run ends
};

}  // namespace board
