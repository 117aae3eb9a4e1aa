// DIAGNOSTICS: one live test screen per mechanism, motor, fan, sensor, lamp
// and component, most of them the device object's own.
#include <cstring>

#include "firmware/base/model.h"
#include "firmware/core/key_mng.h"
#include "firmware/core/lcd.h"
#include "firmware/core/model_rows.h"
#include "firmware/core/num_text.h"
#include "firmware/core/parameter_table.h"
#include "firmware/core/program_image.h"
#include "firmware/core/state_led.h"
#include "firmware/core/table_data.h"
#include "firmware/driver/ad_sensor.h"
#include "firmware/driver/binary_sensor.h"
#include "firmware/driver/board_driver.h"
#include "firmware/driver/color_led.h"
#include "firmware/driver/dc_motor.h"
#include "firmware/driver/fan.h"
#include "firmware/driver/fpga_reg.h"
#include "firmware/driver/hrtimer.h"
#include "firmware/driver/led.h"
#include "firmware/driver/rftag_driver.h"
#include "firmware/driver/stepper.h"
#include "firmware/mechanism/cutter.h"
#include "firmware/mechanism/hproll.h"
#include "firmware/mechanism/mecha_seq.h"
#include "firmware/mechanism/rftag_mng.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/mechanism/thv_cnt.h"
#include "firmware/model5360/slit_pinch.h"
#include "firmware/model5360/slitter.h"
#include "firmware/panel/device_screens.h"
#include "firmware/panel/menu_items.h"
#include "firmware/panel/model_labels.h"
#include "firmware/panel/rftag_screens.h"
#include "firmware/panel/service_menus.h"
#include "firmware/sequence/finishing.h"
#include "firmware/sequence/sequence_actions.h"
#include "platform/kernel/crt.h"

// The item functions are declared ahead because the constexpr handler tables below take their
// addresses before the definitions appear.
void DiagnosticsItem();
void CutterMenuItem();
void CutterDutyItem();
void CutterTestItem();
void MotorTestMenu();
void FanTestItem();
void AdSensorTestItem();
void BinarySensorTestItem();
void PanelLedTestItem();
void ColorLedTestItem();
void RftagTestItem();
void ThvTestItem();
void FirmwareInfoItem();

