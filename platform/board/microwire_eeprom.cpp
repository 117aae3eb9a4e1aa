/*
 * Models two serial EEPROMs bit by bit and connects them to the GPIO pins they share. MicrowireBus
 * watches the select and clock pins, passes each rising clock edge to the selected parts and then
 * drives data out from their answers. In a part, the edges move phase_ from the start bit through
 * the command to reading or writing. A written word is stored when the select falls, and a timed
 * event later ends the busy state and refreshes data out.
 */
#include "platform/board/microwire_eeprom.h"

#include "platform/board/gpio.h"
#include "platform/board/state_files.h"

namespace board {
namespace {

// Counted after the start bit, which is taken in the idle phase and not shifted in.
constexpr uint32_t kCommandBits = 10;  // two opcode bits, eight address bits
constexpr uint32_t kWordBits = 16;
constexpr uint32_t kOpRead = 2;
constexpr uint32_t kOpWrite = 1;
constexpr uint32_t kOpControl = 0;  // the address's top two bits tell which
constexpr uint32_t kControlWriteEnable = 3;
constexpr uint32_t kControlWriteDisable = 0;
constexpr uint32_t kSmallSize = 256;
constexpr uint32_t kDefaultSize = 512;

}  // namespace

MicrowireEeprom::MicrowireEeprom(vcpu::Cpu& cpu, std::string file, std::function<void()> on_output)
    : cpu_(cpu),
      file_(std::move(file)),
      patched_(file_),
      on_output_(std::move(on_output)),
      words_(kDefaultSize / 2, 0xFFFF) {
  std::vector<uint8_t> bytes;
  if (file_.empty() || !ReadStateFile(file_, &bytes, {kSmallSize, kDefaultSize})) return;
  words_.assign(bytes.size() / 2, 0);
  // The file holds the low byte of a word first: bytes 0x34, 0x12 make 0x1234.
  for (size_t i = 0; i < words_.size(); ++i) words_[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
}

// Any size other than 256 gives the 512-byte part. WordIndex masks with the word count less one,
// so that count must stay a power of two.
void MicrowireEeprom::FitPart(uint32_t bytes) {
  words_.assign((bytes == kSmallSize ? kSmallSize : kDefaultSize) / 2, 0xFFFF);
  Persist();
}

// Odd addresses are the high byte: address 3 is the high byte of word 1. On a 256-byte part,
// address 256 wraps to word 0.
uint8_t MicrowireEeprom::Byte(uint32_t address) const {
  const uint16_t word = words_[WordIndex(address / 2)];
  return static_cast<uint8_t>(address & 1 ? word >> 8 : word);
}

void MicrowireEeprom::SetByte(uint32_t address, uint8_t value) {
  const uint32_t index = WordIndex(address / 2);
  uint16_t& word = words_[index];
  word = address & 1 ? static_cast<uint16_t>((word & 0x00FF) | value << 8)
                     : static_cast<uint16_t>((word & 0xFF00) | value);
  SaveWord(index);
}

// The new cycle number makes the end event of a write in progress return without effect. The word
// was already stored when that write began, and the write enable is kept.
void MicrowireEeprom::Reset() {
  phase_ = Phase::kStandby;
  busy_ = false;
  ++cycle_;
}

void MicrowireEeprom::Persist() const {
  if (file_.empty()) return;
  std::vector<uint8_t> bytes;
  for (uint16_t word : words_) {
    bytes.push_back(static_cast<uint8_t>(word));
    bytes.push_back(static_cast<uint8_t>(word >> 8));
  }
  // patched_ keeps the file open between word saves, so it is closed before the whole file is
  // written.
  patched_.Close();
  WriteStateFile(file_, bytes);
}

void MicrowireEeprom::SaveWord(uint32_t index) const {
  if (file_.empty()) return;
  if (before_store_) before_store_();
  const uint8_t bytes[2] = {static_cast<uint8_t>(words_[index]), static_cast<uint8_t>(words_[index] >> 8)};
  // Word 5 goes to bytes 10 and 11 of the file.
  if (!patched_.Patch(size(), 2 * index, bytes, sizeof bytes)) Persist();
}

void MicrowireEeprom::SetSelected(bool selected) {
  if (selected) {
    phase_ = Phase::kIdle;
    return;
  }
  // A write needs all 16 data bits: deselecting after 15 stores nothing. Without a write enable
  // the word is dropped and no busy time follows.
  if (phase_ == Phase::kWriteComplete && write_enabled_ && !busy_) StartWriteCycle();
  phase_ = Phase::kStandby;
}

// The word changes at once and only the busy time is simulated. A write made to fail still counts
// as a cycle and still shows busy.
void MicrowireEeprom::StartWriteCycle() {
  ++write_cycles_;
  if (fail_next_ > 0) {
    --fail_next_;
  } else {
    const uint32_t index = WordIndex(address_);
    words_[index] = static_cast<uint16_t>(shift_);
    SaveOrHalt(cpu_, [this, index] { SaveWord(index); });
  }
  busy_ = true;
  cpu_.ScheduleIn(kWriteTime, [this, cycle = ++cycle_] {
    if (cycle != cycle_) return;
    busy_ = false;
    on_output_();
  });
}

void MicrowireEeprom::ClockRising(bool data_in) {
  switch (phase_) {
    case Phase::kIdle:
      // Leading zeros are ignored; a busy part takes no command.
      if (data_in && !busy_) {
        phase_ = Phase::kCommand;
        shift_ = 0;
        bits_ = 0;
      }
      break;
    case Phase::kCommand: {
      shift_ = shift_ << 1 | data_in;
      if (++bits_ < kCommandBits) break;
      // Reading word 5 shifts in 10 00000101, or 0x205: the opcode is 2 and the address 5.
      const uint32_t opcode = shift_ >> 8;
      address_ = shift_ & 0xFF;
      shift_ = 0;
      bits_ = 0;
      // Stands for control commands, including those whose top address bits are neither 3 nor 0;
      // further clocks then do nothing until the part is selected again.
      phase_ = Phase::kIgnore;
      if (opcode == kOpRead) {
        phase_ = Phase::kReading;
        out_ = false;  // the dummy bit before the data
      } else if (opcode == kOpWrite) {
        phase_ = Phase::kWriting;
      } else if (opcode == kOpControl && address_ >> 6 == kControlWriteEnable) {
        write_enabled_ = true;
      } else if (opcode == kOpControl && address_ >> 6 == kControlWriteDisable) {
        write_enabled_ = false;
      }
      break;
    }
    case Phase::kReading:
      // Data follows most significant bit first, word after word.
      out_ = words_[WordIndex(address_)] >> (kWordBits - 1 - bits_) & 1;
      // The address may run past the last word, since WordIndex masks it: after word 255 of a
      // 512-byte part comes word 0.
      if (++bits_ == kWordBits) {
        bits_ = 0;
        ++address_;
      }
      break;
    case Phase::kWriting:
      shift_ = (shift_ << 1 | data_in) & 0xFFFF;
      if (++bits_ == kWordBits) phase_ = Phase::kWriteComplete;
      break;
    case Phase::kStandby:
    case Phase::kWriteComplete:
    case Phase::kIgnore: break;
  }
}

bool MicrowireEeprom::DataOut() const {
  switch (phase_) {
    case Phase::kReading: return out_;
    case Phase::kIdle: return !busy_;  // ready status
    default: return true;
  }
}

MicrowireBus::MicrowireBus(vcpu::Cpu& cpu, Gpio& gpio, const std::string& eeprom_file, const std::string& main_pcb_file)
    : gpio_(gpio),
      eeprom_(cpu, eeprom_file, [this] { UpdateDataOut(); }),
      main_pcb_(cpu, main_pcb_file, [this] { UpdateDataOut(); }) {
  for (int pin : {kChipSelectPin, kSelectEepromPin, kSelectMainPcbPin}) {
    gpio_.OnLevelChange(pin, [this](bool) { UpdateSelects(); });
  }
  gpio_.OnLevelChange(kClockPin, [this](bool level) {
    if (!level) return;
    const bool data_in = gpio_.Level(kDataInPin);
    if (eeprom_selected_) eeprom_.ClockRising(data_in);
    if (main_pcb_selected_) main_pcb_.ClockRising(data_in);
    // Runs after both parts have taken the edge, so the line shows their new bits.
    UpdateDataOut();
  });
  Reset();
}

void MicrowireBus::Reset() {
  eeprom_.Reset();
  main_pcb_.Reset();
  // Forgetting the selection makes UpdateSelects treat a part whose pins already select it as
  // newly selected; otherwise it would stay in standby.
  eeprom_selected_ = false;
  main_pcb_selected_ = false;
  UpdateSelects();
}

void MicrowireBus::Persist() const {
  eeprom_.Persist();
  main_pcb_.Persist();
}

bool MicrowireBus::Selected(const MicrowireEeprom& part, int select_pin) const {
  return !part.Missing() && gpio_.Level(kChipSelectPin) && !gpio_.Level(select_pin);
}

void MicrowireBus::UpdateSelects() {
  const bool eeprom = Selected(eeprom_, kSelectEepromPin);
  const bool main_pcb = Selected(main_pcb_, kSelectMainPcbPin);
  // Passed on only when it changes. Selecting a part again would return it to idle and lose a
  // command under way, for instance when the other part's select pin moves.
  if (eeprom != eeprom_selected_) eeprom_.SetSelected(eeprom_selected_ = eeprom);
  if (main_pcb != main_pcb_selected_) main_pcb_.SetSelected(main_pcb_selected_ = main_pcb);
  UpdateDataOut();
}

void MicrowireBus::UpdateDataOut() {
  // Both parts drive the line only when both are selected; the low level wins.
  const bool level = (!eeprom_selected_ || eeprom_.DataOut()) && (!main_pcb_selected_ || main_pcb_.DataOut());
  gpio_.SetInput(kDataOutPin, level);
}

}  // namespace board
