#include "firmware/core/parameter_table.h"

#include "platform/kernel/crt.h"

namespace {

// ---- EEPROM parameter slots ----

// A run of slots of one size, back to back from an address.
struct SEepParamRun {
  uint16_t usAddress;
  uint16_t usSize;   // bytes per slot
  uint16_t usCount;  // slots in the run
  uint16_t usMinVersion;
  uint64_t ullDefault;  // each slot's default, little-endian
  EEepParamGroup eGroup;
};

// Eight characters as the little-endian bytes of a default.
constexpr uint64_t TextDefault(const char (&text)[9]) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(text[i]);
  return value;
}

constexpr EEepParamGroup kOwner = EEepParamGroup::kBuiltWithOwner;
constexpr EEepParamGroup kSerials = EEepParamGroup::kSerialNumbers;
constexpr EEepParamGroup kTagUid = EEepParamGroup::kRibbonTagUid;
constexpr EEepParamGroup kHost = EEepParamGroup::kHostRecords;

// By address. The model 5310 build lacks the slitter, slit pinch, slit
// waste and panorama slots, has the 7000-print mode at 222 and dates some
// slots differently.
constexpr SEepParamRun kEepParamRuns[] = {
    {20, 8, 1, 0x0001, TextDefault("00000000"), kSerials},
    {32, 2, 1, 0x0226, 0, kOwner},
    {34, 1, 1, 0x0001, 0, kHost},
    {36, 1, 1, 0x0039, 3, kOwner},
    {37, 1, 1, 0x0054, 128, kOwner},
    {38, 2, 1, 0x0054, 0, kOwner},
    {42, 1, 1, kModel5310 ? 0x0318 : 0x0437, 0, kOwner},
    {43, 1, 1, kModel5310 ? 0x0318 : 0x0437, 5, kOwner},
    {49, 1, 1, 0x0001, 0, kOwner},
    {50, 1, 1, 0x0218, 105, kOwner},
    {51, 1, 1, 0x0218, 195, kOwner},
    {52, 1, 1, 0x0218, 205, kOwner},
    {53, 1, 1, 0x0001, 1, kOwner},
    {54, 2, 1, 0x0001, 5100, kOwner},
    {56, 2, 1, kModel5310 ? 0x0306 : 0x041E, 720, kOwner},
    {58, 1, 1, 0x0001, 2, kOwner},
    {59, 2, 1, 0x0218, 0, kOwner},
    {61, 1, 1, 0x0218, 0, kHost},
    {62, 2, 1, 0x0223, 65535, kHost},
    {64, 1, 1, 0x0001, 100, kOwner},
    {65, 1, 1, 0x0001, 100, kOwner},
    {66, 1, 1, 0x0001, 100, kOwner},
    {69, 1, 1, 0x004D, 0, kOwner},
    {70, 1, 1, 0x004D, 0, kOwner},
    {71, 1, 1, 0x004D, 0, kOwner},
    {72, 1, 1, 0x0004, 113, kOwner},
    {73, 1, 1, 0x0004, 113, kOwner},
    {74, 1, 1, 0x0217, 100, kOwner},
    {75, 1, 1, 0x0217, 0, kOwner},
    {76, 1, 1, 0x0218, 100, kOwner},
    {77, 1, 1, 0x0218, 0, kOwner},
#if !MODEL_5310
    {78, 1, 1, 0x0400, 113, kOwner},
    {79, 1, 1, 0x0410, 113, kOwner},
#endif
    {80, 1, 1, 0x0001, 0, kOwner},
    {81, 1, 1, 0x0106, 5, kOwner},
    {82, 1, 1, 0x0001, 0, kOwner},
#if !MODEL_5310
    {83, 1, 1, 0x0414, 0, kOwner},
    {84, 1, 1, 0x0414, 0, kOwner},
#endif
    {85, 1, 1, kModel5310 ? 0x0001 : 0x0420, kModel5310 ? 0 : 4, kOwner},
    {88, 3, 1, 0x0001, 0, kOwner},
    {92, 3, 1, 0x0001, 0, kOwner},
    {96, 3, 1, 0x0001, 0, kOwner},
    {100, 3, 1, 0x0001, 0, kOwner},
    {104, 3, 1, 0x0056, 0, kOwner},
    {107, 3, 1, 0x0056, 0, kOwner},
    {110, 3, 1, 0x0056, 0, kOwner},
    {113, 3, 1, 0x0056, 0, kOwner},
    {116, 3, 1, 0x0056, 0, kOwner},
    {119, 3, 1, 0x0056, 0, kOwner},
    {122, 3, 1, 0x0106, 0, kOwner},
    {125, 3, 1, 0x0106, 0, kOwner},
    {kEepSlotHostValues, 2, kHostValueSlots, 0x0218, 0, kHost},
#if !MODEL_5310
    {176, 4, 1, 0x0413, 0, kOwner},
    {180, 4, 1, 0x0413, 0, kOwner},
    {184, 4, 1, 0x0413, 0, kOwner},
    {188, 4, 1, 0x0413, 0, kOwner},
#endif
    {192, 8, 1, 0x0061, TextDefault("00000000"), kSerials},
    {200, 1, 1, 0x0087, 255, kOwner},
    {201, 2, 1, 0x0061, 20600, kOwner},
    {203, 2, 1, 0x0061, 9700, kOwner},
    {205, 1, 1, 0x0061, 0, kOwner},
    {206, 1, 1, 0x0061, 0, kOwner},
    {207, 2, 1, 0x0061, 5610, kOwner},
    {209, 2, 1, 0x0061, 4365, kOwner},
    {211, 1, 1, 0x0061, 255, kOwner},
    {216, 6, 1, kModel5310 ? 0x0311 : 0x041F, 0, kTagUid},
#if MODEL_5310
    {222, 1, 1, 0x0312, 0, kOwner},
#else
    {223, 1, 1, 0x0434, 0, kOwner},
    {224, 2, 1, 0x041F, 0, kOwner},
    {226, 1, 1, 0x041F, 0, kOwner},
    {227, 1, 1, 0x041F, 0, kOwner},
    {228, 2, 1, 0x041F, 375, kOwner},
    {230, 3, 1, 0x0422, 0, kOwner},
#endif
    {233, 2, 1, kModel5310 ? 0x0311 : 0x0424, 0, kOwner},
    {235, 2, 1, kModel5310 ? 0x0311 : 0x0424, 0, kOwner},
    {237, 1, 1, kModel5310 ? 0x0316 : 0x0435, 0, kOwner},
    {244, 4, 1, 0x0001, 0, kOwner},
    {248, 4, 1, 0x0001, 0, kOwner},
    {kEepSlotHostListCount, 1, 1, 0x0223, 255, kHost},
    {kEepSlotHostList, 3, kHostListSlots, 0x0223, 0, kHost},
};