namespace {

constexpr uint32_t kLineLength = 16;
constexpr uint32_t kThvPollMs = 500;
constexpr uint32_t kStateLedBlinkMs = 500;

// ---- cutter ----

constexpr char kCutterDrive[] = "Cutter Drive    ";
// Slot 0 stays empty so that a label's index is its item number, which counts from 1; the null at
// the end closes the list.
FW_RAM char* g_apcCutterLabels[] = {nullptr, FixedLabel(kCutterDrive), FixedLabel("CutterDuty Setup"),
                                    FixedLabel("Cutter Test Menu"), nullptr};
// Below the engineering level the cutter is only driven.
FW_RAM char* g_apcCutterServiceLabels[] = {nullptr, FixedLabel(kCutterDrive), nullptr};
constexpr auto kCutterHandlers =
    UniformHandlers<LabelItemCount(g_apcCutterLabels)>(SelectFirstMenuItem, CutterMenuItem);
const SMenuNode kCutterNode = {g_apcCutterLabels, kCutterHandlers.apfn};
const SMenuNode kCutterServiceNode = {g_apcCutterServiceLabels, kCutterHandlers.apfn};

FW_RAM char* g_apcCutterDutyLabels[] = {nullptr,
                                        FixedLabel("Cut Duty 1st    "),
                                        FixedLabel("DutyWait 1st    "),
                                        FixedLabel("Cut Duty 2nd    "),
                                        FixedLabel("DutyWait 2nd    "),
                                        FixedLabel("Cut Duty 3rd    "),
                                        nullptr};
constexpr auto kCutterDutyHandlers =
    UniformHandlers<LabelItemCount(g_apcCutterDutyLabels)>(SelectFirstMenuItem, CutterDutyItem);
const SMenuNode kCutterDutyNode = {g_apcCutterDutyLabels, kCutterDutyHandlers.apfn};
constexpr ESettingItemKind kEdit = ESettingItemKind::kEditDecimal;
// One entry for each duty label, in label order; a new label needs its entry at the same place.
const SSettingItem kCutterDutyItems[] = {{kEdit, {kSettingCutDuty1st}},
                                         {kEdit, {kSettingCutDutyWait1st}},
                                         {kEdit, {kSettingCutDuty2nd}},
                                         {kEdit, {kSettingCutDutyWait2nd}},
                                         {kEdit, {kSettingCutDuty3rd}}};

FW_RAM char* g_apcCutterTestLabels[] = {nullptr,
                                        FixedLabel("MoveSw          "),
                                        FixedLabel("MoveDuty        "),
                                        FixedLabel("MoveTime (L->R) "),
                                        FixedLabel("MoveTime (R->L) "),
                                        FixedLabel("MoveWait        "),
                                        FixedLabel("TestAct(Normal) "),
                                        FixedLabel("TestAct(Initial)"),
                                        FixedLabel("TestAct(MtrMov) "),
                                        nullptr};
constexpr auto kCutterTestHandlers =
    UniformHandlers<LabelItemCount(g_apcCutterTestLabels)>(SelectFirstMenuItem, CutterTestItem);
const SMenuNode kCutterTestNode = {g_apcCutterTestLabels, kCutterTestHandlers.apfn};
// Declared inside the unnamed namespace, and defined in a later block of it, so that the item
// table can point to them.
void CutterTestCut();
void CutterTestHome();
void CutterTestEndDrive();
constexpr ESettingItemKind kRun = ESettingItemKind::kRun;
// The first five items edit a setting; the last three have an empty setting list and call a
// function instead.
const SSettingItem kCutterTestItems[] = {
    {kEdit, {kSettingEndDriveOn}},
    {kEdit, {kSettingEndDriveDuty}},
    {kEdit, {kSettingEndDriveRightToLeftMs}},
    {kEdit, {kSettingEndDriveLeftToRightMs}},
    {kEdit, {kSettingEndDriveWait}},
    {kRun, {}, CutterTestCut},
    {kRun, {}, CutterTestHome},
    {kRun, {}, CutterTestEndDrive},
};

// ---- motors ----

// The motor test's nodes take their labels from the motor chosen.
FW_RAM char g_aacMotorLabel[6][kLineLength + 1];
// MotorTestMenu leaves its choice here because the nested menus have item numbers of their own,
// from which the motor can no longer be told. Each pointer is set just before the menu that uses
// it is run.
FW_RAM CStpmtr2Ph* g_pTestStepper;
FW_RAM CFpgaChopMotor* g_pTestMotor;

void StepperModeItem();
void StepperDirectionItem();
void DcMotorDirectionItem();

// The stepper's choice of mode (slots 4, 5) and the two directions of
// each mode (slots 0, 1 and 2, 3).
FW_RAM char* g_apcStepperModeLabels[] = {nullptr, g_aacMotorLabel[4], g_aacMotorLabel[5], nullptr};
FW_RAM char* g_apcPullInLabels[] = {nullptr, g_aacMotorLabel[0], g_aacMotorLabel[1], nullptr};
FW_RAM char* g_apcUpDownLabels[] = {nullptr, g_aacMotorLabel[2], g_aacMotorLabel[3], nullptr};
constexpr auto kStepperModeHandlers =
    UniformHandlers<LabelItemCount(g_apcStepperModeLabels)>(SelectFirstMenuItem, StepperModeItem);
// Sized from the PullIn labels but also used by the UpDown node, so the two lists must keep the
// same number of items.
constexpr auto kStepperDirectionHandlers =
    UniformHandlers<LabelItemCount(g_apcPullInLabels)>(SelectFirstMenuItem, StepperDirectionItem);
const SMenuNode kStepperModeNode = {g_apcStepperModeLabels, kStepperModeHandlers.apfn};
const SMenuNode kPullInNode = {g_apcPullInLabels, kStepperDirectionHandlers.apfn};
const SMenuNode kUpDownNode = {g_apcUpDownLabels, kStepperDirectionHandlers.apfn};
// The stepper menus run through lists of nodes closed by a null, while the DC motor's single node
// is run directly.
const SMenuNode* const kStepperModeList[] = {&kStepperModeNode, nullptr};
const SMenuNode* const kPullInList[] = {&kPullInNode, nullptr};
const SMenuNode* const kUpDownList[] = {&kUpDownNode, nullptr};
// Which of the two direction lists is open: PullIn runs at a constant rate.
FW_RAM uint32_t g_ulStepperPullIn;

// Takes slots 0 and 1, which the stepper's PullIn list uses too; both are refilled whenever a
// motor is chosen.
FW_RAM char* g_apcDcMotorLabels[] = {nullptr, g_aacMotorLabel[0], g_aacMotorLabel[1], nullptr};
constexpr auto kDcMotorHandlers =
    UniformHandlers<LabelItemCount(g_apcDcMotorLabels)>(SelectFirstMenuItem, DcMotorDirectionItem);
const SMenuNode kDcMotorNode = {g_apcDcMotorLabels, kDcMotorHandlers.apfn};

struct SMotorItem {
  CStpmtr2Ph* pStepper;  // null for a DC motor
  CFpgaChopMotor* pMotor;
  const char* pcName;  // the stepper's prefix, or the DC motor's text before its sign
};

// The order has to agree with MotorItem: the five shared motors first, then the slitter's four.
// Rows marked for one model are counted and listed only in its build.
constexpr SLabelRow kMotorLabelRows[] = {
    {"StepperMotor    "},
    {"RibbonMotor Dst "},
    {"RibbonMotor Src "},
    {"Proll Motor     "},
    {"Cutter Motor    "},
    {"SlitterStepMotor", kOnly5360},
    {"L-Slitter Motor ", kOnly5360},
    {"R-Slitter Motor ", kOnly5360},
    {"Slit-Pinch Motor", kOnly5360},
};
constexpr uint32_t kMotorItems = RowsInThisBuild(kMotorLabelRows);
FW_RAM SMenuLabels<kMotorItems> g_sMotorLabels = LabelsOfThisBuild<kMotorItems>(kMotorLabelRows);
constexpr auto kMotorHandlers = UniformHandlers<kMotorItems>(SelectFirstMenuItem, MotorTestMenu);

// The slitter's motors after the others.
SMotorItem MotorItem(uint32_t item) {
  const SMotorItem kItems[] = {
      {&g_StpFeed, nullptr, "StpMtr:"},
      {nullptr, &g_ChopRibbonTakeUp, "Rib.MtrDst    :"},
      {nullptr, &g_ChopRibbonSupply, "Rib.MtrSrc    :"},
      {nullptr, &g_ChopHProll, "Proll Mtr     :"},
      {nullptr, &g_ChopCutter, "Cutter Mtr    :"},
  };
  constexpr uint32_t kShared = sizeof kItems / sizeof kItems[0];
  // This is no template, so the branch is still compiled in full when the condition is false, and
  // the slitter objects must be declared in every build.
  if constexpr (kHasSlitter) {
    const SMotorItem kSlitterItems[] = {
        {&g_StpSlitter, nullptr, "S-StpM:"},
        {nullptr, &g_ChopSlitterL, "L-Slit Mtr    :"},
        {nullptr, &g_ChopSlitterR, "R-Slit Mtr    :"},
        {nullptr, &g_ChopSlitPinch, "S-PinchMtr    :"},
    };
    if (item > kShared) return kSlitterItems[item - kShared - 1];
  }
  return kItems[item - 1];
}

void FillMotorLabel(uint32_t slot, const char* head, const char* tail) {
  // The head may have at most 16 characters and the tail must supply the rest, since the copy
  // takes exactly 16 less the head's length. "StpMtr:" has 7 and "PullIn + " has 9; the DC heads
  // have 15 and take a single sign.
  char* label = g_aacMotorLabel[slot];
  const size_t head_length = std::strlen(head);
  std::memcpy(label, head, head_length);
  std::memcpy(label + head_length, tail, kLineLength - head_length);
  label[kLineLength] = '\0';
}

// ---- fans, sensors, lamps ----

FW_RAM char* g_apcFanLabels[] = {nullptr,
                                 FixedLabel("Head Fan        "),
                                 FixedLabel("Head Fan2       "),
                                 FixedLabel("Intake Fan      "),
                                 FixedLabel("StepperMotorFan "),
                                 nullptr};
constexpr auto kFanHandlers = UniformHandlers<LabelItemCount(g_apcFanLabels)>(SelectFirstMenuItem, FanTestItem);
const SMenuNode kFanNode = {g_apcFanLabels, kFanHandlers.apfn};

// AdSensorOfItem builds its list in this order, so a row added here needs its sensor at the same
// place there.
constexpr SLabelRow kAdSensorLabelRows[] = {
    {"Head Therm.     "},
    {"Env Therm.      "},
    {"P-Posi Sensor   "},
    {"P-End Sensor    "},
    {"Barcode Sensor  ", kOnly5310},
    {"SlitterPaper In ", kOnly5360},
    {"SlitterPaper Out", kOnly5360},
    {"Sense THV.      "},
    {"Actual THV.     "},
    {"THV Offset Volt."},
};
constexpr uint32_t kAdSensorItems = RowsInThisBuild(kAdSensorLabelRows);
FW_RAM SMenuLabels<kAdSensorItems> g_sAdSensorLabels = LabelsOfThisBuild<kAdSensorItems>(kAdSensorLabelRows);
constexpr auto kAdSensorHandlers = UniformHandlers<kAdSensorItems>(SelectFirstMenuItem, AdSensorTestItem);

// By item; null: the live head voltage. The model's own sensors follow the
// paper sensors: the barcode reader, or the slitter's entry and exit.
CAdSensor* AdSensorOfItem(uint32_t item) {
  // The array has exactly one slot for each label of this build. ModelAdSensors therefore has to
  // add as many sensors as the table has model rows, or the entries after them would shift or run
  // past the end.
  CAdSensor* sensors[kAdSensorItems] = {&g_AdFHeadTherm, &g_AdEnvTherm, &g_AdPrintPosi, &g_AdPaperEnd};
  uint32_t count = 4;
  count += ModelAdSensors(&sensors[count]);
  sensors[count++] = &g_AdThv;
  // The slot for "Actual THV.". With two sensors from the model this is index 7, item 8; with one
  // it is item 7.
  sensors[count++] = nullptr;
  sensors[count] = &g_AdThvOffset;
  return sensors[item - 1];
}

// The item number goes straight to BinarySensorByNumber, so these rows have to follow that
// numbering.
constexpr SLabelRow kBinarySensorLabelRows[] = {
    {"Cutter-L        "},
    {"Cutter-R        "},
    {"FrontLock-L     "},
    {"FrontLock-R     "},
    {"RibEncSrc       "},
    {"ProllEnc        "},
    {"Head/Proll-L    "},
    {"Head/Proll-R    "},
    {"LeftSlitEncoder ", kOnly5360},
    {"RightSlitEncoder", kOnly5360},
    {"LeftSlitPosi    ", kOnly5360},
    {"RightSlitPosi   ", kOnly5360},
    {"SlitterPinchUp  ", kOnly5360},
    {"SlitterPinchDown", kOnly5360},
};
constexpr uint32_t kBinarySensorItems = RowsInThisBuild(kBinarySensorLabelRows);
FW_RAM SMenuLabels<kBinarySensorItems> g_sBinarySensorLabels =
    LabelsOfThisBuild<kBinarySensorItems>(kBinarySensorLabelRows);
constexpr auto kBinarySensorHandlers = UniformHandlers<kBinarySensorItems>(SelectFirstMenuItem, BinarySensorTestItem);

FW_RAM char* g_apcLedLabels[] = {nullptr, FixedLabel("Power LED       "), FixedLabel("Error LED       "), nullptr};
constexpr auto kLedHandlers = UniformHandlers<LabelItemCount(g_apcLedLabels)>(SelectFirstMenuItem, PanelLedTestItem);
const SMenuNode kLedNode = {g_apcLedLabels, kLedHandlers.apfn};

FW_RAM char* g_apcColorLedLabels[] = {nullptr,
                                      FixedLabel("Red LED         "),
                                      FixedLabel("Green LED       "),
                                      FixedLabel("Blue LED        "),
                                      FixedLabel("State LED Config"),
                                      nullptr};
constexpr auto kColorLedHandlers =
    UniformHandlers<LabelItemCount(g_apcColorLedLabels)>(SelectFirstMenuItem, ColorLedTestItem);
const SMenuNode kColorLedNode = {g_apcColorLedLabels, kColorLedHandlers.apfn};
constexpr ESettingItemKind kEditHex = ESettingItemKind::kEditHex;
// Items 1-3: each lamp's cycle and on time; 4 shows the state classes.
const SSettingItem kColorLedItems[] = {{kEditHex, {kSettingCycleR, kSettingOnTimeR}},
                                       {kEditHex, {kSettingCycleG, kSettingOnTimeG}},
                                       {kEditHex, {kSettingCycleB, kSettingOnTimeB}}};

struct SStateClass {
  int32_t lClass;
  const char* pcName;
  ESettingModels eModels = kBothModels;
};
// The walk through the classes follows this order. "NO ERROR" stands last so that the state lamp
// is left on that class when the walk ends.
constexpr SStateClass kStateClassRows[] = {
    {0, "HARD ERROR      "},
    {1, "MECHA ERROR     "},
    {2, "THV ERROR       "},
    {3, "PAPER JAM       "},
    {4, "NO PAPER        "},
    {5, "RIBBON ERROR    "},
    {6, "INCORRECT RIBBON"},
    {7, "NO RIBBON       "},
    {8, "COVER CLOSE ERR "},
    {9, "COVER OPEN      "},
    {10, "TRIM TRAY FULL  ", kOnly5360},
    {-1, "NO ERROR        "},
};
// Rows of another model are dropped at compile time, so the walk needs no model test at run time.
constexpr auto kStateClasses = KeepRowsOfThisBuild<RowsInThisBuild(kStateClassRows)>(kStateClassRows);

// ---- RF tag ----

constexpr char kInventoryLoop[] = "InventoryLoop   ";
constexpr char kBlockDataCheck[] = "BlockDataCheck  ";
constexpr char kLockStatusCheck[] = "LockStatusCheck ";
FW_RAM char* g_apcRftagLabels[] = {nullptr,
                                   FixedLabel(kInventoryLoop),
                                   FixedLabel(kBlockDataCheck),
                                   FixedLabel(kLockStatusCheck),
                                   FixedLabel("ErrorAverageChk "),
                                   FixedLabel("LoopBackTest    "),
                                   FixedLabel("LockTest        "),
                                   FixedLabel("WSingle Blk Loop"),
                                   FixedLabel("WSingle Blk Once"),
                                   FixedLabel("ISO RF-ID Mode  "),
                                   nullptr};
// Below the engineering level only the reading screens.
FW_RAM char* g_apcRftagServiceLabels[] = {nullptr, FixedLabel(kInventoryLoop), FixedLabel(kBlockDataCheck),
                                          FixedLabel(kLockStatusCheck), nullptr};
constexpr auto kRftagHandlers = UniformHandlers<LabelItemCount(g_apcRftagLabels)>(SelectFirstMenuItem, RftagTestItem);
const SMenuNode kRftagNode = {g_apcRftagLabels, kRftagHandlers.apfn};
const SMenuNode kRftagServiceNode = {g_apcRftagServiceLabels, kRftagHandlers.apfn};

// Item n calls entry n - 1. The table covers items 1 to 8; the ninth label, the ISO mode, has no
// screen here and is handled by RftagTestItem itself.
void (*const kRftagScreens[])(CRftagMng*) = {
    RftagReaderStatusScreen, RftagBlockDumpScreen,  RftagRsDumpScreen,     RftagTagCheckLoopScreen,
    RftagTagCheckScreen,     RftagLockStatusScreen, RftagWriteBlockScreen, RftagWriteReadScreen,
};
constexpr uint32_t kRftagScreenCount = sizeof kRftagScreens / sizeof kRftagScreens[0];

// ---- head voltage ----

FW_RAM char* g_apcThvLabels[] = {nullptr, FixedLabel("Thv Default     "), FixedLabel("THV Duty        "), nullptr};
constexpr auto kThvHandlers = UniformHandlers<LabelItemCount(g_apcThvLabels)>(SelectFirstMenuItem, ThvTestItem);
const SMenuNode kThvNode = {g_apcThvLabels, kThvHandlers.apfn};

// ---- firmware information ----

// Filled in from the headers each time, from their stored texts.
constexpr char kMapnText[] = "MAPN:           ";
constexpr char kMavText[] = "MAV:         .  ";
constexpr char kMadText[] = "MAD:            ";
constexpr char kMbpnText[] = "MBPN:           ";
constexpr char kMbvText[] = "MBV:         .  ";
constexpr char kMbdText[] = "MBD:            ";
constexpr char kPtpnText[] = "PTPN:           ";
constexpr char kPtdText[] = "PTD:            ";
constexpr char kPtvText[] = "PTV:         .  ";
constexpr char kFpgaText[] = "FPGA   Ver.  .  ";
FW_RAM char g_aacProgramInfo[6][kLineLength + 1];  // MAPN, MAV, MAD, MBPN, MBV, MBD
FW_RAM char g_aacTableInfo[3][kLineLength + 1];    // PTPN, PTD, PTV
FW_RAM char g_acFpgaInfo[kLineLength + 1];

// The information lines are menu items only so that they can be scrolled; choosing one does
// nothing.
void DisplayOnlyItem() {}

FW_RAM char* g_apcProgramInfoLabels[] = {nullptr,
                                         g_aacProgramInfo[0],
                                         g_aacProgramInfo[1],
                                         g_aacProgramInfo[2],
                                         g_aacProgramInfo[3],
                                         g_aacProgramInfo[4],
                                         g_aacProgramInfo[5],
                                         nullptr};
FW_RAM char* g_apcTableInfoLabels[] = {nullptr, g_aacTableInfo[0], g_aacTableInfo[1], g_aacTableInfo[2], nullptr};
FW_RAM char* g_apcFpgaInfoLabels[] = {nullptr, g_acFpgaInfo, nullptr};
constexpr auto kProgramInfoHandlers =
    UniformHandlers<LabelItemCount(g_apcProgramInfoLabels)>(SelectFirstMenuItem, DisplayOnlyItem);
constexpr auto kTableInfoHandlers =
    UniformHandlers<LabelItemCount(g_apcTableInfoLabels)>(SelectFirstMenuItem, DisplayOnlyItem);
constexpr auto kFpgaInfoHandlers =
    UniformHandlers<LabelItemCount(g_apcFpgaInfoLabels)>(SelectFirstMenuItem, DisplayOnlyItem);
const SMenuNode kProgramInfoNode = {g_apcProgramInfoLabels, kProgramInfoHandlers.apfn};
const SMenuNode kTableInfoNode = {g_apcTableInfoLabels, kTableInfoHandlers.apfn};
const SMenuNode kFpgaInfoNode = {g_apcFpgaInfoLabels, kFpgaInfoHandlers.apfn};

FW_RAM char* g_apcFirmwareInfoLabels[] = {nullptr, FixedLabel("MAIN Firmware   "), FixedLabel("Table           "),
                                          FixedLabel("Fpga            "), nullptr};
constexpr auto kFirmwareInfoHandlers =
    UniformHandlers<LabelItemCount(g_apcFirmwareInfoLabels)>(SelectFirstMenuItem, FirmwareInfoItem);
const SMenuNode kFirmwareInfoNode = {g_apcFirmwareInfoLabels, kFirmwareInfoHandlers.apfn};

// Copies 17 bytes, the terminator included. It clears what an earlier fill left, and the label
// stays terminated as long as later writes end before column 16.
void RefillLabel(char* label, const char* stored) { std::memcpy(label, stored, kLineLength + 1); }

// Two hexadecimal digits of a version byte.
void PutHexByte(char* at, uint32_t value) {
  // The conversion goes through a local buffer with room for a terminator, so that only the two
  // digits reach the label and the character after them survives.
  char digits[3];
  HexToText(digits, value, 2);
  std::memcpy(at, digits, 2);
}

// A version byte 0 or 255 is no third version part.
bool HasThirdPart(uint32_t version3) { return version3 != 0 && version3 != 0xFF; }

// Name, version and date of a program header into three labels.
void FillProgramLabels(char (*labels)[kLineLength + 1], const SProgramHeader& header, const char* name_text,
                       const char* version_text, const char* date_text) {
  // Header fields are copied by their size, with no terminator expected. The name starts at column
  // 8 and the date at column 6, so they may be at most 8 and 10 bytes long to stay within the
  // line.
  RefillLabel(labels[0], name_text);
  std::memcpy(labels[0] + 8, header.acName, sizeof header.acName);
  RefillLabel(labels[1], version_text);
  labels[1][10] = ' ';
  // The major part fills columns 11 and 12 and the minor part 14 and 15, around the point that the
  // stored text has at 13.
  std::memcpy(labels[1] + 11, header.acVersionMajor, 2);
  std::memcpy(labels[1] + 14, header.acVersionMinor, 2);
  RefillLabel(labels[2], date_text);
  std::memcpy(labels[2] + 6, header.acDate, sizeof header.acDate);
}

void FillFirmwareLabels() {
  SProgramHeader header{};
  ReadImageHeader(kImageMainProgram, &header);
  FillProgramLabels(&g_aacProgramInfo[0], header, kMapnText, kMavText, kMadText);
  ReadImageHeader(kImageBootProgram, &header);
  FillProgramLabels(&g_aacProgramInfo[3], header, kMbpnText, kMbvText, kMbdText);

  STableHeader table{};
  // The table's header is read from the start of the table RAM into a local copy, from which the
  // three table labels are filled.
  ReadThroughWindow(TableRamAddress(0), &table, sizeof table);
  RefillLabel(g_aacTableInfo[0], kPtpnText);
  std::memcpy(g_aacTableInfo[0] + 8, table.acName, sizeof table.acName);
  RefillLabel(g_aacTableInfo[1], kPtdText);
  std::memcpy(g_aacTableInfo[1] + 6, table.acDate, sizeof table.acDate);
  char* version = g_aacTableInfo[2];
  RefillLabel(version, kPtvText);
  // Three parts start at column 8, two at column 11, so both forms end at the right edge. Bytes
  // 01, 02 and 03 give "PTV:    01.02.03"; with a third byte of 0 they give "PTV:       01.02".
  if (HasThirdPart(table.ucVersion3)) {
    PutHexByte(version + 8, table.ucVersion1);
    version[10] = '.';
    PutHexByte(version + 11, table.ucVersion2);
    PutHexByte(version + 14, table.ucVersion3);
  } else {
    version[10] = ' ';
    PutHexByte(version + 11, table.ucVersion1);
    PutHexByte(version + 14, table.ucVersion2);
  }

  RefillLabel(g_acFpgaInfo, kFpgaText);
  // The high byte is the part before the point and the low byte the part after it: 0x0105 reads
  // 01.05. The digits are hexadecimal, so 0x0110 reads 01.10.
  PutHexByte(g_acFpgaInfo + 11, g_usFpgaVersion >> 8);
  PutHexByte(g_acFpgaInfo + 14, g_usFpgaVersion & 0xFF);
}

// ---- the DIAGNOSTICS node ----

constexpr SLabelRow kDiagnosticsLabelRows[] = {
    {"Check Head/Proll"},
    {"Check Cutter    "},
    {"Check Slitter-L ", kOnly5360},
    {"Check Slitter-R ", kOnly5360},
    {"Check Slit-Pinch", kOnly5360},
    {"Check Motor     "},
    {"Check Fan       "},
    {"Check ADSensor  "},
    {"Check 0/1Sensor "},
    {"Check LED       "},
    {"Check ColrSensor"},
    {"Check RFTag     "},
    {"Check Real Time "},
    {"Check THV       "},
    {"Check Head Type "},
    {"Firmware Info   "},
};
// Counted at compile time and used for the labels, the handlers and the run table alike, which
// keeps the three the same length in each build.
constexpr uint32_t kDiagnosticsItems = RowsInThisBuild(kDiagnosticsLabelRows);
FW_RAM SMenuLabels<kDiagnosticsItems> g_sDiagnosticsLabels =
    LabelsOfThisBuild<kDiagnosticsItems>(kDiagnosticsLabelRows);
constexpr auto kDiagnosticsHandlers = UniformHandlers<kDiagnosticsItems>(SelectFirstMenuItem, DiagnosticsItem);

// What the DIAGNOSTICS items do, in item order.
void CheckHeadProll() { g_cHProll.TestScreen(); }
// The level is looked at each time the item is chosen, so a change of level takes effect on the
// next entry without rebuilding a menu.
void CheckCutter() { RunMenuNode(g_ulMenuLevel == kMenuLevelEngineering ? &kCutterNode : &kCutterServiceNode, 0); }
// The slitter's, listed only where there is a slitter.
[[maybe_unused]] void CheckSlitterL() {
  if constexpr (kHasSlitter) g_cSlitterL.TestScreen();
}
[[maybe_unused]] void CheckSlitterR() {
  if constexpr (kHasSlitter) g_cSlitterR.TestScreen();
}
[[maybe_unused]] void CheckSlitPinch() {
  if constexpr (kHasSlitter) g_cSlitPinch.TestScreen();
}
void CheckMotor() { RunNode(g_sMotorLabels, kMotorHandlers); }
void CheckFan() { RunMenuNode(&kFanNode, 0); }
void CheckAdSensor() { RunNode(g_sAdSensorLabels, kAdSensorHandlers); }
void CheckBinarySensor() { RunNode(g_sBinarySensorLabels, kBinarySensorHandlers); }
void CheckLed() { RunMenuNode(&kLedNode, 0); }
void CheckColorSensor() {
  RunMenuNode(&kColorLedNode, 0);
  // The lamp screens leave a lamp as the user last switched it, so all three are turned off once
  // the menu is left.
  g_ColorLedR.Off();
  g_ColorLedG.Off();
  g_ColorLedB.Off();
}
void CheckRftag() { RunMenuNode(g_ulMenuLevel == kMenuLevelEngineering ? &kRftagNode : &kRftagServiceNode, 0); }
void CheckThv() { RunMenuNode(&kThvNode, 0); }
void CheckHeadType() {
  g_cLcd.WriteLine(g_acHeadTypeText);
  WaitAnyKey();
}
void ShowFirmwareInfo() {
  // The labels are filled before the menu runs because its nested nodes only show the buffers.
  FillFirmwareLabels();
  RunMenuNode(&kFirmwareInfoNode, 0);
}

struct SDiagnosticsItem {
  MenuHandler pfnRun;
  ESettingModels eModels = kBothModels;
};
// The rows have to stand in the order of kDiagnosticsLabelRows and carry the same model marks.
// Both tables drop the other model's rows, so "Check Motor" is item 6 with the slitter rows and
// item 3 without them, and both still agree.
constexpr SDiagnosticsItem kDiagnosticsItemRows[] = {
    {CheckHeadProll},
    {CheckCutter},
    {CheckSlitterL, kOnly5360},
    {CheckSlitterR, kOnly5360},
    {CheckSlitPinch, kOnly5360},
    {CheckMotor},
    {CheckFan},
    {CheckAdSensor},
    {CheckBinarySensor},
    {CheckLed},
    {CheckColorSensor},
    {CheckRftag},
    {RtcDateTimeScreen},
    {CheckThv},
    {CheckHeadType},
    {ShowFirmwareInfo},
};
constexpr auto kDiagnosticsRuns = KeepRowsOfThisBuild<kDiagnosticsItems>(kDiagnosticsItemRows);
// Catches a row missing from one table or marked for another model there. It compares only the
// counts, so two rows in the wrong order would still pass.
static_assert(RowsInThisBuild(kDiagnosticsItemRows) == kDiagnosticsItems, "an item for every label");

}  // namespace

