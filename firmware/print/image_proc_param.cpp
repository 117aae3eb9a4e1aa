/*
 * Fills the parameter block that sits at a fixed bus address for the host, and plans how many
 * ribbon panels a print height needs. Build prepares each section in a RAM copy and then copies it
 * over: the header, the configuration with its panel layout, and one table record per plane. The
 * layout is planned before the records because the number of panels takes part in choosing the
 * table sets. Initialize has to run before Build and SetPlaneTables, since it fills the header
 * copy and the plane table pointers.
 */
#include "firmware/print/image_proc_param.h"

#include <cstring>

#include "firmware/core/host_pump.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/table_data.h"
#include "firmware/core/tone_curve.h"
#include "firmware/mechanism/page_queue.h"
#include "firmware/mechanism/rftag_mng.h"
#include "firmware/mechanism/ribbon_drive.h"
#include "firmware/mechanism/roll_model.h"
#include "firmware/print/page_buffer_mng.h"
#include "platform/cpu/bus.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/itron.h"

FW_OBJECT(CImageProcParam, g_cImageProcParam);

namespace {

// RAM copy of the block's header; a changed serial number reaches the block with the next Build.
FW_RAM SIppHeader g_sIppHeader;

constexpr uint32_t kSdramLimit = 0xC7C00000;  // the block must end before it

// Layout plan: the largest panel, the overlap of colour panels, of the
// overcoat panels and the lines between panels.
constexpr uint32_t kPanelLines = 2434;
constexpr uint32_t kColourOverlap = 600;
constexpr uint32_t kOvercoatOverlap = 6;
constexpr uint32_t kPanelGap = 50;
constexpr uint32_t kOnePanelLines = 2492;
// The media codes for which PlanLayout works out panels; other media get a plan with 0 panels and
// no error.
constexpr uint32_t kPanoramaMediaA = 4;
constexpr uint32_t kPanoramaMediaB = 6;

// Sets whose overcoat is matte.
bool IsMatteSet(uint32_t set) { return set == 4 || set == 13; }

int32_t Setting(uint32_t number) {
  int32_t value = 0;
  SettingByNumber(number)->Get(&value);
  return value;
}

SPulseIppHeader* Block() {
  return static_cast<SPulseIppHeader*>(board::BusToHost(kIppBlockAddress, sizeof(SPulseIppHeader)));
}

// Copies `bytes` of a TABLE item; false when the item lies outside the mirror.
bool ReadItem(uint32_t set, uint32_t item, void* destination, uint32_t bytes) {
  uint32_t address = 0;
  if (GetTableItemAddress(set, item, &address) != 0) return false;
  const void* source = board::BusToHost(address, bytes);
  if (source == nullptr) return false;
  std::memcpy(destination, source, bytes);
  return true;
}

bool ReadWord(uint32_t set, uint32_t word, uint32_t* value) { return GetTableWord(set, word, value) == 0; }

// The constants of the plan without panels.
SIppLayout NoPanels() {
  SIppLayout layout = {};
  layout.ucOverlapLines = kPanelGap;
  layout.usColourOverlap = kColourOverlap;
  layout.usOvercoatOverlap = kOvercoatOverlap;
  return layout;
}

}  // namespace

bool RibbonHoldsPanels(uint32_t panels) {
  const uint32_t open_panel = Setting(kSettingPrePrintedLines) != 0 ? 1 : 0;
  if (!g_cRftagMng.isVerified()) {
    return g_pCurRollModel != nullptr && g_pCurRollModel->GetRemainingCount() >= open_panel + panels;
  }
  // Two panels with a shared panel left open need 1 + 2 * 2 - 1 = 4 prints by the tag, where the
  // roll model above asks for 1 + 2 = 3 sets. `panels` has to be at least 1, because the unsigned
  // sum would wrap for 0 when no panel is open.
  return g_cRftagMng.getRemaining() >= open_panel + 2 * panels - 1;
}

