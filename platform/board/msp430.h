// The MSP430 co-processor: the analogue-to-digital converter of the printer.
//
// Its program answers command packets on SPI port 0 (command, length,
// parameters, byte sum; the reply carries a status and a byte sum) and
// raises its busy line (GP6[2]) while it works on one. Command 0x10 converts
// one of its eight channels a number of times; channels 1 and 6 carry the
// input that the FPGA's analogue multiplexer selects (register 0x12), the
// others are wired directly. Commands 0x11 to 0x14 are accepted (0x11
// answers the program's version byte).
//
// Its ROM bootstrap loader answers on UART0 at 9600 baud 8E1 (synchronise,
// password, write, read, segment erase, framed with the chip maker's
// checksum). The loader starts when the reset line (GP2[12], high holds the
// chip in reset) is released with the test line (GP2[6]) low after the test
// line fell at least twice during the reset; any other release starts the
// program, which runs only when the reset vector is programmed. While the
// chip is in reset or has no program its busy line reads high (pulled up).
//
// Information memory (0x1000-0x10FF, 64-byte segments) and main memory
// (0xF800-0xFFFF, 512-byte segments) live in the state directory.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/board/spi_slave.h"
#include "platform/cpu/vcpu.h"

namespace board {

class Fpga;
class Gpio;
class Uart;

class Msp430 : public SpiSlave {
 public:
  static constexpr int kTestPin = 2 * 16 + 6;    // GP2[6]
  static constexpr int kResetPin = 2 * 16 + 12;  // GP2[12]
  static constexpr int kBusyPin = 6 * 16 + 2;    // GP6[2]

  static constexpr uint32_t kInfoStart = 0x1000;
  static constexpr uint32_t kInfoSize = 256;
  static constexpr uint32_t kInfoSegment = 64;
  static constexpr uint32_t kMainStart = 0xF800;
  static constexpr uint32_t kMainSize = 2048;
  static constexpr uint32_t kMainSegment = 512;
  static constexpr uint32_t kVectorsStart = 0xFFE0;  // also the loader's password

  static constexpr vcpu::Nanos kStartUpTime = 2 * vcpu::kMilli;
  static constexpr vcpu::Nanos kConversionTime = 200 * vcpu::kMicro;
  static constexpr vcpu::Nanos kSegmentEraseTime = 16 * vcpu::kMilli;
  static constexpr vcpu::Nanos kByteProgramTime = 75 * vcpu::kMicro;

  static constexpr uint32_t kChannels = 8;
  static constexpr uint32_t kSelects = 8;
  static constexpr uint8_t kProgramVersion = 0x01;

  // The printer's analogue inputs by their co-processor channel and
  // multiplexer select.
  struct AdInput {
    uint8_t channel;
    uint8_t select;
  };
  static constexpr AdInput kThv{0, 0};
  static constexpr AdInput kThvOffset{1, 0};
  static constexpr AdInput kEnvTherm{1, 1};
  static constexpr AdInput kFHeadTherm{1, 2};
  static constexpr AdInput kSlitterOut{1, 3};  // the barcode sensor on the model 5310
  static constexpr AdInput kBarcode{1, 3};
  static constexpr AdInput kPaperEnd{1, 4};
  static constexpr AdInput kSlitterIn{1, 5};
  static constexpr AdInput kPrintPosi{6, 0};
  static constexpr AdInput kReserve2{6, 1};
  static constexpr AdInput kColorSensor{7, 0};

  enum class Mode { kReset, kStarting, kRunning, kNoProgram, kBootLoader };
  // Replies spoiled on purpose.
  enum class ReplyFault { kStatus, kSum };

  // file: where the memory persists (empty: nothing persists; a stored file
  // of another size is refused, StateError). A chip without a file starts with `program` in main memory and
  // `calibration` in information memory (either may be empty: erased).
  Msp430(vcpu::Cpu& cpu, Gpio& gpio, Uart& uart0, Fpga& fpga, std::string file, const std::vector<uint8_t>& program,
         const std::vector<uint8_t>& calibration);
  // The board was reset: the chip restarts (GPIO inputs were cleared).
  void Reset();
  // Writes the memory to the state file when it differs from the file
  // (StateError when it cannot). Each write of the chip's flash is saved
  // at once, after `BeforeStore` ran.
  void Persist();
  void BeforeStore(std::function<void()> hook) { before_store_ = std::move(hook); }

  void Select(bool selected) override;
  uint8_t Exchange(uint8_t mosi) override;

  // ---- analogue inputs (10-bit values) ----
  void SetAnalog(AdInput input, uint16_t value);
  // A source asked once per sample (for the models that compute a level).
  void SetAnalogSource(AdInput input, std::function<uint16_t()> source);
  // A thermistor input at a temperature, through the thermistor and its divider.
  void SetTemperature(AdInput thermistor, double celsius);
  // The 10-bit level a thermistor input shows at a temperature.
  uint16_t ThermistorReading(AdInput thermistor, double celsius) const;
  // Samples vary by up to +-amplitude around the level (0: exact).
  void SetNoise(uint16_t amplitude) { noise_ = amplitude; }
  uint16_t Sample(AdInput input);

