// The image-processing library: it reads the printer's image-processing
// block, announces the page data the printer receives after the Print
// Command, builds that data from the RGB page image and writes it to the
// printer's bulk OUT pipe.
#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/imageproc/VB5310IP.h"

namespace {

constexpr uint32_t kRgbBytes = 3;
constexpr uint32_t kColourPlanes = 3;
constexpr uint32_t kOvercoatPlane = 3;
// Yellow, magenta and cyan take the density of their complementary channel
// (blue, green, red); white paper is density 0.
constexpr uint32_t kPlaneChannel[kColourPlanes] = {2, 1, 0};
constexpr uint8_t kWhiteDensity = 0;
// The overcoat is laid evenly at full density.
constexpr uint8_t kOvercoatDensity = 255;
// Byte 22 of the page header: the printer may keep the rest of a ribbon panel.
constexpr uint8_t kKeepPanelAllowed = 1;

// What the block and the page size make of the page data.
struct Page {
  uint32_t width;
  uint32_t height;
  uint32_t lines;        // lines of each plane as the printer receives them
  uint32_t extendLines;  // the printer's extra lines
  SIppLayout layout;
  bool withPlaneTables;
  uint32_t bytes;  // page data the printer receives
};

bool HasSignature(const SIppHeader& header) {
  return std::memcmp(header.acModel, kIppModelText, sizeof header.acModel) == 0 &&
         std::memcmp(header.acTag, kIppTag, sizeof header.acTag) == 0 && header.usVersion == kIppVersion;
}

// Lines of the image the panels show: each panel after the first repeats
// the colour overlap of the one before.
int64_t CoveredLines(const SIppLayout& layout) {
  int64_t lines = 0;
  for (uint32_t k = 0; k < layout.ucPanels; ++k) lines += layout.ausColourLines[k];
  return lines - int64_t{layout.ucPanels - 1} * layout.usColourOverlap;
}

// Lines of all planes of a panorama: three colour planes and the overcoat
// per panel, the first panel's colour planes with the extra lines.
uint64_t PanoramaPlaneLines(const SIppLayout& layout, uint32_t extendLines) {
  uint64_t lines = uint64_t{kColourPlanes} * extendLines;
  for (uint32_t k = 0; k < layout.ucPanels; ++k) {
    lines += uint64_t{kColourPlanes} * layout.ausColourLines[k] + layout.ausOvercoatLines[k];
  }
  return lines;
}

// The page, when the block is one this library reads and plans a page of
// width x height whose panels fit the page data.
std::optional<Page> PageOf(WORD width, WORD height, const BYTE* block) {
  if (block == nullptr) return std::nullopt;
  SIppHeader header;
  SIppConf conf;
  std::memcpy(&header, block + offsetof(SPulseIppHeader, sHeader), sizeof header);
  std::memcpy(&conf, block + offsetof(SPulseIppHeader, sConf), sizeof conf);
  if (!HasSignature(header) || conf.usHeadDots != kHeadDots || conf.ucPlanes != kIppPlanes) return std::nullopt;
  if (width == 0 || width > kHeadDots || height == 0) return std::nullopt;

  const SIppLayout& layout = conf.sLayout;
  const bool panorama = height > kSingleBankMaxLines;
  if (layout.ucPanels == 0 || layout.ucPanels > kMaxPanels || (layout.ucPanels > 1) != panorama) {
    return std::nullopt;
  }
  // The plan is the one of this height; the halving of a panorama's panels
  // may leave its last line out.
  const int64_t missing = int64_t{height} - CoveredLines(layout);
  if (missing < 0 || missing > (panorama ? 1 : 0)) return std::nullopt;

  Page page{};
  page.width = width;
  page.height = height;
  page.layout = layout;
  page.extendLines = (conf.ucOption & kIppOptionExtendLines) != 0 ? conf.ucExtendLines : 0;
  page.lines = PageDataLines(height, conf.usCopies, conf.ucCombinedPage != 0);
  page.withPlaneTables = conf.ucCombinedPage != 0;
  page.bytes = BulkOutLength(PageDataLength(width, page.lines, page.extendLines));
  if (panorama &&
      PanoramaPlaneLines(layout, page.extendLines) > uint64_t{kIppPlanes} * (page.lines + page.extendLines)) {
    return std::nullopt;
  }
  return page;
}

SPageDataHeader HeaderOf(const Page& page, const BYTE* block, const PrintCommandParams& params) {
  SPageDataHeader header{};
  header.ucKeepPanel = kKeepPanelAllowed;
  header.ucSheetKind = page.layout.ucPanels;
  header.ucOverlapLines = page.layout.ucOverlapLines;
  header.usColourOverlap = page.layout.usColourOverlap;
  header.usOvercoatOverlap = page.layout.usOvercoatOverlap;
  std::memcpy(header.ausColourLines, page.layout.ausColourLines, sizeof header.ausColourLines);
  std::memcpy(header.ausOvercoatLines, page.layout.ausOvercoatLines, sizeof header.ausOvercoatLines);
  header.ucImages = 1;
  header.aucPrintIds[0] = params.ucPrintId;
  header.usImageHeight = static_cast<uint16_t>(page.height);
  if (page.withPlaneTables) {
    std::memcpy(header.aucPlaneTable, block + offsetof(SPulseIppHeader, aucPlaneTable), sizeof header.aucPlaneTable);
  }
  return header;
}

// Writes the page data plane by plane in lines of 16-bit dots, straight into
// the page data.
class PlaneWriter {
 public:
  PlaneWriter(const Page& page, const BYTE* block, const BYTE* image, BYTE* out)
      : page_(page), image_(image), out_(out), line_bytes_(size_t{page.width} * sizeof(uint16_t)) {
    for (uint32_t plane = 0; plane < kIppPlanes; ++plane) {
      std::memcpy(
          tone_[plane],
          block + offsetof(SPulseIppHeader, asPlane) + plane * sizeof(SIppData) + offsetof(SIppData, ausToneTable),
          sizeof tone_[plane]);
    }
  }

