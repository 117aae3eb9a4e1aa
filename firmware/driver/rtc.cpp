/*
 * Reads, sets, stops, starts and resets the real-time clock through its memory-mapped registers.
 * Times pass between binary fields and two-digit BCD registers, and a field that does not convert
 * fails the call. Changes to the clock's registers are bracketed by Unlock and Lock, while reads
 * need neither.
 */
#include "firmware/driver/hrtimer.h"
#include "platform/cpu/bus.h"

namespace {

constexpr uint32_t kRtcBase = 0x01C23000;
constexpr uint32_t kCtrl = kRtcBase + 0x40;
constexpr uint32_t kOsc = kRtcBase + 0x54;
constexpr uint32_t kKick0 = kRtcBase + 0x6C;
constexpr uint32_t kKick1 = kRtcBase + 0x70;
constexpr uint32_t kCtrlRun = 1u << 0;
constexpr uint32_t kOscSoftReset = 1u << 5;
constexpr uint32_t kFpgaRtcControl = 0x64000076;

// SECOND, MINUTE, HOUR, DAY, MONTH, YEAR: one register each, in record order.
constexpr uint32_t kFields = 6;

void Unlock() {
  board::RegWrite32(kKick0, 0x83E70B13);
  board::RegWrite32(kKick1, 0x95A4F1E0);
}

void Lock() {
  board::RegWrite32(kKick0, 0xFFFFFFFF);
  board::RegWrite32(kKick1, 0xFFFFFFFF);
}

// 0x59 gives 5 * 10 + 9 = 59; 0x5A is refused because its low digit exceeds 9. Calendar limits are
// not checked.
int32_t FromBcd(uint32_t bcd, uint8_t* value) {
  const uint32_t high = (bcd >> 4) & 15, low = bcd & 15;
  if (high > 9 || low > 9) return -1;
  *value = static_cast<uint8_t>(high * 10 + low);
  return 0;
}

int32_t ToBcd(uint8_t value, uint32_t* bcd) {
  if (value > 99) return -1;
  *bcd = static_cast<uint32_t>(value / 10) << 4 | (value % 10);
  return 0;
}

}  // namespace

int32_t RtcReadTime(SRtcTime* time) {
  uint32_t raw[kFields];
  for (uint32_t i = 0; i < kFields; ++i) raw[i] = board::RegRead32(kRtcBase + 4 * i) & 0xFF;
  // Converted into a local record: a failed read leaves the caller's time whole.
  uint8_t values[kFields];
  for (uint32_t i = 0; i < kFields; ++i) {
    if (FromBcd(raw[i], &values[i]) != 0) return -1;
  }
  *time = SRtcTime{values[0], values[1], values[2], values[3], values[4], values[5]};
  return 0;
}

int32_t RtcSetTime(const SRtcTime* time) {
  const uint8_t values[kFields] = {time->ucSecond, time->ucMinute, time->ucHour,
                                   time->ucDay,    time->ucMonth,  time->ucYear};
  uint32_t bcd[kFields];
  // All six fields convert before the first register write, so a value above 99 leaves the clock
  // untouched.
  for (uint32_t i = 0; i < kFields; ++i) {
    if (ToBcd(values[i], &bcd[i]) != 0) return -1;
  }
  Unlock();
  for (uint32_t i = 0; i < kFields; ++i) board::RegWrite32(kRtcBase + 4 * i, bcd[i]);
  Lock();
  return 0;
}

int32_t RtcStop() {
  Unlock();
  board::RegClearBits32(kCtrl, kCtrlRun);
  Lock();
  return 0;
}

int32_t RtcStart(const SRtcTime* time) {
  // Stopped first so the fields do not advance while being written; if the time is refused, the
  // clock stays stopped.
  RtcStop();
  if (RtcSetTime(time) != 0) return -1;
  Unlock();
  board::RegSetBits32(kCtrl, kCtrlRun);
  Lock();
  return 0;
}

void RtcSoftReset() {
  board::RegWrite16(kFpgaRtcControl, board::RegRead16(kFpgaRtcControl) | 1);
  Unlock();
  // The reset bit is held for 50 us, then released with another 50 us to settle before locking.
  board::RegSetBits32(kOsc, kOscSoftReset);
  HrTimerWaitUs(50);
  board::RegClearBits32(kOsc, kOscSoftReset);
  HrTimerWaitUs(50);
  Lock();
}