  // ---- memory ----
  std::vector<uint8_t> Memory(uint32_t address, uint32_t count) const;
  void LoadMemory(uint32_t address, const std::vector<uint8_t>& bytes);

  // ---- observation ----
  Mode mode() const { return mode_; }
  bool BusyLine() const { return busy_; }
  uint32_t ResetPulses() const { return reset_pulses_; }
  uint32_t CommandsServed() const { return commands_; }
  // The last whole frame the loader took.
  const std::vector<uint8_t>& LastLoaderFrame() const { return last_frame_; }

  // ---- faults ----
  // A silent chip answers nothing on SPI or UART.
  void SetSilent(bool silent) { silent_ = silent; }
  void SpoilNextReplies(uint32_t count, ReplyFault fault) {
    spoiled_replies_ = count;
    reply_fault_ = fault;
  }
  void RefusePassword(bool refuse) { refuse_password_ = refuse; }
  // The loader refuses every write (nothing is programmed).
  void FailWrites(bool fail) { fail_writes_ = fail; }
  // Line noise changes a data byte of the loader's next read answer.
  void CorruptNextReadAnswer() { corrupt_read_ = true; }
  // After `count` more loader writes, the next one is cut off half-way (the
  // first half of its bytes programmed, no answer) and the power fails
  // (`power_cut` runs; the board wires it to its reset).
  void CutPowerAfterWrites(uint32_t count) {
    power_cut_armed_ = true;
    writes_before_cut_ = count;
  }
  void OnPowerCut(std::function<void()> power_cut) { power_cut_ = std::move(power_cut); }

 private:
  void OnResetLine(bool level);
  void OnTestLine(bool level);
  void Start();
  void SetBusy(bool busy);
  bool ProgramValid() const;
  uint8_t* Cell(uint32_t address);
  const uint8_t* Cell(uint32_t address) const;

  // Program side. A whole packet is taken out of line: every other word of
  // a frame only adds or answers a byte.
  [[gnu::noinline]] void Take();
  void Answer();

  // Loader side.
  void OnUartByte(uint8_t byte);
  void LoaderFrame(const std::vector<uint8_t>& frame);
  void Send(const std::vector<uint8_t>& bytes, vcpu::Nanos delay);
  void EraseSegment(uint32_t address);
  // The flash changed: saved at once.
  void Stored();

  vcpu::Cpu& cpu_;
  Gpio& gpio_;
  Uart& uart_;
  Fpga& fpga_;
  std::string file_;
  std::array<uint8_t, kInfoSize> info_;
  std::array<uint8_t, kMainSize> main_;
  bool dirty_ = false;
  std::function<void()> before_store_;

  Mode mode_ = Mode::kReset;
  bool busy_ = true;
  uint32_t test_falls_ = 0;
  uint32_t epoch_ = 0;  // numbers the starts, so a late event of an earlier one does nothing
  uint32_t reset_pulses_ = 0;

  // The bytes of a packet or of its reply, at most 32 (the longest packet;
  // a reply is shorter): kept without allocating, as every SPI word adds one.
  class Bytes {
   public:
    static constexpr size_t kCapacity = 32;
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    void push_back(uint8_t byte) { bytes_[size_++] = byte; }
    uint8_t operator[](size_t i) const { return bytes_[i]; }
    uint8_t& operator[](size_t i) { return bytes_[i]; }
    uint8_t& back() { return bytes_[size_ - 1]; }
    const uint8_t* data() const { return bytes_.data(); }

   private:
    std::array<uint8_t, kCapacity> bytes_{};
    size_t size_ = 0;
  };
  // The SPI frame under way.
  Bytes packet_;
  Bytes reply_;
  size_t reply_pos_ = 0;
  uint32_t commands_ = 0;

  std::function<uint16_t()> sources_[kChannels][kSelects];
  uint16_t noise_ = 1;
  uint32_t noise_state_ = 12345;

  // The bootstrap loader.
  bool synchronised_ = false;
  bool unlocked_ = false;
  std::vector<uint8_t> frame_;
  std::vector<uint8_t> last_frame_;
  vcpu::Nanos last_byte_ = 0;

  bool silent_ = false;
  uint32_t spoiled_replies_ = 0;
  ReplyFault reply_fault_ = ReplyFault::kStatus;
  bool refuse_password_ = false;
  bool fail_writes_ = false;
  bool corrupt_read_ = false;
  bool power_cut_armed_ = false;
  uint32_t writes_before_cut_ = 0;
  std::function<void()> power_cut_;
};

}  // namespace board
