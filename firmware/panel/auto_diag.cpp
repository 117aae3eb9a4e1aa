// The self-diagnosis: a guided run through the paper-path sensors,
// thermistors, fans, front LEDs, the RF-ID reader against its test jig, the
// media and the mechanisms, which ends by calibrating the paper sensors'
// thresholds. What it measures goes into the result record the host reads.
#include "firmware/panel/auto_diag.h"

#include <cstring>

#include "firmware/core/auto_diag_res.h"
#include "firmware/core/cond_monitor.h"
#include "firmware/core/error_status.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/state_led.h"
#include "firmware/core/status_items.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/color_led.h"
#include "firmware/driver/fan.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/driver/led.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/feed_seq.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/preheat.h"
#include "firmware/mechanism/rftag_mng.h"
#include "firmware/mechanism/ribbon_drive.h"
#include "firmware/mechanism/ribbon_seq.h"
#include "firmware/mechanism/roll_model.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/model5310/paper_sensors.h"
#include "firmware/model5360/slit_pinch.h"
#include "firmware/model5360/slitter.h"
#include "firmware/model5360/slitter_sequences.h"
#include "firmware/panel/panel_actions.h"
#include "firmware/sequence/paper_feed.h"
#include "firmware/sequence/ribbon_initial.h"
#include "firmware/sequence/ribbon_tag_read.h"
#include "firmware/sequence/sequence_actions.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"
#include "protocol/usb_protocol.h"

namespace {

// Stage and check codes of the record's error byte.
constexpr uint8_t kCodeRemovePaper = 0x01;
// A code is written before its step runs, so after a failure the record still names the step that
// was under way.
constexpr uint8_t kCodeSensorStage = 0x10;
constexpr uint8_t kCodeLowPaperEnd = 0x20;
constexpr uint8_t kCodeLowPrintPosi = 0x21;
constexpr uint8_t kCodeHeadTherm = 0x30;
constexpr uint8_t kCodeEnvTherm = 0x31;
constexpr uint8_t kCodeRfidJig = 0x41;
constexpr uint8_t kCodeRfidTest = 0x42;
constexpr uint8_t kCodeMediaCover = 0x40;
constexpr uint8_t kCodeMediaSet = 0x41;
constexpr uint8_t kCodeMediaTag = 0x42;
constexpr uint8_t kCodeHProll = 0x50;
constexpr uint8_t kCodeRibbonInitial = 0x51;
constexpr uint8_t kCodeFeed = 0x60;
constexpr uint8_t kCodeHighPaperEnd = 0x61;
constexpr uint8_t kCodeHighPrintPosi = 0x62;
constexpr uint8_t kCodeCalibPaperEnd = 0x63;
constexpr uint8_t kCodeCalibPrintPosi = 0x64;
constexpr uint8_t kCodePaperLoad = 0x70;
// With the slitter.
constexpr uint8_t kCodeLowSlitterIn = 0x22;
constexpr uint8_t kCodeLowSlitterOut = 0x23;
constexpr uint8_t kCodeSlitterSpeed = 0x52;
constexpr uint8_t kCodeSlitPinch = 0x53;
constexpr uint8_t kCodeHighSlitterIn = 0x65;
constexpr uint8_t kCodeHighSlitterOut = 0x66;
constexpr uint8_t kCodeCalibSlitterIn = 0x67;
constexpr uint8_t kCodeCalibSlitterOut = 0x68;

// Added where motors run or the tag is tested, so that an opened cover ends the step. Waits that
// ask the operator to open the cover pass kSeqAbortHostPump alone, as kMaskLock would abort them.
constexpr uint32_t kMaskLock = kSeqAbortHostPump | kSeqAbortFrontLock;
constexpr uint32_t kLocksBothOpen = 0;
// A threshold needs the reading over paper this far above the empty one.
constexpr int32_t kMinSensorSpan = 43;

SAutoDiagRes& Record() { return g_sAutoDiagResBuf; }
void SetCode(uint8_t code) { Record().m_ucErrorCode = code; }

int32_t RollbackFlag() { return SettingValue(kSettingRollbackFlag); }
void SetRollbackFlag(int32_t flag) { SettingByNumber(kSettingRollbackFlag)->Set(flag); }

}  // namespace

// Four readings, each followed by a 100 ms wait, so a call takes at least 400 ms. The mean is
// truncated: 10, 11, 11 and 11 sum to 43 and give 10. The byte is cleared first, so a failed
// reading leaves 0 and not a partial mean.
int32_t DiagReadAdAverage(CAdSensor* sensor, uint8_t* byte) {
  *byte = 0;
  uint32_t sum = 0;
  for (int i = 0; i < 4; ++i) {
    uint32_t value = 0;
    if (sensor->Read8(&value) != 0) return -1;
    sum += value;
    SeqWaitMs(100, kSeqAbortHostPump);
  }
  *byte = static_cast<uint8_t>(sum / 4);
  return 0;
}

// Only Clear gives -1; a timeout and any other key both give 0. Callers can therefore use it as a
// delay that also polls for cancelling, with 1 ms as the shortest poll.
int32_t DiagWaitCancelKey(uint32_t ms) {
  uint32_t key = 0;
  return g_cKeyMng.WaitKey(ms, &key) == 1 && key == kKeyClear ? -1 : 0;
}

