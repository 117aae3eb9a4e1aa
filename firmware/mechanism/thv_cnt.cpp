/*
 * Controls the head voltage through a level written to the FPGA; a higher level gives a lower
 * voltage. RampTo moves the level in single steps and blocks, while StartRamp and PollRamp do it
 * in pieces, with the state of one ramp kept in the object. Voltage readings need the offset that
 * OffsetTune measures, so that comes first. AutoTune then searches the levels for two energies and
 * stores them, and LevelForEnergy interpolates between them. Initialize runs this chain at
 * start-up.
 */
#include "firmware/mechanism/thv_cnt.h"

#include <cmath>
#include <cstdio>

#include "firmware/core/error_status.h"
#include "firmware/core/host_pump.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/table_data.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/io_port.h"
#include "firmware/driver/spi_flash.h"
#include "firmware/driver/time_base.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

FW_OBJECT(ThvCnt, g_cThvCnt);

namespace {

// Errors.
constexpr uint32_t kErrorInitialLevel = 0x4800;
constexpr uint32_t kErrorRampUp = 0x4801;
constexpr uint32_t kErrorRampDown = 0x4802;
constexpr uint32_t kErrorRampStartUp = 0x4803;
constexpr uint32_t kErrorRampStartDown = 0x4804;
constexpr uint32_t kErrorRampStepUp = 0x4805;
constexpr uint32_t kErrorRampStepDown = 0x4806;
constexpr uint32_t kErrorOffsetTune = 0x4807;
constexpr uint32_t kErrorUntuned = 0x4820;
constexpr uint32_t kErrorTuningInvalid = 0x4821;
constexpr uint32_t kErrorTuningOtherHead = 0x4822;

constexpr uint32_t kRampIdle = 0;
constexpr uint32_t kRamping = 100;
constexpr uint32_t kRampFailed = 9900;
constexpr uint32_t kRampStepUs = 1364;
constexpr uint32_t kRampPollUs = 1365;
constexpr uint32_t kPowerOnWaitMs = 1000;
constexpr uint32_t kPowerOffWaitMs = 100;

constexpr uint32_t kAverageReadings = 100;
constexpr uint32_t kReferenceMv = 3300;
constexpr uint32_t kFullScale = 1024;
constexpr uint32_t kOffsetStart = 589;
constexpr uint32_t kOffsetMax = 1000;
constexpr uint32_t kOffsetTarget = 465;  // the voltage average the offset brings the path just below

constexpr uint32_t kMinVoltage = 21000;
constexpr uint32_t kMaxVoltage = 34000;
constexpr int32_t kMillivoltsPerLevel = 21;
constexpr int32_t kCoarseStep = 4;
constexpr int32_t kFineStep = 1;
constexpr int32_t kMinStoredLevel = 30;  // 4 x the stored point must lie above

// The factory's order to tune at the first start-up, in the sector of the
// component timing log; cleared by programming, not by erasing that sector.
constexpr uint32_t kTuningMarkerAddress = 0x3EFFFE;
constexpr uint16_t kTuningMarker = 784;

constexpr uint32_t kMaxInitialLevel = 1000;

// Items and word of the print energy in a TABLE set.
constexpr uint32_t kItemSquare = 7;
constexpr uint32_t kItemSlope = 8;
constexpr uint32_t kItemBase = 9;
constexpr uint32_t kWordCorrection = 5;

uint32_t ClampEnergy(uint32_t energy) {
  if (energy < ThvCnt::kLowEnergy) return ThvCnt::kLowEnergy;
  return energy > ThvCnt::kHighEnergy ? ThvCnt::kHighEnergy : energy;
}

void Raise(uint32_t code) { g_cErrorStatus.Raise(code, 0, 0); }

}  // namespace

// The level recorded here is not yet written to the FPGA; Initialize does that. The head code is
// what the stored tuning flag must equal for the tuning to count.
ThvCnt::ThvCnt(CFpgaReg* fpga, CAdSensor* voltage, CAdSensor* offset)
    : m_ulRampStamp(0),
      m_ulRampState(kRampIdle),
      m_ulRampPosition(0),
      m_ulRampTarget(0),
      m_pcFpga(fpga),
      m_pcVoltage(voltage),
      m_pcOffset(offset),
      m_ulOffsetVoltage(0),
      m_ulLevel(kDefaultLevel),
      m_ulOffsetTuned(0),
      m_ulHeadCode(0xEE) {}

// ---- level ----

int32_t ThvCnt::SetLevel(uint32_t level) {
  // A level out of range changes neither the FPGA nor m_ulLevel. The ramps count from m_ulLevel,
  // so it must keep matching what was last written.
  if (level < kMinLevel || level > kMaxLevel) return -1;
  m_pcFpga->WriteThvLevel(level);
  m_ulLevel = level;
  return 0;
}

