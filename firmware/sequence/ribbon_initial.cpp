#include "firmware/sequence/ribbon_initial.h"

#include <cstring>

#include "firmware/base/model.h"
#include "firmware/core/counter.h"
#include "firmware/core/eep_param.h"
#include "firmware/core/error_status.h"
#include "firmware/core/event_mng.h"
#include "firmware/core/host_accessors.h"
#include "firmware/core/host_pump.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/print_log.h"
#include "firmware/core/print_size_table.h"
#include "firmware/core/printer_services.h"
#include "firmware/core/quit_main_loop.h"
#include "firmware/core/state_led.h"
#include "firmware/core/status_items.h"
#include "firmware/mechanism/hproll.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/rftag_mng.h"
#include "firmware/mechanism/ribbon_drive.h"
#include "firmware/mechanism/ribbon_seq.h"
#include "firmware/mechanism/roll_model.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/sequence/finishing.h"
#include "firmware/sequence/paper_feed.h"
#include "firmware/sequence/ribbon_booking.h"
#include "firmware/sequence/ribbon_end.h"
#include "firmware/sequence/ribbon_setup.h"
#include "firmware/sequence/ribbon_tag_read.h"
#include "firmware/sequence/sequence_actions.h"
#include "platform/kernel/itron.h"

namespace {

constexpr uint32_t kMask = kSeqAbortDefault;
constexpr uint32_t kStatusRibbonChecking = 0x32;
constexpr uint32_t kStatusPanelPrompt = 0x35;
constexpr uint32_t kStatusError = 0x11;
constexpr const char* kLineChecking = "Ribbon Checking ";
constexpr const char* kLineSizeError = "Media Size Error";
constexpr const char* kLineSuccess = "Success!        ";
constexpr const char* kLineRestarting = "Restarting ...  ";
constexpr uint32_t kPromptKeyMs = 100;
constexpr uint32_t kConversionPauseMs = 3000;

constexpr uint32_t kMediaClass5Inch = 1;
constexpr uint32_t kMediaClass6Inch = 2;
constexpr uint32_t k7000MediaPrints = 725;

constexpr uint32_t kModeSearchYellow = 65;
constexpr uint32_t kTensionRetryMs = 500;
constexpr uint32_t kAfterRewindMs = 500;
constexpr uint32_t kReadyMs = 300;

constexpr uint32_t kUidBytesKept = 6;
constexpr uint32_t kErrorIncorrectRibbonGroup = 0x8100;
constexpr uint32_t kErrorRewindGroup = 0x6100;
constexpr uint32_t kErrorRewind2 = 0x6080;
constexpr uint32_t kErrorRibbonEnd = 0x8123;
constexpr uint32_t kErrorNoPrintsLeft = 0x8120;

bool GroupSet(uint32_t code) {
  uint32_t set = 0;
  g_cErrorStatus.IsGroupSet(code, &set);
  return set != 0;
}

int32_t PrePrintedLines() { return SettingValue(kSettingPrePrintedLines); }
void SetPrePrintedLines(int32_t lines) { SettingByNumber(kSettingPrePrintedLines)->Set(lines); }

void ShowChecking() {
  SetStatusItem(kStatusItemPrinterStatus, kStatusRibbonChecking, 1);
  g_cLcd.WriteText(kLineChecking, 0, 16);
}

void LogUid(const char* what, const uint8_t* uid) {
  syslog(LOG_EMERG, "%s(): %s: %02X%02X%02X%02X%02X%02X", "OverwriteRftagUidToEepromIfNeeded", what, uid[5], uid[4],
         uid[3], uid[2], uid[1], uid[0]);
}

// The accepted tag's UID and the one kept in EEPROM, whose ribbon the
// "IsDetected" setting speaks of.
struct SRibbonUids {
  uint8_t aucTag[8];
  uint8_t aucKept[kUidBytesKept];
  bool Same() const { return std::memcmp(aucTag, aucKept, kUidBytesKept) == 0; }
};

void ReadRibbonUids(SRibbonUids* uids) {
  g_pRftagMng->getUID(uids->aucTag);
  EepParamAt(kEepSlotRibbonTagUid)->Read(uids->aucKept);
}

// The ribbon end seen was this ribbon's: its tag, read since the cover was
// last closed, holds no print, or was accepted with the UID kept. Until then
// the ribbon in the printer may be a new one.
bool EndSeenOnThisRibbon() {
  uint32_t none_left = 0;
  g_cErrorStatus.IsCodeSet(kErrorNoPrintsLeft, &none_left);
  if (none_left != 0) return true;
  if (g_pRftagMng->isVerified() == 0) return false;
  SRibbonUids uids = {};
  ReadRibbonUids(&uids);
  return uids.Same();
}

// A new ribbon starts its counts afresh.
void ResetForNewRibbon() {
  if constexpr (!kHasSlitter) syslog(LOG_EMERG, "%s(): Media was replaced.", "ActionRibbonInitial");
  FinishingParts().pfnResetWaste();
  CounterByNumber(kCounterOccur)->Reset();
  CounterByNumber(kCounterSkipped)->Reset();
  RefreshStatusCounters();
  if constexpr (kHasSlitter) syslog(LOG_EMERG, "%s(): Cleared slit waste counter", "ActionRibbonInitial");
  SetPrePrintedLines(0);
  ForgetRibbonSet();
}

// The set the set-up gives up, the one whose yellow it found: whether a 6x4
// half used its yellow, and the count once it is given up, as noted where
// the ribbon stood. With nothing noted (a new ribbon, or a note no print on
// this ribbon wrote): a panel kept open, else the set ahead, which costs
// nothing on a ribbon's first set-up ("Skipped:" still 0), the one set a
// ribbon carries beyond its count for it.
struct SSetGivenUp {
  bool bKept;
  uint32_t ulCountAfter;
};
SSetGivenUp SetGivenUp(const SRibbonSet& noted, bool stopped_on_its_yellow) {
  const uint32_t count = g_pRftagMng->getRemaining();
  if (noted.eKind != ERibbonSet::kUnknown) {
    return {noted.eKind == ERibbonSet::kKept, CountAfterSetUp(noted, stopped_on_its_yellow)};
  }
  if (PrePrintedLines() != 0) return {true, count > 0 ? count - 1 : 0};
  uint32_t sets = 0;
  CounterByNumber(kCounterSkipped)->Get(&sets);
  return {false, sets == 0 ? count : CountAfterNextSet(count)};
}

// The set the panel search read is given up (the calibration measures the
// next and ends at its start), booked down to the count after it.
void BookReadSet(uint32_t count_after) {
  if (g_pRftagMng->getRemaining() > count_after) {
    BookSkippedSet(count_after);
    return;
  }
  CounterByNumber(kCounterSkipped)->Increment();
  RefreshStatusCounters();
}

// The rest of a panel a 6x4 half used is given up, booked down to the count
// after its set.
void BookKeptHalf(uint32_t count_after) {
  if (g_pRftagMng->getRemaining() <= count_after) return;
  BookSkippedPanel();
  BookPrintsDownTo(count_after);
}

// The tag's prints as the roll model's panel sets.
void SetRemainingFromTag() {
  uint32_t prints = g_pRftagMng->getRemaining();
  if constexpr (kHasRibbon7000Mode) {
    if (Ribbon7000Media().pfnIsMedia()) prints = k7000MediaPrints;
  }
  g_pCurRollModel->SetRemaining(g_pCurRollModel->SetsForPrints(prints));
}

// The host status bytes of a media-size error: those of 0x8100.
void IncorrectRibbonStatusBytes(uint32_t* group, uint32_t* module) {
  SErrorTableEntry entry = {};
  g_cErrorStatus.LookUp(kErrorIncorrectRibbonGroup, &entry);
  *group = entry.ulStatus >> 16 & 0xFF;
  *module = entry.ulStatus >> 8 & 0xFF;
}

void ConvertPrintSizeMode(char letter) {
  char serial[sizeof g_acPrinterSerialNo];
  std::memcpy(serial, g_acPrinterSerialNo, sizeof serial);
  serial[0] = letter;
  StoreSerialNumber(serial);
  SetHostSerialNumber(serial);
  g_cLcd.WriteLine(kLineSuccess);
  SeqWaitMs(kConversionPauseMs, kMask);
  g_cLcd.WriteLine(kLineRestarting);
  SeqWaitMs(kConversionPauseMs, kMask);
  HardReset();
}

// The prompt steps of both media screens: each step's text and where Enter
// leads; Clear leads to the error screen, no key stays.
struct SMediaPrompt {
  uint32_t ulStep;
  const char* pcText;
  uint32_t ulEnterStep;
};

constexpr uint32_t kStepFirstPrompt = 100;
constexpr uint32_t kStepErrorScreen = 1000;

int32_t RunMediaScreens(const SMediaPrompt* prompts, uint32_t count, uint32_t convert_step, char letter,
                        bool first_prompt_needs_service_level) {
  g_cStateLed.SetPanelLeds(kPanelLedOn, kPanelLedBlink);
  // A menu closed meanwhile leads to the error screen; the last pass checks too.
  const auto closed_menu = [](CSeqMachine& m) {
    if (g_ulMenuLevel == kMenuLevelClosed) {
      g_ulMenuLevel = kMenuLevelNormal;
      m.Next(kStepErrorScreen);
    }
  };
  return RunSteps(kStepFirstPrompt, kSeqStepEnd, kMask, closed_menu, [&](CSeqMachine& m) {
    const uint32_t step = m.Step();
    const SMediaPrompt* prompt = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
      if (prompts[i].ulStep == step) prompt = &prompts[i];
    }
    if (prompt != nullptr) {
      if (step == kStepFirstPrompt && first_prompt_needs_service_level && g_ulMenuLevel != kMenuLevelService &&
          g_ulMenuLevel != kMenuLevelEngineering) {
        ShowIncorrectRibbonStatus();
        m.Next(step);
      } else {
        const int32_t key = MediaPrompt(prompt->pcText);
        if (step == kStepFirstPrompt) ShowMediaScreenStatus();
        m.Next(key == 1 ? prompt->ulEnterStep : key == -1 ? kStepErrorScreen : step);
      }
    } else if (step == convert_step) {
      ConvertPrintSizeMode(letter);
    } else if (step == kStepErrorScreen) {
      g_cLcd.WriteLine(kLineSizeError);
      ShowIncorrectRibbonStatus();
      m.Next(kStepErrorScreen);
    } else {
      m.UnknownStep();
    }
    closed_menu(m);
  });
}