// ---- setting values ----

struct SSettingDef {
  uint16_t usNumber;
  uint16_t usSlot;  // EEPROM address of the backing slot, 0 for none
  const char* pcLabel;
  int32_t lMin;
  int32_t lMax;
  int32_t lDefault;
};

// By number, which is the construction order.
constexpr SSettingDef kSettingDefs[] = {
    {1, 0, "                ", 0, 2048, 0},
    {2, 0, "Step/Line(Int): ", 0, 99, 2},
    {3, 0, "S/L(Dec):       ", 0, 999999, 563568},
    {4, 0, "Reserve1         ", 0, 255, 128},
    {5, 0, "Reserve2         ", 0, 255, 128},
    {6, 73, "Position        ", 0, 255, 113},
    {7, 72, "End             ", 0, 255, 113},
#if !MODEL_5310
    {8, 78, "SlitterIn       ", 0, 255, 113},
#endif
    {9, 0, "RibbonColor     ", 0, 255, 128},
#if MODEL_5310
    {10, 0, "Barcode         ", 0, 255, 128},
#else
    {10, 79, "SlitterOut      ", 0, 255, 113},
#endif
    {11, 0, "AD Dummy        ", 0, 255, 128},
    {12, 54, "Head Resistance ", 4365, 5610, 5100},
    {13, 201, "W/Dotx100k:     ", 0, 65535, 20600},
    {14, 203, "W/Dotx100k:     ", 0, 65535, 9700},
    {15, 205, "THV Duty[8b]:   ", 0, 255, 0},
    {16, 206, "THV Duty[8b]:   ", 0, 255, 0},
    {17, 207, "HeadResistU     ", 0, 65535, 5610},
    {18, 209, "HeadResistL     ", 0, 65535, 4365},
    {19, 211, "TuningFlag      ", 0, 255, 255},
    {20, 0, "Cut Duty 1st    ", 0, 100, 100},
    {21, 0, "Cut Duty 2nd    ", 0, 100, 50},
    {22, 0, "Cut Duty 3rd    ", 0, 100, 50},
    {23, 0, "DutyWait 1st    ", 0, 300, 180},
    {24, 0, "DutyWait 2nd    ", 0, 300, 300},
    {25, 0, "Cut Duty Rvs    ", 0, 100, 0},
    {26, 0, "Cut TimeR x1    ", 0, 30, 0},
    {27, 0, "Cut TimeO x5    ", 0, 20, 0},
    {28, 0, "Cycle R:        ", 0, 65535, 2344},
    {29, 0, "Cycle G:        ", 0, 65535, 2344},
    {30, 0, "Cycle B:        ", 0, 65535, 2344},
    {31, 0, "OnTime R:       ", 0, 65535, 2344},
    {32, 0, "OnTime G:       ", 0, 65535, 2344},
    {33, 0, "OnTime B:       ", 0, 65535, 2344},
    {34, 0, "LedDuty-R[%]:   ", 0, 100, 0},
    {35, 0, "LedDuty-G[%]:   ", 0, 100, 0},
    {36, 0, "LedDuty-B[%]:   ", 0, 100, 0},
#if !MODEL_5310
    {37, 83, "L-Slit[dots]    ", -128, 127, 0},
    {38, 84, "R-Slit[dots]    ", -128, 127, 0},
    {39, 0, "Duty[%]:        ", 0, 100, 50},
#endif
    {40, 80, "Top             ", -24, 24, 0},
    {41, 82, "Side            ", -38, 38, 0},
    {42, 85, "Sensor          ", -24, 24, kModel5310 ? 0 : 4},
    {43, 0, "RollUp Ds[%]    ", 0, 100, 80},
    {44, 0, "RollUp Sr[%]    ", 0, 100, 0},
    {45, 0, "RollBackD[%]    ", 0, 100, 40},
    {46, 0, "RollBackS[%]    ", 0, 100, 90},
    {47, 0, "TenSlackD[%]    ", 0, 100, 50},
    {48, 0, "TenSlackS[%]    ", 0, 100, 50},
    {49, 0, "TenGuideD[%]    ", 0, 100, 0},
    {50, 0, "TenGuideS[%]    ", 0, 100, 40},
    {51, 0, "Initial D[%]    ", 0, 100, 60},
    {52, 0, "Initial S[%]    ", 0, 100, 0},
    {53, 0, "Calib Ds[%]     ", 0, 100, 60},
    {54, 0, "Calib Sr[%]     ", 0, 100, 0},
    {55, 0, "Print Y D[%]    ", 0, 100, 0},
    {56, 0, "Print M D[%]    ", 0, 100, 0},
    {57, 0, "Print C D[%]    ", 0, 100, 0},
    {58, 0, "Print O D[%]    ", 0, 100, 0},
    {59, 0, "Print Y S[%]    ", 0, 100, 0},
    {60, 0, "Print M S[%]    ", 0, 100, 0},
    {61, 0, "Print C S[%]    ", 0, 100, 0},
    {62, 0, "Print O S[%]    ", 0, 100, 0},
    {63, 0, "Tnsion x10      ", 0, 200, 80},
    {64, 0, "Tnsion x10      ", 0, 200, 50},
    {65, 0, "Tnsion x10      ", 0, 200, 50},
    {66, 0, "Tnsion x10      ", 0, 200, 50},
    {67, 0, "RDummyY[Line]   ", 0, 295, 112},
    {68, 0, "RDummyM[Line]   ", 0, 295, 112},
    {69, 0, "RDummyC[Line]   ", 0, 295, 112},
    {70, 0, "RDummyL[Line]   ", 0, 295, 112},
    {71, 49, "TonecurveNo.    ", 0, 1, 0},
    {72, 0, "Heat Control    ", 0, 1, 1},
    {73, 0, "Humid Correct SW", 0, 1, 1},
    {74, 58, "Rollback Flag   ", 0, 3, 2},
    {75, 32, "PrePrntdLine    ", 0, 65535, 0},
    {76, 64, "YMC             ", 70, 150, 100},
    {77, 65, "Lami            ", 80, 120, 100},
    {78, 66, "Matte           ", 80, 120, 100},
    {79, 69, "YMC Minor       ", 0, 9, 0},
    {80, 70, "Lami Minor      ", 0, 9, 0},
    {81, 71, "Matte Minor     ", 0, 9, 0},
    {82, 74, "YMC Low         ", 0, 255, 100},
    {83, 75, "YMC Low Minor   ", 0, 9, 0},
    {84, 76, "Matte 2         ", 0, 255, 100},
    {85, 77, "Matte 2 Minor   ", 0, 9, 0},
    {86, 50, "Matte Gloss     ", 0, 255, 105},
    {87, 51, "Degloss B       ", 0, 255, 195},
    {88, 52, "Degloss W       ", 0, 255, 205},
    {89, 0, "Matte2TableUse  ", 0, 1, 0},
    {90, 0, "Preheat Duty    ", 0, 100, 20},
    {91, 0, "Preheat Off     ", -1, 255, -1},
    {92, 0, "Preheat On      ", -1, 255, -1},
    {93, 0, "Preheat Keep    ", -1, 120, -1},
    {94, 0, "Counterx100     ", 0, 1200, 600},
    {95, 0, "Preheat Off     ", -1, 255, -1},
    {96, 0, "Preheat On      ", -1, 255, -1},
    {97, 0, "PreheatSwReady  ", 0, 1, 1},
    {98, 0, "PreheatSwPrint  ", 0, 1, 1},
    {99, 0, "TProtect On     ", 0, 256, 73},
    {100, 0, "TProtect Off    ", 0, 256, 73},
    {101, 0, "TProtectOn2     ", 0, 256, 58},
    {102, 0, "TProtectOff2    ", 0, 256, 58},
    {103, 0, "TProtectL Lv    ", 0, 256, 73},
    {104, 0, "TProtectL SW    ", 0, 1, 0},
    {105, 0, "Min PPS:        ", 0, 10000, 700},
    {106, 0, "Max PPS:        ", 0, 20000, 8000},
    {107, 0, "Up Time:        ", 0, 1000, 200},
    {108, 0, "Down Time:      ", 0, 1000, 250},
    {109, 0, "Min PPS:        ", 0, 10000, 700},
    {110, 0, "Max PPS:        ", 0, 20000, 8000},
    {111, 0, "Up Time:        ", 0, 1000, 250},
    {112, 0, "Down Time:      ", 0, 1000, 250},
    {113, 0, "Min PPS:        ", 0, 10000, 700},
    {114, 0, "Max PPS:        ", 0, 20000, 9000},
    {115, 0, "Up Time:        ", 0, 1000, 250},
    {116, 0, "Down Time:      ", 0, 1000, 250},
    {117, 0, "Min PPS:        ", 0, 10000, 700},
    {118, 0, "Max PPS:        ", 0, 20000, 9000},
    {119, 0, "Up Time:        ", 0, 1000, 250},
    {120, 0, "Down Time:      ", 0, 1000, 250},
#if !MODEL_5310
    {121, 0, "Min PPS:        ", 0, 10000, 700},
    {122, 0, "Max PPS:        ", 0, 20000, 3000},
    {123, 0, "Up Time:        ", 0, 1000, 200},
    {124, 0, "Down Time:      ", 0, 1000, 250},
    {125, 0, "Min PPS:        ", 0, 10000, 700},
    {126, 0, "Max PPS:        ", 0, 20000, 3000},
    {127, 0, "Up Time:        ", 0, 1000, 250},
    {128, 0, "Down Time:      ", 0, 1000, 250},
    {129, 0, "Min PPS:        ", 0, 10000, 700},
    {130, 0, "Max PPS:        ", 0, 20000, 3000},
    {131, 0, "Up Time:        ", 0, 1000, 250},
    {132, 0, "Down Time:      ", 0, 1000, 250},
    {133, 0, "Min PPS         ", 100, 1000, 700},
    {134, 0, "Max PPS         ", 1200, 20000, 5024},
    {135, 0, "UpDown[ms]      ", 50, 1000, 150},
    {136, 0, "Min PPS         ", 100, 1000, 890},
    {137, 0, "Max PPS         ", 100, 20000, 6400},
    {138, 0, "UpDown[ms]      ", 50, 1000, 149},
    {139, 0, "Min PPS         ", 100, 1000, 890},
    {140, 0, "Max PPS         ", 100, 20000, 8000},
    {141, 0, "UpDown[ms]      ", 50, 1000, 250},
    {142, 0, "Min PPS         ", 100, 1000, 890},
    {143, 0, "Max PPS         ", 100, 20000, 8000},
    {144, 0, "UpDown[ms]      ", 50, 1000, 149},
    {145, 0, "From[Line]      ", 0, 9999, 1000},
    {146, 0, "To[Line]        ", 0, 9999, 2500},
    {147, 0, "Min PPS         ", 100, 1000, 700},
    {148, 0, "Max PPS         ", 100, 20000, 5024},
    {149, 0, "UpDown[ms]      ", 50, 1000, 150},
    {150, 0, "Enabled         ", 0, 1, 0},
    {151, 0, "Len[line]       ", 300, 9999, 2250},
    {152, 0, "Cycle[prints]   ", 1, 999, 1},
    {153, 0, "Enabled         ", 0, 1, 1},
    {154, 0, "Len[line]       ", 300, 9999, 2250},
    {155, 0, "Cycle[prints]   ", 1, 999, 1},
    {156, 0, "Min PPS         ", 100, 1000, 700},
    {157, 0, "Max PPS         ", 100, 20000, 2000},
    {158, 0, "UpDown[ms]      ", 50, 1000, 150},
    {159, 0, "Min PPS         ", 100, 1000, 890},
    {160, 0, "Max PPS         ", 100, 20000, 2200},
    {161, 0, "UpDown[ms]      ", 50, 1000, 150},
    {162, 0, "Enabled         ", 0, 1, 0},
    {163, 0, "Len[line]       ", 300, 9999, 600},
    {164, 0, "Enabled         ", 0, 1, 1},
    {165, 0, "Distance[mm]    ", 1, 999, 65},
    {166, 0, "Wait[ms]        ", 0, 9999, 500},
    {167, 0, "Dist.Ex1[mm]    ", 1, 999, 55},
    {168, 0, "Wait Ex1[ms]    ", 0, 9999, 500},
    {169, 0, "Dist.Ex2[mm]    ", 1, 999, 65},
    {170, 0, "Wait Ex2[ms]    ", 0, 9999, 250},
    {171, 0, "Enabled         ", 0, 1, 0},
    {172, 0, "Distance[mm]    ", 1, 999, 60},
#endif
    {173, 0, "Key Enable       ", 0, 1, 1},
    {174, 53, "Eeprom Backup   ", 0, 1, 1},
    {175, 0, "Line =          ", 1, 1000, 24},
    {176, 0, "GrayY=          ", 0, 1023, 700},
    {177, 0, "GrayM=          ", 0, 1023, 700},
    {178, 0, "GrayC=          ", 0, 1023, 700},
    {179, 0, "GrayL=          ", 0, 1023, 700},
    {180, 0, "Diameter(x10)   ", 0, 500, 200},
    {181, 0, "Max PPS_BC      ", 0, 10000, 8000},
    {182, 0, "Max PPS_D       ", 0, 10000, 6500},
    {183, 0, "Max PPS_E       ", 0, 10000, 8000},
    {184, 0, "Min PPS         ", 0, 10000, 700},
    {185, 0, "UpTimeB         ", 0, 1000, 125},
    {186, 0, "DnTimeB         ", 0, 1000, 100},
    {187, 0, "UpTimeC         ", 0, 1000, 450},
    {188, 0, "DnTimeC         ", 0, 1000, 300},
    {189, 0, "UpTimeD         ", 0, 1000, 300},
    {190, 0, "DnTimeD         ", 0, 1000, 41},
    {191, 0, "UpTimeE         ", 0, 1000, 167},
    {192, 0, "DnTimeE         ", 0, 1000, 41},
    {193, 0, "RlupSpdY        ", 0, 3000, 1350},
    {194, 0, "RlupSpdMCO      ", 0, 3000, 1350},
    {195, 0, "Count           ", 0, 500, 340},
    {196, 0, "RibmtrSpeed     ", 0, 3000, 1350},
    {197, 0, "RibmtrT         ", 0, 1000, 540},
    {198, 0, "Proll           ", 0, 1, 0},
    {199, 36, "Driver Mode     ", 0, 3, 3},
    {200, 0, "Wait[mSec]      ", 0, 5000, 0},
    {201, 0, "RibMtrDuty      ", 0, 100, 70},
    {202, 0, "RibMtrDrvTim    ", 0, 1000, 100},
    {203, 0, "CheckLimitNum   ", 0, 50, 15},
    {204, 0, "SW              ", 0, 1, 1},
    {205, 0, "Duty [%]        ", 0, 100, 50},
    {206, 0, "RtoL [msec]     ", 0, 1000, 100},
    {207, 0, "LtoR [msec]     ", 0, 1000, 100},
    {208, 0, "Wait [msec]     ", 0, 1000, 50},
    {209, 0, "RemLisNexIn     ", 0, 65535, 0},
    {210, 200, "RemLisModSta:   ", 0, 255, 255},
    {211, 0, "RemLisModSta:   ", 0, 255, 255},
    {212, 0, "Duty[%]:        ", 0, 100, 50},
    {213, 0, "UnlookSlit:     ", 0, 1000, 100},
    {214, 0, "TargetSlit:     ", 3000, 6000, 4500},
    {215, 0, "Duty[%]:        ", 0, 100, 50},
    {216, 0, "UnlookSlit:     ", 0, 1000, 100},
    {217, 0, "TargetSlit:     ", 3000, 6000, 4500},
    {218, 244, "Test            ", 0, 999999, 0},
    {219, 0, "Target          ", 0, 999999, 900},
    {220, 248, "Test            ", 0, 999999, 0},
    {221, 0, "Target          ", 0, 999999, 900},
    {222, 0, "DegreeX100:     ", 1000, 36000, 6572},
    {223, 0, "SkewCorrNum:    ", 0, 10, 6},
    {224, 0, "Cycle:          ", 0, 999, 2},
#if !MODEL_5310
    {225, 0, "Degrees         ", 0, 720, 90},
    {226, 0, "On(1)/Off(0)    ", 0, 1, 1},
    {227, 0, "On(1)/Off(0)    ", 0, 1, 1},
#endif
    {228, 0, "FirstPU         ", 0, 65535, 60},
    {229, 0, "DegreeX100:     ", 1000, 36000, 4500},
    {230, 0, "ISO RFID Mode:  ", 0, 7, 2},
    {231, 0, "RF-ID Block#    ", 0, 56, 22},
    {232, 0, "RF-ID TestNum   ", 0, 255, 20},
    {233, 0, "CutLen[Line]:   ", 12, 2500, 48},
    {234, 37, "Env.Therm.      ", 0, 255, 128},
    {235, 38, "StpmOn[sec]     ", 0, 65535, 0},
    {236, 0, "EvnTherm8bAd:   ", -1, 255, -1},
    {237, 0, "Sec:            ", -1, 65535, -1},
    {238, 0, "MFG Mode:       ", 0, 65535, 0},
    {239, 0, "Duty [%]        ", 0, 100, 80},
    {240, 81, "Wait Combo      ", 0, 100, 5},
    {241, 56, "Minutes:        ", 0, 720, 720},
    {242, 0, "ChadCountToCut: ", 1, 4, 2},
#if !MODEL_5310
    {243, 227, "Error:          ", 0, 1, 0},
    {244, 228, "Threshold:      ", 0, 9999, 375},
    {245, 0, "8bit A/D:       ", 0, 255, 98},
#else
    {245, 222, "7000PUMode:     ", 0, 1, 0},
#endif
    {246, 0, "ExtendLine      ", 0, 30, 12},
    {247, 0, "ProcessLine     ", -1, 30, 18},
#if !MODEL_5310
    {248, 223, "PanoErrFlag:    ", 0, 1, 0},
#endif
    {249, 237, "IsDetected      ", 0, 1, 0},
    {250, 42, "On(1)/Off(0):   ", 0, 1, 0},
    {251, 43, "Time[min]:      ", 0, 240, 5},
};

