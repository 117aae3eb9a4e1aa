// The status line's ready text: the loaded media's size, by the accepted
// ribbon tag's paper width or, without one, by the roll model chosen.
#include "firmware/core/ready_text.h"

#include "firmware/core/print_size_table.h"
#include "firmware/mechanism/rftag_mng.h"
#include "firmware/mechanism/roll_model.h"

namespace {

// Paper-width modes of the loaded media.
constexpr uint32_t kWidthMode6x4 = 3;
constexpr uint32_t kWidthMode6x8 = 4;
constexpr uint32_t kWidthMode5x7 = 6;

const char* ReadyTextByWidthMode() {
  uint32_t mode = 0;
  g_cPrintSizeTable.GetWidthMode(&mode);
  switch (mode) {
    case kWidthMode6x4: return "Ready       6x4\"";
    case kWidthMode6x8: return "Ready       6x8\"";
    case kWidthMode5x7: return "Ready       5x7\"";
    default: return "Ready           ";
  }
}

const char* ReadyTextByRollModel() {
  if (g_pCurRollModel == &g_cRollModel6x8) return "Ready 6x8\" NoTag";
  if (g_pCurRollModel == &g_cRollModel5x7) return "Ready 5x7\" NoTag";
  return "Ready           ";
}

}  // namespace

const char* LoadedMediaReadyText() {
  const bool tag_accepted = g_pRftagMng != nullptr && g_pRftagMng->isVerified() != 0;
  return tag_accepted ? ReadyTextByWidthMode() : ReadyTextByRollModel();
}
