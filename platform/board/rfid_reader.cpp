/*
 * Simulates an RFID reader chip and the tag in its field. GPIO callbacks for enable, data and
 * clock decode bus frames into register accesses, FIFO accesses and direct commands, and the end
 * of a frame lets a pending transmit take its request from the FIFO. Transmit works out the tag's
 * answer straight away, then schedules the interrupts and the answer's arrival for the time they
 * would take on air. Each such event carries the epoch it was made in and does nothing once a
 * reset has moved the epoch on.
 */
#include "platform/board/rfid_reader.h"

#include <algorithm>

#include "platform/board/gpio.h"
#include "platform/board/state_files.h"

namespace board {
namespace {

// Reader registers.
constexpr uint8_t kChipStatus = 0x00;
constexpr uint8_t kIsoControl = 0x01;
constexpr uint8_t kNoResponseWait = 0x07;
constexpr uint8_t kReceiveWait = 0x08;
constexpr uint8_t kIrqStatus = 0x0C;
constexpr uint8_t kRssi = 0x0F;
constexpr uint8_t kFifoStatus = 0x1C;
constexpr uint8_t kTxLengthHigh = 0x1D;
constexpr uint8_t kTxLengthLow = 0x1E;
constexpr uint8_t kFifo = 0x1F;

constexpr uint8_t kRfOn = 1u << 5;              // chip status: the field is on
constexpr uint8_t kOscillatorStable = 1u << 6;  // RSSI register
constexpr vcpu::Nanos kNoResponseStep = 37760;  // ns per unit of the no-response wait

// Direct commands (the command byte's low five bits).
constexpr uint8_t kSoftwareInit = 0x03;
constexpr uint8_t kResetFifo = 0x0F;
constexpr uint8_t kTransmitNoCrc = 0x10;
constexpr uint8_t kTransmitWithCrc = 0x11;

// ISO 15693 requests and answers.
constexpr uint8_t kFlagInventory = 1u << 2;
constexpr uint8_t kFlagAddressed = 1u << 5;
constexpr uint8_t kFlagOption = 1u << 6;
constexpr uint8_t kInventory = 0x01;
constexpr uint8_t kReadBlock = 0x20;
constexpr uint8_t kWriteBlock = 0x21;
constexpr uint8_t kLockBlock = 0x22;
constexpr uint8_t kSecurityStatus = 0x2C;
constexpr uint8_t kWriteTwoBlocks = 0xA2;
constexpr uint8_t kNoError = 0x00;
constexpr uint8_t kError = 0x01;
constexpr uint8_t kNotSupported = 0x01;
constexpr uint8_t kMissingBytes = 0x02;
constexpr uint8_t kNoSuchBlock = 0x10;
constexpr uint8_t kAlreadyLocked = 0x11;
constexpr uint8_t kBlockLocked = 0x12;
constexpr uint8_t kNotProgrammed = 0x13;
constexpr uint8_t kLocked = 1u << 0;
constexpr size_t kCrcBytes = 2;
constexpr size_t kFrameMarks = 1;  // start and end of frame, together about a byte

// Locking counts as a write here, so FailNextWrites refuses it too.
bool IsWrite(uint8_t command) { return command == kWriteBlock || command == kLockBlock || command == kWriteTwoBlocks; }

// Presence byte, UID, DSFID, block data, then security bytes: 1 + 8 + 1 + 224 + 56 = 290 bytes.
// Load and Persist must keep to this order.
constexpr size_t kTagFileSize = 1 + 8 + 1 + RfTag::kBlocks * RfTag::kBlockSize + RfTag::kBlocks;

}  // namespace

RfTag RfTag::WithSerial(uint32_t serial) {
  RfTag tag;
  // Serial 0x4A16 gives the UID bytes 16 4A 00 00 04 01 07 E0 in air order.
  tag.uid = {static_cast<uint8_t>(serial),
             static_cast<uint8_t>(serial >> 8),
             static_cast<uint8_t>(serial >> 16),
             static_cast<uint8_t>(serial >> 24),
             0x04,
             0x01,
             kManufacturer,
             0xE0};
  return tag;
}

uint32_t RfTag::Word(uint32_t block) const {
  const auto& b = blocks[block];
  // The top byte is widened to unsigned first, since as a promoted int a value of 0x80 or more
  // would be shifted into the sign bit. The block number is not checked, so callers keep it below
  // kBlocks.
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

void RfTag::SetWord(uint32_t block, uint32_t value) {
  for (uint32_t i = 0; i < kBlockSize; ++i) blocks[block][i] = static_cast<uint8_t>(value >> (8 * i));
}

RfidReader::RfidReader(vcpu::Cpu& cpu, Gpio& gpio, std::string tag_file, bool keep_requests)
    : cpu_(cpu), gpio_(gpio), tag_file_(std::move(tag_file)), keep_requests_(keep_requests) {
  // The stored tag is in place before the first pin callback can run. The callbacks hold this, so
  // the reader must stay at its address for as long as the GPIO may call them.
  Load();
  for (int bit = 0; bit < 8; ++bit) {
    gpio_.OnLevelChange(kDataPins[bit], [this, bit](bool level) { OnData(bit, level); });
  }
  gpio_.OnLevelChange(kClockPin, [this](bool level) { OnClock(level); });
  gpio_.OnLevelChange(kEnablePin, [this](bool level) { OnEnable(level); });
}

void RfidReader::Reset() {
  enabled_ = false;
  // Disowns the interrupts and answers that are still scheduled, which compare their own epoch
  // with this one.
  ++epoch_;
  irq_ = 0;
  fifo_.clear();
  access_ = Access::kIdle;
  transmit_pending_ = false;
}

// ---- persistence ----

void RfidReader::Load() {
  std::vector<uint8_t> bytes;
  if (tag_file_.empty() || !ReadStateFile(tag_file_, &bytes, {kTagFileSize})) return;
  if (bytes[0] > 1)
    RefuseStateFile(tag_file_, "not a tag file (its first byte, whether a tag is in the field, is neither 0 nor 1)");
  auto at = bytes.begin();
  has_tag_ = *at++ != 0;
  std::copy_n(at, tag_.uid.size(), tag_.uid.begin());
  at += tag_.uid.size();
  tag_.dsfid = *at++;
  for (auto& block : tag_.blocks) {
    std::copy_n(at, RfTag::kBlockSize, block.begin());
    at += RfTag::kBlockSize;
  }
  std::copy_n(at, RfTag::kBlocks, tag_.security.begin());
}

void RfidReader::Persist() {
  if (!dirty_ || tag_file_.empty()) return;
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(has_tag_)};
  bytes.insert(bytes.end(), tag_.uid.begin(), tag_.uid.end());
  bytes.push_back(tag_.dsfid);
  for (const auto& block : tag_.blocks) bytes.insert(bytes.end(), block.begin(), block.end());
  bytes.insert(bytes.end(), tag_.security.begin(), tag_.security.end());
  WriteStateFile(tag_file_, bytes);
  // Cleared after the write, so if that throws the tag still counts as unsaved and a later call
  // tries again.
  dirty_ = false;
}

void RfidReader::Stored() {
  dirty_ = true;
  if (before_store_) before_store_();
  SaveOrHalt(cpu_, [this] { Persist(); });
}

void RfidReader::InsertTag(const RfTag& tag) {
  tag_ = tag;
  has_tag_ = true;
  // Marks the tag for the next Persist; unlike a write over the air, this does not save by itself.
  dirty_ = true;
}

void RfidReader::RemoveTag() {
  has_tag_ = false;
  dirty_ = true;
}

void RfidReader::PlaceJig(const RfidJig& jig) {
  InsertTag(jig.tag);
  SetSignalStrength(jig.main_level, jig.auxiliary_level);
  const Coupling coupling = jig.weak ? Coupling::kEdge : Coupling::kFull;
  // Captures the coupling by value, because the source is called long after the jig reference may
  // have ended.
  SetCouplingSource([coupling] { return coupling; });
  jig_placed_ = true;
}

void RfidReader::RemoveJig() {
  if (!jig_placed_) return;
  // Leaves the field empty. The tag and coupling source from before the jig are not kept, so
  // whoever wants them back has to set them again.
  RemoveTag();
  SetSignalStrength(kRibbonTagMain, kRibbonTagAuxiliary);
  SetCouplingSource(nullptr);
  jig_placed_ = false;
}

void RfidReader::SetSignalStrength(uint8_t main, uint8_t auxiliary) {
  // Each level has three bits in the RSSI register, so larger values are cut to fit.
  rssi_main_ = main & 7;
  rssi_aux_ = auxiliary & 7;
}

// ---- the parallel bus ----

bool RfidReader::DataDriven() const {
  // The pin directions tell the phases apart: all eight as outputs means the processor is sending,
  // while a single input among them makes a clock edge a possible read.
  for (int pin : kDataPins) {
    if (!gpio_.IsOutput(pin)) return false;
  }
  return true;
}

uint8_t RfidReader::Bus() const {
  uint8_t value = 0;
  for (int bit = 0; bit < 8; ++bit) value |= static_cast<uint8_t>(gpio_.Level(kDataPins[bit]) << bit);
  return value;
}

void RfidReader::DriveBus(uint8_t value) {
  for (int bit = 0; bit < 8; ++bit) gpio_.SetInput(kDataPins[bit], value >> bit & 1);
}

void RfidReader::OnEnable(bool level) {
  // A repeated level must not reset the chip, which would drop the FIFO and any answer on its way.
  if (level == enabled_) return;
  Reset();
  gpio_.SetInput(kIrqPin, false);
  if (level) PowerUp();
}

void RfidReader::PowerUp() {
  enabled_ = true;
  // Software init also comes here without Reset, so it restores the registers but leaves the FIFO,
  // pending interrupts and epoch alone.
  regs_.fill(0);
  regs_[kChipStatus] = 0x01;
  regs_[kIsoControl] = 0x02;
  regs_[kNoResponseWait] = 0x0E;
  regs_[kReceiveWait] = 0x1F;
  regs_[kRssi] = kOscillatorStable;
}

void RfidReader::OnData(int bit, bool level) {
  if (!enabled_ || !DataDriven()) return;
  const bool clock = gpio_.Level(kClockPin);
  if (clock) {
    // While the clock is high only D7 carries meaning: rising starts a frame, falling ends it.
    if (bit != 7) return;
    if (level) {  // start condition
      access_ = Access::kAddress;
      continuous_ = false;
    } else {
      Stop();
    }
    return;
  }
  const uint8_t bus = Bus();
  // The lines change one at a time, so the bus passes through mixed values on its way from 0xFF to
  // 0x00. The flag remembers the ones until all lines are low.
  if (bus == 0xFF) {
    ones_with_clock_low_ = true;
  } else if (bus == 0x00 && ones_with_clock_low_) {
    ones_with_clock_low_ = false;
    Stop();
  }
}

void RfidReader::OnClock(bool level) {
  if (!enabled_ || !level) return;
  // A clock edge between the ones and the zeros means they were data, so 0xFF followed by 0x00 as
  // payload does not end the frame.
  ones_with_clock_low_ = false;
  // After a single access, further clock edges are ignored until a new start condition.
  if (access_ == Access::kIdle || access_ == Access::kDone) return;
  if (DataDriven()) {
    ByteIn(Bus());
    return;
  }
  if (access_ != Access::kRead) return;
  DriveBus(ReadRegister(reg_));
  if (!continuous_) {
    access_ = Access::kDone;
  } else if (reg_ < kFifo) {
    ++reg_;
  }
}

void RfidReader::ByteIn(uint8_t value) {
  if (access_ == Access::kAddress) {
    if (value & 0x80) {
      // The access state stays at kAddress, so the next byte is decoded as another command or an
      // address.
      Command(value & 0x1F);
      return;
    }
    // 0x3D selects register 0x1D for a continuous write: bits 0-4 are 0x1D, bit 5 is set and bit 6
    // is clear.
    reg_ = value & 0x1F;
    continuous_ = value & 0x20;
    access_ = (value & 0x40) ? Access::kRead : Access::kWrite;
    return;
  }
  if (access_ != Access::kWrite) return;  // the processor drives the lines where a read was asked
  WriteRegister(reg_, value);
  if (!continuous_) {
    // The register number climbs to the FIFO and stays there. A continuous write from 0x1D thus
    // fills both length registers and sends all later bytes to the FIFO.
    access_ = Access::kDone;
  } else if (reg_ < kFifo) {
    ++reg_;
  }
}

void RfidReader::Stop() {
  access_ = Access::kIdle;
  // Transmission waits for the end of the frame because the length and request bytes may follow
  // the command in the same frame.
  if (transmit_pending_) Transmit();
}

void RfidReader::Command(uint8_t command) {
  switch (command) {
    case kSoftwareInit: PowerUp(); break;
    case kResetFifo: fifo_.clear(); break;
    case kTransmitNoCrc:
    // Both transmit commands act alike: the CRC is not modelled as bytes and counts only towards
    // the air time.
    case kTransmitWithCrc: transmit_pending_ = true; break;
    default: break;
  }
}

void RfidReader::WriteRegister(uint8_t reg, uint8_t value) {
  switch (reg) {
    case kFifo: fifo_.push_back(value); break;
    case kIrqStatus:
    case kRssi:
    case kFifoStatus: break;  // read-only
    default: regs_[reg] = value; break;
  }
}

uint8_t RfidReader::ReadRegister(uint8_t reg) {
  switch (reg) {
    case kIrqStatus: {
      // Reading has side effects: the status is cleared and the interrupt line drops, so the value
      // is saved first.
      const uint8_t status = irq_;
      irq_ = 0;
      gpio_.SetInput(kIrqPin, false);
      return status;
    }
    // Reports the byte count less one in four bits: 12 bytes read as 11. An empty FIFO and one
    // holding a single byte both read 0.
    case kFifoStatus: return fifo_.empty() ? 0 : static_cast<uint8_t>((fifo_.size() - 1) & 0x0F);
    case kFifo: {
      if (fifo_.empty()) return 0;
      const uint8_t byte = fifo_.front();
      fifo_.pop_front();
      return byte;
    }
    default: return regs_[reg];
  }
}

void RfidReader::SetIrq(uint8_t bits) {
  // Bits add up until the status is read, so an end of transmission not yet read is still there
  // when the answer arrives.
  irq_ |= bits;
  gpio_.SetInput(kIrqPin, true);
}

// ---- the air interface ----

void RfidReader::Transmit() {
  // The length is twelve bits, with its low four in the top half of the second register: 0x01 and
  // 0x20 give 16 + 2 = 18 bytes.
  const size_t length = regs_[kTxLengthHigh] << 4 | regs_[kTxLengthLow] >> 4;
  // The transmit stays pending, so the end of a later frame tries again.
  if (fifo_.size() < length) return;  // the request is not all in the FIFO yet
  transmit_pending_ = false;
  const std::vector<uint8_t> request(fifo_.begin(), fifo_.begin() + static_cast<std::ptrdiff_t>(length));
  fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<std::ptrdiff_t>(length));
  if (keep_requests_) requests_.push_back(request);

