// The main FPGA's passive-serial configuration port on GPIO bank 0: the
// configuration request (GP0[11], active low), data (GP0[10]) and clock
// (GP0[13]) from the processor; status (GP0[14], high when ready to
// receive), configuration done (GP0[15]) and initialisation done (GP0[8])
// back to it. A request pulse resets the FPGA; after it the FPGA takes the
// bitstream least significant bit first on rising clock edges, raises
// configuration done when the whole image arrived intact and initialisation
// done a moment later. A wrong image pulls the status line low instead.
//
// The FPGA's register window works whether or not it was configured (the
// firmware's microsecond time base runs on its counter); the configuration
// state is kept for tests.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/cpu/vcpu.h"

namespace board {

class Gpio;

class FpgaConfig {
 public:
  static constexpr int kRequestPin = 11;
  static constexpr int kDataPin = 10;
  static constexpr int kClockPin = 13;
  static constexpr int kStatusPin = 14;
  static constexpr int kConfDonePin = 15;
  static constexpr int kInitDonePin = 8;
  static constexpr vcpu::Nanos kStatusDelay = 40 * vcpu::kMicro;
  static constexpr vcpu::Nanos kInitTime = vcpu::kMilli;

  enum class State { kUnconfigured, kReset, kReceiving, kInitialising, kConfigured, kFailed };
  // Faults, each stopping the configuration at one stage.
  enum class Fault {
    kNone,
    kStatusStuckLow,    // the status line never rises after the request
    kConfDoneStuckLow,  // the image is refused (status pulled low)
    kInitDoneStuckLow,  // initialisation never finishes
  };

  FpgaConfig(vcpu::Cpu& cpu, Gpio& gpio);
  // Board reset: the FPGA loses its configuration.
  void Reset();

  // The image this FPGA accepts (default: DefaultBitstream()).
  void SetBitstream(std::vector<uint8_t> image) { image_ = std::move(image); }
  const std::vector<uint8_t>& Bitstream() const { return image_; }
  // A fixed 4 KiB image.
  static std::vector<uint8_t> DefaultBitstream();
  void InjectFault(Fault fault) { fault_ = fault; }

  State state() const { return state_; }
  // Successful configurations since power-on.
  uint32_t Loads() const { return loads_; }
  // Data clocks taken in the current (or last) configuration.
  uint64_t BitsReceived() const { return bits_; }

 private:
  void OnRequest(bool level);
  void OnClock(bool level);
  void SetLines(bool status, bool conf_done, bool init_done);

  vcpu::Cpu& cpu_;
  Gpio& gpio_;
  std::vector<uint8_t> image_;
  Fault fault_ = Fault::kNone;
  State state_ = State::kUnconfigured;
  uint64_t bits_ = 0;
  bool intact_ = true;
  uint8_t byte_ = 0;
  uint32_t loads_ = 0;
  uint32_t sequence_ = 0;  // numbers the requests, so a late event of an earlier one does nothing
};

}  // namespace board
