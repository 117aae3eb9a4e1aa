/*
 * Models the co-processor as a state machine: the reset and test pins choose the mode, SPI bytes
 * feed the command side while the mode is kRunning, and UART bytes feed the loader while it is
 * kBootLoader. Both gather bytes until a packet or frame is whole, carry it out at once, and
 * express the time it takes through events scheduled on the Cpu. Those events capture epoch_,
 * which moves on at a reset, so a late one does nothing. The flash arrays join the two sides: the
 * loader changes them, and their reset vector decides whether a program runs.
 */
#include "platform/board/msp430.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/board/fpga.h"
#include "platform/board/gpio.h"
#include "platform/board/state_files.h"
#include "platform/board/thermistor.h"
#include "platform/board/uart.h"

namespace board {
namespace {

constexpr uint32_t kMuxRegister = 0x12;
constexpr uint16_t kFullScale = 1023;

// Replies of the program: status codes.
constexpr uint8_t kAccepted = 0;
constexpr uint8_t kBadSum = 1;
constexpr uint8_t kBadParameters = 2;
constexpr uint8_t kUnknownCommand = 3;
constexpr uint8_t kShortestPacket = 3;
constexpr uint8_t kLongestPacket = 32;
constexpr vcpu::Nanos kCommandTime = 20 * vcpu::kMicro;

// The bootstrap loader: 9600 baud, 8 data bits, even parity, one stop bit.
constexpr uint8_t kHeader = 0x80;
constexpr uint8_t kAck = 0x90;
constexpr uint8_t kNak = 0xA0;
constexpr uint8_t kRxPassword = 0x10;
constexpr uint8_t kRxData = 0x12;
constexpr uint8_t kTxData = 0x14;
constexpr uint8_t kEraseSegment = 0x16;
constexpr uint16_t kEraseKey = 0xA502;
constexpr uint32_t kPasswordSize = 32;
constexpr uint32_t kFrameHead = 8;  // header, command, L1, L2, address, length
constexpr vcpu::Nanos kLoaderCharacter = 11 * vcpu::kSecond / 9600;
constexpr vcpu::Nanos kLoaderTurnaround = 100 * vcpu::kMicro;
constexpr vcpu::Nanos kFrameGap = 100 * vcpu::kMilli;  // a pause this long drops a partial frame

bool IsMuxed(uint8_t channel) { return channel == 1 || channel == 6; }

uint8_t ByteSum(const uint8_t* bytes, size_t count) {
  uint8_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return sum;
}

// The chip maker's checksum: the complements of the XOR of the even and of
// the odd bytes.
void LoaderChecksum(const std::vector<uint8_t>& bytes, size_t count, uint8_t* low, uint8_t* high) {
  // The parity of the index counts from the frame's header byte. For 80 00 00 00 the even XOR is
  // 0x80 and the odd one 0, which gives low 0x7F and high 0xFF.
  uint8_t even = 0, odd = 0;
  for (size_t i = 0; i < count; ++i) (i % 2 ? odd : even) ^= bytes[i];
  *low = static_cast<uint8_t>(~even);
  *high = static_cast<uint8_t>(~odd);
}

}  // namespace

Msp430::Msp430(vcpu::Cpu& cpu, Gpio& gpio, Uart& uart0, Fpga& fpga, std::string file,
               const std::vector<uint8_t>& program, const std::vector<uint8_t>& calibration)
    : cpu_(cpu), gpio_(gpio), uart_(uart0), fpga_(fpga), file_(std::move(file)) {
  info_.fill(0xFF);
  main_.fill(0xFF);
  std::copy_n(calibration.begin(), std::min<size_t>(calibration.size(), kInfoSize), info_.begin());
  std::copy_n(program.begin(), std::min<size_t>(program.size(), kMainSize), main_.begin());
  std::vector<uint8_t> stored;
  if (!file_.empty() && ReadStateFile(file_, &stored, {kInfoSize + kMainSize})) {
    std::copy_n(stored.begin(), kInfoSize, info_.begin());
    std::copy_n(stored.begin() + kInfoSize, kMainSize, main_.begin());
  } else {
    dirty_ = true;  // a new chip: its file holds what it left the factory with
  }
  // Sample() calls a source without a check, so every input needs a callable one from the start.
  for (auto& row : sources_) {
    for (auto& source : row) source = [] { return uint16_t{0}; };
  }
  SetTemperature(kFHeadTherm, 25.0);
  SetTemperature(kEnvTherm, 25.0);
  gpio_.OnLevelChange(kResetPin, [this](bool level) { OnResetLine(level); });
  gpio_.OnLevelChange(kTestPin, [this](bool level) { OnTestLine(level); });
  uart_.SetTransmitSink([this](uint8_t byte) { OnUartByte(byte); });
  Reset();
}

// Unlike a release of the reset line, this enters kRunning directly, with no start-up delay, and
// leaves reset_pulses_ alone. Moving epoch_ on disarms events that are still pending.
void Msp430::Reset() {
  ++epoch_;
  test_falls_ = 0;
  packet_.clear();
  reply_.clear();
  frame_.clear();
  synchronised_ = unlocked_ = false;
  mode_ = ProgramValid() ? Mode::kRunning : Mode::kNoProgram;
  SetBusy(mode_ != Mode::kRunning);
}

void Msp430::Persist() {
  if (!dirty_ || file_.empty()) return;
  std::vector<uint8_t> bytes(info_.begin(), info_.end());
  bytes.insert(bytes.end(), main_.begin(), main_.end());
  WriteStateFile(file_, bytes);
  // Reached when the write did not throw; after a failure the memory stays dirty and a later
  // Persist() tries again.
  dirty_ = false;
}

void Msp430::Stored() {
  dirty_ = true;
  if (before_store_) before_store_();
  SaveOrHalt(cpu_, [this] { Persist(); });
}

void Msp430::SetBusy(bool busy) {
  busy_ = busy;
  gpio_.SetInput(kBusyPin, busy);
}

bool Msp430::ProgramValid() const {
  return main_[kMainSize - 2] != 0xFF || main_[kMainSize - 1] != 0xFF;  // the reset vector
}

uint8_t* Msp430::Cell(uint32_t address) {
  return const_cast<uint8_t*>(static_cast<const Msp430*>(this)->Cell(address));
}

const uint8_t* Msp430::Cell(uint32_t address) const {
  // The subtraction is unsigned, so one comparison checks both ends: 0x0FFF - 0x1000 wraps to
  // 0xFFFFFFFF and fails. An address in neither array yields null, which callers must handle.
  if (address - kInfoStart < kInfoSize) return &info_[address - kInfoStart];
  if (address - kMainStart < kMainSize) return &main_[address - kMainStart];
  return nullptr;
}

// ---- reset and test lines ----

void Msp430::OnResetLine(bool level) {
  if (level) {
    // A repeated high must not clear the test falls already counted in this reset.
    if (mode_ == Mode::kReset) return;
    ++reset_pulses_;
    ++epoch_;
    mode_ = Mode::kReset;
    test_falls_ = 0;
    packet_.clear();
    reply_.clear();
    SetBusy(true);
    return;
  }
  if (mode_ != Mode::kReset) return;
  if (test_falls_ >= 2 && !gpio_.Level(kTestPin)) {
    mode_ = Mode::kBootLoader;
    synchronised_ = unlocked_ = false;
    frame_.clear();
  } else if (ProgramValid()) {
    mode_ = Mode::kStarting;
    // The busy line stays high from the reset until this event. A new reset within the 2 ms
    // changes epoch_, and the old event then leaves the mode alone.
    cpu_.ScheduleIn(kStartUpTime, [this, epoch = epoch_] {
      if (epoch != epoch_) return;
      mode_ = Mode::kRunning;
      SetBusy(false);
    });
  } else {
    mode_ = Mode::kNoProgram;
  }
}

void Msp430::OnTestLine(bool level) {
  if (mode_ == Mode::kReset && !level) ++test_falls_;
}

// ---- the program's SPI commands ----

void Msp430::Select(bool) {
  // Both select edges clear the exchange, so a reply has to be read under the same selection that
  // sent its packet.
  packet_.clear();
  reply_.clear();
  reply_pos_ = 0;
}

uint8_t Msp430::Exchange(uint8_t mosi) {
  static_assert(kLongestPacket <= Bytes::kCapacity, "a packet fits");
  if (silent_ || mode_ != Mode::kRunning) return 0xFF;
  // A non-empty reply_ marks the answering phase. While busy the position does not advance, so no
  // reply byte is lost; past the end zeros follow.
  if (!reply_.empty()) {
    if (busy_) return 0xFF;
    return reply_pos_ < reply_.size() ? reply_[reply_pos_++] : 0x00;
  }
  packet_.push_back(mosi);
  if (packet_.size() < 2) return 0x00;
  // Clamping keeps a wild length byte from overrunning the buffer: 0 ends the packet after 3
  // bytes, 200 after 32. Answer() then sees the mismatch and reports kBadSum.
  const size_t length = std::clamp(packet_[1], kShortestPacket, kLongestPacket);
  if (packet_.size() >= length) Take();
  return 0x00;
}

void Msp430::Take() {
  // The reply is built, and the inputs sampled, at the start of the busy time; Exchange()
  // withholds it until busy falls.
  Answer();
  ++commands_;
  SetBusy(true);
  cpu_.ScheduleIn(packet_[0] == 0x10 ? kConversionTime : kCommandTime, [this, epoch = epoch_] {
    if (epoch == epoch_) SetBusy(false);
  });
}

void Msp430::Answer() {
  const Bytes& packet = packet_;
  const size_t length = packet.size();
  const uint8_t command = packet[0];
  uint8_t status = kAccepted;
  reply_.clear();
  for (const uint8_t head : {command, uint8_t{0}, uint8_t{0}}) reply_.push_back(head);
  if (packet[1] != length || ByteSum(packet.data(), length - 1) != packet[length - 1]) {
    status = kBadSum;
  } else {
    switch (command) {
      case 0x10: {
        const uint8_t channel = packet[2];
        const uint8_t count = packet[3];
        if (length != 7 || channel >= kChannels || count < 1 || count > 8) {
          status = kBadParameters;
          break;
        }
        const uint8_t select = IsMuxed(channel) ? fpga_.Stored(kMuxRegister) & (kSelects - 1) : 0;
        for (uint8_t i = 0; i < count; ++i) {
          const uint16_t sample = Sample(AdInput{channel, select});
          reply_.push_back(static_cast<uint8_t>(sample >> 8));
          reply_.push_back(static_cast<uint8_t>(sample));
        }
        break;
      }
      case 0x11: reply_.push_back(kProgramVersion); break;
      case 0x12:
      case 0x13:
      case 0x14: break;
      default: status = kUnknownCommand; break;
    }
  }
  // The sum is not yet appended, hence the one extra: the reply to 0x11 holds 4 bytes here and
  // gets length 5.
  reply_[1] = static_cast<uint8_t>(reply_.size() + 1);  // the data and four bytes
  reply_[2] = status;
  // Spoiled before the sum is computed, so the host sees a bad status in a reply whose sum still
  // matches; the sum fault is applied afterwards.
  if (spoiled_replies_ > 0 && reply_fault_ == ReplyFault::kStatus) reply_[2] = kBadParameters;
  reply_.push_back(ByteSum(reply_.data(), reply_.size()));
  if (spoiled_replies_ > 0) {
    --spoiled_replies_;
    if (reply_fault_ == ReplyFault::kSum) reply_.back() ^= 0x5A;
  }
}

// ---- analogue inputs ----

void Msp430::SetAnalog(AdInput input, uint16_t value) {
  SetAnalogSource(input, [value] { return value; });
}

void Msp430::SetAnalogSource(AdInput input, std::function<uint16_t()> source) {
  sources_[input.channel % kChannels][input.select % kSelects] = std::move(source);
}

void Msp430::SetTemperature(AdInput thermistor, double celsius) {
  SetAnalog(thermistor, ThermistorReading(thermistor, celsius));
}

uint16_t Msp430::ThermistorReading(AdInput thermistor, double celsius) const {
  const ThermistorPart& part = thermistor.select == kFHeadTherm.select ? kHeadThermistor : kEnvThermistor;
  return board::ThermistorReading(part, celsius);
}

uint16_t Msp430::Sample(AdInput input) {
  int value = sources_[input.channel % kChannels][input.select % kSelects]();
  if (noise_ > 0) {
    noise_state_ = noise_state_ * 1103515245u + 12345u;
    // The remainder runs from 0 to twice the amplitude, so amplitude 1 gives -1, 0 or +1. The
    // generator starts from a fixed state, which makes a run repeatable.
    value += static_cast<int>((noise_state_ >> 16) % (2u * noise_ + 1)) - noise_;
  }
  return static_cast<uint16_t>(std::clamp(value, 0, static_cast<int>(kFullScale)));
}

// ---- memory ----

std::vector<uint8_t> Msp430::Memory(uint32_t address, uint32_t count) const {
  std::vector<uint8_t> bytes;
  for (uint32_t a = address; a < address + count; ++a) {
    const uint8_t* cell = Cell(a);
    bytes.push_back(cell ? *cell : 0xFF);
  }
  return bytes;
}

void Msp430::LoadMemory(uint32_t address, const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (uint8_t* cell = Cell(address + static_cast<uint32_t>(i))) *cell = bytes[i];
  }
  Stored();
}

