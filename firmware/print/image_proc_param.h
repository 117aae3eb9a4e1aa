// The image-processing parameter block the host reads before each page: a
// header, the job's configuration and one record per plane from the table
// data, plus the plane tables of a combined sheet. It also plans how a
// print height is laid out in panels.
#pragma once

#include <cstdint>

#include "protocol/usb_protocol.h"

constexpr uint32_t kIppBlockAddress = 0xC7A00000;

// Error bytes of the layout plan, sent to the host as the set-up's class.
constexpr uint8_t kIppErrorTable = 1;
constexpr uint8_t kIppErrorBanksBusy = '"';
constexpr uint8_t kIppErrorRibbonShort = '#';
constexpr uint8_t kIppErrorTooLong = '$';

class CImageProcParam {
 public:
  CImageProcParam() {}

  // Start-up: the header, the cleared records and the serial number; logs
  // the record sizes.
  int32_t Initialize(const char* serial);
  void SetSerialNumber(const char* serial);
  // Builds the block for a job: 0, or -1 with the error byte.
  int32_t Build(uint8_t* error, uint32_t height, uint8_t printMode, uint8_t option, uint8_t setupOption,
                uint16_t copies, const uint16_t* toneTables, uint8_t comboDecision);
  // The layout of a height for the loaded ribbon, with room on the ribbon
  // and in the page buffers: 0, or -1 with the error byte and a cleared
  // layout.
  int32_t PlanLayout(SIppLayout* layout, uint8_t* error, uint32_t height);
  // The panels of a height alone: 0, or the error byte of a height too long.
  static uint8_t LayoutOfHeight(SIppLayout* layout, uint32_t height);
  uint32_t GetBlockAddress() const { return kIppBlockAddress; }
  // What the host reads: with the plane tables while the combined-page
  // queue is current.
  uint32_t GetBlockSize() const;
  // The four plane tables from bytes 256..7935 of a page's header block.
  void SetPlaneTables(const uint8_t* headerBlock);
  void CopyConf(SIppConf* destination) const;
  // The extra lines of the last set-up (configuration byte 70).
  uint32_t GetExtendLines() const { return m_sConf.ucExtendLines; }
  static uint32_t IsExtendLineOn(const SIppConf& conf) { return (conf.ucOption & kIppOptionExtendLines) ? 1 : 0; }
  static uint32_t GetPlaneCount() { return kIppPlanes; }

 private:
  int32_t BuildPlane(uint32_t plane, uint32_t set, const uint16_t* toneTable);

  SIppConf m_sConf;
  SIppData m_sData;
  uint8_t* m_apucPlaneTable[kIppPlanes];
};

extern CImageProcParam& g_cImageProcParam;

// Whether the ribbon's count lets a sheet of that many panels start. The tag
// books two prints a panel, one as it starts and one at its page end, and
// one first for a shared panel left open, which the sheet gives up; the last
// panel starts on the last print left. The roll model counts sets, one a
// panel, and one for the open panel.
bool RibbonHoldsPanels(uint32_t panels);

// The USB task's reads of the block.
uint32_t GetIppBlockAddress();
uint32_t GetIppBlockSize();
// Extra lines of each page when the image-processing configuration asks for them.
uint32_t GetExtendLine();
