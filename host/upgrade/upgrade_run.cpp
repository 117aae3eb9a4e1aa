#include "host/upgrade/upgrade_run.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/upgrade/console.h"
#include "host/upgrade/image_files.h"
#include "host/upgrade/sdk_codes.h"

namespace upgrade {
namespace {

constexpr DWORD kEngineInfoBytes = 267;
constexpr DWORD kEngineRecordBytes = 115;  // three program records after the count
constexpr int kBootRecordAt = 1;
constexpr int kMainRecordAt = 39;
constexpr int kTableRecordAt = 77;
constexpr int kVersionInRecord = 34;
constexpr DWORD kKindMain = 2;
constexpr DWORD kKindTable = 4;
constexpr DWORD kNoSelfReset = 0x10;
constexpr DWORD kPollMs = 500;
const char* const kSpinner[] = {"... \r", ".. .\r", ". ..\r", " ...\r"};

// Update states of tag 73: two bits per image.
constexpr int kMainStateShift = 2;
constexpr int kTableStateShift = 6;
constexpr BYTE kStateRunning = 1;
constexpr BYTE kStateDone = 2;
constexpr BYTE kStateFailed = 3;

// The printer's errors when it refuses an image or cannot write it.
constexpr SdkResultCode kMainRefused = SDK_RC_CONTROL_ERROR_BASE + 15;
constexpr SdkResultCode kMainNotWritten = SDK_RC_CONTROL_ERROR_BASE + 16;
constexpr SdkResultCode kTableRefused = SDK_RC_CONTROL_ERROR_BASE + 19;
constexpr SdkResultCode kTableNotWritten = SDK_RC_CONTROL_ERROR_BASE + 20;

using EngineInfo = BYTE[kEngineInfoBytes];

// One image kind of a printer: its file, flags and texts.
struct ImageStep {
  const char* name;  // "MAIN" or "TABLE"
  const char* path;
  BYTE reset;
  INT waitMs;
  INT timeOutSeconds;
  DWORD kind;
  int stateShift;
  int recordAt;
  SdkResultCode refused;
  SdkResultCode notWritten;
  int (*readVersion)(const char* path, Version* version);
  const char* noFileText;
  const char* badFileText;
  const char* downloadingText;
  int finishedBlanks;  // after "Finished."
  const char* skipText;
};

ImageStep MainStep(const UpgradeSettings& s) {
  return {"MAIN",
          s.mainPath,
          s.mainReset,
          s.mainWaitMs,
          s.mainTimeOutSeconds,
          kKindMain,
          kMainStateShift,
          kMainRecordAt,
          kMainRefused,
          kMainNotWritten,
          ReadMainImageVersion,
          "No main downloadFile...\n",
          "Cannot get the version from MAIN binary file. (%d)\n",
          "Downloading MAIN file... [%s]\n",
          50,
          "Skip MAIN downloading... [%s]\n"};
}

ImageStep TableStep(const UpgradeSettings& s) {
  return {"TABLE",
          s.tablePath,
          s.tableReset,
          s.tableWaitMs,
          s.tableTimeOutSeconds,
          kKindTable,
          kTableStateShift,
          kTableRecordAt,
          kTableRefused,
          kTableNotWritten,
          ReadTableImageVersion,
          "No table downloadFile...\n",
          "Cannot get the version from TABLE binary file. (%d)\n",
          "Downloading TABLE file... [%s]\n",
          51,
          "Skip Table downloading... [%s]\n"};
}

Version RecordVersion(const EngineInfo info, int recordAt) {
  return {info[recordAt + kVersionInRecord], info[recordAt + kVersionInRecord + 1]};
}

// An SDK function's failure: the tool's text with the code, then what the
// code means.
void PrintSdkFailure(const char* format, SdkResultCode rc) {
  char text[128];
  std::snprintf(text, sizeof text, format, rc);
  std::string line = text;
  const bool newline = !line.empty() && line.back() == '\n';
  if (newline) line.pop_back();
  Print("%s: %s%s", line.c_str(), SdkCodeMeaning(rc).c_str(), newline ? "\n" : "");
}

// What the printer told of an image while the tool waited for it to be
// written. A state or error it had before the download tells nothing,
// unless it was seen rewriting since.
struct RewriteWatch {
  enum Outcome { kWaiting, kDone, kFailed, kRefused };
  BYTE stateBefore = 0;            // the image's update state before the download
  SdkResultCode statusBefore = 0;  // the status code then
  bool rewriting = false;          // seen rewriting since (status 2107)
  bool running = false;            // the image's update state seen running since
  Outcome outcome = kWaiting;
  SdkResultCode code = 0;        // the status code that told the outcome (0: none)
  SdkResultCode lastStatus = 0;  // the status code of the last poll
};

// One printer's run: the SDK opened and closed around each group of calls.
class PrinterRun {
 public:
  PrinterRun(const SdkBinding& sdk, const BYTE* serial) : sdk_(sdk), serial_(serial) {}