int32_t CImageProcParam::Initialize(const char* serial) {
  std::memset(&g_sIppHeader, 0, sizeof g_sIppHeader);
  std::memcpy(g_sIppHeader.acModel, kIppModelText, sizeof g_sIppHeader.acModel);
  std::memcpy(g_sIppHeader.acTag, kIppTag, sizeof g_sIppHeader.acTag);
  g_sIppHeader.usVersion = kIppVersion;
  std::memset(&m_sConf, 0, sizeof m_sConf);
  std::memset(&m_sData, 0, sizeof m_sData);
  SPulseIppHeader* block = Block();
  // The pointers aim into the block itself, so SetPlaneTables later writes straight into what the
  // host reads.
  for (uint32_t plane = 0; plane < kIppPlanes; ++plane) {
    m_apucPlaneTable[plane] = block->aucPlaneTable[plane];
    std::memset(m_apucPlaneTable[plane], 0, kHeadDots);
  }
  SetSerialNumber(serial);
  syslog(LOG_EMERG, "[CImageProcParam] SPulseIppHeader: %d bytes.", static_cast<int>(kPageIppBlockBytes));
  syslog(LOG_EMERG, "[CImageProcParam]      SIppHeader: %d bytes.", static_cast<int>(sizeof(SIppHeader)));
  syslog(LOG_EMERG, "[CImageProcParam]        SIppConf: %d bytes.", static_cast<int>(sizeof(SIppConf)));
  return syslog(LOG_EMERG, "[CImageProcParam]        SIppData: %d bytes.", static_cast<int>(sizeof(SIppData)));
}

void CImageProcParam::SetSerialNumber(const char* serial) {
  // Copies the full size of the field whatever the length of the text, so `serial` must point to
  // at least that many bytes.
  std::memcpy(g_sIppHeader.acSerial, serial, sizeof g_sIppHeader.acSerial);
}

void SetHostSerialNumber(const char* serial) { g_cImageProcParam.SetSerialNumber(serial); }

uint32_t CImageProcParam::GetBlockSize() const {
  return IsComboQueueCurrent() ? kIppBlockBytesWithPlaneTables : kIppBlockBytes;
}

void CImageProcParam::SetPlaneTables(const uint8_t* headerBlock) {
  for (uint32_t plane = 0; plane < kIppPlanes; ++plane) {
    std::memcpy(m_apucPlaneTable[plane], headerBlock + offsetof(SPageDataHeader, aucPlaneTable) + plane * kHeadDots,
                kHeadDots);
  }
}

void CImageProcParam::CopyConf(SIppConf* destination) const { std::memcpy(destination, &m_sConf, sizeof m_sConf); }

// Neighbouring colour panels overlap by 600 lines and overcoat panels by 6, so for an even height
// the lines add up to the height plus one overlap per joint. The last panels are filled first and
// the first panel takes the rest; if that rest is under 1250 lines, the first two panels share
// their lines evenly instead.
uint8_t CImageProcParam::LayoutOfHeight(SIppLayout* layout, uint32_t height) {
  *layout = NoPanels();
  uint16_t* colour = layout->ausColourLines;
  uint16_t* overcoat = layout->ausOvercoatLines;
  const auto set = [&](uint32_t panels, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
    layout->ucPanels = static_cast<uint8_t>(panels);
    colour[0] = static_cast<uint16_t>(a);
    colour[1] = static_cast<uint16_t>(b);
    colour[2] = static_cast<uint16_t>(c);
    overcoat[0] = static_cast<uint16_t>(d);
    overcoat[1] = static_cast<uint16_t>(e);
    overcoat[2] = static_cast<uint16_t>(f);
  };
  constexpr uint32_t kShortPanels = 2 * kColourOverlap + kPanelGap;
  constexpr uint32_t kOvercoatShort = kColourOverlap + kPanelGap;
  constexpr uint32_t kOvercoatFull = kPanelLines + kOvercoatOverlap + kPanelGap;
  if (height <= kOnePanelLines) {
    set(1, height, 0, 0, height, 0, 0);
    return 0;
  }
  // The return above leaves only heights over 2492, so r is at least 659 and cannot wrap. r is
  // what the first of two panels takes when the second is full, and r2 the same for three panels;
  // r2 is used only once r has passed 2434.
  const uint32_t r = height - kPanelLines + kColourOverlap;
  const uint32_t r2 = r - kPanelLines + kColourOverlap;
  if (r <= kPanelLines) {
    if (r < kShortPanels) {
      // Height 3000: r = 1166, so both colour panels get (600 + 3000) / 2 = 1800 lines and the
      // overcoat 1150 and 1856, 3006 in all. Height 3600 has r = 1766 and takes the other branch,
      // with colour 1766 and 2434, overcoat 1116 and 2490.
      const uint32_t p = (kColourOverlap + height) / 2;
      set(2, p, p, 0, p - kOvercoatShort, p + 56, 0);
    } else {
      set(2, r, kPanelLines, 0, r - kOvercoatShort, kOvercoatFull, 0);
    }
    return 0;
  }
  if (r2 <= kPanelLines) {
    if (r2 < kShortPanels) {
      // Height 4500: r2 = 832, so the last panel is full and the first two get (4500 + 1200 -
      // 2434) / 2 = 1633 lines each. The overcoat gets 983, 1039 and 2490, which is 4500 plus two
      // overlaps of 6.
      const uint32_t q = (height + 2 * kColourOverlap - kPanelLines) / 2;
      set(3, q, q, kPanelLines, q - kOvercoatShort, q - 594, kOvercoatFull);
    } else {
      set(3, r2, kPanelLines, kPanelLines, r2 - kOvercoatShort, 1840, kOvercoatFull);
    }
    return 0;
  }
  // Reached above 6102 lines, where three panels no longer hold the sheet.
  return kIppErrorTooLong;
}

