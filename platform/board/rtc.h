// The real-time clock: BCD calendar registers behind a kick lock, a run bit
// and a software reset. It keeps running across board resets; its setting is
// kept in the state directory as an offset from virtual time.
#pragma once

#include <cstdint>
#include <string>

#include "platform/cpu/bus.h"
#include "platform/cpu/vcpu.h"

namespace board {

class Rtc : public Device {
 public:
  static constexpr uint32_t kBase = 0x01C23000;

  // state_file: where the setting persists (empty: nothing persists); a
  // stored file that is not a clock setting is refused (StateError).
  Rtc(vcpu::Cpu& cpu, std::string state_file);

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, uint32_t value, unsigned width) override;

  static constexpr int kFields = 6;  // second, minute, hour, day, month, year

  // Test access: the six BCD registers as the clock shows them now, and a raw
  // register value (for example an invalid BCD digit).
  void Registers(uint8_t out[kFields]) const;
  bool Running() const { return running_; }
  void PokeRegister(uint32_t offset, uint8_t value);
  // Writes the clock to the state file (also done on every register write;
  // one that cannot halts the board). StateError when it cannot.
  void Persist() const { Save(); }

 private:
  // Brings the registers up to the current virtual time.
  void Catch() const;
  void Save() const;
  void Load();
  bool Unlocked() const { return kick0_ == 0x83E70B13 && kick1_ == 0x95A4F1E0; }

  vcpu::Cpu& cpu_;
  std::string state_file_;
  bool running_ = true;
  // The registers as they stood at origin_; a running clock adds the whole
  // seconds since then.
  mutable uint8_t regs_[kFields] = {0x00, 0x00, 0x00, 0x01, 0x01, 0x00};
  mutable vcpu::Nanos origin_ = 0;
  uint32_t kick0_ = 0, kick1_ = 0, osc_ = 0;
};

}  // namespace board