// ---- counters ----

struct SCounterDef {
  uint16_t usNumber;
  uint16_t usSlot;
  const char* pcLabel;
};

// By number, which is the construction order.
constexpr SCounterDef kCounterDefs[] = {
    {1, 88, "Total           "},
    {2, 92, "Mainte          "},
    {3, 100, "Cut             "},
    {4, 96, "Head            "},
    {5, 104, "Mainte          "},
    {6, 107, "Head            "},
    {7, 110, "6x4             "},
    {8, 113, "6x4             "},
    {9, 116, "6x8             "},
    {10, 119, "6x8             "},
    {11, 122, "5x7             "},
    {12, 125, "5x7             "},
#if !MODEL_5310
    {13, 176, "L-Slit          "},
    {14, 180, "R-Slit          "},
    {15, 184, "L-Move          "},
    {16, 188, "R-Move          "},
    {17, 230, "S-Pinch         "},
#endif
    {18, kEepSlotOnHours, "On Time         "},
#if !MODEL_5310
    {19, 224, "Integer:        "},
    {20, 226, "Decimal:        "},
#endif
    {21, 233, "Occur:          "},
    {22, 235, "Skipped:        "},
};

// ---- lookups, checked when compiling ----

constexpr uint32_t kNone = 0xFFFFFFFF;

