// The loaded ribbon's tag as the core reads it.
#include "firmware/core/ribbon_tag.h"
#include "firmware/mechanism/rftag_mng.h"

namespace {

constexpr uint32_t kTagToneCurveBlock = 11;

}  // namespace

uint32_t RibbonTagRemaining() { return g_pRftagMng != nullptr ? g_pRftagMng->getRemaining() : 0; }

uint32_t RibbonTagToneCurve() {
  SRftagBlock tag = {};
  if (g_pRftagMng != nullptr) g_pRftagMng->getBlockData(&tag);
  return tag.aulBlocks[kTagToneCurveBlock];
}