// ---- the bootstrap loader ----

void Msp430::OnUartByte(uint8_t byte) {
  if (silent_ || mode_ != Mode::kBootLoader) return;
  // A byte sent at another rate or frame format arrives garbled.
  const double ratio = static_cast<double>(uart_.CharacterTime()) / static_cast<double>(kLoaderCharacter);
  if (ratio < 0.97 || ratio > 1.03) return;
  const vcpu::Nanos now = cpu_.Now();
  if (now - last_byte_ > kFrameGap) {
    synchronised_ = false;
    frame_.clear();
  }
  last_byte_ = now;
  // Each frame needs its own handshake: a lone 0x80 answered by kAck. Synchronisation is dropped
  // again once the frame is complete.
  if (!synchronised_) {
    if (byte == kHeader) {
      synchronised_ = true;
      Send({kAck}, kLoaderTurnaround);
    }
    return;
  }
  frame_.push_back(byte);
  if (frame_[0] != kHeader) {
    synchronised_ = false;
    frame_.clear();
    return;
  }
  // L1 counts address, length and data, so the whole is 4 + L1 + 2 bytes: a password frame has L1
  // = 36 and 42 bytes.
  if (frame_.size() < 4 || frame_.size() < 4u + frame_[2] + 2u) return;
  last_frame_ = std::move(frame_);
  frame_.clear();
  synchronised_ = false;
  LoaderFrame(last_frame_);
}