template <class T, uint32_t N>
constexpr uint32_t CountOf(const T (&)[N]) {
  return N;
}

constexpr uint32_t RunEnd(const SEepParamRun& run) { return run.usAddress + uint32_t{run.usSize} * run.usCount; }

// Index of the slot at an address, in table order.
constexpr uint32_t EepParamIndex(uint32_t address) {
  uint32_t index = 0;
  for (const SEepParamRun& run : kEepParamRuns) {
    if (address >= run.usAddress && address < RunEnd(run)) {
      const uint32_t offset = address - run.usAddress;
      return offset % run.usSize == 0 ? index + offset / run.usSize : kNone;
    }
    index += run.usCount;
  }
  return kNone;
}

constexpr const SEepParamRun* EepParamRunAt(uint32_t address) {
  for (const SEepParamRun& run : kEepParamRuns) {
    if (address >= run.usAddress && address < RunEnd(run)) return &run;
  }
  return nullptr;
}

template <class Def, uint32_t N>
constexpr uint32_t IndexByNumber(const Def (&defs)[N], uint32_t number) {
  for (uint32_t i = 0; i < N; ++i) {
    if (defs[i].usNumber == number) return i;
  }
  return kNone;
}

constexpr uint32_t SlotCount() {
  uint32_t count = 0;
  for (const SEepParamRun& run : kEepParamRuns) count += run.usCount;
  return count;
}