namespace {

// Waits for the front-lock switches to read `wanted`, a key poll every
// pass so that Clear or an exit request ends the wait.
int32_t WaitCover(uint32_t wanted, uint32_t prompt, const char* text) {
  // There is no time limit: the loop lasts until the switches match or the key poll reports a
  // cancel.
  for (;;) {
    // Tested before the prompt and the key, so a cover already in the wanted position returns 0 at
    // once and leaves the display as it was.
    if (g_cCondMonitor.SampleLockSwitches() == wanted) return 0;
    // With a prompt of 0 the line the caller wrote, such as "Remove Ribbon", stays up during the
    // wait.
    if (prompt != 0) g_cLcd.WriteLine(text);
    if (DiagWaitCancelKey(1) != 0) return -1;
  }
}

}  // namespace

int32_t DiagWaitCoverOpen(uint32_t prompt) { return WaitCover(kLocksBothOpen, prompt, "Open Cover      "); }
int32_t DiagWaitCoverClosed(uint32_t prompt) { return WaitCover(kLocksBothClosed, prompt, "Close Cover     "); }

// A sensor that cannot be read matches neither level, so it counts neither as free of paper nor as
// covered and holds up both the remove and the set prompts.
uint32_t IsBinarySensorState(CAdSensor* sensor, uint32_t wanted) {
  uint32_t level = 0;
  return sensor->GetLevel(&level) == 0 && level == wanted ? 1 : 0;
}

uint32_t IsPaperRemoved() {
  if constexpr (!kHasSlitter) {
    return IsPaperSensorsState(0);
  } else {
    // Every sensor is read.
    const uint32_t end = IsBinarySensorState(&g_AdPaperEnd, 0);
    const uint32_t posi = IsBinarySensorState(&g_AdPrintPosi, 0);
    const uint32_t in = IsBinarySensorState(&g_AdSlitterIn, 0);
    const uint32_t out = IsBinarySensorState(&g_AdSlitterOut, 0);
    // The bitwise AND is enough because each operand is exactly 0 or 1.
    return end & posi & in & out;
  }
}

uint32_t IsPaperSet() {
  if constexpr (!kHasSlitter) {
    return IsPaperSensorsState(1);
  } else {
    // Paper must reach the slitter's entry sensor but not yet its exit sensor, hence the 0 wanted
    // from the last one. FeedToSlitterExit later brings the paper to the exit sensor for the
    // covered reading.
    return IsBinarySensorState(&g_AdPaperEnd, 1) && IsBinarySensorState(&g_AdPrintPosi, 1) &&
                   IsBinarySensorState(&g_AdSlitterIn, 1) && IsBinarySensorState(&g_AdSlitterOut, 0)
               ? 1
               : 0;
  }
}

// The threshold halfway between the empty and the covered reading, when
// they lie far enough apart.
int32_t DiagCalibrateSensor(CSettingValue* setting, uint8_t* group) {
  const int32_t low = group[1];
  const int32_t high = group[2];
  // With an empty reading of 40, a covered one of 83 just passes and gives (40 + 83) / 2 = 61. At
  // 82 the span is 42, and both the record's threshold and the stored setting stay unchanged.
  if (high - low < kMinSensorSpan) return -1;
  const int32_t threshold = (low + high) / 2;
  group[0] = static_cast<uint8_t>(threshold);
  setting->Set(threshold);
  return 0;
}

void ClearAutoDiagResBuf() { std::memset(&g_sAutoDiagResBuf, 0, sizeof g_sAutoDiagResBuf); }

// Fills the used bytes with a running number, so that each field can be recognised in a dump. The
// ranges are inclusive offsets into SAutoDiagRes and must follow any change of its layout; bytes
// between them are left alone.
void FillAutoDiagResBufDebug(SAutoDiagRes* record) {
  static constexpr struct {
    uint8_t first, last;
  } kRanges[] = {{0, 3}, {6, 8}, {10, 12}, {14, 16}, {18, 20}, {26, 37}, {50, 54}, {62, 66}, {74, 78}};
  uint8_t* bytes = reinterpret_cast<uint8_t*>(record);
  uint8_t value = 1;
  for (const auto& range : kRanges) {
    for (uint32_t offset = range.first; offset <= range.last; ++offset) bytes[offset] = value++;
  }
  // The ranges hold 43 bytes and take the values 1 to 43, so the four slitter speeds carry the
  // count on from 44.
  record->m_sTimingLogSlitterL[0] = 44;
  record->m_sTimingLogSlitterL[1] = 45;
  record->m_sTimingLogSlitterR[0] = 46;
  record->m_sTimingLogSlitterR[1] = 47;
}

