// The page record of each page-buffer bank, as the print path's page queue
// keeps it (firmware/print/print_data_mng.h): the mechanisms and the
// finishing read the head page's through it.
#pragma once

#include <cstdint>
#include <type_traits>

#include "firmware/base/model.h"
#include "firmware/core/print_size_table.h"
#include "protocol/usb_protocol.h"

// A page record's state once its page data is complete.
constexpr uint16_t kPageComplete = 2;

// The slitter command of one job, from the host's print parameters.
struct SlitterCommandFromHost {
  uint16_t usPositionA;  // dots from the left paper edge, 0: none
  uint16_t usPositionB;
  uint16_t usBladeHint;  // 1 the right blade, 2 the left, else by position
  uint16_t usFlag;
  uint8_t ucByte1;
  uint8_t ucByte2;

  bool operator==(const SlitterCommandFromHost& other) const;
  bool operator!=(const SlitterCommandFromHost& other) const { return !(*this == other); }
};

// One image's slitter values on a combined sheet.
struct SComboSlitter {
  uint16_t usWord10;  // slit position 1
  uint16_t usWord12;  // slit position 2
  uint8_t ucByteC;
  uint8_t ucByteD;
  uint8_t ucByteE;
  uint8_t ucSpare;
};

// A combined sheet of up to three short pages in one bank; with a slitter,
// each image's slitter values follow.
struct SComboSheet {
  uint16_t usState;   // 0 single, 1 joined and closed, 2 open for a further page, 3 a page is waiting
  uint16_t usLength;  // sheet length in lines
  uint8_t ucImages;
  uint8_t ucCopies;
  uint16_t ausPrintId[3];
  uint16_t ausLines[3];
  uint8_t ucNoCombine;
  uint8_t ucSpare;
};
struct SComboSheetSlitting : SComboSheet {
  SComboSlitter asSlitter[3];
};
using SComboSlot = std::conditional_t<kHasSlitter, SComboSheetSlitting, SComboSheet>;
static_assert(sizeof(SComboSlot) == kModel.ulComboSlotBytes, "the combo slot's layout");

// The page record of each page-buffer bank.
struct SPrintPageRecord {
  uint16_t m_usBank;
  uint16_t m_usDropped;  // 1 once dropped or cancelled
  uint16_t m_usInUse;    // 1 while the print sequence holds the page
  uint16_t m_usOnSheet;  // 1 from its take for a sheet until that sheet is counted
  uint8_t* m_pucBuffer;  // the bank's buffer: the page's SPageDataHeader, then the image
  uint8_t* m_pucImage;
  uint16_t m_usCopies;  // copies ordered
  uint16_t m_usCopiesLeft;
  uint16_t m_usCopiesDone;
  uint16_t m_usOptionA;     // raw option byte A of the job
  uint16_t m_usOptionB;     // raw option byte B of the job
  uint16_t m_usPrintMode;   // option A bits 0-2
  uint16_t m_usMediaClass;  // option A bits 3-4
  uint16_t m_usLayout;      // option B bits 0-2
  uint16_t m_usKeep;        // option B bit 3: survives RetireDonePages
  uint16_t m_usOptionB4;
  uint16_t m_usOptionB5;
  uint8_t m_ucComboWait;     // seconds the complete page waits for a partner
  uint8_t m_ucComboWaitSet;  // 1 when m_ucComboWait was set
  uint16_t m_usSpare42;
  SPrintPageRecord* m_pNext;
  uint16_t m_usPrintId;
  uint16_t m_usSpare50;
  uint32_t m_ulDoneMs;  // tick at which the page data was complete
  uint16_t m_usState;   // kPageComplete when the page data is complete
  uint16_t m_usSpare58;
  SPrintSizeRecord* m_pSize;  // the bank's working size record
  SPrintSizeRecord m_sSize;   // its copy taken at AddPage
  uint32_t m_ulHeadState;     // the last GetHeadPageState for this page
  uint8_t m_ucPanel;          // panorama panel being printed
  uint8_t m_aucSpare[3];
  SIppConf m_sIppConf;  // the image-processing configuration at the page's arrival
  SComboSlot m_sCombo;
  SlitterCommandFromHost m_sSlitter;  // the 5360's; bytes 1 and 2 are the job's bytes D and E
  uint16_t m_usSpareSlitter;
  uint32_t m_ulExtendLines;  // extra lines of each image plane
};

// The page's header block, which the host wrote in front of its image.
inline const SPageDataHeader& PageHeader(const SPrintPageRecord& page) {
  return *reinterpret_cast<const SPageDataHeader*>(page.m_pucBuffer);
}
// Sheet kind 2 or 3.
inline bool IsPanoramaSheet(const SPrintPageRecord& page) { return PageHeader(page).ucSheetKind > 1; }