constexpr uint16_t NewestMinVersion() {
  uint16_t newest = 0;
  for (const SEepParamRun& run : kEepParamRuns) newest = run.usMinVersion > newest ? run.usMinVersion : newest;
  return newest;
}

constexpr bool RunsAscendWithinDevice() {
  uint32_t next_free = 20;  // behind the header
  for (const SEepParamRun& run : kEepParamRuns) {
    if (run.usAddress < next_free || run.usSize == 0 || run.usSize > 8) return false;
    next_free = RunEnd(run);
  }
  return next_free <= 512;
}

// The slots built with a setting or counter are exactly those that one
// setting or counter names, each with the owner's default.
constexpr bool OwnersMatchSlots() {
  uint32_t owned = 0;
  for (const SSettingDef& setting : kSettingDefs) {
    if (setting.usSlot == 0) continue;
    const SEepParamRun* run = EepParamRunAt(setting.usSlot);
    if (run == nullptr || run->eGroup != kOwner || run->usCount != 1 || run->usSize > 4) return false;
    const uint64_t mask = (uint64_t{1} << (8 * run->usSize)) - 1;
    if (run->ullDefault != (static_cast<uint64_t>(static_cast<int64_t>(setting.lDefault)) & mask)) return false;
    ++owned;
  }
  for (const SCounterDef& counter : kCounterDefs) {
    const SEepParamRun* run = EepParamRunAt(counter.usSlot);
    if (run == nullptr || run->eGroup != kOwner || run->usCount != 1 || run->usSize > 4) return false;
    ++owned;
  }
  uint32_t owner_slots = 0;
  for (const SEepParamRun& run : kEepParamRuns) owner_slots += run.eGroup == kOwner ? run.usCount : 0;
  return owned == owner_slots;
}