// Offers the setting tables of this menu under the titles their menus are listed by, closed by an
// entry of nulls. The counts come from the arrays, so an added item is included without a change
// here.
const SSettingNode g_asDiagnosticsSettingNodes[] = {
    {"CutterDuty Setup", kCutterDutyItems, sizeof kCutterDutyItems / sizeof kCutterDutyItems[0]},
    {"Cutter Test Menu", kCutterTestItems, sizeof kCutterTestItems / sizeof kCutterTestItems[0]},
    {"Check ColrSensor", kColorLedItems, sizeof kColorLedItems / sizeof kColorLedItems[0]},
    {nullptr, nullptr, 0},
};

void MenuDiagnostics() { RunNode(g_sDiagnosticsLabels, kDiagnosticsHandlers); }

// The item number counts from 1 and the table from 0. The table already leaves out the other
// model's rows, so no further test is needed here.
void DiagnosticsItem() { kDiagnosticsRuns[GetMenuItemNo() - 1].pfnRun(); }

void CutterMenuItem() {
  // Below the engineering level only item 1 can come up, as the service node lists nothing else.
  switch (GetMenuItemNo()) {
    case 1: g_cCutter.TestScreen(kCutterModeCut); break;
    case 2: RunMenuNode(&kCutterDutyNode, 0); break;
    default: RunMenuNode(&kCutterTestNode, 0); break;
  }
}