  // The three colour planes of `lines` lines each, showing the image from
  // line `first` on; lines past the image are white. Each image line is read
  // once for all three.
  void ColourPlanes(uint32_t first, uint32_t lines) {
    // Each plane's tone of a sample value (its density is 255 - value).
    uint16_t tone_of_sample[kColourPlanes][256];
    for (uint32_t plane = 0; plane < kColourPlanes; ++plane) {
      for (uint32_t v = 0; v < 256; ++v) tone_of_sample[plane][v] = tone_[plane][255 - v];
    }
    const uint32_t width = page_.width;
    const size_t plane_bytes = size_t{lines} * line_bytes_;
    const uint32_t shown = first < page_.height ? std::min(lines, page_.height - first) : 0;
    if (shown > 0) {
      // The image's lines follow each other, as do each plane's.
      const BYTE* rgb = image_ + size_t{first} * width * kRgbBytes;
      BYTE* out = out_;
      for (size_t dots = size_t{shown} * width; dots > 0; --dots, rgb += kRgbBytes, out += sizeof(uint16_t)) {
        for (uint32_t plane = 0; plane < kColourPlanes; ++plane) {
          std::memcpy(out + plane * plane_bytes, &tone_of_sample[plane][rgb[kPlaneChannel[plane]]], sizeof(uint16_t));
        }
      }
    }
    for (uint32_t plane = 0; plane < kColourPlanes; ++plane) {
      EvenLines(out_ + plane * plane_bytes + shown * line_bytes_, tone_[plane][kWhiteDensity], lines - shown);
    }
    out_ += kColourPlanes * plane_bytes;
  }

  void OvercoatPlane(uint32_t lines) { out_ = EvenLines(out_, tone_[kOvercoatPlane][kOvercoatDensity], lines); }