constexpr uint32_t LabelLength(const char* label) {
  uint32_t length = 0;
  while (label[length] != '\0') ++length;
  return length;
}

// 16 characters, the panel's line; three settings carry one more.
constexpr bool LabelsFitThePanel() {
  for (const SSettingDef& setting : kSettingDefs) {
    const bool longer = setting.usNumber == 4 || setting.usNumber == 5 || setting.usNumber == 173;
    if (LabelLength(setting.pcLabel) != (longer ? 17u : 16u)) return false;
  }
  for (const SCounterDef& counter : kCounterDefs) {
    if (LabelLength(counter.pcLabel) != 16) return false;
  }
  return true;
}

template <class Def, uint32_t N>
constexpr bool NumbersAscend(const Def (&defs)[N]) {
  for (uint32_t i = 1; i < N; ++i) {
    if (defs[i].usNumber <= defs[i - 1].usNumber) return false;
  }
  return true;
}

static_assert(SlotCount() == kEepParamCount, "slot count of this build");
static_assert(CountOf(kSettingDefs) == kSettingCount, "setting count of this build");
static_assert(CountOf(kCounterDefs) == kCounterCount, "counter count of this build");
static_assert(RunsAscendWithinDevice(), "slots ascend without overlap inside the device");
static_assert(OwnersMatchSlots(), "settings and counters own their slots");
static_assert(NumbersAscend(kSettingDefs) && NumbersAscend(kCounterDefs), "tables in construction order");
static_assert(LabelsFitThePanel(), "panel labels");

