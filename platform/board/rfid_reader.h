// The HF RFID reader IC on its 8-bit parallel bus, which the firmware
// bit-bangs on GPIO lines (data D0 GP0[6], D1-D4 GP1[9]-GP1[12], D5 GP8[7],
// D6-D7 GP1[13]-GP1[14]; clock GP8[14]; enable GP6[3]; interrupt request
// GP8[13] back to the processor), and the ISO 15693 tag of the ribbon in
// its field.
//
// Bus framing: a start condition is D7 rising while the clock is high. The
// first byte clocked in (rising clock edge) is a direct command (bit 7 set;
// another address or command byte follows) or an address byte (register in
// bits 0-4, bit 6 read, bit 5 continuous). Writes take the following bytes;
// reads put the register's value on the data lines at each rising clock
// edge while the processor has turned them to inputs. A single access ends
// with D7 falling while the clock is high; a continuous one with the data
// lines going from all ones to all zeros while the clock stays low.
//
// After "transmit with CRC" the request in the FIFO goes to the tag when the
// frame ends; the reader raises its interrupt at the end of the transmission
// (status bit 7) and when the answer arrived (bit 6) or none came (bit 0).
// Reading the interrupt status clears it. The tag's contents live in the
// state directory.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/cpu/vcpu.h"

namespace board {

class Gpio;

// An ISO 15693 tag: an 8-byte UID, 56 blocks of 4 bytes and one security
// status byte per block (bit 0: locked).
struct RfTag {
  static constexpr uint32_t kBlocks = 56;
  static constexpr uint32_t kBlockSize = 4;
  static constexpr uint8_t kManufacturer = 0x07;  // the tag maker's code, UID byte 6

  // The UID as sent on air, least significant byte first; byte 7 is 0xE0.
  std::array<uint8_t, 8> uid{};
  uint8_t dsfid = 0;
  std::array<std::array<uint8_t, kBlockSize>, kBlocks> blocks{};
  std::array<uint8_t, kBlocks> security{};

  // A blank tag with a UID made from a serial number.
  static RfTag WithSerial(uint32_t serial);
  // Block contents as a 32-bit little-endian word.
  uint32_t Word(uint32_t block) const;
  void SetWord(uint32_t block, uint32_t value);
};

// The service jig: a test tag on a holder that the operator puts into the
// antenna's field in place of the ribbon. How it couples sets the levels
// the reader measures on its answers; a weakly coupled jig sits at the edge
// of the field.
struct RfidJig {
  RfTag tag = RfTag::WithSerial(0x4A16);
  uint8_t main_level = 6;
  uint8_t auxiliary_level = 4;
  bool weak = false;
};

class RfidReader {
 public:
  static constexpr int kDataPins[8] = {6, 25, 26, 27, 28, 8 * 16 + 7, 29, 30};
  static constexpr int kClockPin = 8 * 16 + 14;
  static constexpr int kEnablePin = 6 * 16 + 3;
  static constexpr int kIrqPin = 8 * 16 + 13;

  // Interrupt status bits.
  static constexpr uint8_t kIrqTxEnd = 1u << 7;
  static constexpr uint8_t kIrqRxEnd = 1u << 6;
  static constexpr uint8_t kIrqCrcError = 1u << 4;
  static constexpr uint8_t kIrqNoResponse = 1u << 0;

  static constexpr vcpu::Nanos kByteTime = 302 * vcpu::kMicro;  // 26.48 kbit/s
  static constexpr vcpu::Nanos kTagTurnaround = 320 * vcpu::kMicro;
  static constexpr vcpu::Nanos kTagProgramTime = 5 * vcpu::kMilli;

  // tag_file: where the tag in the field persists (empty: nothing persists);
  // a stored file that is not a tag file is refused (StateError).
  // `keep_requests`: every request is kept for Requests.
  RfidReader(vcpu::Cpu& cpu, Gpio& gpio, std::string tag_file, bool keep_requests);
  // The board was reset: the reader is off until enabled; the tag stays.
  void Reset();
  // Writes the tag to the state file when it changed (StateError when it
  // cannot). A write to the tag over the air is saved at once, after
  // `BeforeStore` ran.
  void Persist();
  void BeforeStore(std::function<void()> hook) { before_store_ = std::move(hook); }

