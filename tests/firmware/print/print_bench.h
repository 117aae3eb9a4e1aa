// What the print-road tests share: a bench with every object built, the
// table data loaded and a 6x8 ribbon in, the host requests of a page as the
// host channel hands them over, and a page's data as the host's
// image-processing library writes it into the bank.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "firmware/core/parameter_table.h"
#include "firmware/core/print_size_table.h"
#include "firmware/hostif/host_records.h"
#include "firmware/hostif/mailbox.h"
#include "firmware/hostif/request_executor.h"
#include "firmware/mechanism/roll_model.h"
#include "firmware/print/host_receive.h"
#include "firmware/print/image_proc_param.h"
#include "firmware/print/page_buffer_mng.h"
#include "firmware/print/print_data_combo.h"
#include "firmware/print/print_data_mng.h"
#include "firmware/print/print_job_ctrl.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/crt.h"
#include "protocol/usb_protocol.h"
#include "tests/firmware/mechanism/head_bench.h"
#include "tests/support/store_bench.h"

namespace printtest {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kWidth = 1844;
constexpr uint8_t kExtendLinesOn = 0x02;  // set-up byte 1
constexpr char kSerial[9] = "AB123456";

// A request as the host channel hands it to its handler.
inline void Dispatch(uint16_t code, const Bytes& payload) {
  struct {
    uint16_t usLength;
    uint16_t usCode;
    uint8_t aucPayload[64];
  } r = {static_cast<uint16_t>(payload.size()), code, {}};
  std::memcpy(r.aucPayload, payload.data(), payload.size());
  FindRequestHandler(code)(&r.usLength);
}

// The paper-width mode of a ribbon set-up and its roll.
inline void LoadRibbon(uint32_t widthMode) {
  g_pCurRollModel = widthMode == kWidthMode5Inch ? static_cast<CRollModel*>(&g_cRollModel5x7)
                                                 : static_cast<CRollModel*>(&g_cRollModel6x8);
  g_pCurRollModel->Calibrate(1500);  // a roll with prints to spare
  g_cPrintSizeTable.SetRestriction(1);
  g_cPrintSizeTable.SetWidthMode(static_cast<uint16_t>(widthMode));
  g_cPrintSizeTable.SelectList();
  g_cPrintSizeTable.BuildSizeList();
}

struct SetupRequest {
  uint16_t height = 1240;
  uint8_t optionA = 0;
  uint8_t byte1 = 0;
  uint16_t copies = 1;
  uint8_t optionB = 0;
};

// 0x400D: the set-up job's record.
inline const SSetupRecord& RunSetup(const SetupRequest& s) {
  Dispatch(0x8021, {s.optionA, s.byte1, uint8_t(s.height), uint8_t(s.height >> 8), uint8_t(s.copies),
                    uint8_t(s.copies >> 8), s.optionB});
  RunHostRequest();
  return g_sHostRecords.sSetup;
}

struct Job {
  uint8_t printId = 1;
  uint16_t copies = 1;
  uint16_t width = kWidth;
  uint16_t height = 1240;
  uint16_t slit1 = 0, slit2 = 0;
  uint8_t optionC = 0, byteD = 0, byteE = 0;
  uint8_t optionA = 0, optionB = 0;
};

// The Print Command's payload (17 bytes of PrintCommandParams).
inline Bytes JobPayload(const Job& j) {
  Bytes p(28, 0);
  p[0] = j.printId;
  p[1] = uint8_t(j.copies);
  p[2] = uint8_t(j.copies >> 8);
  p[3] = uint8_t(j.width);
  p[4] = uint8_t(j.width >> 8);
  p[5] = uint8_t(j.height);
  p[6] = uint8_t(j.height >> 8);
  p[7] = uint8_t(j.slit1);
  p[8] = uint8_t(j.slit1 >> 8);
  p[9] = uint8_t(j.slit2);
  p[10] = uint8_t(j.slit2 >> 8);
  p[11] = j.optionC;
  p[12] = j.byteD;
  p[13] = j.byteE;
  p[15] = j.optionA;
  p[16] = j.optionB;
  return p;
}

inline uint8_t RunPrintCommand(const Job& j) {
  Dispatch(0x8001, JobPayload(j));
  RunHostRequest();
  return GetPrintJobRecord()->ucResult;
}

// Dot x of a plane's line in a page's data: differs by page, plane, line
// and dot.
inline uint16_t Dot(uint32_t seed, uint32_t plane, uint32_t line, uint32_t x) {
  return static_cast<uint16_t>(seed * 40503u + plane * 7919u + line * 31u + x * 3u);
}

// The page data of the last set-up for a job, written where the Print
// Command armed the receive: the header block with the planned layout and
// four planes of height + extra lines each.
inline SPageDataHeader* WritePage(const Job& j, uint32_t seed, uint32_t lines = 0) {
  SIppConf conf;
  g_cImageProcParam.CopyConf(&conf);
  uint8_t* data = static_cast<uint8_t*>(board::BusToHost(kPageAreaAddress + GetBulkReceiveOffset(), 1));
  auto* header = reinterpret_cast<SPageDataHeader*>(data);
  std::memset(header, 0, sizeof *header);
  const SIppLayout& layout = conf.sLayout;
  header->ucSheetKind = layout.ucPanels;
  header->ucOverlapLines = layout.ucOverlapLines;
  header->usColourOverlap = layout.usColourOverlap;
  header->usOvercoatOverlap = layout.usOvercoatOverlap;
  std::memcpy(header->ausColourLines, layout.ausColourLines, sizeof header->ausColourLines);
  std::memcpy(header->ausOvercoatLines, layout.ausOvercoatLines, sizeof header->ausOvercoatLines);
  header->ucImages = 1;
  header->aucPrintIds[0] = j.printId;
  header->usImageHeight = j.height;
  const uint32_t planeLines = (lines != 0 ? lines : j.height) + conf.ucExtendLines;
  uint16_t* dots = reinterpret_cast<uint16_t*>(data + kPageIppBlockBytes);
  for (uint32_t plane = 0; plane < kIppPlanes; ++plane) {
    for (uint32_t line = 0; line < planeLines; ++line) {
      for (uint32_t x = 0; x < j.width; ++x) *dots++ = Dot(seed, plane, line, x);
    }
  }
  return header;
}

// The page's data has arrived: the hand-over job.
inline void HandOver() {
  SetHostRequestBit(kRequestBitPageReceived);
  RunHostRequest();
}

// Set-up, Print Command and page data of one page: the Print Command's class.
inline uint8_t SendPage(const Job& j, uint8_t byte1 = 0, uint32_t seed = 1) {
  SetupRequest s;
  s.height = j.height;
  s.optionA = j.optionA;
  s.byte1 = byte1;
  s.copies = j.copies;
  s.optionB = j.optionB;
  if (RunSetup(s).ucResult != 0) return RunSetup(s).ucResult;
  const uint8_t result = RunPrintCommand(j);
  if (result != 0) return result;
  WritePage(j, seed);
  HandOver();
  return 0;
}

// Both banks free, the plain queue and line printer current, the settings
// of the print road at their defaults.
inline void EmptyQueues() {
  g_cPageBufferMng.Release(0);
  g_cPageBufferMng.Release(1);
  FwConstruct(g_cPrintDataMng);
  FwConstruct(g_cPrintDataMngPCombo);
  g_pCurPrintDataMng = &g_cPrintDataMng;
  g_pCurLinePrint = &g_cLinePrint;
  g_sHostCutList.ucCount = 255;
  for (uint32_t number : {kSettingWaitCombo, kSettingHeatControl, kSettingSide, kSettingPrePrintedLines,
                          kSettingRearDummyY, kSettingRearDummyY + 1, kSettingRearDummyY + 2, kSettingRearDummyY + 3}) {
    int32_t value = 0;
    SettingByNumber(number)->GetDefault(&value);
    SettingByNumber(number)->Set(value);
  }
  g_cPrintJobCtrl.SetRearDummyLines();
}

// A bench for the whole program: the drivers open, every object built, the
// table data loaded and a 6x8 ribbon loaded for each job.
class PrintBench {
 public:
  static void Start() { bench_ = std::make_unique<fwtest::StoreBench>(fwtest::BenchOptions()); }
  static void Stop() { bench_.reset(); }
  static bool Run(const std::function<void()>& job, vcpu::Nanos limit = 600 * vcpu::kSecond) {
    return bench_->Run(
        [&] {
          headtest::StartDrivers();
          g_cImageProcParam.Initialize(kSerial);
          InitHostMailboxes();
          InitHostChannel();
          EmptyQueues();
          LoadRibbon(kWidthMode6Inch);
          job();
        },
        limit);
  }
  static fwtest::StoreBench& bench() { return *bench_; }

 private:
  static inline std::unique_ptr<fwtest::StoreBench> bench_;
};

}  // namespace printtest
