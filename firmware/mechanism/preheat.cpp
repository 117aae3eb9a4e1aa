/*
 * Decides whether the print head needs warming and runs the heater through a small state machine.
 * Each Step() acts on one state: the check reads the thermistors, picks the levels and may start
 * the heater, the heat step waits for the off level, and the keep step holds it for a time and
 * then falls back to the check. Any failing step ends in Stop(), so the heater does not stay on
 * after an error. A second, separate class watches the same kind of reading while another sequence
 * warms the head; it is armed by Start() and polled until its target or an error.
 */
#include "firmware/mechanism/preheat.h"

#include "firmware/core/error_status.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/table_data.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/io_port.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/head_fpga.h"
#include "firmware/mechanism/thv_cnt.h"
#include "platform/kernel/crt.h"

FW_OBJECT(CPreheat, g_cPreheat);
FW_OBJECT(CTempRiseWatch, g_cTempRiseWatch);
FW_RAM const uint8_t* g_pucPreheatTables[kPreheatTables];

namespace {

constexpr uint32_t kReadings = 256;  // 8-bit environment readings

struct SLevelTable {
  uint8_t aucLevel[kReadings];
};

constexpr SLevelTable Filled(uint8_t value) {
  SLevelTable table = {};
  for (uint8_t& level : table.aucLevel) level = value;
  return table;
}

constexpr SLevelTable kLevels93 = Filled(93);
constexpr SLevelTable kLevels95 = Filled(95);
constexpr SLevelTable kLevels104 = Filled(104);
constexpr SLevelTable kLevels106 = Filled(106);
constexpr SLevelTable kDutyPercent = Filled(20);
constexpr SLevelTable kKeepSeconds = Filled(10);

// Table indices: on and off levels of the ready and the print mode.
constexpr uint32_t kOnTable[2] = {0, 2};
constexpr uint32_t kOffTable[2] = {1, 3};

// Settings: on and off levels of the ready and print modes, keep time,
// burst size and the two switches.
constexpr uint32_t kSettingOff[2] = {kSettingPreheatOffReady, kSettingPreheatOffPrint};
constexpr uint32_t kSettingOn[2] = {kSettingPreheatOnReady, kSettingPreheatOnPrint};
constexpr uint32_t kSettingSwitch[2] = {kSettingPreheatSwReady, kSettingPreheatSwPrint};
constexpr int32_t kFromTable = -1;

constexpr uint32_t kErrorPreheatSensor = 0x4080;
constexpr uint32_t kErrorWatchSensor = 0x40A0;

// The preheat energy is word 6 of the head type's first parameter set.
constexpr uint32_t kEnergyWord = 6;
constexpr uint32_t kEnergySetToshiba = 9;
constexpr uint32_t kEnergySetKyocera = 0;

constexpr uint32_t kPulsePeriodUs = 500;
constexpr uint32_t kPulsesPerCount = 100;
constexpr uint32_t kHeaterOffWaitMs = 5;
constexpr uint32_t kUsPerSecond = 1000000;
constexpr uint32_t kCheckIntervalMs = 9999;  // a check when more than this has passed
// The count restarts whenever the reading moves. The stored reading begins at 0, which
// ReadThermistor refuses, so the first check after a start counts as a change: the eleventh
// unchanged check in a row is the twelfth in all, about 120 s after the start.
constexpr uint32_t kMaxUnchanged = 10;

constexpr uint32_t kWatchIdle = 0;
constexpr uint32_t kWatchArmed = 1;

// A thermistor's 8-bit reading; -1 after raising `error` when it
// reads 0 or 255, a shorted or open thermistor.
int32_t ReadThermistor(CAdSensor* sensor, uint32_t error, uint32_t* reading) {
  const int32_t result = sensor->Read8(reading);
  if (result != 0) return result;
  if (*reading == 0 || *reading == 255) {
    g_cErrorStatus.Raise(error, 0, 0);
    return -1;
  }
  return 0;
}

// A setting of -1 selects the table entry for the environment reading; every other value, 0
// included, is used as it is. The reading indexes 256 entries, so it has to be an 8-bit value.
uint32_t SettingOrTable(uint32_t number, const uint8_t* table, uint32_t reading) {
  const int32_t value = SettingValue(number);
  return value == kFromTable ? table[reading] : static_cast<uint32_t>(value);
}

}  // namespace

// Has to run before Check() meets a level setting of -1, because the table pointers get their
// values here.
void SelectPreheatTables(EPreheatTableSet set) {
  const bool a = set == EPreheatTableSet::kA;
  g_pucPreheatTables[0] = (a ? kLevels93 : kLevels104).aucLevel;
  g_pucPreheatTables[1] = (a ? kLevels93 : kLevels104).aucLevel;
  g_pucPreheatTables[2] = (a ? kLevels95 : kLevels106).aucLevel;
  g_pucPreheatTables[3] = (a ? kLevels95 : kLevels106).aucLevel;
}