  // Opens the SDK and selects the printer: 0, or 1 (open) or 2 (select)
  // when it failed and the SDK is closed again.
  int OpenSelected(const char* openText, const char* selectText) {
    SdkResultCode rc = 0;
    if (sdk_.open(&rc) == 0) {
      PrintSdkFailure(openText, rc);
      sdk_.close();
      return 1;
    }
    rc = 0;
    sdk_.selectPrinterSN(serial_, &rc);
    if (rc != 0) {
      PrintSdkFailure(selectText, rc);
      sdk_.close();
      return 2;
    }
    return 0;
  }

  bool ReadEngineInfo(EngineInfo info) {
    std::memset(info, 0, kEngineInfoBytes);
    DWORD length = kEngineInfoBytes;
    return sdk_.getPrinterInfo(kPINFTAG_ENGID, info, &length) != 0 && length >= kEngineRecordBytes;
  }

  // 0xFF when it cannot be read.
  BYTE UpdateState(int shift) {
    BYTE states = 0;
    DWORD length = 1;
    if (sdk_.getPrinterInfo(kPINFTAG_STATUSBYTE66, &states, &length) == 0 || length != 1) return 0xFF;
    return (states >> shift) & 0x03;
  }

  // 0 when done, else 1, 2 or 3 as the failing step.
  int GetPrinterFirmwareVersions(Version* main, Version* table) {
    if (const int r = OpenSelected("pxrusb_open (%d)\n", "pxrusb_selectPrinterSN (%d)\n")) return r;
    EngineInfo info;
    const bool read = ReadEngineInfo(info);
    sdk_.close();
    if (!read) {
      Print("PINFTAG_ENGID information acquisition failure.\n");
      return 3;
    }
    *main = RecordVersion(info, kMainRecordAt);
    *table = RecordVersion(info, kTableRecordAt);
    return 0;
  }

  bool DownloadMainImage(const UpgradeSettings& s, RewriteWatch* watch) {
    return Download(kKindMain, s.mainPath, s.mainReset, kMainStateShift, watch);
  }

  bool DownloadTableImage(const UpgradeSettings& s, RewriteWatch* watch) {
    return Download(kKindTable, s.tablePath, s.tableReset, kTableStateShift, watch);
  }

  // Waits until the printer has written the image and says so.
  bool WaitForFirmwareRewrite(const ImageStep& step, RewriteWatch watch) {
    if (OpenSelected("pxrusb_open (%d)\n", "pxrusb_selectPrinterSN (%d)\n")) return false;
    const DWORD limitMs = static_cast<DWORD>(step.timeOutSeconds) * 1000;
    const DWORD start = GetTickCount();
    for (int turn = 0;; ++turn) {
      Sleep(kPollMs);
      if (IsRewriteFinished(step, &watch)) break;
      const DWORD elapsed = GetTickCount() - start;
      if (elapsed > limitMs) break;
      Print("Waiting for the printer to finish rewriting firmware ");
      Print("%s", kSpinner[turn % 4]);
      if ((limitMs - elapsed) / 1000 == 0) break;
    }
    Print("\n");
    switch (watch.outcome) {
      case RewriteWatch::kDone: break;
      case RewriteWatch::kRefused:
        PrintError("The printer refused the %s file: %s (%d).\n", step.name, SdkCodeMeaning(watch.code).c_str(),
                   watch.code);
        break;
      case RewriteWatch::kFailed:
        if (watch.code == 0) {
          PrintError("Firmware rewrite failed.\n");
        } else {
          PrintError("Firmware rewrite failed: %s (%d).\n", SdkCodeMeaning(watch.code).c_str(), watch.code);
        }
        break;
      case RewriteWatch::kWaiting: PrintSdkFailure("Timeout error ... (%d)\n", watch.lastStatus); break;
    }
    sdk_.close();
    return watch.outcome == RewriteWatch::kDone;
  }