int32_t ThvCnt::RampTo(uint32_t level) {
  // Blocks for 1364 us a level, about 136 ms for 100 levels. A target out of range is noticed only
  // when the ramp has reached the limit, and the level then stays there.
  while (m_ulLevel != level) {
    const bool up = level > m_ulLevel;
    if (SetLevel(up ? m_ulLevel + 1 : m_ulLevel - 1) != 0) {
      Raise(up ? kErrorRampUp : kErrorRampDown);
      return -1;
    }
    WaitUs(kRampStepUs);
  }
  return 0;
}

int32_t ThvCnt::RampToDefault() { return RampTo(kDefaultLevel); }

int32_t ThvCnt::PowerOn() {
  // The output is switched only at the default level and after a wait, both here and in PowerOff.
  RampToDefault();
  WaitMs(kPowerOnWaitMs);
  return g_OutHeadVoltage.On();
}

int32_t ThvCnt::PowerOff() {
  RampToDefault();
  WaitMs(kPowerOffWaitMs);
  return g_OutHeadVoltage.Off();
}

bool ThvCnt::StepRamp() {
  // Must not be called with the position at the target: it would step down and away. The ramp
  // counts from its own position, so if something else moved the level meanwhile, the next step
  // would be a jump.
  const uint32_t next = m_ulRampTarget > m_ulRampPosition ? m_ulRampPosition + 1 : m_ulRampPosition - 1;
  if (SetLevel(next) != 0) return false;
  m_ulRampPosition = next;
  return true;
}

int32_t ThvCnt::StartRamp(uint32_t energy, uint32_t* level) {
  // Without a valid tuning this yields the default level, and the ramp simply goes there.
  LevelForEnergy(energy, level);
  m_ulRampPosition = m_ulLevel;
  m_ulRampTarget = *level;
  // The first step is taken at once and the later ones by PollRamp. With nothing to move the state
  // still becomes kRamping, and the first poll ends it.
  if (m_ulRampPosition != m_ulRampTarget && !StepRamp()) {
    Raise(m_ulRampTarget > m_ulRampPosition ? kErrorRampStartUp : kErrorRampStartDown);
    m_ulRampState = kRampFailed;
    return -1;
  }
  m_ulRampState = kRamping;
  m_ulRampStamp = g_cUsTimeBase.GetTickUs();
  return 0;
}

int32_t ThvCnt::PollRamp() {
  // 0 means no ramp is running, 1 still busy, -1 failed; a failure stays until the next StartRamp.
  // For a ramp of three levels StartRamp makes the first step and two polls the others. The poll
  // that makes the last step still returns 1, and the one after it returns 0.
  if (m_ulRampState == kRampIdle) return 0;
  if (m_ulRampState != kRamping) return -1;
  if (m_ulRampPosition != m_ulRampTarget) {
    const uint32_t now = g_cUsTimeBase.GetTickUs();
    if (g_cUsTimeBase.ElapsedUs(m_ulRampStamp, now) < kRampPollUs) return 1;
    if (!StepRamp()) {
      Raise(m_ulRampTarget > m_ulRampPosition ? kErrorRampStepUp : kErrorRampStepDown);
      m_ulRampState = kRampFailed;
      return -1;
    }
    // Timed from this poll and not from when the step was due, so late polls never cause a burst
    // of quick steps.
    m_ulRampStamp = now;
    if (m_ulRampPosition != m_ulRampTarget) return 1;
  }
  m_ulRampState = kRampIdle;
  return 1;
}

// ---- measurement ----

int32_t ThvCnt::Average(CAdSensor* sensor, uint32_t* value) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < kAverageReadings; ++i) {
    uint32_t reading = 0;
    const int32_t result = sensor->Read(&reading);
    // One failed reading discards the whole average.
    if (result != 0) {
      *value = 0;
      return result;
    }
    sum += reading;
  }
  *value = sum / kAverageReadings;
  return 0;
}

int32_t ThvCnt::VoltageAverage(uint32_t* value) { return Average(m_pcVoltage, value); }
int32_t ThvCnt::OffsetAverage(uint32_t* value) { return Average(m_pcOffset, value); }