// ---- the objects ----

using EepParamArray = CEepParam[kEepParamCount];
using SettingArray = CSettingValue[kSettingCount];
using CounterArray = CCounter[kCounterCount];
FW_OBJECT(EepParamArray, g_acEepParams);
FW_OBJECT(SettingArray, g_acSettings);
FW_OBJECT(CounterArray, g_acCounters);

CEepParam* ConstructEepParam(uint32_t address) {
  const SEepParamRun* run = EepParamRunAt(address);
  CEepParam& slot = g_acEepParams[EepParamIndex(address)];
  FwConstruct(slot, address, run->usSize, &run->ullDefault, kEepRequestBit, run->usMinVersion);
  return &slot;
}

}  // namespace

uint16_t NewestEepParamVersion() { return NewestMinVersion(); }

CEepParam* EepParamAt(uint32_t address) {
  const uint32_t index = EepParamIndex(address);
  return index == kNone ? nullptr : &g_acEepParams[index];
}

CSettingValue* SettingByNumber(uint32_t number) {
  const uint32_t index = IndexByNumber(kSettingDefs, number);
  return index == kNone ? nullptr : &g_acSettings[index];
}

int32_t SettingValue(uint32_t number) {
  int32_t value = 0;
  SettingByNumber(number)->Get(&value);
  return value;
}

