// The data load between the main-board EEPROM and the removable one: the
// start-up check of their identities, the once-a-second request while they
// disagree, and the operator's choice of direction at the service level.
#include <cstring>

#include "firmware/core/cond_monitor.h"
#include "firmware/core/eep_param.h"
#include "firmware/core/eeprom_mng.h"
#include "firmware/core/error_status.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/host_pump.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/quit_main_loop.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/panel/panel_actions.h"
#include "firmware/sequence/sequence_actions.h"
#include "platform/kernel/crt.h"

// Comparisons cover these eight characters only; the serial buffers hold one more for the
// terminator that ReadSerial writes.
constexpr uint32_t kSerialChars = 8;

// Set by CheckBoardIdMatch and polled once a second; a refusal at the service level clears it too,
// so the requests then stop until the check sets it again.
FW_RAM uint32_t g_ulDataLoadRequest;
FW_RAM uint32_t g_ulDataLoadPollTick;
// A result of 1 marks a side whose contents cannot be used as a source; an unprintable serial is
// folded into the same value.
FW_RAM uint32_t g_ulMainHeaderResult;
FW_RAM uint32_t g_ulEepHeaderResult;
FW_RAM char g_acMainSerial[kSerialChars + 1];
FW_RAM char g_acEepSerial[kSerialChars + 1];
FW_RAM uint32_t g_ulDataConflictShown;

namespace {

constexpr uint32_t kPollPeriodMs = 999;
constexpr uint32_t kPromptMs = 500;
constexpr uint32_t kErrorConflictMainBlank = 0x1460;
constexpr uint32_t kErrorRefusedEepToMain = 0x1461;
constexpr uint32_t kErrorRefusedMainToEep = 0x1462;
constexpr uint32_t kErrorRefusedEitherWay = 0x1463;
constexpr char kBlankSerial[] = "00000000";

// The device stays selected on return, so the order of calls decides which part later EEPROM
// accesses reach.
void ReadSerial(uint32_t device, char* text) {
  g_cEepromMng.SelectDevice(device);
  EepParamAt(kEepSlotPrinterSerial)->Read(text);
  text[kSerialChars] = '\0';
}

// An erased 0xFF byte fails whether char is signed (-1) or unsigned (255).
bool Printable(char c) { return c >= 32 && c <= 126; }

// Enter 1, Clear -1; another key or none within 500 ms 0.
int32_t ConfirmPrompt(const char* text) {
  g_cLcd.WriteLine(text);
  uint32_t key = 0;
  if (g_cKeyMng.WaitKey(kPromptMs, &key) == 0) return 0;
  return key == kKeyEnter ? 1 : key == kKeyClear ? -1 : 0;
}

// Redraws the prompt after each timeout or unrelated key, so callers get only 1 or -1 and never 0.
int32_t PromptUntilKey(const char* text) {
  int32_t answer = 0;
  while ((answer = ConfirmPrompt(text)) == 0) {
  }
  return answer;
}

// The question, then "Load" and "Cancel" by turns: 0 on Enter, -1 on Clear.
int32_t ConfirmLoop(const char* question) {
  bool load_text = true;
  return RunSteps(100, kSeqStepEnd, kSeqAbortHostPump, [&](CSeqMachine& m) {
    switch (m.Step()) {
      case 100:
        if (PromptUntilKey(question) == 1) {
          m.Next(200);
        } else {
          m.SetResult(-1);
          m.Next(kSeqStepEnd);
        }
        break;
      case 200: {
        const int32_t answer = ConfirmPrompt(load_text ? "Load:   ENTER   " : "Cancel: BACK    ");
        // Flipped on each pass, so about every 500 ms without a key the other hint appears.
        load_text = !load_text;
        if (answer == -1) m.SetResult(-1);
        if (answer != 0) m.Next(kSeqStepEnd);
        break;
      }
      default: m.UnknownStep(); break;
    }
  });
}

// Taking the copy as a member pointer lets the one-way and either-way paths share this step.
int32_t Copy(int32_t (CEepromMng::*copy)()) {
  g_cLcd.WriteLine("Data Loading ...");
  (g_cEepromMng.*copy)();
  return 0;
}

// One direction: "LOAD DATA?", then the direction's question.
int32_t LoadOneWay(const char* question, int32_t (CEepromMng::*copy)(), uint32_t refusal) {
  // The second question is asked only after Enter on the first; a refusal at either one ends in
  // the same error and starts no copy.
  if (PromptUntilKey("LOAD DATA?      ") == 1 && ConfirmLoop(question) == 0) return Copy(copy);
  g_cErrorStatus.Raise(refusal, 0, 0);
  return -1;
}

int32_t LoadEepToMain() { return LoadOneWay("EEPROMtoMainPCB?", &CEepromMng::CopyEepToMain, kErrorRefusedEepToMain); }

int32_t LoadMainToEep() { return LoadOneWay("MainPCBtoEEPROM?", &CEepromMng::CopyMainToEep, kErrorRefusedMainToEep); }

// Refusing the first direction leads on to the opposite one; the error is raised only when both,
// or the opening prompt, are refused.
int32_t LoadEitherWay() {
  if (PromptUntilKey("LOAD DATA?      ") == 1) {
    if (ConfirmLoop("EEPROMtoMainPCB?") == 0) return Copy(&CEepromMng::CopyEepToMain);
    if (ConfirmLoop("MainPCBtoEEPROM?") == 0) return Copy(&CEepromMng::CopyMainToEep);
  }
  g_cErrorStatus.Raise(kErrorRefusedEitherWay, 0, 0);
  return -1;
}

// 0 after a copy, -1 when the operator refused.
int32_t DataLoadScreens() {
  int32_t result = 0;
  // The side with result 1 is the destination: main 1 and removable 0 loads from the removable
  // part to the main board.
  if (g_ulMainHeaderResult == 1 && g_ulEepHeaderResult != 1) {
    result = LoadEepToMain();
  } else if (g_ulEepHeaderResult == 1 && g_ulMainHeaderResult != 1) {
    result = LoadMainToEep();
  } else if (std::memcmp(g_acMainSerial, kBlankSerial, kSerialChars) == 0) {
    // The headers give no direction here, so a serial equal to kBlankSerial marks the destination
    // instead; only two real, different serials leave the choice to the operator.
    result = LoadEepToMain();
  } else if (std::memcmp(g_acEepSerial, kBlankSerial, kSerialChars) == 0) {
    result = LoadMainToEep();
  } else {
    result = LoadEitherWay();
  }
  if (result != 0) return -1;
  g_cErrorStatus.ClearGroup(kErrorConflictMainBlank);
  return 0;
}

}  // namespace