namespace {

// ---- stage 1: remove the paper ----

int32_t DiagRemovePaper() {
  // Step 100 polls until the sensors are free, 200 has the cover closed and 300 looks again with
  // it closed. Clear leaves through the result, since the next step is set either way.
  return RunSteps(100, kSeqStepEnd, kSeqAbortHostPump, [](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        g_cLcd.WriteLine("Remove Paper    ");
        if (IsPaperRemoved()) {
          // Set as soon as the sensors are free. If the run then fails with the flag still not
          // ready, ActionSelfDiagnosis changes it to kPaperFlagSetting.
          SetRollbackFlag(kPaperFlagRolledBack);
          m.Next(200);
        } else {
          m.SetResult(DiagWaitCancelKey(1));
          m.Next(100);
        }
        break;
      case 200:
        m.SetResult(DiagWaitCoverClosed(1));
        m.Next(300);
        break;
      // Paper seen again once the cover is closed starts the stage over.
      case 300: m.Next(IsPaperRemoved() ? kSeqStepEnd : 100); break;
      default: m.UnknownStep(); break;
    }
  });
}

// ---- stage 2: remove the ribbon ----

// Without a ribbon the supply spool turns on under the tension drive.
int32_t DiagRemoveRibbon() {
  return RunSteps(100, kSeqStepEnd, kSeqAbortHostPump, [](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        g_cLcd.WriteLine("Checking ...    ");
        // An interrupted wait is no proof that the ribbon is gone, so it leads to the removal
        // prompt just as a ribbon found does.
        if (SeqWaitMs(500, kMaskLock) != 0) {
          m.Next(200);
        } else {
          // Here -1 is the good outcome: no tension could be built up, so there is no ribbon. Any
          // other result asks for its removal. DiagSetRibbon reads the same call the other way
          // round.
          m.Next(SeqRibbonTension(1000, 0, kMaskLock) == -1 ? kSeqStepEnd : 200);
        }
        break;
      case 200: {
        g_cLcd.WriteLine("Remove Ribbon   ");
        // Opening and then closing are both awaited before the spool is tried again, so the check
        // cannot repeat until the operator has had access to the ribbon.
        const int32_t result = DiagWaitCoverOpen(0);
        m.SetResult(result);
        if (result == 0) m.Next(300);
        break;
      }
      case 300: {
        const int32_t result = DiagWaitCoverClosed(0);
        m.SetResult(result);
        if (result == 0) m.Next(100);
        break;
      }
      default: m.UnknownStep(); break;
    }
  });
}

// ---- stage 3: sensors, thermistors, fans ----

struct SPaperSensor {
  CAdSensor* sensor;
  // Points straight into the result record, so readings and thresholds land there without a copy.
  uint8_t* group;  // threshold, low, high
  uint8_t low_code;
  uint8_t high_code;
  uint8_t calib_code;
  uint32_t threshold_setting;
};

// Fills the caller's array and returns how many entries are valid: two without the slitter, four
// with it. The low check, the high check and the calibration all go through this list, so a sensor
// added here takes part in all three.
uint32_t PaperSensors(SPaperSensor* out) {
  SAutoDiagRes& r = Record();
  uint32_t n = 0;
  out[n++] = {&g_AdPaperEnd, r.m_sAdSenPaperEnd, kCodeLowPaperEnd, kCodeHighPaperEnd, kCodeCalibPaperEnd, kSettingEnd};
  out[n++] = {&g_AdPrintPosi,     r.m_sAdSenPrintPosi, kCodeLowPrintPosi,
              kCodeHighPrintPosi, kCodeCalibPrintPosi, kSettingPosition};
  if constexpr (kHasSlitter) {
    out[n++] = {&g_AdSlitterIn,     r.m_sAdSenSlitterPaperIn, kCodeLowSlitterIn,
                kCodeHighSlitterIn, kCodeCalibSlitterIn,      kSettingSlitterIn};
    out[n++] = {&g_AdSlitterOut,     r.m_sAdSenSlitterPaperOut, kCodeLowSlitterOut,
                kCodeHighSlitterOut, kCodeCalibSlitterOut,      kSettingSlitterOut};
  }
  return n;
}

// Must be at least the longest list PaperSensors can write, as that function does not check the
// array's size.
constexpr uint32_t kMaxPaperSensors = 4;
// The two reading constants are also indexes into a sensor's group, where index 0 is kept for the
// threshold.
constexpr uint32_t kLowReading = 1;
constexpr uint32_t kHighReading = 2;

// The readings of every paper sensor into the record: the first failure
// writes its code.
int32_t ReadPaperSensors(uint32_t which) {
  SPaperSensor sensors[kMaxPaperSensors];
  const uint32_t n = PaperSensors(sensors);
  for (uint32_t i = 0; i < n; ++i) {
    // Sensors after the failing one are not read, and their bytes keep the 0 from the clearing at
    // the start of the run.
    if (DiagReadAdAverage(sensors[i].sensor, &sensors[i].group[which]) != 0) {
      SetCode(which == kLowReading ? sensors[i].low_code : sensors[i].high_code);
      return -1;
    }
  }
  return 0;
}

// Gives the empty readings the thresholds are later computed from, so it has to run while no paper
// is loaded.
int32_t DiagSensorLowCheck() {
  g_cLcd.WriteLine("Sensor Low Check");
  return ReadPaperSensors(kLowReading);
}