  // Zeros up to `end` (the bytes of the page data).
  void ZeroUpTo(BYTE* end) { std::memset(out_, 0, size_t(end - out_)); }

 private:
  // `lines` lines of one value from `at` on: the first made dot by dot, the
  // rest copies. Returns the end of the last.
  BYTE* EvenLines(BYTE* at, uint16_t value, uint32_t lines) {
    if (lines == 0) return at;
    BYTE* first = at;
    for (uint32_t x = 0; x < page_.width; ++x) std::memcpy(first + x * sizeof value, &value, sizeof value);
    at += line_bytes_;
    for (uint32_t i = 1; i < lines; ++i, at += line_bytes_) std::memcpy(at, first, line_bytes_);
    return at;
  }

  const Page& page_;
  const BYTE* image_;
  BYTE* out_;
  const size_t line_bytes_;
  uint16_t tone_[kIppPlanes][kIppToneEntries];
};

// A plain sheet: every plane holds the page's lines and the extra lines. A
// panorama: per panel its three colour planes (the first panel's with the
// extra lines) and its overcoat, each colour panel starting its overlap
// before the end of the one before; the rest of the page data is zero.
void WritePlanes(const Page& page, const BYTE* block, const BYTE* image, BYTE* planes, BYTE* end) {
  PlaneWriter writer(page, block, image, planes);
  if (page.layout.ucPanels == 1) {
    const uint32_t lines = page.lines + page.extendLines;
    writer.ColourPlanes(0, lines);
    writer.OvercoatPlane(lines);
    return;
  }
  uint32_t first = 0;
  for (uint32_t k = 0; k < page.layout.ucPanels; ++k) {
    const uint32_t colourLines = page.layout.ausColourLines[k];
    const uint32_t lines = colourLines + (k == 0 ? page.extendLines : 0);
    writer.ColourPlanes(first, lines);
    writer.OvercoatPlane(page.layout.ausOvercoatLines[k]);
    first += colourLines - page.layout.usColourOverlap;
  }
  writer.ZeroUpTo(end);
}

}  // namespace

extern "C" {

INT WINAPI ip_checkIpp(WORD width, WORD height, const BYTE* ippBlock) {
  return PageOf(width, height, ippBlock).has_value() ? 1 : 0;
}

INT WINAPI ip_getMemorySize(DWORD* size, WORD width, WORD height, const BYTE* ippBlock) {
  const std::optional<Page> page = PageOf(width, height, ippBlock);
  if (size == nullptr || !page) return 0;
  *size = page->bytes;
  return 1;
}

// The Print Command must announce the same page data as the block, or the
// printer would take a different length than this library sends.
INT WINAPI ip_imageProc(BYTE* printerData, const BYTE* image, WORD width, WORD height, const BYTE* ippBlock,
                        const PrintCommandParams* printParams) {
  const std::optional<Page> page = PageOf(width, height, ippBlock);
  if (!page || printerData == nullptr || image == nullptr || printParams == nullptr) return 0;
  if (printParams->usWidth != width || printParams->usHeight != height ||
      BulkOutLength(PageDataLength(*printParams, page->extendLines)) != page->bytes) {
    return 0;
  }
  const SPageDataHeader header = HeaderOf(*page, ippBlock, *printParams);
  std::memcpy(printerData, &header, sizeof header);
  WritePlanes(*page, ippBlock, image, printerData + sizeof header, printerData + page->bytes);
  return 1;
}

INT WINAPI ip_writeImage(const BYTE*, const PrintCommandParams*, HANDLE, HANDLE writePipe, const BYTE* buffer,
                         DWORD length, DWORD* written, INT) {
  if (written == nullptr) return 0;
  *written = 0;
  if (buffer == nullptr) return 0;
  while (*written < length) {
    DWORD moved = 0;
    if (!WriteFile(writePipe, buffer + *written, length - *written, &moved, nullptr) || moved == 0) return 0;
    *written += moved;
  }
  return 1;
}

}  // extern "C"