// The measuring path: the A/D sees the supply through a gain of 2k x 1.24 x
// 22/37 after the offset, which is 2k of the supply side.
int32_t ThvCnt::GetVoltage(uint32_t* millivolts) {
  uint32_t n = 0;
  const int32_t result = VoltageAverage(&n);
  if (result != 0) {
    *millivolts = 0;
    return result;
  }
  // One A/D count is about 28 mV of the supply. With n = 465 and an offset of 1500 mV: 1498.5 /
  // 0.11343 + 1500 x 6.5, about 22961 mV.
  const double at_input = n * 3300.0 / 1024.0;
  const double k = 1.0 / 13;
  const double gain = (k + k) * 1.24 * (22.0 / 37.0);
  *millivolts = static_cast<uint32_t>(at_input / gain + m_ulOffsetVoltage / (k + k) + 0.5);
  return 0;
}

int32_t ThvCnt::OffsetTune() {
  syslog(LOG_EMERG, "<ThvCnt>OffsetTune(): Flag is %d", static_cast<int>(m_ulOffsetTuned));
  // A successful tune holds for the life of the object; after a failure the flag stays 0 and the
  // next call tries again.
  if (m_ulOffsetTuned != 0) return 0;
  syslog(LOG_EMERG, "<ThvCnt>OffsetTune():Start");
  // The path is tuned with the head voltage switched off.
  PowerOff();
  uint32_t offset = kOffsetStart;
  m_pcFpga->WriteThvOffset(offset);
  uint32_t n = 0;
  int32_t result = VoltageAverage(&n);
  // A higher offset lowers the average, so the first reading decides which way to search.
  if (result == 0 && n < kOffsetTarget) {
    while (result == 0 && n < kOffsetTarget && offset > 0) {
      m_pcFpga->WriteThvOffset(--offset);
      result = VoltageAverage(&n);
    }
  } else if (result == 0) {
    // Up until the average falls below the target; the offset kept is the
    // last one that did not.
    while (result == 0 && n >= kOffsetTarget && offset < kOffsetMax) {
      m_pcFpga->WriteThvOffset(++offset);
      result = VoltageAverage(&n);
    }
    --offset;
  }
  if (result == 0) {
    syslog(LOG_EMERG, "<ThvCnt>OffsetTune():: OffsetFPGA = %d", static_cast<int>(offset));
    // The offset is measured back through its own A/D input, since GetVoltage needs it in
    // millivolts and not as the FPGA's number.
    result = SetOffset();
  }
  if (result != 0) {
    Raise(kErrorOffsetTune);
    return result;
  }
  m_ulOffsetTuned = 1;
  syslog(LOG_EMERG, "<ThvCnt>OffsetTune():End");
  return 0;
}

int32_t ThvCnt::SetOffset() {
  uint32_t n = 0;
  if (OffsetAverage(&n) != 0) return -1;
  syslog(LOG_EMERG, "<ThvCnt>SetOffset():: OffsetA/D = %d", static_cast<int>(n));
  // Rounded down: an average of 600 gives 1933 mV.
  m_ulOffsetVoltage = n * kReferenceMv / kFullScale;
  syslog(LOG_EMERG, "<ThvCnt>SetOffset():: OffsetVoltage = %d", static_cast<int>(m_ulOffsetVoltage));
  return 0;
}

// ---- energy ----

uint32_t ThvCnt::TargetVoltage(uint32_t energy) {
  const double power = energy * static_cast<double>(SettingValue(kSettingHeadResistance));
  // A resistance read from a blank or missing part can be negative: no root,
  // the lowest voltage (what the printer's conversion of that gives).
  if (!(power > 0)) return kMinVoltage;
  // The root is in volts and the 0.0005 rounds to the nearest millivolt. An energy times
  // resistance of 62500000 gives sqrt(625) = 25 V, so 25000.
  const uint32_t millivolts = static_cast<uint32_t>((std::sqrt(power / 100000.0) + 0.0005) * 1000.0);
  if (millivolts <= kMinVoltage - 1) return kMinVoltage;
  return millivolts > kMaxVoltage ? kMaxVoltage : millivolts;
}

// Linear between the two stored points: 4 x D2 at W2, 4 x D1 at W1.
int32_t ThvCnt::LevelForEnergy(uint32_t energy, uint32_t* level) {
  const int32_t e = static_cast<int32_t>(ClampEnergy(energy));
  const int32_t w1 = SettingValue(kSettingHighEnergy);
  const int32_t w2 = SettingValue(kSettingLowEnergy);
  // The stored points count only for the head they were tuned with, and equal energies would
  // divide by zero below. The caller gets a usable level along with the -1.
  if (static_cast<uint32_t>(SettingValue(kSettingTuningFlag)) != m_ulHeadCode || w1 == w2) {
    *level = kDefaultLevel;
    return -1;
  }
  const int32_t high = 4 * SettingValue(kSettingHighDuty);
  const int32_t low = 4 * SettingValue(kSettingLowDuty);
  // At W2 the drop is 0 and at W1 it is the whole difference. With stored duties of 200 (low) and
  // 100 (high) the ends are 800 and 400, and an energy halfway gives 800 - 200 = 600.
  const int32_t drop = static_cast<int32_t>(static_cast<double>(e - w2) * (low - high) / (w1 - w2));
  *level = static_cast<uint16_t>(low - drop);
  return 0;
}