  // Whether the printer has ended its rewrite of the image; how goes to the
  // watch. The image's own update state tells first: an error the printer
  // shows may have stood before the download (a refused image's stays until
  // the printer restarts), and one that stays through a written image tells
  // nothing of it.
  bool IsRewriteFinished(const ImageStep& step, RewriteWatch* watch) {
    SdkResultCode rc = 0;
    sdk_.status(&rc);
    watch->lastStatus = rc;
    if (rc == SDK_RC_UPDATING) {
      watch->rewriting = true;
      return false;
    }
    if (rc == SDK_RC_NOT_SELECTED) {
      watch->outcome = RewriteWatch::kFailed;  // the printer has gone
      watch->code = rc;
      return true;
    }
    const BYTE state = UpdateState(step.stateShift);
    watch->running = watch->running || state == kStateRunning;
    const bool changed = watch->running || state != watch->stateBefore;
    const bool newRefusal = rc == step.refused && rc != watch->statusBefore;
    const bool refused = newRefusal || (rc == step.refused && watch->rewriting);
    // A done state left by an earlier update in this power cycle cannot
    // change: it counts unless the printer newly shows this image refused.
    // Were the image not written after all, the versions the printer
    // reports at the end tell.
    const bool done = state == kStateDone && (changed || !newRefusal);
    const bool fresh = changed || watch->rewriting;
    if (done) {
      watch->outcome = RewriteWatch::kDone;
    } else if (refused) {
      watch->outcome = RewriteWatch::kRefused;
      watch->code = rc;
    } else if (fresh && state == kStateFailed) {
      watch->outcome = RewriteWatch::kFailed;
      watch->code = rc == step.notWritten ? rc : 0;
    }
    return watch->outcome != RewriteWatch::kWaiting;
  }

  // The MAIN or TABLE step; false when the run ends here.
  bool UpdateImage(const ImageStep& step, const UpgradeSettings& s, Version printerVersion, bool* downloaded,
                   Version* fileVersion, bool* restart) {
    if (std::strcmp(step.path, "None") == 0) {
      Print("%s", step.noFileText);
      return true;
    }
    if (const int r = step.readVersion(step.path, fileVersion)) {
      Print(step.badFileText, r);
      return false;
    }
    Print("----------------------------------------\n");
    Print("Printer(%s) Version = %02X.%02X \n", step.name, printerVersion.major, printerVersion.minor);
    Print("Binary(%s) Version = %02X.%02X \n", step.name, fileVersion->major, fileVersion->minor);
    Print("----------------------------------------\n");
    if (!IsVersionOlder(printerVersion, *fileVersion) && s.force != 1) {
      Print(step.skipText, step.path);
      return true;
    }
    Print(step.downloadingText, step.path);
    RewriteWatch watch;
    if (!(step.kind == kKindMain ? DownloadMainImage(s, &watch) : DownloadTableImage(s, &watch))) return false;
    Print("Finished.%*s\n", step.finishedBlanks, "");
    *downloaded = true;
    *restart = step.reset != 0;
    if (step.reset != 0) {
      if (!WaitForFirmwareRewrite(step, watch)) return false;
    } else {
      CountDown("Waiting for the printer to finish rewriting firmware.  ", step.waitMs);
    }
    Print("\n\n");
    return true;
  }

  bool Restart(INT waitMs) {
    if (OpenSelected("\npxrusb_open (%d)\n", "pxrusb_selectPrinterSN: (%d)\n")) return false;
    SdkResultCode rc = 0;
    if (sdk_.resetPrinter(&rc) == 0) {
      PrintSdkFailure("\npxrusb_resetPrinter (%d)\n", rc);
      sdk_.close();
      return false;
    }
    sdk_.close();
    Print("\n\n");
    Print("Restart the Printer.\n");
    CountDown("Waiting for the printer to restart.  ", waitMs);
    return true;
  }