// ---- CPreheat ----

CPreheat::CPreheat(CAdSensor* head, COutputPortLong* head_output, ThvCnt* head_voltage)
    : m_pcHead(head),
      m_pcHeadOutput(head_output),
      m_pcHeadVoltage(head_voltage),
      m_ulKeepStart(0),
      m_ulKeepTime(0),
      m_ulOffLevel(0),
      m_ulEnvironment(0),
      m_ulState(kStateCheck),
      m_ulLastHead(0),
      m_ulUnchanged(0),
      m_ulLastCheck(0),
      m_ulMode(kModeReady) {}

int32_t CPreheat::Step(uint32_t* done) {
  *done = 0;
  // Stays -1 for an unknown state, so that case ends in Stop() and a failure as well.
  int32_t result = -1;
  switch (m_ulState) {
    case kStateCheck:
      result = Check();
      *done = m_ulState == kStateCheck ? 1 : 0;
      break;
    case kStateHeat: result = Heat(); break;
    case kStateKeep: result = Keep(done); break;
    default: break;
  }
  // The step's own result is returned, not the result of Stop().
  if (result != 0) Stop();
  return result;
}

// The off level decides whether to heat, the on level only whether to keep warm afterwards. With
// table set A in ready mode both are 93: a head reading of 120 starts the heater, 93 or less stops
// it.
int32_t CPreheat::Check() {
  const uint32_t mode = m_ulMode == kModePrint ? 1 : 0;
  if (SettingValue(kSettingSwitch[mode]) != 1) return 0;
  uint32_t environment = 0;
  int32_t result = ReadThermistor(&g_AdEnvTherm, kErrorPreheatSensor, &environment);
  uint32_t head = 0;
  if (result == 0) result = ReadThermistor(m_pcHead, kErrorPreheatSensor, &head);
  if (result != 0) {
    Stop();
    return result;
  }
  // Stored before HeaterOn(), which uses it as the index of the duty table.
  m_ulEnvironment = environment;
  const uint32_t on = SettingOrTable(kSettingOn[mode], g_pucPreheatTables[kOnTable[mode]], environment);
  const uint32_t off = SettingOrTable(kSettingOff[mode], g_pucPreheatTables[kOffTable[mode]], environment);
  if (head <= off) return Stop();

  uint32_t strap = 0;
  g_FpgaReg.GetOptionStrap(&strap);
  uint32_t energy = 0;
  GetTableWord(strap == 0 ? kEnergySetToshiba : kEnergySetKyocera, kEnergyWord, &energy);
  uint32_t level = 0;
  // The voltage ramp finishes before the heater is switched on. The loop blocks the caller until
  // PollRamp() returns something other than 1.
  m_pcHeadVoltage->StartRamp(energy, &level);
  while (m_pcHeadVoltage->PollRamp() == 1) {
  }
  m_ulOffLevel = off;
  m_ulUnchanged = 0;
  m_ulLastHead = 0;
  m_ulLastCheck = g_cMsTimeBase.GetTickMs();
  m_ulState = kStateHeat;
  // With a keep setting of -1 the table gives 10 s, stored as 10,000,000 us. If settings put the
  // on level at 100 and the off level at 93, a reading of 96 heats the head but gets a keep time
  // of 0.
  m_ulKeepTime = head > on ? SettingOrTable(kSettingPreheatKeep, kKeepSeconds.aucLevel, environment) * kUsPerSecond : 0;
  return HeaterOn();
}

// Every ten seconds the head reading must have moved.
int32_t CPreheat::Heat() {
  uint32_t head = 0;
  const int32_t result = ReadThermistor(m_pcHead, kErrorPreheatSensor, &head);
  if (result != 0) return result;
  const uint32_t now = g_cMsTimeBase.GetTickMs();
  if (g_cMsTimeBase.ElapsedMs(m_ulLastCheck, now) > kCheckIntervalMs) {
    if (head == m_ulLastHead) {
      if (++m_ulUnchanged > kMaxUnchanged) {
        g_cErrorStatus.Raise(kErrorPreheatSensor, 0, 0);
        return -1;
      }
    } else {
      m_ulUnchanged = 0;
    }
    // Updated once per check interval and not on every step, so the comparison is between readings
    // about ten seconds apart; neighbouring steps would often read the same value.
    m_ulLastHead = head;
    m_ulLastCheck = now;
  }
  if (head > m_ulOffLevel) {
    uint32_t over = 0;
    g_cHeadFpga.GetPulseStatus(&over);
    if (over == 1) g_cHeadFpga.StartPulses();  // the burst ran out: another one
  } else {
    // The heater is left as it is here; the next Keep() step switches it on or off by its own
    // reading.
    m_ulState = kStateKeep;
    m_ulKeepStart = g_cUsTimeBase.GetTickUs();
  }
  return 0;
}

