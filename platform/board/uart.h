// A UART of the system-on-chip: transmit holding register with its character
// time, receive buffer, line status, divisor latch and the two interrupt
// enables the firmware uses (receive data, transmit holding empty).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "platform/cpu/bus.h"
#include "platform/cpu/vcpu.h"

namespace board {

class Aintc;

class Uart : public Device {
 public:
  static constexpr uint64_t kInputClockHz = 150000000;

  Uart(vcpu::Cpu& cpu, Aintc& aintc, uint32_t event);
  void Reset();
  // Receives every transmitted byte when its character time has passed.
  void SetTransmitSink(std::function<void(uint8_t)> sink) { sink_ = std::move(sink); }
  // A byte arrives on the receive line.
  void Receive(uint8_t byte);

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, uint32_t value, unsigned width) override;

  // Time one character takes on the line with the programmed divisor and
  // frame format.
  vcpu::Nanos CharacterTime() const;

 private:
  void UpdateInterrupt();

  vcpu::Cpu& cpu_;
  Aintc& aintc_;
  uint32_t event_;
  std::function<void(uint8_t)> sink_;
  uint32_t ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0, dll_ = 0, dlh_ = 0, fcr_ = 0, pwremu_ = 0;
  bool transmitting_ = false;
  std::deque<uint8_t> rx_;
};

}  // namespace board