// Settles the two header results first and then picks one of two outcomes: an immediate copy to
// the main board when the serials agree, or a standing request for the operator.
void CheckBoardIdMatch() {
  ReadSerial(kEepromDeviceMainPcb, g_acMainSerial);
  ReadSerial(kEepromDeviceEeprom, g_acEepSerial);
  int32_t main_result = 0, eep_result = 0;
  g_cEepromMng.GetHeaderResults(&main_result, &eep_result);
  if (main_result == 1 && eep_result == 1) {
    // Two new parts: the main board takes the removable part's identity.
    g_cEepromMng.SelectDevice(kEepromDeviceMainPcb);
    EepParamAt(kEepSlotPrinterSerial)->Write(g_acEepSerial);
    // Keeps the RAM copy equal to what was just written, so the comparison below finds a match and
    // the full copy follows.
    std::memcpy(g_acMainSerial, g_acEepSerial, sizeof g_acMainSerial);
    g_cEepromMng.SelectDevice(kEepromDeviceEeprom);
  }
  // Comes after the test for two new parts, so an unreadable serial alone cannot trigger the
  // identity write above. Only the first character is examined.
  if (!Printable(g_acMainSerial[0])) main_result = 1;
  if (!Printable(g_acEepSerial[0])) eep_result = 1;
  g_ulMainHeaderResult = static_cast<uint32_t>(main_result);
  g_ulEepHeaderResult = static_cast<uint32_t>(eep_result);
  // True when exactly one side is unusable: 1 and 0 request a load even if the serials happen to
  // match, while 0 and 0 go on to the serial comparison.
  if ((main_result == 1) != (eep_result == 1)) {
    g_ulDataLoadRequest = 1;
  } else if (std::memcmp(g_acMainSerial, g_acEepSerial, kSerialChars) == 0) {
    g_cEepromMng.CopyEepToMain();
    g_ulDataLoadRequest = 0;
  } else {
    g_ulDataLoadRequest = 1;
  }
  // Starts the poll period here, so the first request comes no sooner than 1000 ms after the
  // check.
  g_ulDataLoadPollTick = g_cMsTimeBase.GetTickMs();
}

void PollDataLoadRequest() {
  if (g_ulDataLoadRequest == 0) return;
  const uint32_t now = g_cMsTimeBase.GetTickMs();
  if (g_cMsTimeBase.ElapsedMs(g_ulDataLoadPollTick, now) > kPollPeriodMs) {
    CEventMng::RequestAction(kActionDataLoad);
    // Counting again from now means a late poll delays the next request instead of causing several
    // in a row.
    g_ulDataLoadPollTick = now;
  }
}

// Outside the service level the conflict is only reported, once; at it the
// operator chooses, and a load restarts the printer.
int32_t ActionDataLoad() {
  if (g_ulDataLoadRequest != 0) {
    StopAllActuators();
    if (g_ulMenuLevel == kMenuLevelService) {
      if (DataLoadScreens() == 0) {
        // The result is not looked at: once the data is copied the restart goes ahead even if this
        // wait is cut short.
        SeqWaitMs(1000, kSeqAbortHostPump);
        g_cLcd.WriteLine("Rebooting ...   ");
        PumpHostChannel();
        WaitMs(1000);
        HardReset();
      }
      // Reached after a refusal; without it the next poll would bring the same questions back.
      g_ulDataLoadRequest = 0;
    } else if (g_ulDataConflictShown == 0) {
      g_ulDataConflictShown = 1;
      // An unusable main board raises the error, while an unusable removable part makes the main
      // board the selected device instead.
      if (g_ulMainHeaderResult == 1 && g_ulEepHeaderResult != 1) {
        g_cErrorStatus.Raise(kErrorConflictMainBlank, 0, 0);
      } else if (g_ulEepHeaderResult == 1 && g_ulMainHeaderResult != 1) {
        g_cEepromMng.SelectDevice(kEepromDeviceMainPcb);
      }
    }
  }
  // Cleared on every path, so a request still standing can raise the action again at the next
  // poll.
  return CEventMng::ClearAction(kActionDataLoad);
}