// Passes when both thermistors can be read. The averages are only recorded, head first and
// environment second, and are not compared with limits.
int32_t DiagThermistorCheck() {
  g_cLcd.WriteLine("Thermistor Check");
  if (DiagReadAdAverage(&g_AdFHeadTherm, &Record().m_sThermistor[0]) != 0) {
    SetCode(kCodeHeadTherm);
    return -1;
  }
  if (DiagReadAdAverage(&g_AdEnvTherm, &Record().m_sThermistor[1]) != 0) {
    SetCode(kCodeEnvTherm);
    return -1;
  }
  return 0;
}

// The operator watches each fan run.
void DiagCheckFans() {
  // Nothing is measured, so this cannot fail the stage. Each fan or pair runs for 3 s with 1 s
  // between them, about 11 s in all.
  g_cLcd.WriteLine("Check Head Fan  ");
  g_HeadFan1.On();
  g_HeadFan2.On();
  SeqWaitMs(3000, kSeqAbortHostPump);
  g_HeadFan1.Off();
  g_HeadFan2.Off();
  SeqWaitMs(1000, kSeqAbortHostPump);
  g_cLcd.WriteLine("Check Intake Fan");
  g_IntakeFan.On();
  SeqWaitMs(3000, kSeqAbortHostPump);
  g_IntakeFan.Off();
  SeqWaitMs(1000, kSeqAbortHostPump);
  g_cLcd.WriteLine("CheckStpMotorFan");
  g_StepperFan.On();
  SeqWaitMs(3000, kSeqAbortHostPump);
  g_StepperFan.Off();
}