// The sums run modulo 65536: a negative correction from word 5 arrives as a
// large u and comes out again in the low 16 bits.
int32_t ThvCnt::CalcPrintEnergy(uint32_t* energy, uint32_t set, uint32_t environment, uint32_t head, uint32_t a,
                                uint32_t b) {
  // The energy is a parabola in the head value: c[0] / 1000 is the square term, c[1] / 100 the
  // slope and c[2] the base. On a failed read the caller's value is left alone.
  const uint32_t items[3] = {kItemSquare, kItemSlope, kItemBase};
  int16_t c[3] = {};
  for (uint32_t k = 0; k < 3; ++k) {
    uint32_t address = 0;
    const int32_t result = GetTableItemAddress(set, items[k], &address);
    if (result != 0) return result;
    if (ReadTableItemEntry(address, environment, &c[k]) != 0) return -1;
  }
  uint32_t w = 0;
  const int32_t result = GetTableWord(set, kWordCorrection, &w);
  if (result != 0) return result;
  const double m = 10.0 * a + b;
  // At m = 1000 the correction is 0. With w = 2000 and m = 985 it is -29.5, cut to -29 and held as
  // 65507; added to a base of 5000 this gives 70507, which is 4971 modulo 65536.
  const uint16_t u = static_cast<uint16_t>(static_cast<int64_t>(m / 1000.0 * w - w + 0.5));
  const double h = head;
  const int32_t base = c[2] + u;
  // The cast goes through int64_t because turning a negative or too large double straight into
  // uint16_t is undefined.
  const uint16_t raw = static_cast<uint16_t>(static_cast<int64_t>((c[0] / 1000.0) * h * h + (c[1] / 100.0) * h + base));
  *energy = ClampEnergy(raw);
  return 0;
}

// ---- tuning ----

int32_t ThvCnt::SearchPass(int32_t target_mv, int32_t start, int32_t step, int32_t* result) {
  uint32_t measured = 0;
  GetVoltage(&measured);
  // The direction is fixed by the voltage before the ramp to the start level and is kept for the
  // whole pass.
  const int32_t difference = target_mv - static_cast<int32_t>(measured);
  int32_t level = start < static_cast<int32_t>(kMinLevel) ? kMinLevel : start;
  if (level > static_cast<int32_t>(kMaxLevel)) level = kMaxLevel;
  for (;;) {
    // The level is signed so that stepping below zero shows here and does not become a huge
    // unsigned target. Leaving the level range makes RampTo fail, which ends a search that cannot
    // reach its target.
    if (level < 0 || RampTo(static_cast<uint32_t>(level)) != 0) return -1;
    GetVoltage(&measured);
    const int32_t v = static_cast<int32_t>(measured);
    bool done = true;
    if (difference < 0) {  // too high: a higher level lowers it
      level += step;
      done = v <= target_mv;
    } else if (difference > 0) {
      level -= step;
      done = v >= target_mv;
    }
    // Each round takes a ramp and 100 readings, so the host channel is served in between.
    PumpHostChannel();
    if (done) break;
  }
  *result = level;
  return 0;
}

// About 21 mV a level: a first guess from the present voltage, then a coarse
// and a fine pass.
int32_t ThvCnt::SearchLevel(uint32_t energy, uint32_t* level) {
  const int32_t target = static_cast<int32_t>(TargetVoltage(energy));
  uint32_t measured = 0;
  GetVoltage(&measured);
  // The difference is subtracted because a higher level means a lower voltage. At level 400 with
  // 27100 mV measured and 25000 wanted, the guess is 400 + 100 = 500.
  const int32_t guess =
      static_cast<int32_t>(m_ulLevel) - (target - static_cast<int32_t>(measured)) / kMillivoltsPerLevel;
  int32_t coarse = 0, fine = 0;
  if (SearchPass(target, guess, kCoarseStep, &coarse) != 0) return -1;
  // The coarse pass hands on a level one step beyond the one it last measured. If it went past the
  // target at 500 going up, the fine pass gets 504, sees the voltage now on the other side, and
  // walks back 504, 503 and so on.
  if (SearchPass(target, coarse, kFineStep, &fine) != 0) return -1;
  *level = static_cast<uint32_t>(fine);
  return 0;
}