void CutterDutyItem() { RunSettingItem(kCutterDutyItems); }

void CutterTestItem() { RunSettingItem(kCutterTestItems); }

namespace {

// The cutter runs serve the host channel only.
constexpr uint32_t kCutterTestMask = kSeqAbortHostPump;

void CutterTestCut() {
  SeqCutterCut(kCutterModeCut, 1, kCutterTestMask);
  // Runs whatever the cut returned, so a failed or aborted cut also ends with the actuators
  // stopped.
  StopAllActuators();
}

// Home onto the end sensor, then once more with the end drive.
void CutterTestHome() {
  g_cCutter.Reset();
  // The second run is made only if the first returned 0. The cutter object is reset before each
  // run, so the second does not start from the state the first one left.
  if (SeqCutterCut(kCutterModeHome, 0, kCutterTestMask) == 0) {
    g_cCutter.Reset();
    SeqCutterCut(kCutterModeHome, 1, kCutterTestMask);
  }
  // Reached on both paths, with or without the second run.
  StopAllActuators();
}

void CutterTestEndDrive() {
  SeqCutterEndDrive(kCutterTestMask);
  StopAllActuators();
}

}  // namespace

void MotorTestMenu() {
  // The item number is read once, here, before a nested menu opens and brings its own.
  const SMotorItem motor = MotorItem(GetMenuItemNo());
  if (motor.pStepper != nullptr) {
    g_pTestStepper = motor.pStepper;
    // In slot order: the PullIn directions, the UpDown directions, then the two mode names. Each
    // tail has 9 characters, which with a 7-character prefix fills the line: "StpMtr:PullIn + ".
    static const char* const kStepperTails[] = {"PullIn + ", "PullIn - ", "UpDown + ",
                                                "UpDown - ", "PullIn   ", "UpDown   "};
    for (uint32_t slot = 0; slot < 6; ++slot) FillMotorLabel(slot, motor.pcName, kStepperTails[slot]);
    RunMenuList(kStepperModeList, 0);
    return;
  }
  // The two ribbon motors are stopped before their menu opens, so their test begins from rest; the
  // other motors are left as they are.
  if (motor.pMotor == &g_ChopRibbonTakeUp || motor.pMotor == &g_ChopRibbonSupply) motor.pMotor->Stop();
  g_pTestMotor = motor.pMotor;
  FillMotorLabel(0, motor.pcName, "+");
  FillMotorLabel(1, motor.pcName, "-");
  RunMenuNode(&kDcMotorNode, 0);
}