  // Shows the records and checks that each image downloaded is the one the
  // printer now reports.
  bool ShowUpgradedFirmwareInfo(const bool downloaded[2], const Version expected[2]) {
    if (OpenSelected("pxrusb_open (%d)\n", "pxrusb_selectPrinterSN (%d)\n")) return false;
    EngineInfo info;
    const bool read = ReadEngineInfo(info);
    sdk_.close();
    if (!read) {
      Print("PINFTAG_ENGID information acquisition failure.\n");
      return false;
    }
    Print("verifying the information on the upgraded firmware.\n\n");
    const int records[] = {kBootRecordAt, kMainRecordAt, kTableRecordAt};
    for (int kind = 0; kind < 3; ++kind) {
      PrintProgramKind(kind);
      const char* record = reinterpret_cast<const char*>(info + records[kind]);
      Print("Program Name  = %.8s\n", record);
      Print("Program Type  = %.16s\n", record + 8);
      Print("Create Date   = %.10s\n", record + 24);
      Print("Version       = %.2X.%.2X \n", info[records[kind] + kVersionInRecord],
            info[records[kind] + kVersionInRecord + 1]);
    }
    for (int image = 0; image < 2; ++image) {
      const Version now = RecordVersion(info, records[image + 1]);
      if (downloaded[image] && (now.major != expected[image].major || now.minor != expected[image].minor)) {
        PrintError("Upgraded firmware version mismatch.\n");
        return false;
      }
    }
    return true;
  }

 private:
  // Sends an image; the printer's update state and status code beforehand
  // go to the watch.
  bool Download(DWORD kind, const char* path, BYTE reset, int stateShift, RewriteWatch* watch) {
    if (OpenSelected("pxrusb_open (%d)\n", "pxrusb_selectPrinterSN (%d)\n")) return false;
    watch->stateBefore = UpdateState(stateShift);
    sdk_.status(&watch->statusBefore);
    SdkResultCode rc = 0;
    const bool sent = sdk_.updateFirmware(kind | (reset != 0 ? kNoSelfReset : 0), path, &rc) != 0;
    if (!sent) PrintSdkFailure("pxrusb_updateFirmware (%d)\n", rc);
    sdk_.close();
    return sent;
  }

  static void PrintProgramKind(int kind) {
    switch (kind) {
      case 0: Print("--- MAIN BOOT---\n"); break;
      case 1: Print("\n----- MAIN -----\n"); break;
      case 2: Print("\n----- TABLE -----\n"); break;
      default: Print("\n---- UNKNOWN ----\n"); break;
    }
  }

