// The main FPGA's 16-bit register window on the external bus, with the head
// FPGA block behind it (offsets 0x10000-0x5FFFF, a device of its own that
// the board attaches). Registers read back what was written unless a model
// of the FPGA's logic takes them over with a hook; input registers show
// levels the board's models drive. Built in: the free-running microsecond
// down-counter and the service pulse that the firmware's LED task issues.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/cpu/bus.h"
#include "platform/cpu/vcpu.h"

namespace board {

class Fpga : public Device {
 public:
  static constexpr uint32_t kBase = 0x64000000;
  static constexpr uint32_t kSize = 0x60000;

  // Register offsets with built-in behaviour.
  static constexpr uint32_t kControl = 0x02;  // bit 4 runs the microsecond counter
  static constexpr uint32_t kStatus = 0x04;   // input: head type strap, FPGA fault
  static constexpr uint32_t kVersion = 0x06;
  static constexpr uint32_t kSensors = 0x08;  // input: sensor lines
  static constexpr uint32_t kUsCounterLow = 0x30;
  static constexpr uint32_t kUsCounterHigh = 0x32;
  static constexpr uint32_t kServicePulse = 0x70;
  static constexpr uint32_t kHeadBlock = 0x10000;

  explicit Fpga(vcpu::Cpu& cpu);
  void Reset();

  using ReadHook = std::function<uint16_t()>;
  using WriteHook = std::function<void(uint16_t)>;
  void OnRead(uint32_t offset, ReadHook hook);
  // Every hook of a register hears each write, after it landed.
  void OnWrite(uint32_t offset, WriteHook hook);
  // The head FPGA block: accesses from kHeadBlock on go to it.
  void AttachHeadBlock(Device* block) { head_block_ = block; }

  // Input levels of a read-only register (bits outside `mask` keep theirs).
  // A level set here holds its line whatever a model drives on it, as a
  // probe on the line would.
  void SetInputs(uint32_t offset, uint16_t mask, uint16_t value);
  // A model drives the `mask` bits of an input register: asked at each read.
  using InputSource = std::function<uint16_t()>;
  void SetInputSource(uint32_t offset, uint16_t mask, InputSource source);
  uint16_t Stored(uint32_t offset) const { return offset % 2 == 0 && offset < kSize ? stored_[offset / 2] : 0; }
  void SetVersion(uint16_t version) { version_ = version; }

  uint32_t UsCounter() const;
  // Rising edges of bit 0 of the service-pulse register since reset.
  uint32_t ServicePulses() const { return service_pulses_; }

  uint32_t Read(uint32_t offset, unsigned width) override;
  void Write(uint32_t offset, uint32_t value, unsigned width) override;
  // The microsecond counter's halves.
  bool DescribeTimeCount(uint32_t offset, TimeCount* count) const override;

 private:
  // What a register does beyond holding what was written, by flags: a
  // register without any reads back its stored value.
  enum Flags : uint8_t {
    kReadHook = 1,
    kWriteHooks = 2,
    kInputs = 4,        // levels set, or a source, or both: an Input
    kBuiltInRead = 8,   // the version and the microsecond counter
    kBuiltInWrite = 16  // the control, the microsecond counter and the service pulse
  };
  struct Input {
    uint16_t held = 0;    // levels set with SetInputs
    uint16_t forced = 0;  // the bits SetInputs holds
    uint16_t source_mask = 0;
    InputSource source;  // empty: none
  };
  void SetUsCounter(uint32_t value);
  void WriteRegister(uint32_t offset, uint16_t value);
  uint16_t ReadInput(const Input& input) const;
  uint16_t ReadBuiltIn(uint32_t offset) const;
  // Sets a flag of the register at `offset`; false, and nothing set, for
  // one that is never reached (an odd offset: accesses go to the even one).
  bool Flag(uint32_t offset, Flags flag);

  vcpu::Cpu& cpu_;
  // By offset / 2, apart: each array clears as one block.
  std::vector<uint16_t> stored_ = std::vector<uint16_t>(kSize / 2);
  std::vector<uint8_t> flags_ = std::vector<uint8_t>(kSize / 2);
  // What models made of the registers with a read hook, inputs or write
  // hooks, found by offset / 2 through taken_index_ (its place + 1; 0: none)
  // without a lookup: the polled ones are read at nearly every step.
  struct Taken {
    ReadHook read;
    Input input;
    std::vector<WriteHook> writes;
  };
  // The register's, made at its first hook or input.
  Taken& Take(uint32_t offset);
  const Taken& TakenAt(uint32_t offset) const { return taken_[taken_index_[offset / 2] - 1]; }
  std::vector<uint16_t> taken_index_ = std::vector<uint16_t>(kSize / 2);
  std::vector<Taken> taken_;
  Device* head_block_ = nullptr;
  uint16_t version_ = 0x0100;
  // Counter value at origin; counts down one per microsecond while running.
  uint32_t us_base_ = 0;
  vcpu::Nanos us_origin_ = 0;
  uint32_t service_pulses_ = 0;
};

}  // namespace board