int32_t CImageProcParam::PlanLayout(SIppLayout* layout, uint8_t* error, uint32_t height) {
  *error = 0;
  uint32_t media = 0;
  g_cRibbonDrive.GetMediaCode(&media);
  if (media != kPanoramaMediaA && media != kPanoramaMediaB) {
    *layout = NoPanels();
    return 0;
  }
  *error = LayoutOfHeight(layout, height);
  // Only a sheet of several panels is checked here. The ribbon comes first, so a short ribbon is
  // the error reported even if the page banks are busy too.
  if (*error == 0 && layout->ucPanels > 1) {
    if (!RibbonHoldsPanels(layout->ucPanels)) {
      *error = kIppErrorRibbonShort;
    } else if (g_cPageBufferMng.CheckState(0, kPageBanks, kBankFree) != 0) {
      *error = kIppErrorBanksBusy;
    }
  }
  if (*error == 0) return 0;
  *layout = SIppLayout{};
  return -1;
}

int32_t CImageProcParam::BuildPlane(uint32_t plane, uint32_t set, const uint16_t* toneTable) {
  // The record is copied to the block whole, so it is cleared first to keep values of the previous
  // plane out of it.
  std::memset(&m_sData, 0, sizeof m_sData);
  static constexpr uint32_t kHeadWords[9] = {7, 8, 13, 14, 15, 16, 17, 18, 19};
  uint32_t value = 0;
  for (uint32_t i = 0; i < 9; ++i) {
    if (!ReadWord(set, kHeadWords[i], &value)) return -1;
    m_sData.ausHeadWords[i] = static_cast<uint16_t>(value);
  }
  // A matte set takes its gloss bytes from the settings while kSettingMatte2TableUse is 0. The
  // table words are read in either case, so one that cannot be read still fails the plane.
  const bool matteSettings = IsMatteSet(set) && Setting(kSettingMatte2TableUse) == 0;
  static constexpr uint32_t kGlossSettings[3] = {kSettingMatteGloss, kSettingDeglossB, kSettingDeglossW};
  for (uint32_t i = 0; i < 3; ++i) {
    if (!ReadWord(set, 20 + i, &value)) return -1;
    m_sData.aucGloss[i] = static_cast<uint8_t>(matteSettings ? Setting(kGlossSettings[i]) : value);
  }
  for (uint32_t i = 0; i < 5; ++i) {
    if (!ReadWord(set, 23 + i, &value)) return -1;
    m_sData.aucHeadBytes[i] = static_cast<uint8_t>(value);
  }
  // Build hands in a tone table for planes 0 to 2; plane 3 comes with nullptr and falls back on
  // item 2 of its set.
  if (toneTable != nullptr) {
    std::memcpy(m_sData.ausToneTable, toneTable, sizeof m_sData.ausToneTable);
  } else {
    uint16_t item2[kIppToneEntries];
    if (!ReadItem(set, 2, item2, sizeof item2)) return -1;
    if (IsMatteSet(set)) {
      // Settings of 3 and 5 give 3 + 5 / 10.0 = 3.5; an integer 10 would drop the tenths.
      BuildIppToneTables(Setting(kSettingMatte2) + Setting(kSettingMatte2Minor) / 10.0, item2, m_sData.ausToneTable);
    } else {
      std::memcpy(m_sData.ausToneTable, item2, sizeof item2);
    }
  }
  if (!ReadItem(set, 3, m_sData.aulItem3, sizeof m_sData.aulItem3) ||
      !ReadItem(set, 4, m_sData.ausItem4, sizeof m_sData.ausItem4) ||
      !ReadItem(set, 5, m_sData.ausItem5, sizeof m_sData.ausItem5) ||
      !ReadItem(set, 6, m_sData.ausItem6, sizeof m_sData.ausItem6) ||
      !ReadItem(set, 21, m_sData.aucItem21, sizeof m_sData.aucItem21) ||
      !ReadItem(set, 22, m_sData.aucItem22, sizeof m_sData.aucItem22)) {
    return -1;
  }
  const uint32_t at = kIppBlockAddress + offsetof(SPulseIppHeader, asPlane) + plane * sizeof(SIppData);
  if (at + sizeof(SIppData) > kSdramLimit) return -1;
  // Copied only after each read has succeeded, so a plane that fails leaves its former record in
  // the block.
  std::memcpy(&Block()->asPlane[plane], &m_sData, sizeof m_sData);
  return 0;
}