  // A 3-byte request takes (3 + 2 + 1) * 302 = 1812 microseconds.
  const vcpu::Nanos sent = (length + kCrcBytes + kFrameMarks) * kByteTime;
  const uint32_t epoch = epoch_;
  cpu_.ScheduleIn(sent, [this, epoch] {
    if (epoch == epoch_) SetIrq(kIrqTxEnd);
  });
  // The end of transmission is already scheduled and still comes, but the tag is not asked, so a
  // lost write stores nothing.
  if (lost_answers_ > 0) {
    --lost_answers_;
    return;
  }
  bool write = false;
  bool garbled = false;
  std::vector<uint8_t> answer;
  const uint8_t command = request.size() > 1 ? request[1] : 0;
  const Coupling coupling = !has_tag_ ? Coupling::kNone : coupling_ ? coupling_() : Coupling::kFull;
  uint8_t main = rssi_main_;
  if (coupling == Coupling::kEdge) main = std::min(main, kEdgeSignal);
  const bool inventory = !request.empty() && (request[0] & kFlagInventory);
  if ((regs_[kChipStatus] & kRfOn) && coupling == Coupling::kEdge && !inventory) {
    answer = {kError, kNotSupported};
    garbled = true;
  } else if ((regs_[kChipStatus] & kRfOn) && coupling != Coupling::kNone) {
    // Refused before TagAnswer runs, so the blocks stay as they were, yet the answer takes the
    // programming time of a real write.
    if (IsWrite(command) && failing_writes_ > 0) {
      --failing_writes_;
      write = true;
      answer = {kError, kNotProgrammed};
    } else {
      answer = TagAnswer(request, &write);
      // Silence uses up no fault. An answer uses up one count at most, and the general read count
      // goes before the data-only one.
      if (!write && !answer.empty() && failing_reads_ > 0) {
        --failing_reads_;
        garbled = true;
      } else if (!write && !answer.empty() && !inventory && failing_data_reads_ > 0) {
        --failing_data_reads_;
        garbled = true;
      }
    }
  }
  // The wait starts when the request has been sent. At the power-up setting of 0x0E it lasts 14 *
  // 37760 = 528640 ns.
  if (answer.empty()) {
    cpu_.ScheduleIn(sent + regs_[kNoResponseWait] * kNoResponseStep, [this, epoch] {
      if (epoch == epoch_) SetIrq(kIrqNoResponse);
    });
    return;
  }
  // A plain block read answers with 5 bytes, so it arrives 320 + (5 + 2 + 1) * 302 = 2736
  // microseconds after the request was sent. A write has already changed the tag by now; only its
  // answer is delayed.
  const vcpu::Nanos arrives =
      sent + (write ? kTagProgramTime : kTagTurnaround) + (answer.size() + kCrcBytes + kFrameMarks) * kByteTime;
  cpu_.ScheduleIn(arrives, [this, epoch, answer, garbled, main] {
    if (epoch != epoch_) return;
    fifo_.insert(fifo_.end(), answer.begin(), answer.end());
    // Levels 7 and 5 give 0x40 | 0x28 | 0x07 = 0x6F.
    regs_[kRssi] = static_cast<uint8_t>(kOscillatorStable | rssi_aux_ << 3 | main);
    SetIrq(garbled ? kIrqRxEnd | kIrqCrcError : kIrqRxEnd);
  });
}

