// PRINT PARAM SET and MECHA PARAM SET: direct access to the tuning settings
// of printing and of the mechanism. Each node is a table of items that name
// their settings by number.
#include "firmware/core/lcd.h"
#include "firmware/core/model_rows.h"
#include "firmware/core/parameter_table.h"
#include "firmware/driver/feed_conv.h"
#include "firmware/driver/time_base.h"
#include "firmware/mechanism/feed_ramps.h"
#include "firmware/mechanism/step_machine.h"
#include "firmware/mechanism/thv_cnt.h"
#include "firmware/panel/menu_items.h"
#include "firmware/panel/model_labels.h"
#include "firmware/panel/service_menus.h"
#include "firmware/print/print_job_ctrl.h"
#include "platform/kernel/crt.h"

// Declared ahead because of a circle of references: the handler tables below need the addresses of
// these functions, while their bodies, at the end, need the item tables. On Enter the menu engine
// stores the item number and calls one of them, and it passes its own table to RunSettingItem. One
// function per table is needed because a menu handler takes no argument that could name the table.
void PrintParamSetItem();
void MechaParamSetItem();
void ThvSettingItem();
void HeatControlItem();
void PreheatParamItem();
void TProtectItem();
void OffsetItem();
void TensionItem();
void RearDummyItem();
void SensorSliceItem();
void SkewCorrectionItem();
void RampTableItem();
void RibbonDutyDstItem();
void RibbonDutySrcItem();