namespace {

void StepperModeItem() {
  // Item 1 is PullIn, slot 4, and item 2 is UpDown, slot 5.
  g_ulStepperPullIn = GetMenuItemNo() == 1 ? 1 : 0;
  RunMenuList(g_ulStepperPullIn != 0 ? kPullInList : kUpDownList, 0);
}

// The stepper counts directions from 0: item 1, "+", becomes 0 and item 2, "-", becomes 1, which
// the speed-test screen shows with a minus sign.
void StepperDirectionItem() { SpeedTestScreen(g_pTestStepper, GetMenuItemNo() == 1 ? 0 : 1, g_ulStepperPullIn); }

// Unlike the stepper, the chopper motor takes the item number itself: 1 means plus and any other
// value minus.
void DcMotorDirectionItem() { g_pTestMotor->TestScreen(GetMenuItemNo()); }

}  // namespace

void FanTestItem() {
  // In the order of g_apcFanLabels, with item 1 at index 0.
  CFanCnt* const kFans[] = {&g_HeadFan1, &g_HeadFan2, &g_IntakeFan, &g_StepperFan};
  kFans[GetMenuItemNo() - 1]->TestScreen();
}

void AdSensorTestItem() {
  CAdSensor* sensor = AdSensorOfItem(GetMenuItemNo());
  // Null marks the actual head voltage, which comes from the voltage controller and not from a
  // single A/D sensor, so it is polled here.
  if (sensor != nullptr) {
    sensor->TestScreen();
    return;
  }
  uint32_t key = 0;
  do {
    uint32_t millivolts = 0;
    g_cThvCnt.GetVoltage(&millivolts);
    // Eight characters of name, six of number and two of unit fill the 16 columns, so each redraw
    // covers the last. Any key ends the loop; without one the value is read again every 500 ms.
    ShowPanelLine("ActTHV. %6dmV", static_cast<int>(millivolts));
  } while (g_cKeyMng.WaitKey(kThvPollMs, &key) == 0);
}