CCounter* CounterByNumber(uint32_t number) {
  const uint32_t index = IndexByNumber(kCounterDefs, number);
  return index == kNone ? nullptr : &g_acCounters[index];
}

void ConstructSettings(uint32_t first, uint32_t last) {
  for (uint32_t i = 0; i < kSettingCount; ++i) {
    const SSettingDef& def = kSettingDefs[i];
    if (def.usNumber < first || def.usNumber > last) continue;
    CEepParam* slot = def.usSlot != 0 ? ConstructEepParam(def.usSlot) : nullptr;
    FwConstruct(g_acSettings[i], def.pcLabel, def.lMin, def.lMax, slot, def.lDefault);
  }
}

void ConstructCounters(uint32_t first, uint32_t last) {
  for (uint32_t i = 0; i < kCounterCount; ++i) {
    const SCounterDef& def = kCounterDefs[i];
    if (def.usNumber < first || def.usNumber > last) continue;
    FwConstruct(g_acCounters[i], def.pcLabel, ConstructEepParam(def.usSlot));
  }
}

void ConstructEepParams(EEepParamGroup group) {
  for (const SEepParamRun& run : kEepParamRuns) {
    if (run.eGroup != group) continue;
    for (uint32_t i = 0; i < run.usCount; ++i) ConstructEepParam(run.usAddress + i * run.usSize);
  }
}