std::vector<uint8_t> RfidReader::TagAnswer(const std::vector<uint8_t>& request, bool* write) {
  if (request.size() < 2) return {};
  const uint8_t flags = request[0];
  const uint8_t command = request[1];
  size_t pos = 2;
  if (flags & kFlagInventory) {
    // An empty result means silence, which Transmit turns into a no-response interrupt, as opposed
    // to an error answer.
    if (command != kInventory) return {};
    std::vector<uint8_t> answer = {kNoError, tag_.dsfid};
    answer.insert(answer.end(), tag_.uid.begin(), tag_.uid.end());
    return answer;
  }
  if (flags & kFlagAddressed) {
    // The size check must come first, as the comparison reads eight bytes after the flags and
    // command.
    if (request.size() < pos + tag_.uid.size() || !std::equal(tag_.uid.begin(), tag_.uid.end(), request.begin() + 2)) {
      return {};  // addressed to another tag
    }
    pos += tag_.uid.size();
  }
  if (command == kWriteTwoBlocks) {
    if (request.size() <= pos || request[pos] != RfTag::kManufacturer) return {};  // another maker's command
    ++pos;
  }
  const size_t left = request.size() - pos;
  const uint8_t block = left > 0 ? request[pos] : 0;
  auto needs = [&](size_t bytes, uint32_t blocks) -> uint8_t {
    // Checked before the block number, because a missing number stands as 0 and would pass for
    // block 0.
    if (left < bytes) return kMissingBytes;
    // The sum is made in 32 bits and cannot wrap. Two blocks from 55 give 57, above 56, and are
    // refused.
    return block + blocks > RfTag::kBlocks ? kNoSuchBlock : kNoError;
  };
  uint8_t error = kNoError;
  std::vector<uint8_t> answer = {kNoError};
  switch (command) {
    case kReadBlock:
      if ((error = needs(1, 1)) != kNoError) break;
      if (flags & kFlagOption) answer.push_back(tag_.security[block]);
      answer.insert(answer.end(), tag_.blocks[block].begin(), tag_.blocks[block].end());
      return answer;
    case kSecurityStatus: {
      // The request carries the number of blocks less one, so 0x0F asks for 16. If it is missing,
      // needs reports missing bytes.
      const uint32_t count = left > 1 ? request[pos + 1] + 1u : 0;
      if ((error = needs(2, count)) != kNoError) break;
      answer.insert(answer.end(), tag_.security.begin() + block, tag_.security.begin() + block + count);
      return answer;
    }
    case kWriteBlock:
    case kWriteTwoBlocks: {
      const uint32_t blocks = command == kWriteBlock ? 1 : 2;
      *write = true;
      // The write flag is already set, so a refused write is also timed as a write. One block
      // needs 5 bytes here, two need 9.
      if ((error = needs(1 + blocks * RfTag::kBlockSize, blocks)) != kNoError) break;
      // All locks are checked before the first copy, so a two-block write changes both blocks or
      // neither.
      for (uint32_t i = 0; i < blocks; ++i) {
        if (tag_.security[block + i] & kLocked) error = kBlockLocked;
      }
      if (error != kNoError) break;
      for (uint32_t i = 0; i < blocks; ++i) {
        std::copy_n(request.begin() + static_cast<std::ptrdiff_t>(pos + 1 + i * RfTag::kBlockSize), RfTag::kBlockSize,
                    tag_.blocks[block + i].begin());
      }
      // Saving comes before the answer is returned, so the firmware is not told of success ahead
      // of the attempt to save.
      Stored();
      return answer;
    }
    case kLockBlock:
      *write = true;
      if ((error = needs(1, 1)) != kNoError) break;
      if (tag_.security[block] & kLocked) {
        error = kAlreadyLocked;
        break;
      }
      tag_.security[block] |= kLocked;
      Stored();
      return answer;
    default: error = kNotSupported; break;
  }
  // Commands that fail a check end here with two bytes, such as 0x01 0x12 for a locked block.
  return {kError, error};
}

}  // namespace board