// Steps 2 to 8 of the action: 0 or the first failure. `tag_read` is set
// once the tag was read, the take-up check having found the ribbon threaded
// and winding; `wound` once the ribbon was wound on to the next panel.
int32_t SetUpRibbon(uint32_t* tag_read, uint32_t* wound) {
  ShowChecking();
  if (SeqMoveHProll(1, kMask) != 0) return -1;
  // Whether a stop left the sensor on a yellow, before the set-up moves the
  // ribbon: its take-up check winds it back a little.
  bool on_yellow = false;
  if (SeqRibbonSeesPanel(kPanelY, &on_yellow, kMask) != 0) return -1;
  if (SeqRibbonTakeUpCheck(kMask) != 0) return -1;
  if (ReadRibbonTag() != 0) return -1;
  *tag_read = 1;

  SetupPrintSizesForMedia();
  if (RibbonTagUidChanged() == 0 && FinishingParts().pfnIsWasteFull()) return -1;

  StopAllActuators();
  StopAllAndHome();
  const uint32_t media = g_pRftagMng->getMediaClass();
  const bool five_inch_mode = IsFiveInchMode() != 0;
  if (!five_inch_mode && media == kMediaClass5Inch && FiveInchMediaScreens() != 0) return -1;
  if (five_inch_mode && media == kMediaClass6Inch && SixInchMediaScreens() != 0) return -1;

  ShowChecking();
  SetRemainingFromTag();
  g_cRibbonDrive.SetWindParams(0, 0);
  g_cRibbonDrive.SetSearchLimitLong();

  if (SeqHProllFeedCutCycle(kMask) != 0) return -1;
  if (SeqMoveHProll(1, kMask) != 0) return -1;
  if (FinishingParts().pfnSeqClearWaste(kMask) != 0) return -1;

  if (SeqRibbonTensionSlack(0, kMask) != 0) {
    if (SeqWaitMs(kTensionRetryMs, kMask) != 0 || SeqRibbonTensionSlack(1, kMask) != 0) return -1;
  }
  g_pCurRollModel->SetPanelIndex(kTransitionM0);
  if (SeqRibbonMarkSearch(kModeSearchYellow, kMask, 0, 1, 0) != 0) return -1;
  const SRibbonSet noted = NotedRibbonSet();
  if (noted.eKind == ERibbonSet::kInUse && !on_yellow && g_cRibbonDrive.MarkFoundWhereSearchStarted()) {
    // The sensor had left the yellow of the set in use, and the take-up
    // check brought it back: the set-up gives up the next set all the same.
    g_pCurRollModel->SetPanelIndex(kTransitionM5);
    if (SeqRibbonMarkSearch(kModeSearchYellow, kMask, 0, 1, 0) != 0) return -1;
  }

  // From here each set the sensor reaches is noted before the ribbon goes on
  // past its yellow, and the note tells a set-up after a stop what it gives
  // up.
  const SSetGivenUp given_up = SetGivenUp(noted, on_yellow);
  const uint32_t after = given_up.ulCountAfter;
  NoteRibbonSet({ERibbonSet::kInUse, after});
  // Whichever set it gives up, no half of a panel stays kept.
  SetPrePrintedLines(0);
  uint32_t after_read = after;
  if (given_up.bKept) {
    // A panel partly used by a pre-print is given up: the set-up reads the
    // next set, and winds back to its start after.
    *wound = 1;
    BookKeptHalf(after);
    if (SeqRibbonWindToPanel(kMask) != 0) return -1;
    after_read = CountAfterNextSet(after);
    NoteRibbonSet({ERibbonSet::kAhead, after_read});
    g_pCurRollModel->SetPanelIndex(kTransitionM5);
    if (SeqRibbonMarkSearch(kModeSearchYellow, kMask, 0, 1, 0) != 0) return -1;
    NoteRibbonSet({ERibbonSet::kInUse, after_read});
  }
  if (SeqRibbonPanelSearch(kMask) != 0) return -1;
  if (!given_up.bKept) BookReadSet(after);
  NoteRibbonSet({ERibbonSet::kAhead, CountAfterNextSet(after_read)});
  if (SeqRibbonRollCalibration(CountAfterNextSet(after_read), kMask) != 0) return -1;
  if (given_up.bKept) {
    const SRibbonSet back[] = {{ERibbonSet::kInUse, after_read}, {ERibbonSet::kAhead, after_read}};
    if (SeqRibbonRewindToSetStart(back, kMask) != 0) return -1;
    if (SeqWaitMs(kAfterRewindMs, kMask) != 0) return -1;
    if (SeqRibbonWind(0, kMask) != 0) return -1;
  }
  if (SeqWaitMs(kReadyMs, kMask) != 0) return -1;
  g_cLogMng.Clear();
  g_ulRibbonReady = 1;
  return 0;
}