int32_t DiagSensorStage() {
  return RunSteps(100, kSeqStepEnd, kSeqAbortHostPump, [](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        m.SetResult(DiagSensorLowCheck());
        m.Next(200);
        break;
      case 200:
        m.SetResult(DiagThermistorCheck());
        m.Next(300);
        break;
      case 300:
        DiagCheckFans();
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

// ---- stage 4: the RF-ID reader against its jig ----

int32_t DiagSetRfidJig() {
  return RunSteps(100, kSeqStepEnd, kSeqAbortHostPump, [](CSeqMachine& m) {
    switch (m.Step()) {
      case 100: {
        g_cLcd.WriteLine("Set RF-ID Jig   ");
        // This prompt stays up while the cover is awaited closed, because the wait is called
        // without a prompt of its own.
        const int32_t result = DiagWaitCoverClosed(0);
        m.SetResult(result);
        if (result == 0) m.Next(200);
        break;
      }
      case 200: {
        g_cLcd.WriteLine("Check Front LED ");
        // An interrupted wait goes back to step 100, which holds until the cover is closed again,
        // and the jig is then looked for afresh.
        if (SeqWaitMs(500, kMaskLock) != 0) {
          m.Next(100);
          break;
        }
        uint8_t uid[8] = {};
        // The jig counts as present when any UID can be read; the UID itself is not used.
        // Otherwise the cover has to be opened and closed before the next try.
        m.Next(g_pRftagMng->rfReadUid(uid) == 0 ? kSeqStepEnd : 300);
        break;
      }
      case 300: {
        const int32_t result = DiagWaitCoverOpen(1);
        m.SetResult(result);
        if (result == 0) m.Next(100);
        break;
      }
      default: m.UnknownStep(); break;
    }
  });
}

// The two front LEDs blink in turn.
void DiagFrontLedCheck() {
  g_cLcd.WriteLine("Check Front LED ");
  // Opposite phases make one LED light while the other is dark. The function returns at once, so
  // the blinking goes on during the RF-ID test.
  g_PowerLed.SetPhase(0);
  g_ErrorLed.SetPhase(1);
  g_PowerLed.SetFlicker();
  g_ErrorLed.SetFlicker();
}

// The reader's levels after one direction's cycles.
struct SRfidLevels {
  uint32_t ulSumM;
  uint32_t ulSumA;
  uint32_t ulMinM;
  uint32_t ulMinA;
};

struct SRfidTest {
  uint32_t ulCycles;
  uint32_t ulDone;
  uint32_t ulFailedWrites;
  uint32_t ulFailedReads;
  uint32_t ulSpareErrors;
  uint32_t ulWord;
  SRfidLevels sAfterWrite;
  SRfidLevels sAfterRead;
};

// Shared by the steps of RfidTestLoop and by its end handler, which copies it into the record.
// RfidTestInit resets it at the start of each test.
FW_RAM SRfidTest g_sRfidTest;

void RfidTestInit() {
  SRfidTest& t = g_sRfidTest;
  t = SRfidTest{};
  t.ulCycles = static_cast<uint32_t>(SettingValue(kSettingRfidTestNum));
  t.ulWord = 0xA5965A69;
  // The minima start at the highest value so that the first sample always replaces them.
  for (SRfidLevels* levels : {&t.sAfterWrite, &t.sAfterRead}) levels->ulMinM = levels->ulMinA = 0xFFFFFFFF;
}

// Adds one sample to the sums and lowers the minima where needed. It is called once after the
// write and once after the read of a cycle, whether or not they succeeded, so the sums can be
// divided by the cycle count.
void SampleReaderLevels(SRfidLevels* levels) {
  uint32_t oscillator = 0, a = 0, m = 0;
  g_pRftagMng->readModeBits(&oscillator, &a, &m);
  levels->ulSumM += m;
  levels->ulSumA += a;
  if (m < levels->ulMinM) levels->ulMinM = m;
  if (a < levels->ulMinA) levels->ulMinA = a;
}

uint8_t RfidTestBlock() { return static_cast<uint8_t>(SettingValue(kSettingRfidBlock)); }

void RfidWriteCycle() {
  uint8_t data[4];
  // Low byte first: 0xD2CB2D34 is written as 34, 2D, CB, D2.
  for (uint32_t i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(g_sRfidTest.ulWord >> (8 * i));
  // A failed write is counted and the cycle goes on with the read.
  if (g_pRftagMng->rfWriteBlock(RfidTestBlock(), data) != 0) ++g_sRfidTest.ulFailedWrites;
  SampleReaderLevels(&g_sRfidTest.sAfterWrite);
}

void RfidReadCycle() {
  uint8_t data[4] = {};
  if (g_pRftagMng->rfReadBlock(RfidTestBlock(), data) != 0) ++g_sRfidTest.ulFailedReads;
  SampleReaderLevels(&g_sRfidTest.sAfterRead);
}

// The mean in tenths, rounded to the nearest: a sum of 25 over 8 cycles is 3.125 and gives 31. No
// cycles gives 0 instead of a division by zero. The byte can hold means up to 25.5.
uint8_t MeanTimesTen(uint32_t sum, uint32_t cycles) {
  if (cycles == 0) return 0;
  return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<double>(sum) / cycles * 10.0 + 0.5));
}

void StoreLevels(const SRfidLevels& levels, uint32_t cycles, uint8_t* out) {
  // If the test was aborted before its first sample, the minima are still all ones and are stored
  // as 255, next to means of 0.
  out[0] = static_cast<uint8_t>(levels.ulMinM);
  out[1] = static_cast<uint8_t>(levels.ulMinA);
  out[2] = MeanTimesTen(levels.ulSumM, cycles);
  out[3] = MeanTimesTen(levels.ulSumA, cycles);
}

// Uses twelve bytes: four counts, then four levels after reading and four after writing. Failed
// reads come before failed writes, although each cycle writes first. The counts keep only their
// low eight bits, so 300 cycles would be stored as 44.
void RfidTestStoreResults() {
  const SRfidTest& t = g_sRfidTest;
  uint8_t* out = Record().m_sRfidTest;
  out[0] = static_cast<uint8_t>(t.ulDone);
  out[1] = static_cast<uint8_t>(t.ulFailedReads);
  out[2] = static_cast<uint8_t>(t.ulFailedWrites);
  out[3] = static_cast<uint8_t>(t.ulSpareErrors);
  StoreLevels(t.sAfterRead, t.ulDone, out + 4);
  StoreLevels(t.sAfterWrite, t.ulDone, out + 8);
}

// The end step also runs after an abort, so the counts so far are kept.
int32_t RfidTestLoop() {
  // Called on every pass and once more at the end, because the preheat control advances only when
  // it is stepped. Whether it reports being done does not matter here.
  const auto keep_warm = [] {
    uint32_t done = 0;
    g_cPreheat.Step(&done);
  };
  const auto at_end = [&] {
    keep_warm();
    RfidTestStoreResults();
  };
  return RunSteps(100, kSeqStepEnd, kMaskLock, at_end, [&](CSeqMachine& m) {
    keep_warm();
    switch (m.Step()) {
      case 100:
        RfidTestInit();
        m.Next(200);
        break;
      case 200:
        // A cycle setting of 0 ends the test here before anything is written to the tag.
        if (g_sRfidTest.ulDone >= g_sRfidTest.ulCycles) {
          m.Next(1000);
        } else {
          // Rotates the pattern right by one bit so that each cycle writes a different bit
          // position. The start value 0xA5965A69 becomes 0xD2CB2D34 before the first write, and
          // after 32 cycles the pattern is back where it began.
          g_sRfidTest.ulWord = g_sRfidTest.ulWord >> 1 | g_sRfidTest.ulWord << 31;
          // Counted before the write and the read, so a cycle cut short by an abort is included in
          // the total.
          ++g_sRfidTest.ulDone;
          m.Next(300);
        }
        break;
      case 300:
        RfidWriteCycle();
        m.Next(400);
        break;
      case 400:
        RfidReadCycle();
        m.Next(500);
        break;
      case 500: m.Next(200); break;
      case 1000: m.Next(kSeqStepEnd); break;
      default: m.UnknownStep(); break;
    }
  });
}

// Heads warm as when ready; the tag driver makes single attempts.
int32_t RunRfidTest() {
  g_cPreheat.SetMode(CPreheat::kModeReady);
  g_cPreheat.Check();
  // Without retries each failed attempt shows up in the counts instead of being hidden by a later
  // success.
  g_pRftagMng->setRetryCount(0);
  const int32_t result = RfidTestLoop();
  // The result is held until the retry count is restored and the preheat stopped, so both also
  // happen after an abort.
  g_pRftagMng->setDefaultRetryCount();
  g_cPreheat.Stop();
  return result;
}

int32_t DiagRfidStage() {
  return RunSteps(100, kSeqStepEnd, kSeqAbortHostPump, [](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        SetCode(kCodeRfidJig);
        m.SetResult(DiagWaitCoverOpen(1));
        m.Next(200);
        break;
      case 200:
        m.SetResult(DiagSetRfidJig());
        m.Next(300);
        break;
      case 300:
        SetCode(kCodeRfidTest);
        DiagFrontLedCheck();
        // Failed writes and reads do not fail the stage; they are left in the record for the host.
        // Only an interrupted test returns an error from here.
        m.SetResult(RunRfidTest());
        m.Next(kSeqStepEnd);
        break;
      default: m.UnknownStep(); break;
    }
  });
}

// ---- stage 5: paper and ribbon ----

void ColorLampsOff() {
  g_ColorLedR.Off();
  g_ColorLedG.Off();
  g_ColorLedB.Off();
}

int32_t DiagSetPaper() {
  return RunSteps(100, kSeqStepEnd, kSeqAbortHostPump, [](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        g_cLcd.WriteLine("Set Paper       ");
        if (IsPaperSet()) {
          // The paper has to be seen again after this wait of up to a second before it is
          // accepted, so a sheet still being pushed in does not pass on a brief match.
          m.SetResult(DiagWaitCancelKey(1000));
          ColorLampsOff();
          if (IsPaperSet()) {
            // The blue lamp tells the operator that the paper is in place. It goes dark again on
            // any later pass through step 100.
            g_ColorLedB.OnWithDuty(25);
            m.Next(200);
          } else {
            m.Next(100);
          }
        } else {
          ColorLampsOff();
          m.SetResult(DiagWaitCancelKey(1));
          m.Next(100);
        }
        break;
      case 200:
        // The stage ends only with paper in place and the cover open, ready for the ribbon. After
        // waiting for the cover to open it goes back to step 100, because the paper may have
        // moved.
        if (g_cCondMonitor.ReadLockSwitches() == kLocksBothOpen) {
          m.Next(kSeqStepEnd);
        } else {
          m.SetResult(DiagWaitCoverOpen(1));
          m.Next(100);
        }
        break;
      default: m.UnknownStep(); break;
    }
  });
}