int32_t CImageProcParam::Build(uint8_t* error, uint32_t height, uint8_t printMode, uint8_t option, uint8_t setupOption,
                               uint16_t copies, const uint16_t* toneTables, uint8_t comboDecision) {
  *error = 0;
  SPulseIppHeader* block = Block();
  std::memcpy(&block->sHeader, &g_sIppHeader, sizeof g_sIppHeader);

  std::memset(&m_sConf, 0, sizeof m_sConf);
  m_sConf.usHeadDots = kHeadDots;
  m_sConf.ucPlanes = kIppPlanes;
  m_sConf.ucPrintMode = printMode;
  m_sConf.ucOption = option;
  m_sConf.ucHeatControl = Setting(kSettingHeatControl) == 0 ? 0xFE : 0xFF;
  m_sConf.ucValue10 = 200;
  m_sConf.ucValue14 = 190;
  for (uint32_t plane = 0; plane < kIppPlanes; ++plane) m_sConf.aucPlaneOrder[plane] = static_cast<uint8_t>(plane);
  m_sConf.ucComboDecision = comboDecision;
  m_sConf.ucCombinedPage = (setupOption & kOptionBCombinedPage) ? 1 : 0;
  m_sConf.usCopies = copies;
  // Reads ucOption, so it has to follow that assignment. Without the option the configuration
  // carries 0 extra lines and 6 process lines, whatever the settings hold.
  const bool extend = IsExtendLineOn(m_sConf) != 0;
  m_sConf.ucExtendLines = static_cast<uint8_t>(extend ? Setting(kSettingExtendLine) : 0);
  m_sConf.cProcessLines = static_cast<int8_t>(extend ? Setting(kSettingProcessLine) : 6);
  // When this fails, the block has the new header but still the configuration and plane records it
  // held before, while m_sConf already holds the new values that GetExtendLines reports.
  if (PlanLayout(&m_sConf.sLayout, error, height) != 0) return -1;
  std::memcpy(&block->sConf, &m_sConf, sizeof m_sConf);

  uint32_t sets[kIppPlanes] = {};
  // Bits 3 and 4 of the print mode go in as one number and bits 0 to 2 as another: 0x0A gives 1
  // and 2.
  SelectTableSetsByHead(sets, printMode >> 3 & 3, printMode & 7, m_sConf.sLayout.ucPanels);
  for (uint32_t plane = 0; plane < kIppPlanes; ++plane) {
    const uint16_t* tone = plane < 3 ? toneTables + plane * kIppToneEntries : nullptr;
    if (BuildPlane(plane, sets[plane], tone) != 0) {
      *error = kIppErrorTable;
      return -1;
    }
  }
  return 0;
}

uint32_t GetIppBlockAddress() { return g_cImageProcParam.GetBlockAddress(); }
uint32_t GetIppBlockSize() { return kPageIppBlockBytes; }
// What the last set-up told the host: its page data has these extra lines.
uint32_t GetExtendLine() { return g_cImageProcParam.GetExtendLines(); }
