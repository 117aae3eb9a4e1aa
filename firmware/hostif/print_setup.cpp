// The job of the image-processing block request: plans the page, prepares
// the job's tone curves, chooses the page queue and line printer, and has
// the block built that the host reads next.
#include <cstdint>

#include "firmware/core/event_states.h"
#include "firmware/core/print_data_mng.h"
#include "firmware/core/state_led.h"
#include "firmware/core/tone_curve.h"
#include "firmware/hostif/host_records.h"
#include "firmware/hostif/image_proc_param.h"
#include "firmware/hostif/page_buffer_mng.h"
#include "firmware/hostif/print_data_combo.h"
#include "firmware/hostif/print_data_host.h"
#include "firmware/print/line_print.h"

namespace {

constexpr uint32_t kPageBuffersBusy = 1;  // two pages wait and the second cannot take the job
constexpr uint32_t kLedBlink = 2;
constexpr uint32_t kLedUnchanged = 3;

}  // namespace

int32_t SetupPrintEngine() {
  SSetupRecord& setup = g_sHostRecords.sSetup;
  setup.ucResult = 0;
  int32_t result = -1;
  uint8_t error = 0;
  SIppLayout layout = {};
  if (g_cImageProcParam.PlanLayout(&layout, &error, setup.usHeight) != 0) {
    setup.ucResult = error;
  } else {
    const uint32_t kind = setup.ucOptionA >> 3 & 3;
    uint32_t curveIndex = 0;
    SelectPrintToneCurve(&curveIndex, kind, layout.ucPanels);
    uint16_t curve[kToneCurveWords] = {};
    ReadToneCurve(kToneCurveSourceRam, curveIndex, curve);
    PreparePrintToneCurves(kind, layout.ucPanels);
    uint16_t toneTables[kToneCurveWords] = {};
    InterpolateToneCurves(toneTables, curve);

    uint32_t decision = 0;
    bool refused = false;
    if (setup.ucOptionB & kOptionBCombinedPage) {
      g_pCurPrintDataMng = &g_cPrintDataMngPCombo;
      g_pCurLinePrint = &g_cLinePrintPCombo;
      decision = g_pCurPrintDataMng->CheckComboPage(setup.usHeight, setup.ucOptionA, setup.usCopies);
    } else {
      g_pCurPrintDataMng = &g_cPrintDataMng;
      g_pCurLinePrint = &g_cLinePrint;
      SPrintPageRecord* waiting = nullptr;
      decision = g_cPrintDataMng.CheckComboChance(&waiting, setup.usHeight, setup.ucOptionA, setup.usCopies);
      if (waiting != nullptr) {
        // The plain queue combines nothing: the waiting page prints now.
        waiting->m_ucComboWait = 0;
        g_cPageBufferMng.SetState(waiting->m_usBank, 0);
      } else if (decision == kPageBuffersBusy) {
        setup.ucResult = kReplyClassNoBuffer;
        refused = true;
      }
    }
    if (!refused) {
      if (g_cImageProcParam.Build(&error, setup.usHeight, setup.ucOptionA, setup.ucByte1, setup.ucOptionB,
                                  setup.usCopies, toneTables, static_cast<uint8_t>(decision)) != 0) {
        setup.ucResult = error;
      } else {
        result = 0;
        if (IsCurrentState(kStateReadyA)) g_cStateLed.SetPanelLeds(kLedBlink, kLedUnchanged);
      }
    }
  }
  setup.ulBlockLength = g_cImageProcParam.GetBlockSize();
  return result;
}