void BinarySensorTestItem() { BinarySensorByNumber(GetMenuItemNo())->TestScreen(); }

void PanelLedTestItem() { (GetMenuItemNo() == 1 ? g_PowerLed : g_ErrorLed).TestScreen(); }

void ColorLedTestItem() {
  const uint32_t item = GetMenuItemNo();
  CColorLed* const kLamps[] = {&g_ColorLedR, &g_ColorLedG, &g_ColorLedB};
  if (item <= sizeof kLamps / sizeof kLamps[0]) {
    // The lamp's cycle and on time are edited first and its live screen follows, so the new values
    // can be tried at once.
    RunSettingItem(kColorLedItems);
    kLamps[item - 1]->TestScreen();
    return;
  }
  for (const SStateClass& state : kStateClasses) {
    // Each class is set on the lamp before its name is shown, and the next follows when the wait
    // returns. The key is not looked at, so Clear does not cut the walk short.
    g_cStateLed.ShowClass(state.lClass);
    uint32_t key = 0;
    WaitKeyBlinking(state.pcName, "LED TEST        ", kStateLedBlinkMs, &key);
  }
}

void RftagTestItem() {
  const uint32_t item = GetMenuItemNo();
  // Item 8 is the last with a screen, and item 9 falls through to the mode setting below.
  if (item <= kRftagScreenCount) {
    kRftagScreens[item - 1](&g_cRftagMngService);
    return;
  }
  CSettingValue* mode = SettingByNumber(kSettingIsoRfidMode);
  mode->EditDecimal();
  int32_t value = 0;
  // The setting is read back after the edit, so the control byte follows what is stored. It is set
  // before the reader is initialised again, which happens even if the value was left unchanged.
  mode->Get(&value);
  g_ucRftagIsoControl = static_cast<uint8_t>(value);
  BspRftagInit();
}

void ThvTestItem() {
  if (GetMenuItemNo() == 2) {
    g_cThvCnt.TestScreen();
    return;
  }
  // The head voltage stays off while the message stands and is switched on again after the key.
  // The message itself waits without a limit.
  g_cThvCnt.PowerOff();
  g_cLcd.WriteLine("THV is Default  ");
  WaitAnyKey();
  g_cThvCnt.PowerOn();
}

void FirmwareInfoItem() {
  // In the order of g_apcFirmwareInfoLabels. The texts were filled when the information menu was
  // opened, so moving between the three lists reads nothing again.
  const SMenuNode* const kNodes[] = {&kProgramInfoNode, &kTableInfoNode, &kFpgaInfoNode};
  RunMenuNode(kNodes[GetMenuItemNo() - 1], 0);
}