constexpr uint32_t kRibbonDriveCheck = 81;
constexpr double kRibbonCheckMm = 62.8;

int32_t DiagSetRibbon() {
  return RunSteps(100, kSeqStepEnd, kSeqAbortHostPump, [](CSeqMachine& m) {
    switch (m.Step()) {
      case 100: {
        g_cLcd.WriteLine("Set Ribbon      ");
        const int32_t result = DiagWaitCoverClosed(0);
        m.SetResult(result);
        if (result == 0) m.Next(200);
        break;
      }
      case 200: {
        g_cLcd.WriteLine("Checking ...    ");
        if (SeqWaitMs(500, kMaskLock) != 0) {
          m.Next(100);
          break;
        }
        uint32_t counts = 0;
        // The length goes from millimetres to lines and then to encoder counts, the unit
        // SeqRibbonDriveLength is given here.
        g_cRibbonDrive.LengthToEncoderCounts(MmToLines(kRibbonCheckMm), &counts);
        if (SeqRibbonDriveLength(kRibbonDriveCheck, 1, counts, kMaskLock, 1, 0) != 0) {
          m.Next(300);
        } else {
          // Both the drive over the check length and the tension must succeed for the ribbon to
          // count as set. Either failure has the cover opened and the ribbon set again.
          m.Next(SeqRibbonTension(1000, 0, kMaskLock) == 0 ? kSeqStepEnd : 300);
        }
        break;
      }
      case 300: {
        const int32_t result = DiagWaitCoverOpen(1);
        m.SetResult(result);
        if (result == 0) m.Next(100);
        break;
      }
      default: m.UnknownStep(); break;
    }
  });
}

int32_t DiagSetMediaStage() {
  return RunSteps(100, kSeqStepEnd, kSeqAbortHostPump, [](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        SetCode(kCodeMediaCover);
        m.SetResult(DiagWaitCoverOpen(1));
        m.Next(200);
        break;
      case 200:
        m.SetResult(DiagSetPaper());
        m.Next(300);
        break;
      case 300:
        SetCode(kCodeMediaSet);
        m.SetResult(DiagSetRibbon());
        m.Next(400);
        break;
      // Handling the ribbon can shift the paper. If the sensors no longer agree, the whole stage
      // starts over with the cover open.
      case 400: m.Next(IsPaperSet() ? 500 : 100); break;
      case 500:
        SetCode(kCodeMediaTag);
        // A tag that cannot be read does not fail the run.
        if (ReadRibbonTag() == 0) g_pCurRollModel->SetRemaining(g_pRftagMng->getRemaining());
        m.Next(600);
        break;
      case 600: m.Next(kSeqStepEnd); break;
      default: m.UnknownStep(); break;
    }
  });
}

// ---- stage 6: the mechanisms, the covered readings and the calibration ----

int32_t HProllCycle() {
  // Begins and ends at 0 and reaches all of 0 to 4. Neighbouring entries differ, so every entry
  // after the first asks for a real move, with short and long steps in both directions.
  static constexpr uint8_t kPositions[] = {0, 3, 1, 2, 4, 2, 3, 0, 4, 3, 1, 4, 0};
  for (uint8_t position : kPositions) {
    if (SeqMoveHProll(position, kMaskLock) != 0) return -1;
    if (SeqWaitMs(200, kMaskLock) != 0) return -1;
  }
  return 0;
}

