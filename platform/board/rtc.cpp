/*
 * Emulates a clock whose six registers, seconds to year, hold BCD digits, and which moves on only
 * when someone looks. Catch adds the whole seconds since origin_ on the CPU's clock to the
 * registers, by way of a count of seconds since 2000. Reads of the time, writes that get past the
 * lock, pokes and saves call it first, so that elapsed time goes to the old contents. Guest writes
 * that pass the lock are stored in the state file at once.
 */
#include "platform/board/rtc.h"

#include <sstream>
#include <vector>

#include "platform/board/state_files.h"

namespace board {
namespace {

constexpr uint32_t kYear = 0x14;
constexpr uint32_t kCtrl = 0x40;
constexpr uint32_t kOsc = 0x54;
constexpr uint32_t kKick0 = 0x6C;
constexpr uint32_t kKick1 = 0x70;

constexpr uint32_t kCtrlRun = 1u << 0;
constexpr uint32_t kOscSoftReset = 1u << 5;
constexpr uint8_t kResetRegisters[Rtc::kFields] = {0x00, 0x00, 0x00, 0x01, 0x01, 0x00};

// Enough for the two-digit years 2000 to 2099, as 2000 was a leap year.
bool Leap(unsigned year) { return year % 4 == 0; }

unsigned DaysInMonth(unsigned month, unsigned year) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 31;
  return month == 2 && Leap(year) ? 29 : kDays[month - 1];
}

unsigned FromBcd(uint8_t b) { return (b >> 4) * 10 + (b & 15); }
uint8_t ToBcd(unsigned v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

// Seconds since 2000-01-01 00:00:00 of the register contents.
uint64_t ToSeconds(const uint8_t regs[Rtc::kFields]) {
  // BCD digits above 9 can make a year over 99, hence the remainder. A month past 12 or a day of 0
  // is also tolerated, not refused.
  const unsigned year = FromBcd(regs[5]) % 100, month = FromBcd(regs[4]), day = FromBcd(regs[3]);
  uint64_t days = 0;
  for (unsigned y = 0; y < year; ++y) days += Leap(y) ? 366 : 365;
  for (unsigned m = 1; m < month && m <= 12; ++m) days += DaysInMonth(m, year);
  days += day > 0 ? day - 1 : 0;
  // 2024-03-01 00:00:00 is 8,766 days for 24 years plus 60 for January and February: 8,826 days,
  // or 762,566,400 seconds.
  return ((days * 24 + FromBcd(regs[2])) * 60 + FromBcd(regs[1])) * 60 + FromBcd(regs[0]);
}

void FromSeconds(uint64_t seconds, uint8_t regs[Rtc::kFields]) {
  regs[0] = ToBcd(seconds % 60);
  regs[1] = ToBcd(seconds / 60 % 60);
  regs[2] = ToBcd(seconds / 3600 % 24);
  uint64_t days = seconds / 86400;
  unsigned year = 0;
  while (days >= (Leap(year) ? 366u : 365u)) {
    days -= Leap(year) ? 366 : 365;
    // After 99 the year starts again at 0, as two digits hold no more.
    year = (year + 1) % 100;
  }
  unsigned month = 1;
  while (days >= DaysInMonth(month, year)) days -= DaysInMonth(month++, year);
  // The days left count from 0, the register from 1: of 8,826 days 60 remain in year 24, and
  // January and February use them up, which gives March 1.
  regs[3] = ToBcd(static_cast<unsigned>(days) + 1);
  regs[4] = ToBcd(month);
  regs[5] = ToBcd(year);
}

}  // namespace

Rtc::Rtc(vcpu::Cpu& cpu, std::string state_file) : cpu_(cpu), state_file_(std::move(state_file)) {
  origin_ = cpu_.Now();
  Load();
}

void Rtc::Catch() const {
  if (!running_) {
    // Moves the origin along, so that time spent stopped is not added later.
    origin_ = cpu_.Now();
    return;
  }
  const uint64_t elapsed = (cpu_.Now() - origin_) / vcpu::kSecond;
  // Until a whole second has passed the registers read back just as written, even if they hold no
  // real date. The first second turns February 31, 2023 into March 3.
  if (elapsed == 0) return;
  FromSeconds(ToSeconds(regs_) + elapsed, regs_);
  // Keeps the fraction: after 2.7 seconds 2 are added and 0.7 count towards the next.
  origin_ += elapsed * vcpu::kSecond;
}

void Rtc::Registers(uint8_t out[kFields]) const {
  Catch();
  for (int i = 0; i < kFields; ++i) out[i] = regs_[i];
}

void Rtc::PokeRegister(uint32_t offset, uint8_t value) {
  Catch();
  // Unlike Write, this ignores the lock, saves nothing and does not restart the second.
  if (offset <= kYear && offset % 4 == 0) regs_[offset / 4] = value;
}

void Rtc::Save() const {
  if (state_file_.empty()) return;
  Catch();
  std::ostringstream out;
  out << (running_ ? 1 : 0);
  for (uint8_t r : regs_) out << ' ' << static_cast<unsigned>(r);
  out << '\n';
  const std::string text = PaddedStateText(out.str());
  WriteStateFile(state_file_, std::vector<uint8_t>(text.begin(), text.end()));
}

void Rtc::Load() {
  std::string text;
  if (state_file_.empty() || !ReadStateText(state_file_, &text)) return;
  std::istringstream in(text);
  unsigned running = 0;
  unsigned values[kFields];
  bool valid = static_cast<bool>(in >> running) && running <= 1;
  for (unsigned& v : values) valid = valid && static_cast<bool>(in >> v) && v <= 0xFF;
  // Blanks after the last value are accepted, other text is not. The values are checked as bytes,
  // not as a date.
  if (!valid || !(in >> std::ws).eof()) {
    RefuseStateFile(state_file_, "not a clock setting (a run flag, 0 or 1, and six register values)");
  }
  running_ = running != 0;
  for (int i = 0; i < kFields; ++i) regs_[i] = static_cast<uint8_t>(values[i]);
  // The clock goes on from the saved time; time between the save and this start is not added.
  origin_ = cpu_.Now();
}

uint32_t Rtc::Read(uint32_t offset, unsigned /*width*/) {
  switch (offset) {
    case kCtrl: return running_ ? kCtrlRun : 0;
    case kOsc: return osc_;
    case kKick0: return kick0_;
    case kKick1: return kick1_;
    default:
      if (offset <= kYear && offset % 4 == 0) {
        Catch();
        return regs_[offset / 4];
      }
      return 0;
  }
}

void Rtc::Write(uint32_t offset, uint32_t value, unsigned /*width*/) {
  switch (offset) {
    // The kick registers take writes even while locked, and return before the save.
    case kKick0: kick0_ = value; return;
    case kKick1: kick1_ = value; return;
    default: break;
  }
  if (!Unlocked()) return;  // write-protected
  Catch();
  switch (offset) {
    case kCtrl:
      running_ = value & kCtrlRun;
      // The time run so far is already in the registers; a started clock begins a fresh second.
      origin_ = cpu_.Now();
      break;
    case kOsc:
      // Only the change of the bit from 0 to 1 resets, so osc_ must keep its old value until after
      // this test.
      if ((value & kOscSoftReset) && !(osc_ & kOscSoftReset)) {
        running_ = false;
        for (int i = 0; i < kFields; ++i) regs_[i] = kResetRegisters[i];
      }
      osc_ = value;
      break;
    default:
      if (offset <= kYear && offset % 4 == 0) {
        regs_[offset / 4] = static_cast<uint8_t>(value);
        if (offset == 0) origin_ = cpu_.Now();  // writing the seconds restarts the second
      }
      break;
  }
  SaveOrHalt(cpu_, [this] { Save(); });
}

}  // namespace board