  const SdkBinding& sdk_;
  const BYTE* serial_;
};

PrinterModel FindFromBootProgramName(const BYTE* name) {
  if (std::memcmp(name, "P5573100", 8) == 0) return kModel5310;
  if (std::memcmp(name, "P5586700", 8) == 0) return kModel5360;
  LogError("FindFromBootProgramName", "Unknown printer model.");
  return kModelUnknown;
}

PrinterModel BootNameToModel(const EngineInfo info) { return FindFromBootProgramName(info + kBootRecordAt); }

// The image files named can be read, before anything is sent, and the MAIN
// file is the model's; what is wrong goes to the error stream.
bool ImageFilesUsable(const UpgradeSettings& s, PrinterModel model) {
  const bool main = std::strcmp(s.mainPath, "None") != 0;
  const bool table = std::strcmp(s.tablePath, "None") != 0;
  if ((main && !CheckImageFile(s.mainPath)) || (table && !CheckImageFile(s.tablePath))) return false;
  const ModelMatch match = main ? ValidModelOfMainAppFile(s.mainPath, model) : kModelMatches;
  if (match == kOtherModel) PrintError("Printer model and firmware model are unmatched.\n");
  return match == kModelMatches;
}

// The tool's hold on a printer, a named mutex shared by every run on the
// machine: the SDK locks a printer only during each call, and two runs
// downloading into one printer would spoil each other's update.
class PrinterClaim {
 public:
  explicit PrinterClaim(const BYTE* serial) {
    const std::string name = "V53XXupgrade printer " + std::string(reinterpret_cast<const char*>(serial), 8);
    mutex_ = CreateMutexA(nullptr, FALSE, name.c_str());
    held_ = mutex_ == nullptr;  // no mutex to be had: the run goes on as without one
    if (mutex_ == nullptr) return;
    const DWORD wait = WaitForSingleObject(mutex_, 0);
    held_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;  // abandoned: a run that ended without letting go
  }
  ~PrinterClaim() {
    if (mutex_ == nullptr) return;
    if (held_) ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  PrinterClaim(const PrinterClaim&) = delete;
  PrinterClaim& operator=(const PrinterClaim&) = delete;
  bool Held() const { return held_; }

 private:
  HANDLE mutex_ = nullptr;
  bool held_ = false;
};

// One printer from its selection to its report; false when the run ends.
bool UpgradePrinter(const SdkBinding& sdk, int number, const BYTE* serial, const UpgradeSettings& settings5310,
                    const UpgradeSettings& settings5360) {
  const PrinterClaim claim(serial);
  if (!claim.Held()) {
    PrintError("\nNo%d.  Printer S/N = [%.8s]: the printer is in use by another run of the upgrade tool.\n", number,
               reinterpret_cast<const char*>(serial));
    return false;
  }
  PrinterRun run(sdk, serial);
  if (run.OpenSelected("pxrusb_open (%d)\n", "pxrusb_selectPrinterSN: (%d)\n")) return false;
  EngineInfo info;
  if (!run.ReadEngineInfo(info)) {
    PrintError("pxrusb_getPrinterInfo (kPINFTAG_ENGID) failure.\n");
    sdk.close();
    return false;
  }
  const PrinterModel model = BootNameToModel(info);
  if (model == kModelUnknown) {
    PrintError("53XX Photo Printer not found.\n");
    sdk.close();
    return false;
  }
  Print(model == kModel5310 ? "5310 found.\n" : "5360 found.\n");
  const UpgradeSettings& s = model == kModel5310 ? settings5310 : settings5360;
  const bool checkOnly = s.onlyVersionCheck != 0;
  if (!checkOnly && !ImageFilesUsable(s, model)) {
    sdk.close();
    return false;
  }
  if (checkOnly) {
    Print("Start frimware version checking ...\n");
  } else {
    Print("Lists the files used to upgrade the firmware.\n");
    Print("MAIN:   %s \n", s.mainPath);
    Print("TABLE:  %s \n", s.tablePath);
    Print("\n");
    Print("Start downloading...\n");
  }
  Print("\nNo%d.  Printer S/N = [%.8s] \n\n", number, reinterpret_cast<const char*>(serial));
  sdk.close();

  Version printerMain = {}, printerTable = {};
  if (const int r = run.GetPrinterFirmwareVersions(&printerMain, &printerTable)) {
    Print("Cannot get the F/W version from printer. (%d)\n", r);
    return false;
  }
  bool downloaded[2] = {false, false};
  Version fileVersions[2] = {};
  bool restart = false;
  if (!checkOnly) {
    if (!run.UpdateImage(MainStep(s), s, printerMain, &downloaded[0], &fileVersions[0], &restart) ||
        !run.UpdateImage(TableStep(s), s, printerTable, &downloaded[1], &fileVersions[1], &restart)) {
      return false;
    }
  }
  if (restart && !run.Restart(s.tableWaitMs)) return false;
  const bool confirmed = run.ShowUpgradedFirmwareInfo(downloaded, fileVersions);
  // Only once the printer reports what it was sent.
  if (confirmed && !checkOnly) Print("Completed firmware upgrade.\n");
  Print("\n");
  return confirmed;
}

}  // namespace

bool UpgradeAllPrinters(const SdkBinding& sdk, const UpgradeSettings& settings5310,
                        const UpgradeSettings& settings5360) {
  SdkResultCode rc = 0;
  if (sdk.open(&rc) == 0) {
    PrintSdkFailure("\npxrusb_open (%d)\n", rc);
    sdk.close();
    return false;
  }
  BYTE serials[PXRUSB_MAX_PRINTERS * PXRUSB_SERIAL_BYTES];
  const WORD count = sdk.listupPrinterSN(serials);
  Print("\nNumber of printers connected = %d\n", count);
  Print("\nDetected %d printer(s)\n", count);
  sdk.close();
  for (WORD i = 0; i < count; ++i) {
    if (!UpgradePrinter(sdk, i + 1, serials + i * PXRUSB_SERIAL_BYTES, settings5310, settings5360)) return false;
  }
  return true;
}

}  // namespace upgrade