int32_t DiagSensorHighCheck() {
  g_cLcd.WriteLine("Sensor HighCheck");
  return ReadPaperSensors(kHighReading);
}

// Needs both the low and the high readings in the record. On a failure the sensors earlier in the
// list already have their new thresholds stored.
int32_t DiagCalibrateSensors() {
  SPaperSensor sensors[kMaxPaperSensors];
  const uint32_t n = PaperSensors(sensors);
  for (uint32_t i = 0; i < n; ++i) {
    if (DiagCalibrateSensor(SettingByNumber(sensors[i].threshold_setting), sensors[i].group) != 0) {
      SetCode(sensors[i].calib_code);
      return -1;
    }
  }
  return 0;
}

int32_t RibbonInitialInFull() {
  // Cleared first so that the action starts with the ribbon marked as not ready.
  g_ulRibbonReady = 0;
  return ActionRibbonInitial();
}

// The slitter's checks, run only where there is a slitter.
constexpr int32_t kSlitterCheckDots = 1500;
constexpr uint32_t kSlitterOutSearchLines = 1412;

[[maybe_unused]] int32_t SlitPinchCheck() {
  if constexpr (kHasSlitter) {
    // Ends with the pinch up, so a completed check leaves it raised.
    static constexpr uint32_t kMoves[] = {kSlitPinchUp, kSlitPinchDown, kSlitPinchUp};
    for (uint32_t i = 0; i < 3; ++i) {
      if (i > 0) WaitMs(500);
      // On a failed move everything is stopped at once, so the rest of the list is not tried with
      // the pinch in an unknown position.
      if (SeqMoveSlitPinch(kMoves[i], kSeqAbortFrontLock) != 0) {
        StopAllActuators();
        return -1;
      }
    }
    return 0;
  }
  return 0;
}

// Each blade out to 1500 dots and home again with the other at home; the
// speeds of the last moves go into the record.
[[maybe_unused]] int32_t SlitterSpeedCheck() {
  if constexpr (kHasSlitter) {
    struct SMove {
      uint32_t left, right;
      int32_t left_target, right_target;
      bool pause_after;
    };
    // Home, left out, home, right out, home. Starting from home gives both outward moves the same
    // starting point, and the pause follows only the outward ones.
    static constexpr SMove kMoves[] = {
        {0, 0, 0, 0, false}, {1, 0, kSlitterCheckDots, 0, true},
        {0, 0, 0, 0, false}, {0, 1, 0, kSlitterCheckDots, true},
        {0, 0, 0, 0, false},
    };
    for (const SMove& move : kMoves) {
      if (SeqMoveSlitters(move.left, move.right, move.left_target, move.right_target, kSeqAbortFrontLock) != 0) {
        StopAllActuators();
        return -1;
      }
      if (move.pause_after) WaitMs(500);
    }
    // Read after the closing move home, when each blade has travelled in both directions.
    const SSlitterSpeeds left = g_cSlitterL.GetMoveSpeeds();
    const SSlitterSpeeds right = g_cSlitterR.GetMoveSpeeds();
    SAutoDiagRes& r = Record();
    r.m_sTimingLogSlitterL[0] = left.usHomeToSlit;
    r.m_sTimingLogSlitterL[1] = left.usSlitToHome;
    r.m_sTimingLogSlitterR[0] = right.usHomeToSlit;
    r.m_sTimingLogSlitterR[1] = right.usSlitToHome;
    syslog(LOG_EMERG, "L (H->S): %d mm/second", left.usHomeToSlit);
    syslog(LOG_EMERG, "L (S->H): %d mm/second", left.usSlitToHome);
    syslog(LOG_EMERG, "R (H->S):%d mm/second", right.usHomeToSlit);
    syslog(LOG_EMERG, "R (S->H):%d mm/second", right.usSlitToHome);
    return 0;
  }
  return 0;
}

[[maybe_unused]] int32_t FeedToSlitterExit() {
  if constexpr (kHasSlitter) {
    // The second feed motor has to run alongside the main feed while the paper goes through the
    // slitter. It is stopped before the result is returned, so a failed feed does not leave it
    // running.
    StartSecondFeedStepper();
    uint32_t runout = 0, fed = 0;
    const int32_t result = SeqFeedRamp(&g_AdSlitterOut, kFeedForward, 1, 1, kSlitterOutSearchLines + MmToLines(30.0),
                                       0x51E0, MmToLines(10.0), &runout, &fed, kMaskLock | kSeqAbortPaperEnd);
    StopSecondFeedStepper();
    return result;
  }
  return 0;
}

