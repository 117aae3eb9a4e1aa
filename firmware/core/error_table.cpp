/*
 * Builds the error table at compile time from compact ranges. Each range describes consecutive
 * codes that share a class and a panel text; ranges for the other model are dropped, the rest
 * expand into one row per code, and a row of all ones ends the list. A static assertion ties the
 * number of rows to the constant in the header. CErrorStatus::LookUp searches the result by code
 * through g_ErrorTable, and the group display relies on the base code of each listed group of 32
 * having a row.
 */
#include "firmware/core/error_status.h"
#include "firmware/core/model_rows.h"

namespace {

// A run of table rows whose code and status code count up together.
struct SErrorRange {
  // A multiple of 0x20, the base of a group, because LookUpGroup looks for the base's row. The
  // range at 0x8104 is the exception: it continues the group whose base 0x8100 is listed just
  // before it.
  uint32_t ulFirstCode;
  // Inclusive, and equal to the first code for a single row. It must not lie below the first code,
  // as the unsigned difference taken further down would wrap.
  uint32_t ulLastCode;
  // The low byte counts up with the code: 0x5020 to 0x5024 give 0x050200 to 0x050204. A range must
  // be short enough not to carry into the middle byte, which is reported as the error detail.
  uint32_t ulFirstStatus;
  // Selects the printer state through FindClassState, so all codes of a range lead to the same
  // state.
  uint32_t ulClass;
  // Padded with blanks to 16 characters, because UpdateStatusLine passes that fixed length; the
  // blanks also cover the rest of an earlier text.
  const char* pszText;
  // Written over columns 14 and 15, so a text that has a number must end in two blanks. In the
  // numbered rows it is the status code's middle byte in decimal: 0x1F goes with "31".
  const char* pszNumber;
  // A row that leaves this out belongs to both models.
  ESettingModels eModels = kBothModels;
};

constexpr char kControl[] = "Control Error   ";
constexpr char kMecha[] = "Mecha Error     ";
constexpr char kSensor[] = "Sensor Error    ";
constexpr char kTempSensor[] = "TempSensError   ";
constexpr char kJam[] = "Paper Jam       ";
// Two blanks and not null, since UpdateStatusLine reads both characters to decide whether to write
// a number.
constexpr char kNone[] = "  ";
constexpr ESettingModels k5360 = kOnly5360;
constexpr ESettingModels k5310 = kOnly5310;

// The order here sets no priority: the first active group comes from the bitmap, so 0x1000 goes
// before 0x1040 although it is listed later. LookUp takes the first match, so a code may stand
// twice only for different models, as 0x8300 does: Cover Open on the 5310, Paper OverInsert on the
// 5360.
constexpr SErrorRange kErrorRanges[] = {
    {0x1040, 0x1040, 0x010100, kClassControl, kControl, "01"},
    {0x1240, 0x1242, 0x010A00, kClassControl, kControl, "10"},
    {0x1260, 0x1260, 0x010C00, kClassControl, kControl, "12"},
    {0x1000, 0x1000, 0x010D00, kClassControl, kControl, "13"},
    {0x1200, 0x1200, 0x010F00, kClassControl, kControl, "15"},
    {0x1100, 0x1100, 0x011000, kClassControl, kControl, "16"},
    {0x1220, 0x1220, 0x011300, kClassControl, kControl, "19"},
    {0x1120, 0x1120, 0x011400, kClassControl, kControl, "20"},
    {0x1140, 0x1140, 0x011500, kClassControl, kControl, "21"},
    {0x1020, 0x1020, 0x011600, kClassControl, kControl, "22"},
    {0x1300, 0x1300, 0x011900, kClassControl, kControl, "25"},
    {0x1440, 0x1440, 0x010101, kClassControl, "EepSizeErr Main ", kNone},
    {0x1420, 0x1420, 0x010102, kClassControl, "EepSizeErr Eep  ", kNone},
    {0x1400, 0x1400, 0x010103, kClassControl, "EepSizeErr Both ", kNone},
    {0x1460, 0x1463, 0x010104, kClassControl, "Data Conflict   ", kNone},
    {0x2000, 0x2000, 0x020100, kClassMecha, kMecha, "01"},
    {0x2020, 0x2020, 0x020200, kClassMecha, kMecha, "02"},
    {0x2040, 0x2040, 0x020300, kClassMecha, kMecha, "03"},
    {0x2060, 0x2060, 0x020400, kClassMecha, kMecha, "04"},
    {0x2080, 0x2080, 0x020500, kClassMecha, kMecha, "05"},
    {0x20C0, 0x20C0, 0x021400, kClassMecha, kMecha, "20"},
    {0x20E0, 0x20E0, 0x021500, kClassMecha, kMecha, "21"},
    {0x2100, 0x2100, 0x021600, kClassMecha, kMecha, "22", k5360},
    {0x2120, 0x2121, 0x021700, kClassMecha, kMecha, "23", k5360},
    {0x2140, 0x2141, 0x021800, kClassMecha, kMecha, "24", k5360},
    {0x2200, 0x2200, 0x021900, kClassMecha, kMecha, "25", k5360},
    {0x2220, 0x2221, 0x021A00, kClassMecha, kMecha, "26", k5360},
    {0x2240, 0x2241, 0x021B00, kClassMecha, kMecha, "27", k5360},
    {0x2300, 0x2300, 0x021C00, kClassMecha, kMecha, "28", k5360},
    {0x2320, 0x2320, 0x021D00, kClassMecha, kMecha, "29", k5360},
    {0x2400, 0x2400, 0x021E00, kClassMecha, kMecha, "30", k5360},
    {0x2500, 0x2501, 0x021F00, kClassMecha, kMecha, "31", k5360},
    {0x3000, 0x3000, 0x030100, kClassMecha, kSensor, "01"},
    {0x3020, 0x3020, 0x030200, kClassMecha, kSensor, "02"},
    {0x3040, 0x3040, 0x030300, kClassMecha, kSensor, "03"},
    {0x3060, 0x3060, 0x030400, kClassMecha, kSensor, "04", k5360},
    {0x3200, 0x3200, 0x031E00, kClassMecha, kSensor, "30"},
    {0x3220, 0x3220, 0x031F00, kClassMecha, kSensor, "31"},
    {0x3240, 0x3240, 0x032000, kClassMecha, kSensor, "32"},
    {0x3260, 0x3260, 0x032100, kClassMecha, kSensor, "33"},
    {0x3280, 0x3280, 0x032200, kClassMecha, kSensor, "34"},
    {0x32A0, 0x32A0, 0x032300, kClassMecha, kSensor, "35"},
    {0x32C0, 0x32C0, 0x032400, kClassMecha, kSensor, "36"},
    {0x32E0, 0x32E0, 0x032500, kClassMecha, kSensor, "37"},
    {0x3300, 0x3300, 0x032600, kClassMecha, kSensor, "38", k5360},
    {0x3320, 0x3320, 0x032700, kClassMecha, kSensor, "39", k5360},
    {0x3340, 0x3340, 0x032800, kClassMecha, kSensor, "40", k5360},
    {0x3360, 0x3360, 0x032900, kClassMecha, kSensor, "41", k5360},
    {0x3380, 0x3380, 0x032A00, kClassMecha, kSensor, "42", k5360},
    {0x33A0, 0x33A0, 0x032B00, kClassMecha, kSensor, "43", k5360},
    {0x4000, 0x4000, 0x040100, kClassMecha, kTempSensor, "01"},
    {0x4020, 0x4020, 0x040200, kClassMecha, kTempSensor, "02"},
    {0x4040, 0x4040, 0x040500, kClassMecha, kTempSensor, "05"},
    {0x4060, 0x4060, 0x040600, kClassMecha, kTempSensor, "06"},
    {0x4080, 0x4080, 0x040700, kClassMecha, kTempSensor, "07"},
    {0x40A0, 0x40A0, 0x040800, kClassMecha, kTempSensor, "08"},
    {0x5000, 0x5005, 0x050100, kClassJam, kJam, "01"},
    {0x5020, 0x5024, 0x050200, kClassJam, kJam, "02"},
    {0x5100, 0x5104, 0x051000, kClassJam, kJam, "16"},
    {0x5120, 0x5124, 0x051100, kClassJam, kJam, "17"},
    {0x5140, 0x5140, 0x051200, kClassJam, kJam, "18"},
    {0x5180, 0x5182, 0x051400, kClassJam, kJam, "20", k5360},
    {0x51A0, 0x51A1, 0x051500, kClassJam, kJam, "21", k5360},
    {0x51C0, 0x51C0, 0x051600, kClassJam, kJam, "22", k5360},
    {0x51E0, 0x51E1, 0x051700, kClassJam, kJam, "23", k5360},
    {0x5800, 0x5800, 0x053000, kClassJam, kJam, "48"},
    {0x5820, 0x5820, 0x053100, kClassJam, kJam, "49"},
    {0x5840, 0x5845, 0x053200, kClassJam, kJam, "50"},
    {0x5E00, 0x5E00, 0x054000, kClassJam, kJam, "64", k5310},
    {0x5E20, 0x5E20, 0x054100, kClassJam, kJam, "65", k5310},
    {0x5880, 0x5880, 0x053400, kClassJam, kJam, "52", k5360},
    {0x58C0, 0x58C0, 0x053600, kClassJam, kJam, "54", k5360},
    {0x5A00, 0x5A00, 0x054000, kClassJam, kJam, "64", k5360},
    {0x5A20, 0x5A20, 0x054100, kClassJam, kJam, "65", k5360},
    {0x5B00, 0x5B01, 0x054600, kClassJam, kJam, "70", k5360},
    {0x5B20, 0x5B20, 0x054700, kClassJam, kJam, "71", k5360},
    {0x5B40, 0x5B41, 0x054800, kClassJam, kJam, "72", k5360},
    {0x5B60, 0x5B61, 0x054900, kClassJam, kJam, "73", k5360},
    {0x5B80, 0x5B81, 0x054A00, kClassJam, kJam, "74", k5360},
    {0x5F80, 0x5F80, 0x054B00, kClassJam, kJam, "75", k5360},
    {0x5FA0, 0x5FA1, 0x054C00, kClassJam, kJam, "76", k5360},
    {0x5FC0, 0x5FC0, 0x054D00, kClassJam, kJam, "77", k5360},
    {0x5FE0, 0x5FE0, 0x054F00, kClassJam, kJam, "79", k5360},
    {0x7000, 0x7000, 0x055100, kClassJam, kJam, "81"},
    {0x7020, 0x7020, 0x055200, kClassJam, kJam, "82"},
    {0x7040, 0x7040, 0x055300, kClassJam, kJam, "83"},
    {0x7060, 0x7060, 0x055400, kClassJam, kJam, "84", k5360},
    {0x7080, 0x7080, 0x055500, kClassJam, kJam, "85", k5360},
    {0x70A0, 0x70A0, 0x055600, kClassJam, kJam, "86", k5360},
    {0x70C0, 0x70C0, 0x055700, kClassJam, kJam, "87", k5360},
    {0x70E0, 0x70E0, 0x055800, kClassJam, kJam, "88", k5360},
    {0x7100, 0x7100, 0x055900, kClassJam, kJam, "89", k5360},
    {0x7120, 0x7120, 0x055A00, kClassJam, kJam, "90", k5360},
    {0x7140, 0x7140, 0x055B00, kClassJam, kJam, "91", k5360},
    {0x7160, 0x7160, 0x055C00, kClassJam, kJam, "92", k5360},
    {0x7180, 0x7180, 0x055D00, kClassJam, kJam, "93", k5360},
    {0x71A0, 0x71A0, 0x055E00, kClassJam, kJam, "94", k5360},
    {0x71C0, 0x71C0, 0x055F00, kClassJam, kJam, "95", k5360},
    {0x4800, 0x4807, 0x062000, kClassHeadVoltage, "THV Tuning Error", kNone},
    {0x4820, 0x4823, 0x062100, kClassHeadVoltage, "THV Untuned     ", kNone},
    {0x6000, 0x600B, 0x060F00, kClassRibbonError, "RibbonErrSensing", kNone},
    {0x6080, 0x6081, 0x061000, kClassRibbonError, "RibbonErrRewind2", kNone},
    {0x6100, 0x610E, 0x060E00, kClassRibbonError, "RibbonErrRewind ", kNone},
    {0x8200, 0x8200, 0x060800, kClassPaper, "Take Out Paper  ", kNone},
    {0x8220, 0x8223, 0x060700, kClassPaper, "No Paper        ", kNone},
    {0x8000, 0x8003, 0x060200, kClassCoverCloseError, "CoverCloseError ", kNone},
    {0x8100, 0x8101, 0x060300, kClassIncorrectRibbon, "Incorrect Ribbon", kNone},
    {0x8104, 0x8108, 0x060304, kClassIncorrectRibbon, "Incorrect Ribbon", kNone},
    {0x8120, 0x8123, 0x060400, kClassNoRibbon, "Ribbon End      ", kNone},
    {0x8140, 0x8144, 0x060D00, kClassNoRibbon, "No Ribbon       ", kNone},
    {0x8300, 0x8302, 0x060100, kClassCoverOpen, "Cover Open      ", kNone, k5310},
    {0x8300, 0x8300, 0x060B00, kClassPaper, "Paper OverInsert", kNone, k5360},
    {0x8400, 0x8401, 0x060C00, kClassTrimTrayFull, "Trim Tray Full  ", kNone, k5360},
    {0x8F00, 0x8F02, 0x060100, kClassCoverOpen, "Cover Open      ", kNone, k5360},
};

constexpr uint32_t CountRows() {
  uint32_t rows = 0;
  for (const SErrorRange& range : kErrorRanges) {
    // Uses the same filter as ExpandRanges so that both agree on the rows. The ends are inclusive,
    // hence the 1: 0x5000 to 0x5005 makes 6 rows.
    if (InThisBuild(range.eModels)) rows += range.ulLastCode - range.ulFirstCode + 1;
  }
  return rows;
}
// Adding or removing a code means changing the header's count for each model that has it, or the
// build stops here. The match also leaves exactly one place in the array for the end row.
static_assert(CountRows() == kErrorTableRows, "error table row count");

// The struct lets a constexpr function return the rows by value, which C++ does not allow for a
// plain array.
struct SErrorRows {
  SErrorTableEntry aRows[kErrorTableRows + 1];
};

constexpr SErrorRows ExpandRanges() {
  SErrorRows table{};
  // Runs on across the ranges, so a skipped range leaves no gap in the table.
  uint32_t row = 0;
  for (const SErrorRange& range : kErrorRanges) {
    if (!InThisBuild(range.eModels)) continue;
    // For the range 0x8104 to 0x8108 with status 0x060304, n runs from 0 to 4 and the last row is
    // 0x8108 with 0x060308.
    for (uint32_t n = 0; n <= range.ulLastCode - range.ulFirstCode; ++n) {
      table.aRows[row++] = {range.ulFirstCode + n, range.ulFirstStatus + n, range.ulClass, range.pszText,
                            range.pszNumber};
    }
  }
  // LookUp stops only at a match or at this code, so without the row a search for an unlisted code
  // would run past the array.
  table.aRows[row] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, nullptr, nullptr};
  return table;
}

// Being constexpr, the expansion runs in the compiler, where an index past the array is a build
// error.
constexpr SErrorRows kErrorRows = ExpandRanges();

}  // namespace

// The extern declaration in the header gives this const pointer external linkage. Its value is a
// constant address, so constructors of other global objects can already use it.
const SErrorTableEntry* const g_ErrorTable = kErrorRows.aRows;