namespace {

// The slitter's and the eject's: only a build with the slitter lists them,
// the other leaves them out.
void SlitterDutyItem();
// These belong to the unnamed namespace, so their definitions must stand in it too. A definition
// outside would declare a second function of the same name and make the uses ambiguous.
void EjectParamItem();
void SafeEjectRangeItem();
void KnockControlItem();
void ExtraFeedItem();
void PauseControlItem();
void RaiseRollersItem();

// Sixteen blanks, a full panel line, so that nothing of the old label stays visible.
constexpr char kBlankLine[] = "                ";
constexpr uint32_t kChoiceBlankMs = 500;
constexpr uint32_t kStepsPerLinePauseMs = 1000;

// Short names keep the tables readable. A kEdit or kOnOff row lists setting numbers in its second
// field. A kRun row leaves that list empty and gives a handler as its third field.
constexpr ESettingItemKind kEdit = ESettingItemKind::kEditDecimal;
constexpr ESettingItemKind kRun = ESettingItemKind::kRun;
constexpr ESettingItemKind kOnOff = ESettingItemKind::kOnOff;  // the eject switches

// The length is deduced from the array type, so passing a pointer does not compile. Nothing is
// subtracted, unlike LabelItemCount, which takes off the title and the null end: kThvSettingItems
// gives 2, and so does its label array of 4.
template <size_t kCount>
constexpr uint32_t CountOf(const SSettingItem (&)[kCount]) {
  return kCount;
}

// ---- labelled on/off pairs: item 1 stores 1, item 2 stores 0 ----

template <uint32_t kSetting>
void OnOffPairEntry() {
  int32_t value = 0;
  SettingByNumber(kSetting)->Get(&value);
  // Only a stored 1 selects the ON label; any other value opens on OFF. This is narrower than the
  // shared on/off node, where every nonzero value counts as on.
  SetMenuItemNo(value == 1 ? 1 : 2);
}

// Reads the number the engine stored just before the call: item 1 stores 1 and item 2 stores 0.
// The line is then blank for half a second as a sign that the key was taken, and the engine draws
// the label again when this returns. The node stays open until Clear.
template <uint32_t kSetting>
void OnOffPairItem() {
  SettingByNumber(kSetting)->Set(GetMenuItemNo() == 1 ? 1 : 0);
  g_cLcd.WriteLine(kBlankLine);
  WaitMs(kChoiceBlankMs);
}

// The null title makes the engine call the entry handler on opening, so the node shows the stored
// state straight away. Each label carries the name and the state together, which is why these
// switches have nodes of their own and don't use the plain On and Off labels of the shared node.
FW_RAM char* g_apcHeatControlLabels[] = {nullptr, FixedLabel("Heat Control :ON"), FixedLabel("Heat Control:OFF"),
                                         nullptr};
FW_RAM char* g_apcPreheatReadyLabels[] = {nullptr, FixedLabel("PreheatReady: ON"), FixedLabel("PreheatReady:OFF"),
                                          nullptr};
FW_RAM char* g_apcPreheatPrintLabels[] = {nullptr, FixedLabel("PreheatPrint: ON"), FixedLabel("PreheatPrint:OFF"),
                                          nullptr};
// Two labels give three handler slots: the entry handler, then the item handler twice. The entry
// handler and HeatControlItem must work on the same setting, or the node would open on one switch
// and store another.
constexpr auto kHeatControlHandlers =
    UniformHandlers<LabelItemCount(g_apcHeatControlLabels)>(OnOffPairEntry<kSettingHeatControl>, HeatControlItem);
constexpr auto kPreheatReadyHandlers = UniformHandlers<LabelItemCount(g_apcPreheatReadyLabels)>(
    OnOffPairEntry<kSettingPreheatSwReady>, OnOffPairItem<kSettingPreheatSwReady>);
constexpr auto kPreheatPrintHandlers = UniformHandlers<LabelItemCount(g_apcPreheatPrintLabels)>(
    OnOffPairEntry<kSettingPreheatSwPrint>, OnOffPairItem<kSettingPreheatSwPrint>);
// A node holds only pointers to its labels and handlers, so both arrays must live as long as the
// node does. That is why they are named objects at namespace scope.
const SMenuNode kHeatControlNode = {g_apcHeatControlLabels, kHeatControlHandlers.apfn};
const SMenuNode kPreheatReadyNode = {g_apcPreheatReadyLabels, kPreheatReadyHandlers.apfn};
const SMenuNode kPreheatPrintNode = {g_apcPreheatPrintLabels, kPreheatPrintHandlers.apfn};

// ---- PRINT PARAM SET ----

FW_RAM char* g_apcThvSettingLabels[] = {nullptr, FixedLabel("Head Resistance "), FixedLabel("Auto Tuning     "),
                                        nullptr};
// SelectFirstMenuItem suits a node that is a list and not a choice between stored values: each
// opening starts at item 1, whatever was chosen the last time.
constexpr auto kThvSettingHandlers =
    UniformHandlers<LabelItemCount(g_apcThvSettingLabels)>(SelectFirstMenuItem, ThvSettingItem);
const SMenuNode kThvSettingNode = {g_apcThvSettingLabels, kThvSettingHandlers.apfn};
// A plain function is needed here, since MenuHandler cannot point to a member function of an
// object.
void RunThvAutoTune() { g_cThvCnt.AutoTune(); }
// Rows stand in the order of the labels, as RunSettingItem uses the item number less one. Enter on
// "Auto Tuning", item 2, takes row 1 and calls RunThvAutoTune.
const SSettingItem kThvSettingItems[] = {{kEdit, {kSettingHeadResistance}}, {kRun, {}, RunThvAutoTune}};

FW_RAM char* g_apcTProtectLabels[] = {nullptr,
                                      FixedLabel("TProtect On Lv  "),
                                      FixedLabel("TProtect OffLv  "),
                                      FixedLabel("TProtect On Lv 2"),
                                      FixedLabel("TProtect OffLv 2"),
                                      FixedLabel("TProtect Lv OP  "),
                                      nullptr};
constexpr auto kTProtectHandlers =
    UniformHandlers<LabelItemCount(g_apcTProtectLabels)>(SelectFirstMenuItem, TProtectItem);
const SMenuNode kTProtectNode = {g_apcTProtectLabels, kTProtectHandlers.apfn};
// A label and its row have to be added, moved or removed together. The fifth label, "TProtect Lv
// OP", reads row 4, the overcoat level, and a row inserted above it would make it edit a different
// setting.
const SSettingItem kTProtectItems[] = {{kEdit, {kSettingTProtectOn}},
                                       {kEdit, {kSettingTProtectOff}},
                                       {kEdit, {kSettingTProtectOn2}},
                                       {kEdit, {kSettingTProtectOff2}},
                                       {kEdit, {kSettingTProtectOvercoat}}};

FW_RAM char* g_apcPreheatLabels[] = {nullptr,
                                     FixedLabel("Preheat OnLv Rdy"),
                                     FixedLabel("Preheat OfLv Rdy"),
                                     FixedLabel("Preheat OnLvPrnt"),
                                     FixedLabel("Preheat OfLvPrnt"),
                                     FixedLabel("Preheat KeepTime"),
                                     FixedLabel("Preheat Counter "),
                                     FixedLabel("Preheat SW Ready"),
                                     FixedLabel("Preheat SW Print"),
                                     nullptr};
constexpr auto kPreheatHandlers =
    UniformHandlers<LabelItemCount(g_apcPreheatLabels)>(SelectFirstMenuItem, PreheatParamItem);
const SMenuNode kPreheatNode = {g_apcPreheatLabels, kPreheatHandlers.apfn};
// Defined before kPreheatItems, which stores its address. The on/off pair opened here overwrites
// the shared item number with 1 or 2, but the preheat walk keeps its own copy, so Clear in the
// pair returns to item 7 and not to the top.
void OpenPreheatReady() { RunMenuNode(&kPreheatReadyNode, 0); }
void OpenPreheatPrint() { RunMenuNode(&kPreheatPrintNode, 0); }
// Six levels, times and counters are edited in place. The last two rows open nodes, because a
// switch is picked from two labels and not typed as a number.
const SSettingItem kPreheatItems[] = {
    {kEdit, {kSettingPreheatOnReady}},  {kEdit, {kSettingPreheatOffReady}}, {kEdit, {kSettingPreheatOnPrint}},
    {kEdit, {kSettingPreheatOffPrint}}, {kEdit, {kSettingPreheatKeep}},     {kEdit, {kSettingPreheatCounter}},
    {kRun, {}, OpenPreheatReady},       {kRun, {}, OpenPreheatPrint},
};

FW_RAM char* g_apcPrintParamLabels[] = {nullptr,
                                        FixedLabel("Matte Gloss     "),
                                        FixedLabel("Matte Degloss B "),
                                        FixedLabel("Matte Degloss W "),
                                        FixedLabel("THV Setting     "),
                                        FixedLabel("Heat Control SW "),
                                        FixedLabel("TProtect Setting"),
                                        FixedLabel("Preheat Param   "),
                                        nullptr};
constexpr auto kPrintParamHandlers =
    UniformHandlers<LabelItemCount(g_apcPrintParamLabels)>(SelectFirstMenuItem, PrintParamSetItem);
const SMenuNode kPrintParamNode = {g_apcPrintParamLabels, kPrintParamHandlers.apfn};
void OpenThvSetting() { RunMenuNode(&kThvSettingNode, 0); }
void OpenHeatControl() { RunMenuNode(&kHeatControlNode, 0); }
void OpenTProtect() { RunMenuNode(&kTProtectNode, 0); }
void OpenPreheat() { RunMenuNode(&kPreheatNode, 0); }
// The first three items edit a setting directly and the other four open a node one level down. For
// example, "THV Setting" is item 4, so row 3 is used and OpenThvSetting runs. That call returns
// only when the inner node is left, after which this walk continues at item 4.
const SSettingItem kPrintParamItems[] = {
    {kEdit, {kSettingMatteGloss}}, {kEdit, {kSettingDeglossB}}, {kEdit, {kSettingDeglossW}}, {kRun, {}, OpenThvSetting},
    {kRun, {}, OpenHeatControl},   {kRun, {}, OpenTProtect},    {kRun, {}, OpenPreheat},
};

// ---- MECHA PARAM SET ----

constexpr SLabelRow kOffsetLabelRows[] = {
    {"Top Offset      "},
    {"Sensor Offset   "},
    {"Side Offset     "},
    {"L-Slitter       ", kOnly5360},
    {"R-Slitter       ", kOnly5360},
};
// The third field is given as nullptr only to reach the fourth, which names the model. A row must
// carry the same model as the label at its place, so that both lists shrink alike. All five rows
// stay in a build for the 5360, and the first three in the other.
constexpr SSettingItem kOffsetItemRows[] = {
    {kEdit, {kSettingTop}},
    {kEdit, {kSettingSensorTrim}},
    {kEdit, {kSettingSide}},
    {kEdit, {kSettingLeftSlitOffset}, nullptr, kOnly5360},
    {kEdit, {kSettingRightSlitOffset}, nullptr, kOnly5360},
};
// Works in two passes at compile time: RowsInThisBuild counts the rows that stay, and that count
// sizes the array KeepRowsOfThisBuild fills. The count must be a constant, because it is also a
// template argument for the labels and handlers.
constexpr auto kOffsetItems = KeepRowsOfThisBuild<RowsInThisBuild(kOffsetItemRows)>(kOffsetItemRows);
// Stops the build when a row was added to one list only, or given different models that change the
// totals. It compares counts and not meanings, so two rows swapped in one list would still pass.
static_assert(RowsInThisBuild(kOffsetLabelRows) == kOffsetItems.size(), "an item for every label");
// Holds the texts themselves, in writable memory. The pointers the engine walks are still null
// here; RunNode fills them through Link each time the node is opened. Bytes not set from a row
// stay zero, which ends each 16-character text.
FW_RAM SMenuLabels<kOffsetItems.size()> g_sOffsetLabels = LabelsOfThisBuild<kOffsetItems.size()>(kOffsetLabelRows);
constexpr auto kOffsetHandlers = UniformHandlers<kOffsetItems.size()>(SelectFirstMenuItem, OffsetItem);

constexpr SLabelRow kSensorSliceLabelRows[] = {
    {"PaperEnd        "},
    {"PrintPosi       "},
    {"BarCode         ", kOnly5310},
    {"SlitterPaperIn  ", kOnly5360},
    {"SlitterPaperOut ", kOnly5360},
    {"ColorSenser     "},
};
// The color sensor is last in both builds but has a different number: item 4 after the barcode on
// the 5310, item 5 after the two slitter sensors on the 5360. Code must not rely on fixed item
// numbers here; only the equal filtering of labels and rows keeps them together.
constexpr SSettingItem kSensorSliceItemRows[] = {
    {kEdit, {kSettingEnd}},
    {kEdit, {kSettingPosition}},
    {kEdit, {kSettingBarcode}, nullptr, kOnly5310},
    {kEdit, {kSettingSlitterIn}, nullptr, kOnly5360},
    {kEdit, {kSettingSlitterOut}, nullptr, kOnly5360},
    {kEdit, {kSettingRibbonColor}},
};
constexpr auto kSensorSliceItems = KeepRowsOfThisBuild<RowsInThisBuild(kSensorSliceItemRows)>(kSensorSliceItemRows);
static_assert(RowsInThisBuild(kSensorSliceLabelRows) == kSensorSliceItems.size(), "an item for every label");
// The size is taken from the items and not from the labels. LabelsOfThisBuild drops labels beyond
// that size without a message, so the check above is what reveals a surplus label.
FW_RAM SMenuLabels<kSensorSliceItems.size()> g_sSensorSliceLabels =
    LabelsOfThisBuild<kSensorSliceItems.size()>(kSensorSliceLabelRows);
constexpr auto kSensorSliceHandlers = UniformHandlers<kSensorSliceItems.size()>(SelectFirstMenuItem, SensorSliceItem);

FW_RAM char* g_apcTensionLabels[] = {nullptr,
                                     FixedLabel("Tension Y       "),
                                     FixedLabel("Tension MC      "),
                                     FixedLabel("Tension GLS     "),
                                     FixedLabel("Tension MAT     "),
                                     nullptr};
constexpr auto kTensionHandlers = UniformHandlers<LabelItemCount(g_apcTensionLabels)>(SelectFirstMenuItem, TensionItem);
const SMenuNode kTensionNode = {g_apcTensionLabels, kTensionHandlers.apfn};
// Each row has a single setting, so Enter opens one decimal editor and then returns to the same
// label.
const SSettingItem kTensionItems[] = {{kEdit, {kSettingTensionY}},
                                      {kEdit, {kSettingTensionMc}},
                                      {kEdit, {kSettingTensionGloss}},
                                      {kEdit, {kSettingTensionMatte}}};

// Two labels, "TensionSlackDuty" and "TensionGuideDuty", read the same in the source node further
// down, as 16 characters leave no room for the side. Which setting they edit depends only on the
// item table of the open node.
FW_RAM char* g_apcRibbonDutyDstLabels[] = {nullptr,
                                           FixedLabel("RollUp Dst Duty "),
                                           FixedLabel("RollBackDst Duty"),
                                           FixedLabel("TensionSlackDuty"),
                                           FixedLabel("Initial Dst Duty"),
                                           FixedLabel("Calib Dst Duty  "),
                                           FixedLabel("Print Y Dst Duty"),
                                           FixedLabel("Print M Dst Duty"),
                                           FixedLabel("Print C Dst Duty"),
                                           FixedLabel("Print O Dst Duty"),
                                           FixedLabel("TensionGuideDuty"),
                                           nullptr};
constexpr auto kRibbonDutyDstHandlers =
    UniformHandlers<LabelItemCount(g_apcRibbonDutyDstLabels)>(SelectFirstMenuItem, RibbonDutyDstItem);
const SMenuNode kRibbonDutyDstNode = {g_apcRibbonDutyDstLabels, kRibbonDutyDstHandlers.apfn};
// The ten rows follow the labels one for one: general moves first, then the four print passes,
// then the tension guide. Item 9, "Print O Dst Duty", uses row 8, kSettingPrintODutyDst.
const SSettingItem kRibbonDutyDstItems[] = {
    {kEdit, {kSettingRollUpDutyDst}},      {kEdit, {kSettingRollBackDutyDst}}, {kEdit, {kSettingTensionSlackDutyDst}},
    {kEdit, {kSettingInitialDutyDst}},     {kEdit, {kSettingCalibDutyDst}},    {kEdit, {kSettingPrintYDutyDst}},
    {kEdit, {kSettingPrintMDutyDst}},      {kEdit, {kSettingPrintCDutyDst}},   {kEdit, {kSettingPrintODutyDst}},
    {kEdit, {kSettingTensionGuideDutyDst}}};

FW_RAM char* g_apcRibbonDutySrcLabels[] = {nullptr,
                                           FixedLabel("RollUp Src Duty "),
                                           FixedLabel("RollBackSrc Duty"),
                                           FixedLabel("TensionSlackDuty"),
                                           FixedLabel("Initial Src Duty"),
                                           FixedLabel("Calib Src Duty  "),
                                           FixedLabel("Print Y Src Duty"),
                                           FixedLabel("Print M Src Duty"),
                                           FixedLabel("Print C Src Duty"),
                                           FixedLabel("Print O Src Duty"),
                                           FixedLabel("TensionGuideDuty"),
                                           nullptr};
constexpr auto kRibbonDutySrcHandlers =
    UniformHandlers<LabelItemCount(g_apcRibbonDutySrcLabels)>(SelectFirstMenuItem, RibbonDutySrcItem);
const SMenuNode kRibbonDutySrcNode = {g_apcRibbonDutySrcLabels, kRibbonDutySrcHandlers.apfn};
// Mirrors the destination table row by row with the source settings. A step added to one node
// usually needs its partner here, together with a label in each node.
const SSettingItem kRibbonDutySrcItems[] = {
    {kEdit, {kSettingRollUpDutySrc}},      {kEdit, {kSettingRollBackDutySrc}}, {kEdit, {kSettingTensionSlackDutySrc}},
    {kEdit, {kSettingInitialDutySrc}},     {kEdit, {kSettingCalibDutySrc}},    {kEdit, {kSettingPrintYDutySrc}},
    {kEdit, {kSettingPrintMDutySrc}},      {kEdit, {kSettingPrintCDutySrc}},   {kEdit, {kSettingPrintODutySrc}},
    {kEdit, {kSettingTensionGuideDutySrc}}};

FW_RAM char* g_apcRearDummyLabels[] = {nullptr,
                                       FixedLabel("Rear Dummy Y    "),
                                       FixedLabel("Rear Dummy M    "),
                                       FixedLabel("Rear Dummy C    "),
                                       FixedLabel("Rear Dummy OP   "),
                                       nullptr};
// RearDummyItem does more than run the table: it also passes the new values on to the print job
// control. Replacing it with a plain table call would leave the print size records with the old
// line counts.
constexpr auto kRearDummyHandlers =
    UniformHandlers<LabelItemCount(g_apcRearDummyLabels)>(SelectFirstMenuItem, RearDummyItem);
const SMenuNode kRearDummyNode = {g_apcRearDummyLabels, kRearDummyHandlers.apfn};
// The label and the constant differ in the last row: "Rear Dummy OP" edits kSettingRearDummyL.
const SSettingItem kRearDummyItems[] = {{kEdit, {kSettingRearDummyY}},
                                        {kEdit, {kSettingRearDummyM}},
                                        {kEdit, {kSettingRearDummyC}},
                                        {kEdit, {kSettingRearDummyL}}};

constexpr SLabelRow kSkewLabelRows[] = {
    {"Skew Corr Degree"},
    {"Num of Skew Corr"},
    {"Cycle [prints]  "},
    {"RewindDegInPrint", kOnly5360},
    {"Default On/Off  ", kOnly5360},
    {"Exception On/Off", kOnly5360},
    {"TargetFirstPU   "},
};
// Several labels use other words than the setting they edit, so pairs must be checked by position:
// "TargetFirstPU" edits kSettingFirstPrints, for instance. The two "On/Off" rows are of kind
// kEdit, so their values are entered in the decimal editor and not picked from the on/off node.
// Without the three 5360 rows, kSettingFirstPrints moves from item 7 to item 4.
constexpr SSettingItem kSkewItemRows[] = {
    {kEdit, {kSettingSkewAngle}},
    {kEdit, {kSettingSkewCorrNum}},
    {kEdit, {kSettingRealignCycle}},
    {kEdit, {kSettingBackOffDegrees}, nullptr, kOnly5360},
    {kEdit, {kSettingRealignYoung}, nullptr, kOnly5360},
    {kEdit, {kSettingRealignNarrow}, nullptr, kOnly5360},
    {kEdit, {kSettingFirstPrints}},
};
constexpr auto kSkewItems = KeepRowsOfThisBuild<RowsInThisBuild(kSkewItemRows)>(kSkewItemRows);
static_assert(RowsInThisBuild(kSkewLabelRows) == kSkewItems.size(), "an item for every label");
FW_RAM SMenuLabels<kSkewItems.size()> g_sSkewLabels = LabelsOfThisBuild<kSkewItems.size()>(kSkewLabelRows);
constexpr auto kSkewHandlers = UniformHandlers<kSkewItems.size()>(SelectFirstMenuItem, SkewCorrectionItem);

constexpr SLabelRow kRampLabelRows[] = {
    {"PaperFeedBack   "},
    {"Chad Cut Posi   "},
    {"Page Cut Posi   "},
    {"Next Print Posi "},
    {"Slitting Main   ", kOnly5360},
    {"Slitting Slitter", kOnly5360},
    {"PaperGuideSlittr", kOnly5360},
    {"Eject Slitter   ", kOnly5360},
    {"Knock Main      ", kOnly5360},
    {"ExtraFeedMain   ", kOnly5360},
    {"ExtraFeedSlitter", kOnly5360},
    {"PaperFeedBackPan", kOnly5360},
    {"PageCutPosi Pan ", kOnly5360},
    {"NextPrintPosiPan", kOnly5360},
};
// Enter on one ramp opens an editor for each number in turn: lowest rate, highest rate, then the
// times. Rows with separate up and down times fill all four places, and the loop in RunSettingItem
// ends with the array. Rows with one shared time give three numbers; the fourth place is zero and
// ends the loop there. A ramp with five values would need a longer ausSettings.
constexpr SSettingItem kRampItemRows[] = {
    {kEdit,
     {kSettingPaperFeedBackMinPps, kSettingPaperFeedBackMaxPps, kSettingPaperFeedBackUpMs,
      kSettingPaperFeedBackDownMs}},
    {kEdit, {kSettingChadCutPosiMinPps, kSettingChadCutPosiMaxPps, kSettingChadCutPosiUpMs, kSettingChadCutPosiDownMs}},
    {kEdit, {kSettingPageCutPosiMinPps, kSettingPageCutPosiMaxPps, kSettingPageCutPosiUpMs, kSettingPageCutPosiDownMs}},
    {kEdit,
     {kSettingNextPrintPosiMinPps, kSettingNextPrintPosiMaxPps, kSettingNextPrintPosiUpMs,
      kSettingNextPrintPosiDownMs}},
    {kEdit, {kSettingSlittingMainMinPps, kSettingSlittingMainMaxPps, kSettingSlittingMainUpDownMs}, nullptr, kOnly5360},
    {kEdit,
     {kSettingSlittingSlitterMinPps, kSettingSlittingSlitterMaxPps, kSettingSlittingSlitterUpDownMs},
     nullptr,
     kOnly5360},
    {kEdit,
     {kSettingPaperGuideSlitterMinPps, kSettingPaperGuideSlitterMaxPps, kSettingPaperGuideSlitterUpDownMs},
     nullptr,
     kOnly5360},
    {kEdit, {kSettingEjectSlitterMinPps, kSettingEjectSlitterMaxPps, kSettingEjectSlitterUpDownMs}, nullptr, kOnly5360},
    {kEdit, {kSettingKnockMainMinPps, kSettingKnockMainMaxPps, kSettingKnockMainUpDownMs}, nullptr, kOnly5360},
    {kEdit,
     {kSettingExtraFeedMainMinPps, kSettingExtraFeedMainMaxPps, kSettingExtraFeedMainUpDownMs},
     nullptr,
     kOnly5360},
    {kEdit,
     {kSettingExtraFeedSlitterMinPps, kSettingExtraFeedSlitterMaxPps, kSettingExtraFeedSlitterUpDownMs},
     nullptr,
     kOnly5360},
    {kEdit,
     {kSettingPaperFeedBackPanMinPps, kSettingPaperFeedBackPanMaxPps, kSettingPaperFeedBackPanUpMs,
      kSettingPaperFeedBackPanDownMs},
     nullptr,
     kOnly5360},
    {kEdit,
     {kSettingPageCutPosiPanMinPps, kSettingPageCutPosiPanMaxPps, kSettingPageCutPosiPanUpMs,
      kSettingPageCutPosiPanDownMs},
     nullptr,
     kOnly5360},
    {kEdit,
     {kSettingNextPrintPosiPanMinPps, kSettingNextPrintPosiPanMaxPps, kSettingNextPrintPosiPanUpMs,
      kSettingNextPrintPosiPanDownMs},
     nullptr,
     kOnly5360},
};
// Four of the fourteen ramps belong to both models, so this holds 14 rows on the 5360 and 4
// otherwise. The feed ramps proper are rebuilt from these settings in OpenRampTables, not here.
constexpr auto kRampItems = KeepRowsOfThisBuild<RowsInThisBuild(kRampItemRows)>(kRampItemRows);
static_assert(RowsInThisBuild(kRampLabelRows) == kRampItems.size(), "an item for every label");
FW_RAM SMenuLabels<kRampItems.size()> g_sRampLabels = LabelsOfThisBuild<kRampItems.size()>(kRampLabelRows);
constexpr auto kRampHandlers = UniformHandlers<kRampItems.size()>(SelectFirstMenuItem, RampTableItem);

// Only where there is a slitter.
FW_RAM char* g_apcSlitterDutyLabels[] = {nullptr, FixedLabel("Knock Waste Chad"), nullptr};
// One label between the title and the null end gives a count of 1, so Menu and Advance both come
// back to the same item. The node exists in every build, but only the 5360 has a menu row that
// opens it.
constexpr auto kSlitterDutyHandlers =
    UniformHandlers<LabelItemCount(g_apcSlitterDutyLabels)>(SelectFirstMenuItem, SlitterDutyItem);
const SMenuNode kSlitterDutyNode = {g_apcSlitterDutyLabels, kSlitterDutyHandlers.apfn};
const SSettingItem kSlitterDutyItems[] = {{kEdit, {kSettingSweepDuty}}};

FW_RAM char* g_apcSafeEjectLabels[] = {nullptr, FixedLabel("SafeEjectRngFrom"), FixedLabel("SafeEjectRangeTo"),
                                       nullptr};
constexpr auto kSafeEjectHandlers =
    UniformHandlers<LabelItemCount(g_apcSafeEjectLabels)>(SelectFirstMenuItem, SafeEjectRangeItem);
const SMenuNode kSafeEjectNode = {g_apcSafeEjectLabels, kSafeEjectHandlers.apfn};
// The two ends of the range are separate items, and nothing here compares them with each other.
const SSettingItem kSafeEjectItems[] = {{kEdit, {kSettingSlitFrom}}, {kEdit, {kSettingSlitTo}}};

FW_RAM char* g_apcKnockLabels[] = {nullptr,
                                   FixedLabel("On/Off          "),
                                   FixedLabel("Length          "),
                                   FixedLabel("Cycle           "),
                                   FixedLabel("On/Off Ex.      "),
                                   FixedLabel("Length Ex.      "),
                                   FixedLabel("Cycle Ex.       "),
                                   nullptr};
constexpr auto kKnockHandlers =
    UniformHandlers<LabelItemCount(g_apcKnockLabels)>(SelectFirstMenuItem, KnockControlItem);
const SMenuNode kKnockNode = {g_apcKnockLabels, kKnockHandlers.apfn};
// Items 1 and 4 open the shared on/off node, the others the decimal editor. The first three rows
// are the normal switch, length and cycle, and the next three repeat them for the exception, in
// the same order as the labels marked "Ex.".
const SSettingItem kKnockItems[] = {{kOnOff, {kSettingKnock}},        {kEdit, {kSettingKnockLength}},
                                    {kEdit, {kSettingKnockCycle}},    {kOnOff, {kSettingKnockEx}},
                                    {kEdit, {kSettingKnockExLength}}, {kEdit, {kSettingKnockExCycle}}};

FW_RAM char* g_apcExtraFeedLabels[] = {nullptr, FixedLabel("On/Off          "), FixedLabel("Length          "),
                                       nullptr};
constexpr auto kExtraFeedHandlers =
    UniformHandlers<LabelItemCount(g_apcExtraFeedLabels)>(SelectFirstMenuItem, ExtraFeedItem);
const SMenuNode kExtraFeedNode = {g_apcExtraFeedLabels, kExtraFeedHandlers.apfn};
// The labels say only "On/Off" and "Length", as they do in other eject nodes, so these rows alone
// tie them to the extra feed. A row copied from another node would look right on the panel and
// change the wrong feature.
const SSettingItem kExtraFeedItems[] = {{kOnOff, {kSettingExtraFeed}}, {kEdit, {kSettingExtraFeedLength}}};

FW_RAM char* g_apcPauseLabels[] = {nullptr,
                                   FixedLabel("On/Off          "),
                                   FixedLabel("Distance        "),
                                   FixedLabel("Wait Time       "),
                                   FixedLabel("Distance Ex.1   "),
                                   FixedLabel("Wait Time Ex.1  "),
                                   FixedLabel("Distance Ex.2   "),
                                   FixedLabel("Wait Time Ex.2  "),
                                   nullptr};
constexpr auto kPauseHandlers =
    UniformHandlers<LabelItemCount(g_apcPauseLabels)>(SelectFirstMenuItem, PauseControlItem);
const SMenuNode kPauseNode = {g_apcPauseLabels, kPauseHandlers.apfn};
// One switch governs the node, followed by three pairs of distance and wait time: the normal pair
// and two exceptions. Distance stands before wait in each pair, so items 4 and 5 belong to Ex.1,
// and items 6 and 7 to Ex.2.
const SSettingItem kPauseItems[] = {{kOnOff, {kSettingPause}},       {kEdit, {kSettingPauseDistance}},
                                    {kEdit, {kSettingPauseWait}},    {kEdit, {kSettingPauseDistanceEx1}},
                                    {kEdit, {kSettingPauseWaitEx1}}, {kEdit, {kSettingPauseDistanceEx2}},
                                    {kEdit, {kSettingPauseWaitEx2}}};

FW_RAM char* g_apcRaiseRollersLabels[] = {nullptr, FixedLabel("On/Off          "), FixedLabel("Distance        "),
                                          nullptr};
constexpr auto kRaiseRollersHandlers =
    UniformHandlers<LabelItemCount(g_apcRaiseRollersLabels)>(SelectFirstMenuItem, RaiseRollersItem);
const SMenuNode kRaiseRollersNode = {g_apcRaiseRollersLabels, kRaiseRollersHandlers.apfn};
// The on/off row must name exactly one setting: the shared node would otherwise be opened once for
// each number listed.
const SSettingItem kRaiseRollersItems[] = {{kOnOff, {kSettingRaise}}, {kEdit, {kSettingRaiseDistance}}};

FW_RAM char* g_apcEjectLabels[] = {nullptr,
                                   FixedLabel("Page Cut Height "),
                                   FixedLabel("Knock Control   "),
                                   FixedLabel("Extra Feed      "),
                                   FixedLabel("Pause Control   "),
                                   FixedLabel("RaiseSltrRollers"),
                                   nullptr};
constexpr auto kEjectHandlers = UniformHandlers<LabelItemCount(g_apcEjectLabels)>(SelectFirstMenuItem, EjectParamItem);
const SMenuNode kEjectNode = {g_apcEjectLabels, kEjectHandlers.apfn};
// The eject node has no item table, since all its items open another node. EjectParamItem indexes
// this list with the item number less one, so the order must follow the labels above: item 1,
// "Page Cut Height", opens kSafeEjectNode, and item 5 opens kRaiseRollersNode.
const SMenuNode* const kEjectSubNodes[] = {&kSafeEjectNode, &kKnockNode, &kExtraFeedNode, &kPauseNode,
                                           &kRaiseRollersNode};

// RunNode is used where the labels are filtered by model, because their pointers have to be linked
// before the walk. Nodes with a ready pointer array, such as the tension node, go to RunMenuNode
// directly.
void OpenOffset() { RunNode(g_sOffsetLabels, kOffsetHandlers); }
void OpenSensorSlice() { RunNode(g_sSensorSliceLabels, kSensorSliceHandlers); }
void OpenTension() { RunMenuNode(&kTensionNode, 0); }
void OpenRibbonDutyDst() { RunMenuNode(&kRibbonDutyDstNode, 0); }
void OpenRibbonDutySrc() { RunMenuNode(&kRibbonDutySrcNode, 0); }
void OpenRearDummy() { RunMenuNode(&kRearDummyNode, 0); }
void OpenSkew() { RunNode(g_sSkewLabels, kSkewHandlers); }
// The ramp tables follow their settings even when nothing was changed.
void OpenRampTables() {
  // Returns only when the whole ramp node is left, so the tables are rebuilt once after all edits
  // and not after each number. Until then the feed ramps still follow the earlier settings.
  RunNode(g_sRampLabels, kRampHandlers);
  BuildFeedRampTables();
}
void OpenSlitterDuty() { RunMenuNode(&kSlitterDutyNode, 0); }
void OpenEject() { RunMenuNode(&kEjectNode, 0); }

// The value is stored as two settings, whole part and decimals, so the two editors run one after
// the other. Each prompt stays for a second before its editor takes over the panel. The waits use
// SeqWaitMs with the host-pump mask, unlike the plain WaitMs after an on/off choice.
void EditStepsPerLine() {
  g_cLcd.WriteLine("Integers        ");
  SeqWaitMs(kStepsPerLinePauseMs, kSeqAbortHostPump);
  SettingByNumber(kSettingStepsPerLineInt)->EditDecimal();
  g_cLcd.WriteLine("Decimals        ");
  SeqWaitMs(kStepsPerLinePauseMs, kSeqAbortHostPump);
  SettingByNumber(kSettingStepsPerLineDec)->EditDecimal();
  // Read back after both edits, so the operator sees the combined value. With two digits before
  // the point the text fills the line exactly: 12.345678 gives 5 characters of prefix, 9 of number
  // and 2 blanks, 16 in all. A longer number pushes out the blanks first.
  ShowPanelLine("S/L: %2.6f  ", GetStepsPerLine());
  SeqWaitMs(kStepsPerLinePauseMs, kSeqAbortHostPump);
}

constexpr SLabelRow kMechaParamLabelRows[] = {
    {"Offset          "}, {"Sensor Slice Lv "},
    {"Steps Per Line  "}, {"RbnTension Dst  "},
    {"Ribbon Duty Dst "}, {"Ribbon Duty Src "},
    {"WaitAfterCutChad"}, {"Dummy Line Set  "},
    {"PaperDiamRotDeg "}, {"Skew Correction "},
    {"RampupTableSetup"}, {"SlitterMotorDuty", kOnly5360},
    {"ChadCountHalfPat"}, {"Eject Parameters", kOnly5360},
    {"TrailEdgeExLine "}, {"TrailEdgProcLine"},
};
// Must be read against the labels above, left to right and row by row. With all 16 rows,
// "ChadCountHalfPat" is item 13. Where the slitter duty row is dropped it becomes item 12, and its
// label moves up in the same way because it carries the same model mark. The handlers named here
// are defined above the table, since it stores their addresses.
constexpr SSettingItem kMechaParamItemRows[] = {
    {kRun, {}, OpenOffset},         {kRun, {}, OpenSensorSlice},      {kRun, {}, EditStepsPerLine},
    {kRun, {}, OpenTension},        {kRun, {}, OpenRibbonDutyDst},    {kRun, {}, OpenRibbonDutySrc},
    {kEdit, {kSettingCutWait}},     {kRun, {}, OpenRearDummy},        {kEdit, {kSettingPaperDiamRotDeg}},
    {kRun, {}, OpenSkew},           {kRun, {}, OpenRampTables},       {kRun, {}, OpenSlitterDuty, kOnly5360},
    {kEdit, {kSettingChadCount}},   {kRun, {}, OpenEject, kOnly5360}, {kEdit, {kSettingExtendLine}},
    {kEdit, {kSettingProcessLine}},
};
constexpr auto kMechaParamItems = KeepRowsOfThisBuild<RowsInThisBuild(kMechaParamItemRows)>(kMechaParamItemRows);
// Matters most here, with sixteen rows and two of them tied to a model: a surplus label would let
// the operator choose an item past the last row.
static_assert(RowsInThisBuild(kMechaParamLabelRows) == kMechaParamItems.size(), "an item for every label");
FW_RAM SMenuLabels<kMechaParamItems.size()> g_sMechaParamLabels =
    LabelsOfThisBuild<kMechaParamItems.size()>(kMechaParamLabelRows);
constexpr auto kMechaParamHandlers = UniformHandlers<kMechaParamItems.size()>(SelectFirstMenuItem, MechaParamSetItem);

// Seven labels between the title and the null end, and seven rows. The array form of the check is
// used because this node is the same for both models and is not filtered.
static_assert(CountOf(kPrintParamItems) == LabelItemCount(g_apcPrintParamLabels), "an item for every label");

// Describes the tables by label, so that a checker can go through the settings without walking the
// menus. Nodes without an item table, such as the on/off pairs and the eject node, are not listed.
// The last row must keep the default model mark: filtered out, it would leave the list without the
// null label that ends it. A new settings node needs a row here as well as a menu item.
constexpr SSettingNode kParamSetSettingNodeRows[] = {
    {"PRINT PARAM SET ", kPrintParamItems, CountOf(kPrintParamItems)},
    {"THV Setting     ", kThvSettingItems, CountOf(kThvSettingItems)},
    {"TProtect Setting", kTProtectItems, CountOf(kTProtectItems)},
    {"Preheat Param   ", kPreheatItems, CountOf(kPreheatItems)},
    {"MECHA PARAM SET ", kMechaParamItems.data(), kMechaParamItems.size()},
    {"Offset          ", kOffsetItems.data(), kOffsetItems.size()},
    {"Sensor Slice Lv ", kSensorSliceItems.data(), kSensorSliceItems.size()},
    {"RbnTension Dst  ", kTensionItems, CountOf(kTensionItems)},
    {"Ribbon Duty Dst ", kRibbonDutyDstItems, CountOf(kRibbonDutyDstItems)},
    {"Ribbon Duty Src ", kRibbonDutySrcItems, CountOf(kRibbonDutySrcItems)},
    {"Dummy Line Set  ", kRearDummyItems, CountOf(kRearDummyItems)},
    {"Skew Correction ", kSkewItems.data(), kSkewItems.size()},
    {"RampupTableSetup", kRampItems.data(), kRampItems.size()},
    {"SlitterMotorDuty", kSlitterDutyItems, CountOf(kSlitterDutyItems), kOnly5360},
    {"Page Cut Height ", kSafeEjectItems, CountOf(kSafeEjectItems), kOnly5360},
    {"Knock Control   ", kKnockItems, CountOf(kKnockItems), kOnly5360},
    {"Extra Feed      ", kExtraFeedItems, CountOf(kExtraFeedItems), kOnly5360},
    {"Pause Control   ", kPauseItems, CountOf(kPauseItems), kOnly5360},
    {"RaiseSltrRollers", kRaiseRollersItems, CountOf(kRaiseRollersItems), kOnly5360},
    {nullptr, nullptr, 0},
};
constexpr auto kParamSetSettingNodes =
    KeepRowsOfThisBuild<RowsInThisBuild(kParamSetSettingNodeRows)>(kParamSetSettingNodeRows);

}  // namespace