int32_t DiagMechanismStage() {
  g_cStateLed.SetPanelLeds(kPanelLedBlink, kPanelLedOff);
  SetCode(kCodeHProll);
  if (HProllCycle() != 0) return -1;
  if constexpr (!kHasSlitter) {
    SetCode(kCodeRibbonInitial);
    if (RibbonInitialInFull() != 0) return -1;
    SetCode(kCodeFeed);
    if (SeqFeedAndCut(1, kMaskLock) != 0) return -1;
  } else {
    // The slitter's checks come before the ribbon's initial run and the feed to the exit, so the
    // blades have been moved and are home again before paper is sent through.
    g_cSlitterL.SetState(kSlitterError);
    g_cSlitterR.SetState(kSlitterError);
    SetCode(kCodeFeed);
    if (SeqFeedAndCut(1, kMaskLock) != 0) return -1;
    SetCode(kCodeSlitPinch);
    if (SlitPinchCheck() != 0) return -1;
    SetCode(kCodeSlitterSpeed);
    if (SlitterSpeedCheck() != 0) return -1;
    SetCode(kCodeRibbonInitial);
    if (RibbonInitialInFull() != 0) return -1;
    if (FeedToSlitterExit() != 0) return -1;
  }
  // The covered readings must be taken before ActionPaperLoad moves the paper. The new thresholds
  // are stored last, so every movement of this run still works with the old ones.
  if (DiagSensorHighCheck() != 0) return -1;
  SetCode(kCodePaperLoad);
  if (ActionPaperLoad() != 0) return -1;
  return DiagCalibrateSensors();
}

int32_t RunAutoDiagSequence() {
  ClearAutoDiagResBuf();
  SetCode(kCodeRemovePaper);
  int32_t result = DiagRemovePaper();
  if (result == 0) {
    SetCode(kCodeSensorStage);
    // The order matters: the empty readings need the paper out, and the mechanism stage needs the
    // media set just before it. The first stage to fail ends the run. Removing the ribbon has no
    // code of its own and is reported under kCodeSensorStage.
    for (int32_t (*stage)() :
         {DiagRemoveRibbon, DiagSensorStage, DiagRfidStage, DiagSetMediaStage, DiagMechanismStage}) {
      result = stage();
      if (result != 0) break;
    }
  }
  if (result == 0) {
    SetCode(0);
    // Written only after every stage has passed. After a failure it keeps the 0 from the clearing,
    // and the error code tells where the run ended.
    Record().m_ucResult = 1;
  }
  // Done on success as well, so no motor is left running; only a failure also sends the mechanisms
  // home.
  StopAllActuators();
  if (result == 0) return 0;
  g_cLcd.WriteLine("Diag Error      ");
  StopAllAndHome();
  return -1;
}

void LogRecordLayout() {
  // Apart from the total, the sizes are typed in by hand and must follow any change of
  // SAutoDiagRes. The fields listed add up to 128 bytes.
  static constexpr struct {
    const char* format;
    int size;
  } kLines[] = {
      {"g_sAutoDiagResBuf: %d", sizeof(SAutoDiagRes)},
      {" |- m_ucResult: %d", 1},
      {" |- m_ucErrorCode: %d", 1},
      {" |- m_sThermistor: %d", 4},
      {" |- m_sAdSenPaperEnd: %d", 4},
      {" |- m_sAdSenPrintPosi: %d", 4},
      {" |- m_sAdSenSlitterPaperIn: %d", 4},
      {" |- m_sAdSenSlitterPaperOut: %d", 4},
      {" |- m_sAdSenReserved: %d", 4},
      {" |- m_sRfidTest: %d", 24},
      {" |- m_sColorSenRed: %d", 12},
      {" |- m_sColorSenGreen: %d", 12},
      {" |- m_sColorSenBlue: %d", 12},
      {" |- m_sTimingLogSlitterL: %d", 4},
      {" |- m_sTimingLogSlitterR: %d", 4},
      {" +- m_pucReserved[]: %d", 34},
  };
  for (const auto& line : kLines) syslog(LOG_EMERG, line.format, line.size);
}

}  // namespace

int32_t ActionSelfDiagnosis() {
  if (kHasSlitter) {
    LogRecordLayout();
    // Raised only with a slitter, but cleared below in every case.
    g_ucAutoDiagRunning = 1;
  }
  SetStatusItem(kStatusItemPrinterStatus, kPrinterStatusDiagnosis, 1);
  g_cStateLed.SetPanelLeds(kPanelLedOff, kPanelLedOn);
  int32_t result = RunAutoDiagSequence();
  // A full pass has moved paper and ribbon without trouble, so earlier jam, ribbon and media
  // errors no longer apply. After a failure they are kept.
  if (result == 0) {
    g_cErrorStatus.ClearPaperJamErrors();
    g_cErrorStatus.ClearRibbonAndMediaErrors();
  } else if (RollbackFlag() != kPaperFlagReady) {
    // Reached only after a failure: a paper flag already at ready is left alone, and any other
    // value, such as the rolled-back one from the first stage, becomes kPaperFlagSetting.
    SetRollbackFlag(kPaperFlagSetting);
  }
  // Drops requests for the diagnosis itself and for the paper and ribbon actions, so none left
  // pending from before or during the run starts afterwards.
  for (uint32_t action : {kActionSelfDiagnosis, kActionRibbonInitial, kActionPaperReload, kActionPaperLoad}) {
    CEventMng::ClearAction(action);
  }
  g_cCondMonitor.SuppressKeysBriefly();
  g_cCondMonitor.RequestStateEvaluation();
  g_ucAutoDiagRunning = 0;
  return result;
}