  // ---- the tag in the field ----
  void InsertTag(const RfTag& tag);
  void RemoveTag();
  bool HasTag() const { return has_tag_; }
  const RfTag& Tag() const { return tag_; }
  // Signal strength of the tag's answers in the RSSI register (0-7); a
  // ribbon's tag on its core gives these.
  static constexpr uint8_t kRibbonTagMain = 7;
  static constexpr uint8_t kRibbonTagAuxiliary = 5;
  void SetSignalStrength(uint8_t main, uint8_t auxiliary);
  // How well the tag couples to the antenna: not at all (silent), at the
  // edge of the field (it answers an inventory, weakly, but every other
  // request arrives garbled and nothing is written), or fully.
  enum class Coupling { kNone, kEdge, kFull };
  static constexpr uint8_t kEdgeSignal = 2;  // the main channel's level at the edge
  // Where the tag stands now (the ribbon's supply spool carries it); unset:
  // fully in the field.
  void SetCouplingSource(std::function<Coupling()> source) { coupling_ = std::move(source); }

  // The jig into the field (the tag there goes) and out again.
  void PlaceJig(const RfidJig& jig);
  void RemoveJig();
  bool JigPlaced() const { return jig_placed_; }

  // ---- faults ----
  // The next `count` inventories, block reads and status reads arrive with
  // a CRC error.
  void FailNextReads(uint32_t count) { failing_reads_ = count; }
  // The same for the next `count` block and status reads only: the tag
  // answers inventories, its data arrives garbled.
  void FailNextDataReads(uint32_t count) { failing_data_reads_ = count; }
  // The next `count` writes and locks are refused by the tag (nothing
  // stored).
  void FailNextWrites(uint32_t count) { failing_writes_ = count; }
  // The next `count` requests get neither an answer nor a no-response
  // interrupt.
  void LoseNextAnswers(uint32_t count) { lost_answers_ = count; }

  // ---- observation ----
  bool Enabled() const { return enabled_; }
  uint8_t Register(uint8_t reg) const { return regs_[reg & 0x1F]; }
  // Every request sent to the tag, as the tag received it (empty unless
  // kept).
  const std::vector<std::vector<uint8_t>>& Requests() const { return requests_; }

 private:
  enum class Access { kIdle, kAddress, kWrite, kRead, kDone };

  void OnEnable(bool level);
  void OnData(int bit, bool level);
  void OnClock(bool level);
  bool DataDriven() const;
  uint8_t Bus() const;
  void DriveBus(uint8_t value);
  void ByteIn(uint8_t value);
  void Stop();
  void Command(uint8_t command);
  void WriteRegister(uint8_t reg, uint8_t value);
  uint8_t ReadRegister(uint8_t reg);
  void PowerUp();
  void Transmit();
  // The tag's answer to a request; empty when it stays silent.
  std::vector<uint8_t> TagAnswer(const std::vector<uint8_t>& request, bool* write);
  void SetIrq(uint8_t bits);
  void Load();
  // The tag was written over the air: saved at once.
  void Stored();

  vcpu::Cpu& cpu_;
  Gpio& gpio_;
  std::string tag_file_;
  bool dirty_ = false;
  std::function<void()> before_store_;

  bool enabled_ = false;
  uint32_t epoch_ = 0;  // numbers the power-ups, so a late event of an earlier one does nothing
  std::array<uint8_t, 32> regs_{};
  std::deque<uint8_t> fifo_;
  bool transmit_pending_ = false;
  uint8_t irq_ = 0;

  Access access_ = Access::kIdle;
  uint8_t reg_ = 0;
  bool continuous_ = false;
  bool ones_with_clock_low_ = false;

  bool has_tag_ = false;
  RfTag tag_;
  uint8_t rssi_main_ = kRibbonTagMain;
  uint8_t rssi_aux_ = kRibbonTagAuxiliary;
  std::function<Coupling()> coupling_;
  bool jig_placed_ = false;

  uint32_t failing_reads_ = 0;
  uint32_t failing_data_reads_ = 0;
  uint32_t failing_writes_ = 0;
  uint32_t lost_answers_ = 0;
  bool keep_requests_;
  std::vector<std::vector<uint8_t>> requests_;
};

}  // namespace board