// Before a rewind error is judged, what ribbon stalled: the tag of a ribbon
// that stalled before it was read is read now (a ribbon put back after its
// end stalls at once); a ribbon near its end that stalled after this set-up
// read its tag, threaded and winding, is checked for its end as after a
// page.
void LearnRibbonBehindRewindError(uint32_t tag_read) {
  if (!GroupSet(kErrorRewindGroup) || SeqMoveHProll(1, kMask) != 0) return;
  if (g_pRftagMng->isVerified() == 0) {
    ReadStalledRibbonTag();
  } else if (tag_read != 0 && SettingValue(kSettingIsDetected) == 0 && IsRibbonNearEnd()) {
    SeqDriveToRibbonEnd(kMask);
  }
}

}  // namespace

int32_t ActionRibbonInitial() {
  uint32_t tag_read = 0;
  uint32_t wound = 0;
  int32_t result = g_ulRibbonReady != 0 ? 0 : SetUpRibbon(&tag_read, &wound);
  if (result != 0) LearnRibbonBehindRewindError(tag_read);
  CEventMng::ClearAction(kActionRibbonInitial);
  if (result == 0) result = static_cast<int32_t>(AnyRibbonErrorSet());
  if (result != 0) StopAllAndHome();
  StopAllActuators();
  if (result != 0) {
    RaiseRewindError2IfNeeded(wound);
    RibbonEndFromRewindError();
  } else {
    SettingByNumber(kSettingIsDetected)->Set(0);
  }
  return result;
}

