/*
 * Builds the blocks that the image-processing tests hand to the library. A layout tells how the
 * page is split into panels, and Block joins it with a job's settings and made-up tables into the
 * bytes the library reads. The tables come from ToneOf and PlaneTableByteOf, which the tests call
 * again to work out the dots they expect.
 */
#include "tests/platform/imageproc/ipp_block.h"

#include <cstring>

namespace imageproc_test {

// A plain page is one panel whose colour and overcoat both cover the full height.
SIppLayout PlainLayout(uint16_t height) { return PanoramaLayout(height, 0, 0, height, 0, 0); }

SIppLayout PanoramaLayout(uint16_t first, uint16_t second, uint16_t third, uint16_t overcoatFirst,
                          uint16_t overcoatSecond, uint16_t overcoatThird) {
  SIppLayout layout{};
  // The last panel that has colour lines sets the count: 1800, 1800, 0 gives 2.
  layout.ucPanels = uint8_t(third != 0 ? 3 : second != 0 ? 2 : 1);
  layout.ucOverlapLines = 50;
  layout.usColourOverlap = 600;
  layout.usOvercoatOverlap = 6;
  layout.ausColourLines[0] = first;
  layout.ausColourLines[1] = second;
  layout.ausColourLines[2] = third;
  layout.ausOvercoatLines[0] = overcoatFirst;
  layout.ausOvercoatLines[1] = overcoatSecond;
  layout.ausOvercoatLines[2] = overcoatThird;
  return layout;
}

std::vector<uint8_t> Block(const Job& job) {
  SPulseIppHeader block{};
  std::memcpy(block.sHeader.acModel, kIppModelText, sizeof block.sHeader.acModel);
  std::memcpy(block.sHeader.acTag, kIppTag, sizeof block.sHeader.acTag);
  block.sHeader.usVersion = kIppVersion;
  std::memcpy(block.sHeader.acSerial, "P0000000", sizeof block.sHeader.acSerial);
  SIppConf& conf = block.sConf;
  conf.usHeadDots = kHeadDots;
  conf.ucPlanes = kIppPlanes;
  conf.ucOption = job.extendLines != 0 ? kIppOptionExtendLines : 0;
  conf.ucExtendLines = job.extendLines;
  conf.sLayout = job.layout;
  conf.ucCombinedPage = job.combinedPage ? 1 : 0;
  conf.usCopies = job.copies;
  for (uint32_t plane = 0; plane < kIppPlanes; ++plane) {
    for (uint32_t i = 0; i < kIppToneEntries; ++i) block.asPlane[plane].ausToneTable[i] = ToneOf(plane, i);
    for (uint32_t i = 0; i < kHeadDots; ++i) block.aucPlaneTable[plane][i] = PlaneTableByteOf(plane, i);
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(&block);
  // The plane tables are filled in either way, but only a combined page's block is long enough to
  // carry them.
  return std::vector<uint8_t>(bytes, bytes + (job.combinedPage ? kIppBlockBytesWithPlaneTables : kIppBlockBytes));
}

}  // namespace imageproc_test