void Msp430::LoaderFrame(const std::vector<uint8_t>& frame) {
  const size_t size = frame.size();
  uint8_t low = 0, high = 0;
  LoaderChecksum(frame, size - 2, &low, &high);
  // The minimum of 10 bytes is what makes frame[4] to frame[7] and the data range below valid.
  if (size < kFrameHead + 2 || frame[2] != frame[3] || low != frame[size - 2] || high != frame[size - 1]) {
    Send({kNak}, kLoaderTurnaround);
    return;
  }
  const uint8_t command = frame[1];
  const uint32_t address = frame[4] | frame[5] << 8;
  const uint32_t argument = frame[6] | frame[7] << 8;
  const std::vector<uint8_t> data(frame.begin() + kFrameHead, frame.end() - 2);
  if (command == kRxPassword) {
    // The password is the current content of the vector area, so on an erased chip it is 32 bytes
    // of 0xFF. A wrong one also locks a loader that was unlocked.
    unlocked_ = data.size() == kPasswordSize && !refuse_password_ && data == Memory(kVectorsStart, kPasswordSize);
    Send({unlocked_ ? kAck : kNak}, kLoaderTurnaround);
    return;
  }
  if (!unlocked_) {
    Send({kNak}, kLoaderTurnaround);
    return;
  }
  switch (command) {
    case kRxData: {
      const vcpu::Nanos time = kLoaderTurnaround + data.size() * kByteProgramTime;
      if (fail_writes_) {
        Send({kNak}, time);
        return;
      }
      // The counter moves only while armed. Armed with 2, two writes see 2 and 1 and pass, and the
      // third sees 0 and is cut.
      const bool cut = power_cut_armed_ && writes_before_cut_-- == 0;
      const size_t programmed = cut ? data.size() / 2 : data.size();
      for (size_t i = 0; i < programmed; ++i) {
        // Flash: programming only clears bits.
        if (uint8_t* cell = Cell(address + static_cast<uint32_t>(i))) *cell &= data[i];
      }
      // Saved before power_cut_ runs, so that a half-programmed block is what the state file holds
      // after the cut.
      Stored();
      if (cut) {
        power_cut_armed_ = false;
        if (power_cut_) power_cut_();
        return;
      }
      Send({kAck}, time);
      return;
    }
    case kTxData: {
      const uint8_t count = static_cast<uint8_t>(argument);
      std::vector<uint8_t> answer = {kHeader, 0x00, count, count};
      const std::vector<uint8_t> bytes = Memory(address, count);
      answer.insert(answer.end(), bytes.begin(), bytes.end());
      LoaderChecksum(answer, answer.size(), &low, &high);
      answer.push_back(low);
      answer.push_back(high);
      // Done after the checksum was computed, so the flipped bit no longer matches it. An empty
      // read leaves the fault armed.
      if (corrupt_read_ && count > 0) {
        corrupt_read_ = false;
        answer[4] ^= 0x10;
      }
      Send(answer, kLoaderTurnaround);
      return;
    }
    case kEraseSegment:
      if (argument != kEraseKey) {
        Send({kNak}, kLoaderTurnaround);
        return;
      }
      EraseSegment(address);
      Send({kAck}, kSegmentEraseTime);
      return;
    default: Send({kNak}, kLoaderTurnaround); return;
  }
}

void Msp430::EraseSegment(uint32_t address) {
  uint32_t first = 0, size = 0;
  if (address - kInfoStart < kInfoSize) {
    // Rounds down to the segment: 0x1050 erases 0x1040 to 0x107F. An address outside both arrays
    // keeps size 0 and erases nothing.
    first = address & ~(kInfoSegment - 1);
    size = kInfoSegment;
  } else if (address - kMainStart < kMainSize) {
    first = address & ~(kMainSegment - 1);
    size = kMainSegment;
  }
  for (uint32_t a = first; a < first + size; ++a) *Cell(a) = 0xFF;
  Stored();
}

void Msp430::Send(const std::vector<uint8_t>& bytes, vcpu::Nanos delay) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Byte i arrives i character times after the first, and is captured by value because the
    // vector may be gone by then. Leaving the loader drops the rest.
    cpu_.ScheduleIn(delay + i * kLoaderCharacter, [this, byte = bytes[i], epoch = epoch_] {
      if (epoch == epoch_ && mode_ == Mode::kBootLoader) uart_.Receive(byte);
    });
  }
}

}  // namespace board