int32_t MediaPrompt(const char* text) {
  g_cLcd.WriteLine(text);
  uint32_t key = 0;
  if (g_cKeyMng.WaitKey(kPromptKeyMs, &key) != 1) return 0;
  if (key == kKeyEnter) return 1;
  return key == kKeyClear ? -1 : 0;
}

int32_t FiveInchMediaScreens() {
  static constexpr SMediaPrompt kPrompts[] = {
      {100, kLineSizeError, 200},
      {200, "5\"Media Detected", 300},
      {300, "ConvertSizeMode?", 400},
      {400, "5\"PrintSizeMode?", 500},
  };
  return RunMediaScreens(kPrompts, 4, 500, SerialLetter5Inch(), false);
}

int32_t SixInchMediaScreens() {
  static constexpr SMediaPrompt kPrompts[] = {
      {100, kLineSizeError, 200},      {200, "6\"Media Detected", 300}, {300, "ConvertSizeMode?", 400},
      {400, "6\"PrintSizeMode?", 500}, {500, "TPH Changed Y/N ", 600},
  };
  return RunMediaScreens(kPrompts, 5, 600, SerialLetter6Inch(), true);
}

void ShowIncorrectRibbonStatus() {
  uint32_t group = 0;
  uint32_t module = 0;
  IncorrectRibbonStatusBytes(&group, &module);
  if (GetStatusItem(kStatusItemErrorGroup) == group && GetStatusItem(kStatusItemErrorDetail) == module) return;
  SetStatusItem(kStatusItemPrinterStatus, kStatusError, 1);
  SetStatusItem(kStatusItemErrorGroup, group, 1);
  SetStatusItem(kStatusItemErrorDetail, module, 1);
}