// Published as a pointer because the array's length depends on the build. A reader therefore has
// no size to go by and must stop at the null label.
const SSettingNode* const g_asParamSetSettingNodes = kParamSetSettingNodes.data();

void MenuPrintParamSet() { RunMenuNode(&kPrintParamNode, 0); }
void MenuMechaParamSet() { RunNode(g_sMechaParamLabels, kMechaParamHandlers); }

// The functions from here on are the other half of the declarations at the top: each hands its own
// table to RunSettingItem, which finds the row from the shared item number. A handler must be
// paired with the table of the node that names it, as the number alone does not tell which node is
// open.
void PrintParamSetItem() { RunSettingItem(kPrintParamItems); }
void MechaParamSetItem() { RunSettingItem(kMechaParamItems.data()); }
void ThvSettingItem() { RunSettingItem(kThvSettingItems); }
// Goes to the pair handler and not to a table, as the two items are the two values of one setting.
void HeatControlItem() { OnOffPairItem<kSettingHeatControl>(); }
void PreheatParamItem() { RunSettingItem(kPreheatItems); }
void TProtectItem() { RunSettingItem(kTProtectItems); }
void OffsetItem() { RunSettingItem(kOffsetItems.data()); }
void TensionItem() { RunSettingItem(kTensionItems); }
// The print size records take the rear dummy lines after every item, also
// one left without a change.
void RearDummyItem() {
  RunSettingItem(kRearDummyItems);
  // Comes after the editor has returned, so that the value just stored is the one taken over.
  g_cPrintJobCtrl.SetRearDummyLines();
}
void SensorSliceItem() { RunSettingItem(kSensorSliceItems.data()); }
void SkewCorrectionItem() { RunSettingItem(kSkewItems.data()); }
void RampTableItem() { RunSettingItem(kRampItems.data()); }
void RibbonDutyDstItem() { RunSettingItem(kRibbonDutyDstItems); }
void RibbonDutySrcItem() { RunSettingItem(kRibbonDutySrcItems); }

namespace {

void SlitterDutyItem() { RunSettingItem(kSlitterDutyItems); }
// The item number is read before the inner walk starts, which matters because that walk overwrites
// it. It must lie between 1 and 5, the number of entries in kEjectSubNodes.
void EjectParamItem() { RunMenuNode(kEjectSubNodes[GetMenuItemNo() - 1], 0); }
void SafeEjectRangeItem() { RunSettingItem(kSafeEjectItems); }
void KnockControlItem() { RunSettingItem(kKnockItems); }
void ExtraFeedItem() { RunSettingItem(kExtraFeedItems); }
void PauseControlItem() { RunSettingItem(kPauseItems); }
void RaiseRollersItem() { RunSettingItem(kRaiseRollersItems); }

}  // namespace
