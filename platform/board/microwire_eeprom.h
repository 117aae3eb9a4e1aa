// The two Microwire serial EEPROMs on one bus: chip select GP1[6], data in
// GP1[7], clock GP8[1] and data out GP8[2], shared by both parts; each part
// also has its own device select, low to select, on GPIO bank 4 (GP4[6],
// OUT_DATA45 mask 0x40: the part called "EEPROM"; GP4[5], mask 0x20: the
// part called "Main PCB"). A part is 256 or 512 bytes as 16-bit words with
// 8-bit word addresses; the 256-byte part ignores the top address bit. It
// answers read (110), write (101) and write enable/disable (100 11xxxxxx /
// 100 00xxxxxx) on rising clock edges; a write programs when the chip
// select falls and shows busy (0) then ready (1) on data out while the chip
// select is high. The contents live in the state directory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/board/state_files.h"
#include "platform/cpu/vcpu.h"

namespace board {

class Gpio;

class MicrowireEeprom {
 public:
  // A word's self-timed write cycle: the parts' typical time.
  static constexpr vcpu::Nanos kWriteTime = 2 * vcpu::kMilli;

  // file: where the contents persist (empty: nothing persists); a stored
  // file gives the part's size, 256 or 512 bytes (a file of another size is
  // refused, StateError); without one the part is an erased 512-byte one.
  // Every write cycle saves its word in the file; one that cannot halts the
  // board.
  // on_output: called when data out may have changed outside a bus edge (a
  // write cycle ended).
  MicrowireEeprom(vcpu::Cpu& cpu, std::string file, std::function<void()> on_output);

  // Test API.
  uint32_t size() const { return static_cast<uint32_t>(words_.size() * 2); }
  // Replaces the part with an erased one of 256 or 512 bytes.
  void FitPart(uint32_t bytes);
  // The byte at a byte address, aliased as the part decodes it.
  uint8_t Byte(uint32_t address) const;
  void SetByte(uint32_t address, uint8_t value);
  // Fault: the next `count` write cycles run but store nothing.
  void FailNextWrites(uint32_t count) { fail_next_ = count; }
  // Fault: the part is not fitted; nothing drives data out.
  void SetMissing(bool missing) { missing_ = missing; }
  bool Missing() const { return missing_; }
  uint32_t WriteCycles() const { return write_cycles_; }
  bool Busy() const { return busy_; }

  // Bus side.
  void Reset();
  void Persist() const;
  // Runs before each write cycle's word reaches the file.
  void BeforeStore(std::function<void()> hook) { before_store_ = std::move(hook); }
  // The part's own chip select: the bus's chip select gated by the part's
  // device select.
  void SetSelected(bool selected);
  void ClockRising(bool data_in);
  // The level on data out; high also when the part does not drive it (the
  // line is pulled up).
  bool DataOut() const;

 private:
  enum class Phase { kStandby, kIdle, kCommand, kReading, kWriting, kWriteComplete, kIgnore };

  uint32_t WordIndex(uint32_t address) const { return address & static_cast<uint32_t>(words_.size() - 1); }
  void StartWriteCycle();
  // Saves one word into the stored file (the whole part when there is none
  // yet).
  void SaveWord(uint32_t index) const;

  vcpu::Cpu& cpu_;
  std::string file_;
  mutable PatchedStateFile patched_;  // file_, kept open between word saves
  std::function<void()> on_output_;
  std::function<void()> before_store_;
  std::vector<uint16_t> words_;
  Phase phase_ = Phase::kStandby;
  uint32_t shift_ = 0;
  uint32_t bits_ = 0;
  uint32_t address_ = 0;
  bool out_ = true;
  bool write_enabled_ = false;
  bool busy_ = false;
  bool missing_ = false;
  uint32_t fail_next_ = 0;
  uint32_t write_cycles_ = 0;
  uint32_t cycle_ = 0;  // numbers the write cycles, so a cut-off one does not end a later one
};

class MicrowireBus {
 public:
  static constexpr int kChipSelectPin = 22;             // GP1[6]
  static constexpr int kDataInPin = 23;                 // GP1[7]
  static constexpr int kClockPin = 8 * 16 + 1;          // GP8[1]
  static constexpr int kDataOutPin = 8 * 16 + 2;        // GP8[2]
  static constexpr int kSelectMainPcbPin = 4 * 16 + 5;  // GP4[5]
  static constexpr int kSelectEepromPin = 4 * 16 + 6;   // GP4[6]

  MicrowireBus(vcpu::Cpu& cpu, Gpio& gpio, const std::string& eeprom_file, const std::string& main_pcb_file);

  MicrowireEeprom& eeprom() { return eeprom_; }
  MicrowireEeprom& main_pcb() { return main_pcb_; }

  void Reset();
  void Persist() const;
  void BeforeStore(const std::function<void()>& hook) {
    eeprom_.BeforeStore(hook);
    main_pcb_.BeforeStore(hook);
  }

 private:
  void UpdateSelects();
  void UpdateDataOut();
  bool Selected(const MicrowireEeprom& part, int select_pin) const;

  Gpio& gpio_;
  MicrowireEeprom eeprom_;
  MicrowireEeprom main_pcb_;
  bool eeprom_selected_ = false;
  bool main_pcb_selected_ = false;
};

}  // namespace board