int32_t ThvCnt::AutoTune() {
  const uint32_t start = g_cMsTimeBase.GetTickMs();
  int32_t result = OffsetTune();
  uint32_t high = 0, low = 0;
  if (result == 0) {
    g_cErrorStatus.ClearGroup(kErrorInitialLevel);
    PowerOn();
    result = SearchLevel(kHighEnergy, &high);
    if (result == 0) result = SearchLevel(kLowEnergy, &low);
  }
  // The settings are written only when both searches succeeded, so a failed run keeps the earlier
  // values.
  if (result == 0) {
    int32_t resistance = 0;
    SettingByNumber(kSettingHeadResistance)->GetDefault(&resistance);
    SettingByNumber(kSettingResistUpper)->Set(resistance);
    SettingByNumber(kSettingResistLower)->Set(resistance);
    SettingByNumber(kSettingHighEnergy)->Set(kHighEnergy);
    SettingByNumber(kSettingLowEnergy)->Set(kLowEnergy);
    // Stored in quarters to match the factor 4 in LevelForEnergy; up to three levels are lost, as
    // 603 becomes 150 and reads back as 600.
    SettingByNumber(kSettingHighDuty)->Set(static_cast<int32_t>(high >> 2));
    SettingByNumber(kSettingLowDuty)->Set(static_cast<int32_t>(low >> 2));
    // Written after the points, because this flag is what makes them count.
    SettingByNumber(kSettingTuningFlag)->Set(static_cast<int32_t>(m_ulHeadCode));
    g_cErrorStatus.ClearGroup(kErrorUntuned);
  }
  syslog(LOG_EMERG, "%d msec", static_cast<int>(g_cMsTimeBase.GetTickMs() - start));
  return result == 0 ? 0 : -1;
}

int32_t ThvCnt::IsTuned() {
  // More than a query: it may run a whole tuning, clear the flag and raise errors.
  if (static_cast<uint32_t>(SettingValue(kSettingTuningFlag)) == m_ulHeadCode) {
    // Even for the right head the points must belong to the two energies in use and lie within the
    // level range.
    if (SettingValue(kSettingHighEnergy) == static_cast<int32_t>(kHighEnergy) &&
        SettingValue(kSettingLowEnergy) == static_cast<int32_t>(kLowEnergy) &&
        4 * SettingValue(kSettingHighDuty) > kMinStoredLevel &&
        4 * SettingValue(kSettingLowDuty) < static_cast<int32_t>(kMaxLevel + 1)) {
      return 1;
    }
    ClearTuned();
    Raise(kErrorTuningInvalid);
    return 0;
  }
  uint8_t marker[2] = {};
  SpiFlashRead(marker, kTuningMarkerAddress, sizeof marker);
  // The marker is stored low byte first, so 784 is the bytes 16 and 3. It is cleared only after a
  // successful tuning, so a failed one is tried again at the next check.
  if ((marker[0] | marker[1] << 8) == kTuningMarker && AutoTune() == 0) {
    const uint8_t cleared[2] = {0, 0};
    SpiFlashWrite(kTuningMarkerAddress, cleared, sizeof cleared);
    return 1;
  }
  ClearTuned();
  Raise(kErrorTuningOtherHead);
  return 0;
}

// 0 differs from the head code set in the constructor, so the stored points no longer count.
int32_t ThvCnt::ClearTuned() { return SettingByNumber(kSettingTuningFlag)->Set(0); }

int32_t ThvCnt::Initialize() {
  if (SetLevel(kDefaultLevel) != 0) {
    Raise(kErrorInitialLevel);
    return -1;
  }
  // Has to come before IsTuned, which may start a tuning that relies on measured voltages.
  const int32_t result = OffsetTune();
  if (result != 0) return result;
  if (IsTuned() == 0) {
    // Start-up goes on without a tuning and still returns 0; only the error tells of it, and
    // LevelForEnergy falls back to the default level.
    Raise(kErrorUntuned);
  } else {
    g_cThvCnt.PowerOn();
  }
  uint32_t level = m_ulLevel;
  syslog(LOG_EMERG, "Initialize(): ulValue = %d", static_cast<int>(level));
  syslog(LOG_EMERG, "Initialize(): ulMinValue = %d", 0);
  syslog(LOG_EMERG, "Initialize(): ulMaxValue = %d", static_cast<int>(kMaxInitialLevel));
  if (level > kMaxInitialLevel) level = kDefaultLevel;
  RampTo(level);
  syslog(LOG_EMERG, "Initialize(): ulValue = %d", static_cast<int>(m_ulLevel));
  return 0;
}