void ShowMediaScreenStatus() {
  if (g_ulMenuLevel == kMenuLevelNormal) {
    ShowIncorrectRibbonStatus();
    return;
  }
  if (GetStatusItem(kStatusItemPrinterStatus) == kStatusPanelPrompt) return;
  SetStatusItem(kStatusItemPrinterStatus, kStatusPanelPrompt, 1);
  SetStatusItem(kStatusItemErrorGroup, 0, 1);
  SetStatusItem(kStatusItemErrorDetail, 0, 1);
}

void OverwriteRftagUidToEepromIfNeeded(uint32_t* changed) {
  *changed = 0;
  if (g_pRftagMng->isVerified() == 0) return;
  SRibbonUids uids = {};
  ReadRibbonUids(&uids);
  syslog(LOG_EMERG, "%s(): sizeof(uidSerialNumberSetInPrinterNow): %d", "OverwriteRftagUidToEepromIfNeeded",
         static_cast<int>(kUidBytesKept));
  LogUid("UID S/N set now", uids.aucTag);
  syslog(LOG_EMERG, "%s(): sizeof(uidSerialNumberInEeprom): %d", "OverwriteRftagUidToEepromIfNeeded",
         static_cast<int>(sizeof uids.aucKept));
  LogUid("UID S/N in EEPROM", uids.aucKept);
  if (uids.Same()) return;
  // The end seen, the counters and where the ribbon stood were the old
  // ribbon's. They go before the new UID is kept: stopped between the
  // writes, the printer still finds the ribbon new and starts it afresh,
  // never with the old ribbon's note booking the new one down.
  SettingByNumber(kSettingIsDetected)->Set(0);
  ResetForNewRibbon();
  EepParamAt(kEepSlotRibbonTagUid)->Write(uids.aucTag);
  *changed = 1;
}

uint32_t RibbonTagUidChanged() {
  uint32_t changed = 0;
  OverwriteRftagUidToEepromIfNeeded(&changed);
  return changed;
}

int32_t SetupPrintSizesForMedia() {
  uint32_t code = 0;
  g_cRibbonDrive.GetMediaCode(&code);
  g_cPrintSizeTable.SetRestriction(1);
  g_cPrintSizeTable.SetWidthMode(static_cast<uint16_t>(code));
  g_cPrintSizeTable.SelectList();
  return g_cPrintSizeTable.BuildSizeList();
}

uint32_t AnyRibbonErrorSet() { return RibbonLoadErrorSet() ? 1 : 0; }

void RaiseRewindError2IfNeeded(uint32_t wound) {
  if (wound != 0 && GroupSet(kErrorRewindGroup)) g_cErrorStatus.Raise(kErrorRewind2, 0, 0);
}

void RibbonEndFromRewindError() {
  if (!GroupSet(kErrorRewindGroup) || SettingValue(kSettingIsDetected) == 0 || !EndSeenOnThisRibbon()) return;
  g_cErrorStatus.ClearGroup(kErrorRewindGroup);
  g_cErrorStatus.Raise(kErrorRibbonEnd, 0, 0);
}
