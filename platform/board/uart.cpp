/*
 * Turns register accesses into a serial line: a byte written to the transmit register reaches the
 * sink one character time later, and received bytes queue until the register is read. Both
 * directions meet in UpdateInterrupt, which looks at the enables, the queue and the busy flag. The
 * divisor and frame format must be programmed before sending, since they set the delay.
 */
#include "platform/board/uart.h"

#include "platform/board/aintc.h"

namespace board {
namespace {

constexpr uint32_t kRbrThr = 0x00;
constexpr uint32_t kIer = 0x04;
constexpr uint32_t kIirFcr = 0x08;
constexpr uint32_t kLcr = 0x0C;
constexpr uint32_t kMcr = 0x10;
constexpr uint32_t kLsr = 0x14;
constexpr uint32_t kScr = 0x1C;
constexpr uint32_t kDll = 0x20;
constexpr uint32_t kDlh = 0x24;
constexpr uint32_t kPwrEmu = 0x30;

constexpr uint32_t kLsrDataReady = 1u << 0;
constexpr uint32_t kLsrThrEmpty = 1u << 5;
constexpr uint32_t kLsrTxEmpty = 1u << 6;
constexpr uint32_t kIerRx = 1u << 0;
constexpr uint32_t kIerTx = 1u << 1;

}  // namespace

Uart::Uart(vcpu::Cpu& cpu, Aintc& aintc, uint32_t event) : cpu_(cpu), aintc_(aintc), event_(event) {}

// The sink stays attached across a reset.
void Uart::Reset() {
  ier_ = lcr_ = mcr_ = scr_ = dll_ = dlh_ = fcr_ = pwremu_ = 0;
  transmitting_ = false;
  rx_.clear();
}

vcpu::Nanos Uart::CharacterTime() const {
  const uint64_t divisor = (dlh_ & 0xFF) << 8 | (dll_ & 0xFF);
  // Start, data, parity and stop bits: lcr_ = 3 gives 1 + 8 + 0 + 1 = 10, so divisor 81 takes
  // 86400 ns. A zero divisor gives no delay.
  const uint64_t bits = 1 + 5 + (lcr_ & 3) + ((lcr_ & 8) ? 1 : 0) + ((lcr_ & 4) ? 2 : 1);
  return bits * 16 * divisor * 1000000000ull / kInputClockHz;
}

void Uart::Receive(uint8_t byte) {
  rx_.push_back(byte);
  cpu_.NoteActivity();
  UpdateInterrupt();
}

void Uart::UpdateInterrupt() {
  // Enabling the transmit interrupt on an idle line raises at once, so a driver can start sending
  // from its handler.
  if (((ier_ & kIerRx) && !rx_.empty()) || ((ier_ & kIerTx) && !transmitting_)) aintc_.Raise(event_);
}

uint32_t Uart::Read(uint32_t offset, unsigned /*width*/) {
  switch (offset) {
    case kRbrThr: {
      if (rx_.empty()) return 0;
      const uint8_t byte = rx_.front();
      rx_.pop_front();
      cpu_.NoteActivity();
      return byte;
    }
    case kIer: return ier_;
    case kIirFcr: return (rx_.empty() ? 1u : 4u) | ((fcr_ & 1) ? 0xC0u : 0u);
    case kLcr: return lcr_;
    case kMcr: return mcr_;
    // One flag drives both transmit bits, so they change together.
    case kLsr: return (rx_.empty() ? 0 : kLsrDataReady) | (transmitting_ ? 0 : kLsrThrEmpty | kLsrTxEmpty);
    case kScr: return scr_;
    case kDll: return dll_;
    case kDlh: return dlh_;
    case kPwrEmu: return pwremu_;
    default: return 0;
  }
}

void Uart::Write(uint32_t offset, uint32_t value, unsigned /*width*/) {
  switch (offset) {
    case kRbrThr: {
      // A write while a character is still going out overwrites nothing the
      // line has taken: the new byte follows when the line is free.
      const uint8_t byte = static_cast<uint8_t>(value);
      transmitting_ = true;
      cpu_.ScheduleIn(CharacterTime(), [this, byte] {
        // Cleared first, or UpdateInterrupt would still see a busy transmitter.
        transmitting_ = false;
        if (sink_) sink_(byte);
        UpdateInterrupt();
      });
      break;
    }
    case kIer:
      ier_ = value & 0x0F;
      UpdateInterrupt();
      break;
    case kIirFcr:
      fcr_ = value;
      if (value & 2) rx_.clear();
      break;
    case kLcr: lcr_ = value & 0xFF; break;
    case kMcr: mcr_ = value; break;
    case kScr: scr_ = value; break;
    case kDll: dll_ = value & 0xFF; break;
    case kDlh: dlh_ = value & 0xFF; break;
    case kPwrEmu: pwremu_ = value; break;
    default: break;
  }
}

}  // namespace board