// Regulates around the off level without a dead band: every step either starts a new burst or
// switches the heater off. The comparison with the keep time is strict, so a keep time of 0 ends
// as soon as the microsecond tick has moved on.
int32_t CPreheat::Keep(uint32_t* done) {
  uint32_t head = 0;
  const int32_t result = ReadThermistor(m_pcHead, kErrorPreheatSensor, &head);
  if (result != 0) return result;
  if (head > m_ulOffLevel) {
    HeaterOn();
  } else {
    HeaterOff();
  }
  *done = 0;
  if (g_cUsTimeBase.ElapsedUs(m_ulKeepStart, g_cUsTimeBase.GetTickUs()) > m_ulKeepTime) {
    Stop();
    *done = 1;
  }
  return 0;
}

int32_t CPreheat::Stop() {
  // The next Step() then makes a fresh decision from new readings.
  m_ulState = kStateCheck;
  return HeaterOff();
}

int32_t CPreheat::GetState(uint32_t* state) {
  *state = m_ulState;
  return 0;
}

// Takes effect at the next Check(); a heating or keep period under way goes on with the levels it
// started with.
void CPreheat::SetMode(uint32_t mode) { m_ulMode = mode; }

// Period, duty and count are loaded and the output is enabled before the pulses start. A counter
// setting of 3 gives 300 pulses, which at 500 us each last 150 ms.
int32_t CPreheat::HeaterOn() {
  g_cHeadFpga.SetPulsePeriod(kPulsePeriodUs, kDutyPercent.aucLevel[m_ulEnvironment]);
  g_cHeadFpga.SetPulseCount(static_cast<uint32_t>(SettingValue(kSettingPreheatCounter)) * kPulsesPerCount);
  m_pcHeadOutput->On();
  g_cHeadFpga.StartPulses();
  return 0;
}

// The reverse order of HeaterOn(): the pulses end first, and the output goes off 5 ms later. The
// wait blocks the caller.
int32_t CPreheat::HeaterOff() {
  g_cHeadFpga.StopPulses();
  WaitMs(kHeaterOffWaitMs);
  m_pcHeadOutput->Off();
  return 0;
}

// ---- CTempRiseWatch ----

CTempRiseWatch::CTempRiseWatch(CAdSensor* head)
    : m_pcHead(head), m_ulTarget(0), m_ulState(kWatchIdle), m_ulLastReading(0), m_ulUnchanged(0), m_ulLastCheck(0) {}

// Returns 0 whether or not it arms, so 0 does not tell that a watch is running. If an idle watch
// is not armed here, the next Poll() reports done at once.
int32_t CTempRiseWatch::Start(uint32_t arm_level, uint32_t target) {
  uint32_t reading = 0;
  const int32_t result = ReadThermistor(m_pcHead, kErrorWatchSensor, &reading);
  if (result != 0) return result;
  if (reading < arm_level) {
    m_ulTarget = target;
    m_ulUnchanged = 0;
    m_ulLastReading = 0;
    m_ulLastCheck = g_cMsTimeBase.GetTickMs();
    m_ulState = kWatchArmed;
  }
  return 0;
}

// A raised error leaves the watch armed: the sequence that armed it decides.
int32_t CTempRiseWatch::Poll(uint32_t* done) {
  *done = 0;
  if (m_ulState == kWatchIdle) {
    *done = 1;
    return 0;
  }
  // An unknown state is put back to idle, so this failure is reported once and the next poll is
  // done.
  if (m_ulState != kWatchArmed) {
    m_ulState = kWatchIdle;
    return -1;
  }
  uint32_t reading = 0;
  const int32_t result = ReadThermistor(m_pcHead, kErrorWatchSensor, &reading);
  if (result != 0) return result;
  if (reading >= m_ulTarget) {
    *done = 1;
    m_ulState = kWatchIdle;
    return 0;
  }
  const uint32_t now = g_cMsTimeBase.GetTickMs();
  if (g_cMsTimeBase.ElapsedMs(m_ulLastCheck, now) <= kCheckIntervalMs) return 0;
  // Same counting as in the preheat's heat step: one changed reading sets the count back to 0.
  const bool unchanged = reading == m_ulLastReading;
  m_ulUnchanged = unchanged ? m_ulUnchanged + 1 : 0;
  m_ulLastReading = reading;
  m_ulLastCheck = now;
  if (m_ulUnchanged > kMaxUnchanged) {
    g_cErrorStatus.Raise(kErrorWatchSensor, 0, 0);
    return -1;
  }
  return 0;
}

int32_t CTempRiseWatch::Stop() {
  m_ulState = kWatchIdle;
  return 0;
}
