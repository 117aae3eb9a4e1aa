// The printer's settings and counters: one name for each, and the schema
// the table of settings and counters is built from, which the host's
// parameter requests find them by and the service menus name them by.
#pragma once

#include <cstdint>

// Numbers in the table of settings. Both models number their settings
// alike; a number one model lacks keeps its name, and two numbers name
// another setting on the model 5310.
constexpr uint32_t kSettingErrorLogCount = 1;
// The whole steps and the decimals are two settings. The decimals run to 999999, six digits, so
// the defaults 2 and 563568 read together as 2.563568 steps per line. Both are in RAM only and
// have no host id.
constexpr uint32_t kSettingStepsPerLineInt = 2;
constexpr uint32_t kSettingStepsPerLineDec = 3;
// The two reserve rows hold 128 in RAM and have no host id. They keep numbers 4 and 5 taken, so
// the settings after them keep theirs.
constexpr uint32_t kSettingReserve1 = 4;
constexpr uint32_t kSettingReserve2 = 5;
// Number order is not slot order: this setting, number 6, has slot 73 and host id 17, while
// kSettingEnd, number 7, has slot 72 and id 16. Take the address and the id from the row and do
// not compute them from the number.
constexpr uint32_t kSettingPosition = 6;
constexpr uint32_t kSettingEnd = 7;
// Only the 5360 has a row for number 8, so a 5310 build has a gap here in its numbers.
constexpr uint32_t kSettingSlitterIn = 8;
constexpr uint32_t kSettingRibbonColor = 9;
// Slot 79 and host id 19 belong to this name in a 5360 build. In a 5310 build the same number
// finds the RAM-only barcode row, which has no host id.
constexpr uint32_t kSettingSlitterOut = 10;
// Equal to kSettingSlitterOut, so the compiler cannot tell the two names apart. Code using either
// must belong to the right model, and one switch cannot have both as case labels.
constexpr uint32_t kSettingBarcode = 10;  // the model 5310's number 10
constexpr uint32_t kSettingAdDummy = 11;
// The limits 4365 and 5610 are also the defaults of kSettingResistLower and kSettingResistUpper,
// but as literals in separate rows: changing those two settings does not move this one's limits. A
// changed value from the host (id 112) has the head voltage tuned again.
constexpr uint32_t kSettingHeadResistance = 12;
// The label gives the scale, watts per dot times 100000: the default 20600 is 0.206 W and the 9700
// of kSettingLowEnergy is 0.097 W. The values go up to 65535 and so take two bytes, which is why
// the slots are 201 and 203.
constexpr uint32_t kSettingHighEnergy = 13;
constexpr uint32_t kSettingLowEnergy = 14;
// Dividing by 4 fits the level into the one byte between slots 205 and 206: a level of 400 is
// stored as 100, and the limit of 255 stands for 1020. The two lowest bits of the level are lost.
constexpr uint32_t kSettingHighDuty = 15;  // the level / 4
constexpr uint32_t kSettingLowDuty = 16;
// A two-byte value at slot 207, with the lower one following at 209. Both rows allow 0 to 65535,
// so the limits alone do not keep the upper value above the lower.
constexpr uint32_t kSettingResistUpper = 17;
constexpr uint32_t kSettingResistLower = 18;
// The default is 255, not 0, so a test for zero does not recognise the untouched state. The slot,
// 211, is one byte wide in range.
constexpr uint32_t kSettingTuningFlag = 19;
// Three duties in percent, 100, 50 and 50 by default, but only two waits, 180 and 300: the third
// duty has no wait setting of its own.
constexpr uint32_t kSettingCutDuty1st = 20;
constexpr uint32_t kSettingCutDuty2nd = 21;
constexpr uint32_t kSettingCutDuty3rd = 22;
constexpr uint32_t kSettingCutDutyWait1st = 23;
constexpr uint32_t kSettingCutDutyWait2nd = 24;
// Reverse duty, as the panel label says. With its default of 0, and both brake times at 0 too, the
// brake settings start out with no drive and no wait.
constexpr uint32_t kSettingCutDutyBrake = 25;
constexpr uint32_t kSettingCutBrakeDriveMs = 26;
// Counts steps of 5 ms, unlike kSettingCutBrakeDriveMs, which counts single milliseconds: the
// limit of 20 here is 100 ms, the limit of 30 there is 30 ms.
constexpr uint32_t kSettingCutBrakeWait5Ms = 27;
// Cycle and on time are separate for each colour and all six default to 2344, so by default the on
// time fills the whole cycle. The rows do not stop an on time from being set longer than its
// cycle.
constexpr uint32_t kSettingCycleR = 28;
constexpr uint32_t kSettingCycleG = 29;
constexpr uint32_t kSettingCycleB = 30;
constexpr uint32_t kSettingOnTimeR = 31;
constexpr uint32_t kSettingOnTimeG = 32;
constexpr uint32_t kSettingOnTimeB = 33;
// The three LED duties are percentages that default to 0, and they are kept in RAM only.
constexpr uint32_t kSettingLedDutyR = 34;
constexpr uint32_t kSettingLedDutyG = 35;
constexpr uint32_t kSettingLedDutyB = 36;
// Signed dots, -128 to 127, which is exactly one signed byte; the right offset takes the very next
// slot, 84. A reader that takes the byte as unsigned would turn -1 into 255.
constexpr uint32_t kSettingLeftSlitOffset = 37;
constexpr uint32_t kSettingRightSlitOffset = 38;
constexpr uint32_t kSettingSweepDuty = 39;
// May be negative, like kSettingSide, but the ranges differ: 24 either way here and 38 there.
// Their slots are 80 and 82, with kSettingWaitCombo at 81 between them.
constexpr uint32_t kSettingTop = 40;
constexpr uint32_t kSettingSide = 41;
// The one setting with a row for each model under the same name: the default is 4 on the 5360 and
// 0 on the 5310, with slot 85 and host id 146 the same. A build takes one of the two rows, so the
// number stays unique.
constexpr uint32_t kSettingSensorTrim = 42;
// Ribbon motor duties in percent, in pairs: up to kSettingCalibDutySrc the source side's number is
// the destination side's plus 1, as 43 and 44. All of them are in RAM only.
constexpr uint32_t kSettingRollUpDutyDst = 43;
constexpr uint32_t kSettingRollUpDutySrc = 44;
// Both sides are driven by default here, 40 on the destination and 90 on the source, where the
// roll-up pair before it drives the destination alone with 80.
constexpr uint32_t kSettingRollBackDutyDst = 45;
constexpr uint32_t kSettingRollBackDutySrc = 46;
constexpr uint32_t kSettingTensionSlackDutyDst = 47;
constexpr uint32_t kSettingTensionSlackDutySrc = 48;
constexpr uint32_t kSettingTensionGuideDutyDst = 49;
constexpr uint32_t kSettingTensionGuideDutySrc = 50;
constexpr uint32_t kSettingInitialDutyDst = 51;
constexpr uint32_t kSettingInitialDutySrc = 52;
constexpr uint32_t kSettingCalibDutyDst = 53;
constexpr uint32_t kSettingCalibDutySrc = 54;
// From here the pairing changes: four destination duties come first and then four source duties,
// so the partner of number 55 is 59, plus 4 and not plus 1.
constexpr uint32_t kSettingPrintYDutyDst = 55;
constexpr uint32_t kSettingPrintMDutyDst = 56;
constexpr uint32_t kSettingPrintCDutyDst = 57;
constexpr uint32_t kSettingPrintODutyDst = 58;
constexpr uint32_t kSettingPrintYDutySrc = 59;
constexpr uint32_t kSettingPrintMDutySrc = 60;
constexpr uint32_t kSettingPrintCDutySrc = 61;
constexpr uint32_t kSettingPrintODutySrc = 62;
// Tension times ten: the default 80 is 8.0 and the limit 200 is 20.0. The other three default to
// 50, which is 5.0. All four share one panel label, so only the menu around them tells them apart.
constexpr uint32_t kSettingTensionY = 63;
constexpr uint32_t kSettingTensionMc = 64;
constexpr uint32_t kSettingTensionGloss = 65;
constexpr uint32_t kSettingTensionMatte = 66;
// Lines after the image, one setting for each colour and one for the overcoat, each 112 by default
// and at most 295.
constexpr uint32_t kSettingRearDummyY = 67;
constexpr uint32_t kSettingRearDummyM = 68;
constexpr uint32_t kSettingRearDummyC = 69;
constexpr uint32_t kSettingRearDummyL = 70;
// A choice between two curves, 0 or 1. Slot 49 and host id 63 make it a setting that is kept and
// that the host can reach, unlike the two switches after it, which are in RAM only and default to
// on.
constexpr uint32_t kSettingToneCurveNo = 71;
constexpr uint32_t kSettingHeatControl = 72;
constexpr uint32_t kSettingHumidCorrect = 73;
// Takes 0 to 3 and defaults to 2, so it is not a plain on or off flag despite its name.
constexpr uint32_t kSettingRollbackFlag = 74;
// Goes up to 65535, so it needs two bytes from slot 32. The next slot in use is 36.
constexpr uint32_t kSettingPrePrintedLines = 75;
// The whole part and its minor digit are two settings with a slot and a host id each: YMC is at
// slot 64 with id 49, its minor digit at slot 69 with id 52. The host therefore stores them in two
// steps, and between the steps a reader can see a new whole part with an old digit.
constexpr uint32_t kSettingYmc = 76;
// The limits here and for kSettingMatte are 80 to 120, tighter than the 70 to 150 of kSettingYmc;
// all three default to 100.
constexpr uint32_t kSettingLami = 77;
constexpr uint32_t kSettingMatte = 78;
// One decimal digit, 0 to 9, and never negative: a value just under 100 is reached with a whole
// part of 99 and a digit.
constexpr uint32_t kSettingYmcMinor = 79;
constexpr uint32_t kSettingLamiMinor = 80;
constexpr uint32_t kSettingMatteMinor = 81;
// The limits are the full byte, 0 to 255, so unlike kSettingYmc this setting accepts 0. The same
// holds for kSettingMatte2.
constexpr uint32_t kSettingYmcLow = 82;
// How much the low density's minor digit is worth depends on the model: bLowDensityPercent in the
// traits record selects a percentage with tenths on the 5310 and per mille on the 5360.
constexpr uint32_t kSettingYmcLowMinor = 83;
constexpr uint32_t kSettingMatte2 = 84;
constexpr uint32_t kSettingMatte2Minor = 85;
// This one and the two degloss settings sit together, slots 50 to 52 and host ids 59 to 61, with
// defaults 105, 195 and 205.
constexpr uint32_t kSettingMatteGloss = 86;
constexpr uint32_t kSettingDeglossB = 87;
constexpr uint32_t kSettingDeglossW = 88;
// Off by default and in RAM only, so switching it on does not outlast a power cycle.
constexpr uint32_t kSettingMatte2TableUse = 89;
constexpr uint32_t kSettingPreheatDuty = 90;
// The default -1 lies below the byte range 0 to 255 and so marks a value nobody set. Keep it in a
// signed type wider than a byte, or -1 and 255 become the same.
constexpr uint32_t kSettingPreheatOffReady = 91;
// Number order and host order are opposite: the off level comes first by number (91, then 92), but
// the on level has the lower host id (161, then 162). The print pair, 95 and 96 with ids 164 and
// 163, does the same.
constexpr uint32_t kSettingPreheatOnReady = 92;
// Like the levels, defaults to -1 for not set, but its upper limit is 120, and it has no host id.
constexpr uint32_t kSettingPreheatKeep = 93;
// The label gives a scale of 100: the default 600 stands for 6 and the limit 1200 for 12.
constexpr uint32_t kSettingPreheatCounter = 94;
constexpr uint32_t kSettingPreheatOffPrint = 95;
constexpr uint32_t kSettingPreheatOnPrint = 96;
// The ready and print switches are separate and both default to on, with host ids 167 and 168.
constexpr uint32_t kSettingPreheatSwReady = 97;
constexpr uint32_t kSettingPreheatSwPrint = 98;
// On and off levels are the same by default, 73 here and 58 in the second pair, which leaves no
// gap between them. The limit is 256, one more than a byte holds, so do not narrow the value to
// eight bits.
constexpr uint32_t kSettingTProtectOn = 99;
constexpr uint32_t kSettingTProtectOff = 100;
constexpr uint32_t kSettingTProtectOn2 = 101;
constexpr uint32_t kSettingTProtectOff2 = 102;
// The overcoat has a level of its own, 73, behind a switch that defaults to off. These two are the
// only protection settings with host ids, 165 and 166.
constexpr uint32_t kSettingTProtectOvercoat = 103;
constexpr uint32_t kSettingTProtectOvercoatSw = 104;
// First of the motion profiles, each four numbers in a row: start speed, top speed, ramp up and
// ramp down. Their panel labels are the same in every profile. The defaults climb from 700 to 8000
// pps in 200 ms, on average 36.5 pps each millisecond.
constexpr uint32_t kSettingPaperFeedBackMinPps = 105;
constexpr uint32_t kSettingPaperFeedBackMaxPps = 106;
constexpr uint32_t kSettingPaperFeedBackUpMs = 107;
// The ramp down is longer than the ramp up here, 250 ms against 200. In the next three profiles
// both are 250.
constexpr uint32_t kSettingPaperFeedBackDownMs = 108;
constexpr uint32_t kSettingChadCutPosiMinPps = 109;
constexpr uint32_t kSettingChadCutPosiMaxPps = 110;
constexpr uint32_t kSettingChadCutPosiUpMs = 111;
constexpr uint32_t kSettingChadCutPosiDownMs = 112;
// The top speed is 9000 in this profile and the next, so its climb from 700 in 250 ms is 33.2 pps
// each millisecond.
constexpr uint32_t kSettingPageCutPosiMinPps = 113;
constexpr uint32_t kSettingPageCutPosiMaxPps = 114;
constexpr uint32_t kSettingPageCutPosiUpMs = 115;
constexpr uint32_t kSettingPageCutPosiDownMs = 116;
constexpr uint32_t kSettingNextPrintPosiMinPps = 117;
constexpr uint32_t kSettingNextPrintPosiMaxPps = 118;
constexpr uint32_t kSettingNextPrintPosiUpMs = 119;
constexpr uint32_t kSettingNextPrintPosiDownMs = 120;
// The three panorama profiles, 121 to 132, repeat the plain ones' start speeds and ramps but stop
// at 3000 pps, so this one climbs only 11.5 pps each millisecond. Only the 5360 has them.
constexpr uint32_t kSettingPaperFeedBackPanMinPps = 121;
constexpr uint32_t kSettingPaperFeedBackPanMaxPps = 122;
constexpr uint32_t kSettingPaperFeedBackPanUpMs = 123;
constexpr uint32_t kSettingPaperFeedBackPanDownMs = 124;
constexpr uint32_t kSettingPageCutPosiPanMinPps = 125;
constexpr uint32_t kSettingPageCutPosiPanMaxPps = 126;
constexpr uint32_t kSettingPageCutPosiPanUpMs = 127;
constexpr uint32_t kSettingPageCutPosiPanDownMs = 128;
constexpr uint32_t kSettingNextPrintPosiPanMinPps = 129;
constexpr uint32_t kSettingNextPrintPosiPanMaxPps = 130;
constexpr uint32_t kSettingNextPrintPosiPanUpMs = 131;
constexpr uint32_t kSettingNextPrintPosiPanDownMs = 132;
// From here a profile has three numbers, with one time for both ramps, and the main and the
// slitter stepper each have a set. Numbers 133 to 172 have no rows in a 5310 build.
constexpr uint32_t kSettingSlittingMainMinPps = 133;
// The lower limit of 1200 lies above the start speed's upper limit of 1000, so values within the
// limits cannot cross. The other top speeds in this group start at 100 and lack that guarantee.
constexpr uint32_t kSettingSlittingMainMaxPps = 134;
constexpr uint32_t kSettingSlittingMainUpDownMs = 135;
// The slitter stepper runs faster than the main one by about 1.27 in both speeds, 890 to 700 and
// 6400 to 5024. Changing one stepper's speeds alone changes that ratio.
constexpr uint32_t kSettingSlittingSlitterMinPps = 136;
constexpr uint32_t kSettingSlittingSlitterMaxPps = 137;
constexpr uint32_t kSettingSlittingSlitterUpDownMs = 138;
// No main stepper set goes with this profile or with the eject profile; both have settings for the
// slitter stepper only.
constexpr uint32_t kSettingPaperGuideSlitterMinPps = 139;
constexpr uint32_t kSettingPaperGuideSlitterMaxPps = 140;
constexpr uint32_t kSettingPaperGuideSlitterUpDownMs = 141;
constexpr uint32_t kSettingEjectSlitterMinPps = 142;
constexpr uint32_t kSettingEjectSlitterMaxPps = 143;
constexpr uint32_t kSettingEjectSlitterUpDownMs = 144;
// Start and end of the slit in lines, 1500 apart by default. Both rows allow 0 to 9999, so the
// limits alone do not keep the start before the end.
constexpr uint32_t kSettingSlitFrom = 145;
constexpr uint32_t kSettingSlitTo = 146;
constexpr uint32_t kSettingKnockMainMinPps = 147;
constexpr uint32_t kSettingKnockMainMaxPps = 148;
constexpr uint32_t kSettingKnockMainUpDownMs = 149;
// Two knock sets of switch, length and cycle, with the same length of 2250 lines and cycle of 1.
// They differ in the switch: this one is off by default and kSettingKnockEx is on.
constexpr uint32_t kSettingKnock = 150;
constexpr uint32_t kSettingKnockLength = 151;
// Starts at 1, so a value within the limits can be used as a divisor; 1 means with each print.
constexpr uint32_t kSettingKnockCycle = 152;
constexpr uint32_t kSettingKnockEx = 153;
constexpr uint32_t kSettingKnockExLength = 154;
constexpr uint32_t kSettingKnockExCycle = 155;
// The extra feed is much slower than slitting, 2000 pps on the main stepper and 2200 on the
// slitter stepper, and it is switched off by default.
constexpr uint32_t kSettingExtraFeedMainMinPps = 156;
constexpr uint32_t kSettingExtraFeedMainMaxPps = 157;
constexpr uint32_t kSettingExtraFeedMainUpDownMs = 158;
constexpr uint32_t kSettingExtraFeedSlitterMinPps = 159;
constexpr uint32_t kSettingExtraFeedSlitterMaxPps = 160;
constexpr uint32_t kSettingExtraFeedSlitterUpDownMs = 161;
constexpr uint32_t kSettingExtraFeed = 162;
constexpr uint32_t kSettingExtraFeedLength = 163;
// One switch, on by default, with three pairs of a distance in millimetres and a wait in
// milliseconds. The Ex pairs have no switch of their own.
constexpr uint32_t kSettingPause = 164;
constexpr uint32_t kSettingPauseDistance = 165;
constexpr uint32_t kSettingPauseWait = 166;
constexpr uint32_t kSettingPauseDistanceEx1 = 167;
constexpr uint32_t kSettingPauseWaitEx1 = 168;
constexpr uint32_t kSettingPauseDistanceEx2 = 169;
// Half the wait of the other two pairs, 250 ms against 500, at the same 65 mm as the plain pair.
constexpr uint32_t kSettingPauseWaitEx2 = 170;
constexpr uint32_t kSettingRaise = 171;
constexpr uint32_t kSettingRaiseDistance = 172;
// One of the three settings whose label has 17 characters, so a copy into a buffer sized for 16
// would not hold it.
constexpr uint32_t kSettingKeyEnable = 173;
// On by default and itself kept in EEPROM, slot 53, so switching it off outlasts a power cycle.
// The host reaches it by id 113.
constexpr uint32_t kSettingEepromBackup = 174;
// At least 1 line. The four gray levels after it run from 0 to 1023, the range of ten bits, with a
// default of 700 each.
constexpr uint32_t kSettingGrayLine = 175;
constexpr uint32_t kSettingGrayY = 176;
constexpr uint32_t kSettingGrayM = 177;
constexpr uint32_t kSettingGrayC = 178;
constexpr uint32_t kSettingGrayL = 179;
// The label gives tenths: the default 200 is 20.0 and the limit is 50.0.
constexpr uint32_t kSettingRollDiameter = 180;
// One top speed serves both B and C, while D and E have their own; kSettingMinPpsBcde is the start
// speed of all four. The ramp times are separate for each letter.
constexpr uint32_t kSettingMaxPpsBc = 181;
constexpr uint32_t kSettingMaxPpsD = 182;
constexpr uint32_t kSettingMaxPpsE = 183;
constexpr uint32_t kSettingMinPpsBcde = 184;
// From 700 to 8000 pps in the default 125 takes 58.4 pps each millisecond. The C ramp reaches the
// same top speed in 450, only 16.2, so the two are not interchangeable.
constexpr uint32_t kSettingUpTimeB = 185;
constexpr uint32_t kSettingDownTimeB = 186;
constexpr uint32_t kSettingUpTimeC = 187;
constexpr uint32_t kSettingDownTimeC = 188;
constexpr uint32_t kSettingUpTimeD = 189;
// The D and E ramps down are the shortest of the group, 41 each, against 100 for B and 300 for C.
constexpr uint32_t kSettingDownTimeD = 190;
constexpr uint32_t kSettingUpTimeE = 191;
constexpr uint32_t kSettingDownTimeE = 192;
// The Y speed is separate from the one for the other panels, but both default to 1350, as does
// kSettingRibbonMotorSpeed.
constexpr uint32_t kSettingRollUpSpeedY = 193;
constexpr uint32_t kSettingRollUpSpeedMco = 194;
constexpr uint32_t kSettingRollUpCount = 195;
constexpr uint32_t kSettingRibbonMotorSpeed = 196;
constexpr uint32_t kSettingRibbonMotorLoad = 197;
constexpr uint32_t kSettingProll = 198;
// Takes 0 to 3 and defaults to 3. A store by the host has the USB descriptors and the device ID
// follow, so the host can see a different device afterwards. Slot 36 keeps the choice.
constexpr uint32_t kSettingDriverMode = 199;
constexpr uint32_t kSettingCutWait = 200;
constexpr uint32_t kSettingRibbonMotorDuty = 201;
constexpr uint32_t kSettingRibbonMotorDriveMs = 202;
constexpr uint32_t kSettingCheckLimitNum = 203;
// The switch is on by default and governs the four values after it: a duty of 50 percent, 100 ms
// in each direction and a wait of 50 ms.
constexpr uint32_t kSettingEndDriveOn = 204;
constexpr uint32_t kSettingEndDriveDuty = 205;
constexpr uint32_t kSettingEndDriveRightToLeftMs = 206;
constexpr uint32_t kSettingEndDriveLeftToRightMs = 207;
constexpr uint32_t kSettingEndDriveWait = 208;
// In RAM only, unlike the history's state, for which number 210 keeps a copy in EEPROM.
constexpr uint32_t kSettingRibbonHistoryNextIndex = 209;
constexpr uint32_t kSettingRibbonHistoryStoredState = 210;  // in EEPROM
// A row of its own with the same label, limits and default of 255 as the stored state. Nothing in
// the schema ties the two together, so code that changes one must also write the other.
constexpr uint32_t kSettingRibbonHistoryState = 211;        // its RAM copy
// The ribbon test has three values for each side, so the source side's number is the destination
// side's plus 3, as 212 and 215.
constexpr uint32_t kSettingRibbonTestDutyDst = 212;
constexpr uint32_t kSettingRibbonTestUnlookDst = 213;
// The target must lie between 3000 and 6000, so it cannot be set below
// kSettingRibbonTestUnlookDst, which ends at 1000.
constexpr uint32_t kSettingRibbonTestTargetDst = 214;
constexpr uint32_t kSettingRibbonTestDutySrc = 215;
constexpr uint32_t kSettingRibbonTestUnlookSrc = 216;
constexpr uint32_t kSettingRibbonTestTargetSrc = 217;
// Up to 999999, which does not fit two bytes; slots 244 and 248 leave four bytes for each of the
// two tests. The targets, 900 each, are in RAM only.
constexpr uint32_t kSettingHeadPinchTest = 218;
constexpr uint32_t kSettingHeadPinchTarget = 219;
constexpr uint32_t kSettingFeedCutTest = 220;
constexpr uint32_t kSettingFeedCutTarget = 221;
// Hundredths of a degree: 6572 is 65.72 degrees and the limits are 10 and 360 degrees.
constexpr uint32_t kSettingSkewAngle = 222;
constexpr uint32_t kSettingSkewCorrNum = 223;
// May be 0, unlike the knock cycles, so code must test it before dividing by it.
constexpr uint32_t kSettingRealignCycle = 224;
// Whole degrees, not hundredths as in kSettingSkewAngle: 90 is a quarter turn and the limit of 720
// is two turns.
constexpr uint32_t kSettingBackOffDegrees = 225;
constexpr uint32_t kSettingRealignYoung = 226;   // young ribbon
constexpr uint32_t kSettingRealignNarrow = 227;  // narrow first slit
// The host can set it by id 197, but it has no slot, so after a power cycle the host has to send
// it again.
constexpr uint32_t kSettingFirstPrints = 228;
// Hundredths of a degree again: the default 4500 is 45 degrees, an eighth of a turn.
constexpr uint32_t kSettingPaperDiamRotDeg = 229;
constexpr uint32_t kSettingIsoRfidMode = 230;
// Stops at 56, not at a byte's limit, and defaults to 22. It and the test number have host ids 221
// and 222; the mode before them has none.
constexpr uint32_t kSettingRfidBlock = 231;
constexpr uint32_t kSettingRfidTestNum = 232;
// At least 12 lines, so a cut of zero length is outside the limits.
constexpr uint32_t kSettingCutLength = 233;
// The kept value, slot 37, with 0 to 255 and a default of 128. kSettingEnvTherm8BitAd is a
// different setting: RAM only, with -1 for not set.
constexpr uint32_t kSettingEnvTherm = 234;
// Seconds in two bytes at slots 38 and 39, so the limit of 65535 is a little over 18 hours.
constexpr uint32_t kSettingStepperOnSeconds = 235;
constexpr uint32_t kSettingEnvTherm8BitAd = 236;
// Needs more than 16 bits in memory: it takes both -1, the default for not set, and the whole
// range 0 to 65535.
constexpr uint32_t kSettingStpmOnParamSec = 237;
// Has a host id and an effect but no slot, so the mode does not outlast a power cycle and the
// default is 0, off.
constexpr uint32_t kSettingMfgMode = 238;
constexpr uint32_t kSettingSpareDuty = 239;
constexpr uint32_t kSettingWaitCombo = 240;
// The default of 720 minutes, 12 hours, is also the upper limit, so the host can only shorten the
// time. It does not fit one byte and takes slots 56 and 57, just below the rollback flag at 58.
constexpr uint32_t kSettingAutoRewindMinutes = 241;
// From 1 to 4, so a value within the limits always asks for at least one chad.
constexpr uint32_t kSettingChadCount = 242;
// Off by default. Slot 227 follows the waste counters at 224 and 226, so the waste data lies
// together in EEPROM though it is split between the settings and the counters.
constexpr uint32_t kSettingWasteCheck = 243;
// Up to 9999, so it takes two bytes, 228 and 229, ending just below the pinch counter at 230.
constexpr uint32_t kSettingWasteThreshold = 244;
// The 5360's meaning of number 245: an 8-bit reading, 98 by default, in RAM only and with no host
// id.
constexpr uint32_t kSettingEnvThermLimit = 245;
// In a 5310 build number 245 is this switch, kept at slot 222 and reached by id 216. As with
// number 10, the shared number compiles under either name, so the code around it must be bound to
// the model, for instance by kHasRibbon7000Mode.
constexpr uint32_t kSettingRibbon7000Mode = 245;  // the model 5310's number 245
constexpr uint32_t kSettingExtendLine = 246;
// Allows -1, which kSettingExtendLine does not, so it must stay signed; the default is 18.
constexpr uint32_t kSettingProcessLine = 247;
// Kept at slot 223, so the flag outlasts a power cycle until something clears it.
constexpr uint32_t kSettingPanoramaError = 248;
// Kept at slot 237, so a ribbon end seen before a power cycle is still known after it. The host
// has no id for it.
constexpr uint32_t kSettingIsDetected = 249;  // the ribbon end was seen
constexpr uint32_t kSettingPowerSaveOn = 250;
// The highest number on both models. The 5360 has a row for every number, 251 in all, but the 5310
// lacks 62 of them and has 189 rows, so there a number is not a position in the table.
constexpr uint32_t kSettingPowerSaveTime = 251;

// Numbers of the counters.
constexpr uint32_t kCounterTotal = 1;
constexpr uint32_t kCounterMainte = 2;
// Number and slot order differ for this counter and the next: the cut count is number 3 at slot
// 100, the head count number 4 at slot 96.
constexpr uint32_t kCounterCut = 3;
constexpr uint32_t kCounterHead = 4;
// From here to kCounter5x7Inches the slots are three bytes apart, 104 to 125, where the first four
// counters have four bytes each. Three bytes hold at most 16777215.
constexpr uint32_t kCounterMainteInches = 5;
constexpr uint32_t kCounterHeadInches = 6;
constexpr uint32_t kCounter6x4 = 7;  // each size's prints, then its inches
// The number is the print counter's plus 1, here and for the other sizes. The label is the same
// for both, so a menu must add the unit itself.
constexpr uint32_t kCounter6x4Inches = 8;
constexpr uint32_t kCounter6x8 = 9;
constexpr uint32_t kCounter6x8Inches = 10;
constexpr uint32_t kCounter5x7 = 11;
constexpr uint32_t kCounter5x7Inches = 12;
// The five slitter counters, 13 to 17, exist on the 5360 only. The first four have four bytes
// each, at slots 176 to 188.
constexpr uint32_t kCounterLeftSlit = 13;
constexpr uint32_t kCounterRightSlit = 14;
constexpr uint32_t kCounterLeftMove = 15;
constexpr uint32_t kCounterRightMove = 16;
constexpr uint32_t kCounterSlitPinch = 17;
// Kept at slot 59, apart from the other counters. After the host stores it the running clock must
// restart from the new hours, or the clock's own count would no longer agree with the stored one.
constexpr uint32_t kCounterOnTime = 18;
// The waste amount is split into a whole part of two bytes at slot 224 and decimals in one byte at
// 226, so both must be written for a consistent amount. Only the 5360 has them.
constexpr uint32_t kCounterWasteInteger = 19;
constexpr uint32_t kCounterWasteDecimal = 20;
// This counter and kCounterSkipped have two bytes each, at slots 233 and 235.
constexpr uint32_t kCounterOccur = 21;
constexpr uint32_t kCounterSkipped = 22;

// The builds a row of the schema belongs to.
enum ESettingModels : uint8_t { kBothModels, kOnly5360, kOnly5310 };

// What the host's Set Parameter does after it stored a setting.
enum class ESettingEffect : uint8_t {
  // The default of a row that names no effect: the host's store changes the value and nothing
  // more.
  kNone,
  kUsbDeviceIdMode,    // the USB descriptors and device ID follow the value
  // Used by kSettingHeadResistance alone. In this schema each effect belongs to exactly one
  // setting, and that setting has a host id, without which the host could not set the effect off.
  kHeadRetune,         // a changed head resistance: the head voltage is tuned again
  kPowerSaveSwitch,    // a changed switch leaves power save
  // Separate from kPowerSaveSwitch because the switch and the time are two settings, so a new time
  // does not by itself leave power save.
  kPowerSaveIdleTime,  // the idle time before power save follows the value
  kAutoRewindTime,     // the automatic rewind follows the value
  kMfgMode,            // the manufacturing mode follows the value
};

// What the host's Set Parameter does after it stored a counter.
enum class ECounterEffect : uint8_t {
  // The default, and the case of every counter except kCounterOnTime.
  kNone,
  kRestartHourMeter,  // the power-on clock restarts from the hours
};

// A setting: the label the panel shows (16 characters, three have 17),
// inclusive limits, the default, the EEPROM address of its slot (0 for a
// setting kept in RAM only), and the parameter id the host reaches it by (0
// for none).
struct SSettingDef {
  // Unique within a build, not within the array: number 10 has a row for each model. A search must
  // first drop the rows of the other model.
  uint16_t usNumber;
  // A row belongs to the build if this is kBothModels or equals kModel.eOwnRows. Across the array
  // that leaves 251 rows for the 5360 and 189 for the 5310, the sizes in the traits records.
  ESettingModels eModels;
  // Gives only the start address; the width is not in the row and has to fit before the next slot.
  // Settings and counters share one address space, so a new slot must be checked against both
  // schemas. Address 0 cannot be used as a slot, since it means RAM only.
  uint16_t usSlot;
  // Several rows have the same text, such as the Min PPS rows, so a label does not identify a
  // setting.
  const char* pcLabel;
  // Limits and default are signed 32-bit, because rows hold both -128 and 999999. The three are
  // filled by position and have one type, so a swapped pair still compiles.
  int32_t lMin;
  int32_t lMax;
  int32_t lDefault;
  // Shared with the counters: no id appears in both schemas, which lets one id name either a
  // setting or a counter. Being optional, it and the effect stand last, and a row with an effect
  // must also write its id.
  uint8_t ucHostId = 0;
  ESettingEffect eEffect = ESettingEffect::kNone;
};

// In each build by number, which is the construction order.
inline constexpr SSettingDef kSettingSchema[] = {
    {kSettingErrorLogCount, kBothModels, 0, "                ", 0, 2048, 0},
    {kSettingStepsPerLineInt, kBothModels, 0, "Step/Line(Int): ", 0, 99, 2},
    {kSettingStepsPerLineDec, kBothModels, 0, "S/L(Dec):       ", 0, 999999, 563568},
    {kSettingReserve1, kBothModels, 0, "Reserve1         ", 0, 255, 128},
    {kSettingReserve2, kBothModels, 0, "Reserve2         ", 0, 255, 128},
    {kSettingPosition, kBothModels, 73, "Position        ", 0, 255, 113, 17},
    {kSettingEnd, kBothModels, 72, "End             ", 0, 255, 113, 16},
    {kSettingSlitterIn, kOnly5360, 78, "SlitterIn       ", 0, 255, 113, 18},
    {kSettingRibbonColor, kBothModels, 0, "RibbonColor     ", 0, 255, 128},
    {kSettingBarcode, kOnly5310, 0, "Barcode         ", 0, 255, 128},
    {kSettingSlitterOut, kOnly5360, 79, "SlitterOut      ", 0, 255, 113, 19},
    {kSettingAdDummy, kBothModels, 0, "AD Dummy        ", 0, 255, 128},
    {kSettingHeadResistance, kBothModels, 54, "Head Resistance ", 4365, 5610, 5100, 112, ESettingEffect::kHeadRetune},
    {kSettingHighEnergy, kBothModels, 201, "W/Dotx100k:     ", 0, 65535, 20600},
    {kSettingLowEnergy, kBothModels, 203, "W/Dotx100k:     ", 0, 65535, 9700},
    {kSettingHighDuty, kBothModels, 205, "THV Duty[8b]:   ", 0, 255, 0},
    {kSettingLowDuty, kBothModels, 206, "THV Duty[8b]:   ", 0, 255, 0},
    {kSettingResistUpper, kBothModels, 207, "HeadResistU     ", 0, 65535, 5610},
    {kSettingResistLower, kBothModels, 209, "HeadResistL     ", 0, 65535, 4365},
    {kSettingTuningFlag, kBothModels, 211, "TuningFlag      ", 0, 255, 255},
    {kSettingCutDuty1st, kBothModels, 0, "Cut Duty 1st    ", 0, 100, 100},
    {kSettingCutDuty2nd, kBothModels, 0, "Cut Duty 2nd    ", 0, 100, 50},
    {kSettingCutDuty3rd, kBothModels, 0, "Cut Duty 3rd    ", 0, 100, 50},
    {kSettingCutDutyWait1st, kBothModels, 0, "DutyWait 1st    ", 0, 300, 180},
    {kSettingCutDutyWait2nd, kBothModels, 0, "DutyWait 2nd    ", 0, 300, 300},
    {kSettingCutDutyBrake, kBothModels, 0, "Cut Duty Rvs    ", 0, 100, 0},
    {kSettingCutBrakeDriveMs, kBothModels, 0, "Cut TimeR x1    ", 0, 30, 0},
    {kSettingCutBrakeWait5Ms, kBothModels, 0, "Cut TimeO x5    ", 0, 20, 0},
    {kSettingCycleR, kBothModels, 0, "Cycle R:        ", 0, 65535, 2344},
    {kSettingCycleG, kBothModels, 0, "Cycle G:        ", 0, 65535, 2344},
    {kSettingCycleB, kBothModels, 0, "Cycle B:        ", 0, 65535, 2344},
    {kSettingOnTimeR, kBothModels, 0, "OnTime R:       ", 0, 65535, 2344},
    {kSettingOnTimeG, kBothModels, 0, "OnTime G:       ", 0, 65535, 2344},
    {kSettingOnTimeB, kBothModels, 0, "OnTime B:       ", 0, 65535, 2344},
    {kSettingLedDutyR, kBothModels, 0, "LedDuty-R[%]:   ", 0, 100, 0},
    {kSettingLedDutyG, kBothModels, 0, "LedDuty-G[%]:   ", 0, 100, 0},
    {kSettingLedDutyB, kBothModels, 0, "LedDuty-B[%]:   ", 0, 100, 0},
    {kSettingLeftSlitOffset, kOnly5360, 83, "L-Slit[dots]    ", -128, 127, 0, 148},
    {kSettingRightSlitOffset, kOnly5360, 84, "R-Slit[dots]    ", -128, 127, 0, 149},
    {kSettingSweepDuty, kOnly5360, 0, "Duty[%]:        ", 0, 100, 50},
    {kSettingTop, kBothModels, 80, "Top             ", -24, 24, 0, 145},
    {kSettingSide, kBothModels, 82, "Side            ", -38, 38, 0, 147},
    {kSettingSensorTrim, kOnly5360, 85, "Sensor          ", -24, 24, 4, 146},
    {kSettingSensorTrim, kOnly5310, 85, "Sensor          ", -24, 24, 0, 146},
    {kSettingRollUpDutyDst, kBothModels, 0, "RollUp Ds[%]    ", 0, 100, 80},
    {kSettingRollUpDutySrc, kBothModels, 0, "RollUp Sr[%]    ", 0, 100, 0},
    {kSettingRollBackDutyDst, kBothModels, 0, "RollBackD[%]    ", 0, 100, 40},
    {kSettingRollBackDutySrc, kBothModels, 0, "RollBackS[%]    ", 0, 100, 90},
    {kSettingTensionSlackDutyDst, kBothModels, 0, "TenSlackD[%]    ", 0, 100, 50},
    {kSettingTensionSlackDutySrc, kBothModels, 0, "TenSlackS[%]    ", 0, 100, 50},
    {kSettingTensionGuideDutyDst, kBothModels, 0, "TenGuideD[%]    ", 0, 100, 0},
    {kSettingTensionGuideDutySrc, kBothModels, 0, "TenGuideS[%]    ", 0, 100, 40},
    {kSettingInitialDutyDst, kBothModels, 0, "Initial D[%]    ", 0, 100, 60},
    {kSettingInitialDutySrc, kBothModels, 0, "Initial S[%]    ", 0, 100, 0},
    {kSettingCalibDutyDst, kBothModels, 0, "Calib Ds[%]     ", 0, 100, 60},
    {kSettingCalibDutySrc, kBothModels, 0, "Calib Sr[%]     ", 0, 100, 0},
    {kSettingPrintYDutyDst, kBothModels, 0, "Print Y D[%]    ", 0, 100, 0},
    {kSettingPrintMDutyDst, kBothModels, 0, "Print M D[%]    ", 0, 100, 0},
    {kSettingPrintCDutyDst, kBothModels, 0, "Print C D[%]    ", 0, 100, 0},
    {kSettingPrintODutyDst, kBothModels, 0, "Print O D[%]    ", 0, 100, 0},
    {kSettingPrintYDutySrc, kBothModels, 0, "Print Y S[%]    ", 0, 100, 0},
    {kSettingPrintMDutySrc, kBothModels, 0, "Print M S[%]    ", 0, 100, 0},
    {kSettingPrintCDutySrc, kBothModels, 0, "Print C S[%]    ", 0, 100, 0},
    {kSettingPrintODutySrc, kBothModels, 0, "Print O S[%]    ", 0, 100, 0},
    {kSettingTensionY, kBothModels, 0, "Tnsion x10      ", 0, 200, 80},
    {kSettingTensionMc, kBothModels, 0, "Tnsion x10      ", 0, 200, 50},
    {kSettingTensionGloss, kBothModels, 0, "Tnsion x10      ", 0, 200, 50},
    {kSettingTensionMatte, kBothModels, 0, "Tnsion x10      ", 0, 200, 50},
    {kSettingRearDummyY, kBothModels, 0, "RDummyY[Line]   ", 0, 295, 112},
    {kSettingRearDummyM, kBothModels, 0, "RDummyM[Line]   ", 0, 295, 112},
    {kSettingRearDummyC, kBothModels, 0, "RDummyC[Line]   ", 0, 295, 112},
    {kSettingRearDummyL, kBothModels, 0, "RDummyL[Line]   ", 0, 295, 112},
    {kSettingToneCurveNo, kBothModels, 49, "TonecurveNo.    ", 0, 1, 0, 63},
    {kSettingHeatControl, kBothModels, 0, "Heat Control    ", 0, 1, 1},
    {kSettingHumidCorrect, kBothModels, 0, "Humid Correct SW", 0, 1, 1},
    {kSettingRollbackFlag, kBothModels, 58, "Rollback Flag   ", 0, 3, 2},
    {kSettingPrePrintedLines, kBothModels, 32, "PrePrntdLine    ", 0, 65535, 0},
    {kSettingYmc, kBothModels, 64, "YMC             ", 70, 150, 100, 49},
    {kSettingLami, kBothModels, 65, "Lami            ", 80, 120, 100, 50},
    {kSettingMatte, kBothModels, 66, "Matte           ", 80, 120, 100, 51},
    {kSettingYmcMinor, kBothModels, 69, "YMC Minor       ", 0, 9, 0, 52},
    {kSettingLamiMinor, kBothModels, 70, "Lami Minor      ", 0, 9, 0, 53},
    {kSettingMatteMinor, kBothModels, 71, "Matte Minor     ", 0, 9, 0, 54},
    {kSettingYmcLow, kBothModels, 74, "YMC Low         ", 0, 255, 100, 55},
    {kSettingYmcLowMinor, kBothModels, 75, "YMC Low Minor   ", 0, 9, 0, 56},
    {kSettingMatte2, kBothModels, 76, "Matte 2         ", 0, 255, 100, 57},
    {kSettingMatte2Minor, kBothModels, 77, "Matte 2 Minor   ", 0, 9, 0, 58},
    {kSettingMatteGloss, kBothModels, 50, "Matte Gloss     ", 0, 255, 105, 59},
    {kSettingDeglossB, kBothModels, 51, "Degloss B       ", 0, 255, 195, 60},
    {kSettingDeglossW, kBothModels, 52, "Degloss W       ", 0, 255, 205, 61},
    {kSettingMatte2TableUse, kBothModels, 0, "Matte2TableUse  ", 0, 1, 0},
    {kSettingPreheatDuty, kBothModels, 0, "Preheat Duty    ", 0, 100, 20},
    {kSettingPreheatOffReady, kBothModels, 0, "Preheat Off     ", -1, 255, -1, 162},
    {kSettingPreheatOnReady, kBothModels, 0, "Preheat On      ", -1, 255, -1, 161},
    {kSettingPreheatKeep, kBothModels, 0, "Preheat Keep    ", -1, 120, -1},
    {kSettingPreheatCounter, kBothModels, 0, "Counterx100     ", 0, 1200, 600},
    {kSettingPreheatOffPrint, kBothModels, 0, "Preheat Off     ", -1, 255, -1, 164},
    {kSettingPreheatOnPrint, kBothModels, 0, "Preheat On      ", -1, 255, -1, 163},
    {kSettingPreheatSwReady, kBothModels, 0, "PreheatSwReady  ", 0, 1, 1, 167},
    {kSettingPreheatSwPrint, kBothModels, 0, "PreheatSwPrint  ", 0, 1, 1, 168},
    {kSettingTProtectOn, kBothModels, 0, "TProtect On     ", 0, 256, 73},
    {kSettingTProtectOff, kBothModels, 0, "TProtect Off    ", 0, 256, 73},
    {kSettingTProtectOn2, kBothModels, 0, "TProtectOn2     ", 0, 256, 58},
    {kSettingTProtectOff2, kBothModels, 0, "TProtectOff2    ", 0, 256, 58},
    {kSettingTProtectOvercoat, kBothModels, 0, "TProtectL Lv    ", 0, 256, 73, 165},
    {kSettingTProtectOvercoatSw, kBothModels, 0, "TProtectL SW    ", 0, 1, 0, 166},
    {kSettingPaperFeedBackMinPps, kBothModels, 0, "Min PPS:        ", 0, 10000, 700},
    {kSettingPaperFeedBackMaxPps, kBothModels, 0, "Max PPS:        ", 0, 20000, 8000},
    {kSettingPaperFeedBackUpMs, kBothModels, 0, "Up Time:        ", 0, 1000, 200},
    {kSettingPaperFeedBackDownMs, kBothModels, 0, "Down Time:      ", 0, 1000, 250},
    {kSettingChadCutPosiMinPps, kBothModels, 0, "Min PPS:        ", 0, 10000, 700},
    {kSettingChadCutPosiMaxPps, kBothModels, 0, "Max PPS:        ", 0, 20000, 8000},
    {kSettingChadCutPosiUpMs, kBothModels, 0, "Up Time:        ", 0, 1000, 250},
    {kSettingChadCutPosiDownMs, kBothModels, 0, "Down Time:      ", 0, 1000, 250},
    {kSettingPageCutPosiMinPps, kBothModels, 0, "Min PPS:        ", 0, 10000, 700},
    {kSettingPageCutPosiMaxPps, kBothModels, 0, "Max PPS:        ", 0, 20000, 9000},
    {kSettingPageCutPosiUpMs, kBothModels, 0, "Up Time:        ", 0, 1000, 250},
    {kSettingPageCutPosiDownMs, kBothModels, 0, "Down Time:      ", 0, 1000, 250},
    {kSettingNextPrintPosiMinPps, kBothModels, 0, "Min PPS:        ", 0, 10000, 700},
    {kSettingNextPrintPosiMaxPps, kBothModels, 0, "Max PPS:        ", 0, 20000, 9000},
    {kSettingNextPrintPosiUpMs, kBothModels, 0, "Up Time:        ", 0, 1000, 250},
    {kSettingNextPrintPosiDownMs, kBothModels, 0, "Down Time:      ", 0, 1000, 250},
    {kSettingPaperFeedBackPanMinPps, kOnly5360, 0, "Min PPS:        ", 0, 10000, 700},
    {kSettingPaperFeedBackPanMaxPps, kOnly5360, 0, "Max PPS:        ", 0, 20000, 3000},
    {kSettingPaperFeedBackPanUpMs, kOnly5360, 0, "Up Time:        ", 0, 1000, 200},
    {kSettingPaperFeedBackPanDownMs, kOnly5360, 0, "Down Time:      ", 0, 1000, 250},
    {kSettingPageCutPosiPanMinPps, kOnly5360, 0, "Min PPS:        ", 0, 10000, 700},
    {kSettingPageCutPosiPanMaxPps, kOnly5360, 0, "Max PPS:        ", 0, 20000, 3000},
    {kSettingPageCutPosiPanUpMs, kOnly5360, 0, "Up Time:        ", 0, 1000, 250},
    {kSettingPageCutPosiPanDownMs, kOnly5360, 0, "Down Time:      ", 0, 1000, 250},
    {kSettingNextPrintPosiPanMinPps, kOnly5360, 0, "Min PPS:        ", 0, 10000, 700},
    {kSettingNextPrintPosiPanMaxPps, kOnly5360, 0, "Max PPS:        ", 0, 20000, 3000},
    {kSettingNextPrintPosiPanUpMs, kOnly5360, 0, "Up Time:        ", 0, 1000, 250},
    {kSettingNextPrintPosiPanDownMs, kOnly5360, 0, "Down Time:      ", 0, 1000, 250},
    {kSettingSlittingMainMinPps, kOnly5360, 0, "Min PPS         ", 100, 1000, 700},
    {kSettingSlittingMainMaxPps, kOnly5360, 0, "Max PPS         ", 1200, 20000, 5024},
    {kSettingSlittingMainUpDownMs, kOnly5360, 0, "UpDown[ms]      ", 50, 1000, 150},
    {kSettingSlittingSlitterMinPps, kOnly5360, 0, "Min PPS         ", 100, 1000, 890},
    {kSettingSlittingSlitterMaxPps, kOnly5360, 0, "Max PPS         ", 100, 20000, 6400},
    {kSettingSlittingSlitterUpDownMs, kOnly5360, 0, "UpDown[ms]      ", 50, 1000, 149},
    {kSettingPaperGuideSlitterMinPps, kOnly5360, 0, "Min PPS         ", 100, 1000, 890},
    {kSettingPaperGuideSlitterMaxPps, kOnly5360, 0, "Max PPS         ", 100, 20000, 8000},
    {kSettingPaperGuideSlitterUpDownMs, kOnly5360, 0, "UpDown[ms]      ", 50, 1000, 250},
    {kSettingEjectSlitterMinPps, kOnly5360, 0, "Min PPS         ", 100, 1000, 890},
    {kSettingEjectSlitterMaxPps, kOnly5360, 0, "Max PPS         ", 100, 20000, 8000},
    {kSettingEjectSlitterUpDownMs, kOnly5360, 0, "UpDown[ms]      ", 50, 1000, 149},
    {kSettingSlitFrom, kOnly5360, 0, "From[Line]      ", 0, 9999, 1000},
    {kSettingSlitTo, kOnly5360, 0, "To[Line]        ", 0, 9999, 2500},
    {kSettingKnockMainMinPps, kOnly5360, 0, "Min PPS         ", 100, 1000, 700},
    {kSettingKnockMainMaxPps, kOnly5360, 0, "Max PPS         ", 100, 20000, 5024},
    {kSettingKnockMainUpDownMs, kOnly5360, 0, "UpDown[ms]      ", 50, 1000, 150},
    {kSettingKnock, kOnly5360, 0, "Enabled         ", 0, 1, 0},
    {kSettingKnockLength, kOnly5360, 0, "Len[line]       ", 300, 9999, 2250},
    {kSettingKnockCycle, kOnly5360, 0, "Cycle[prints]   ", 1, 999, 1},
    {kSettingKnockEx, kOnly5360, 0, "Enabled         ", 0, 1, 1},
    {kSettingKnockExLength, kOnly5360, 0, "Len[line]       ", 300, 9999, 2250},
    {kSettingKnockExCycle, kOnly5360, 0, "Cycle[prints]   ", 1, 999, 1},
    {kSettingExtraFeedMainMinPps, kOnly5360, 0, "Min PPS         ", 100, 1000, 700},
    {kSettingExtraFeedMainMaxPps, kOnly5360, 0, "Max PPS         ", 100, 20000, 2000},
    {kSettingExtraFeedMainUpDownMs, kOnly5360, 0, "UpDown[ms]      ", 50, 1000, 150},
    {kSettingExtraFeedSlitterMinPps, kOnly5360, 0, "Min PPS         ", 100, 1000, 890},
    {kSettingExtraFeedSlitterMaxPps, kOnly5360, 0, "Max PPS         ", 100, 20000, 2200},
    {kSettingExtraFeedSlitterUpDownMs, kOnly5360, 0, "UpDown[ms]      ", 50, 1000, 150},
    {kSettingExtraFeed, kOnly5360, 0, "Enabled         ", 0, 1, 0},
    {kSettingExtraFeedLength, kOnly5360, 0, "Len[line]       ", 300, 9999, 600},
    {kSettingPause, kOnly5360, 0, "Enabled         ", 0, 1, 1},
    {kSettingPauseDistance, kOnly5360, 0, "Distance[mm]    ", 1, 999, 65},
    {kSettingPauseWait, kOnly5360, 0, "Wait[ms]        ", 0, 9999, 500},
    {kSettingPauseDistanceEx1, kOnly5360, 0, "Dist.Ex1[mm]    ", 1, 999, 55},
    {kSettingPauseWaitEx1, kOnly5360, 0, "Wait Ex1[ms]    ", 0, 9999, 500},
    {kSettingPauseDistanceEx2, kOnly5360, 0, "Dist.Ex2[mm]    ", 1, 999, 65},
    {kSettingPauseWaitEx2, kOnly5360, 0, "Wait Ex2[ms]    ", 0, 9999, 250},
    {kSettingRaise, kOnly5360, 0, "Enabled         ", 0, 1, 0},
    {kSettingRaiseDistance, kOnly5360, 0, "Distance[mm]    ", 1, 999, 60},
    {kSettingKeyEnable, kBothModels, 0, "Key Enable       ", 0, 1, 1},
    {kSettingEepromBackup, kBothModels, 53, "Eeprom Backup   ", 0, 1, 1, 113},
    {kSettingGrayLine, kBothModels, 0, "Line =          ", 1, 1000, 24},
    {kSettingGrayY, kBothModels, 0, "GrayY=          ", 0, 1023, 700},
    {kSettingGrayM, kBothModels, 0, "GrayM=          ", 0, 1023, 700},
    {kSettingGrayC, kBothModels, 0, "GrayC=          ", 0, 1023, 700},
    {kSettingGrayL, kBothModels, 0, "GrayL=          ", 0, 1023, 700},
    {kSettingRollDiameter, kBothModels, 0, "Diameter(x10)   ", 0, 500, 200},
    {kSettingMaxPpsBc, kBothModels, 0, "Max PPS_BC      ", 0, 10000, 8000},
    {kSettingMaxPpsD, kBothModels, 0, "Max PPS_D       ", 0, 10000, 6500},
    {kSettingMaxPpsE, kBothModels, 0, "Max PPS_E       ", 0, 10000, 8000},
    {kSettingMinPpsBcde, kBothModels, 0, "Min PPS         ", 0, 10000, 700},
    {kSettingUpTimeB, kBothModels, 0, "UpTimeB         ", 0, 1000, 125},
    {kSettingDownTimeB, kBothModels, 0, "DnTimeB         ", 0, 1000, 100},
    {kSettingUpTimeC, kBothModels, 0, "UpTimeC         ", 0, 1000, 450},
    {kSettingDownTimeC, kBothModels, 0, "DnTimeC         ", 0, 1000, 300},
    {kSettingUpTimeD, kBothModels, 0, "UpTimeD         ", 0, 1000, 300},
    {kSettingDownTimeD, kBothModels, 0, "DnTimeD         ", 0, 1000, 41},
    {kSettingUpTimeE, kBothModels, 0, "UpTimeE         ", 0, 1000, 167},
    {kSettingDownTimeE, kBothModels, 0, "DnTimeE         ", 0, 1000, 41},
    {kSettingRollUpSpeedY, kBothModels, 0, "RlupSpdY        ", 0, 3000, 1350},
    {kSettingRollUpSpeedMco, kBothModels, 0, "RlupSpdMCO      ", 0, 3000, 1350},
    {kSettingRollUpCount, kBothModels, 0, "Count           ", 0, 500, 340},
    {kSettingRibbonMotorSpeed, kBothModels, 0, "RibmtrSpeed     ", 0, 3000, 1350},
    {kSettingRibbonMotorLoad, kBothModels, 0, "RibmtrT         ", 0, 1000, 540},
    {kSettingProll, kBothModels, 0, "Proll           ", 0, 1, 0},
    {kSettingDriverMode, kBothModels, 36, "Driver Mode     ", 0, 3, 3, 62, ESettingEffect::kUsbDeviceIdMode},
    {kSettingCutWait, kBothModels, 0, "Wait[mSec]      ", 0, 5000, 0},
    {kSettingRibbonMotorDuty, kBothModels, 0, "RibMtrDuty      ", 0, 100, 70},
    {kSettingRibbonMotorDriveMs, kBothModels, 0, "RibMtrDrvTim    ", 0, 1000, 100},
    {kSettingCheckLimitNum, kBothModels, 0, "CheckLimitNum   ", 0, 50, 15},
    {kSettingEndDriveOn, kBothModels, 0, "SW              ", 0, 1, 1},
    {kSettingEndDriveDuty, kBothModels, 0, "Duty [%]        ", 0, 100, 50},
    {kSettingEndDriveRightToLeftMs, kBothModels, 0, "RtoL [msec]     ", 0, 1000, 100},
    {kSettingEndDriveLeftToRightMs, kBothModels, 0, "LtoR [msec]     ", 0, 1000, 100},
    {kSettingEndDriveWait, kBothModels, 0, "Wait [msec]     ", 0, 1000, 50},
    {kSettingRibbonHistoryNextIndex, kBothModels, 0, "RemLisNexIn     ", 0, 65535, 0},
    {kSettingRibbonHistoryStoredState, kBothModels, 200, "RemLisModSta:   ", 0, 255, 255},
    {kSettingRibbonHistoryState, kBothModels, 0, "RemLisModSta:   ", 0, 255, 255},
    {kSettingRibbonTestDutyDst, kBothModels, 0, "Duty[%]:        ", 0, 100, 50},
    {kSettingRibbonTestUnlookDst, kBothModels, 0, "UnlookSlit:     ", 0, 1000, 100},
    {kSettingRibbonTestTargetDst, kBothModels, 0, "TargetSlit:     ", 3000, 6000, 4500},
    {kSettingRibbonTestDutySrc, kBothModels, 0, "Duty[%]:        ", 0, 100, 50},
    {kSettingRibbonTestUnlookSrc, kBothModels, 0, "UnlookSlit:     ", 0, 1000, 100},
    {kSettingRibbonTestTargetSrc, kBothModels, 0, "TargetSlit:     ", 3000, 6000, 4500},
    {kSettingHeadPinchTest, kBothModels, 244, "Test            ", 0, 999999, 0},
    {kSettingHeadPinchTarget, kBothModels, 0, "Target          ", 0, 999999, 900},
    {kSettingFeedCutTest, kBothModels, 248, "Test            ", 0, 999999, 0},
    {kSettingFeedCutTarget, kBothModels, 0, "Target          ", 0, 999999, 900},
    {kSettingSkewAngle, kBothModels, 0, "DegreeX100:     ", 1000, 36000, 6572},
    {kSettingSkewCorrNum, kBothModels, 0, "SkewCorrNum:    ", 0, 10, 6},
    {kSettingRealignCycle, kBothModels, 0, "Cycle:          ", 0, 999, 2},
    {kSettingBackOffDegrees, kOnly5360, 0, "Degrees         ", 0, 720, 90},
    {kSettingRealignYoung, kOnly5360, 0, "On(1)/Off(0)    ", 0, 1, 1},
    {kSettingRealignNarrow, kOnly5360, 0, "On(1)/Off(0)    ", 0, 1, 1},
    {kSettingFirstPrints, kBothModels, 0, "FirstPU         ", 0, 65535, 60, 197},
    {kSettingPaperDiamRotDeg, kBothModels, 0, "DegreeX100:     ", 1000, 36000, 4500},
    {kSettingIsoRfidMode, kBothModels, 0, "ISO RFID Mode:  ", 0, 7, 2},
    {kSettingRfidBlock, kBothModels, 0, "RF-ID Block#    ", 0, 56, 22, 221},
    {kSettingRfidTestNum, kBothModels, 0, "RF-ID TestNum   ", 0, 255, 20, 222},
    {kSettingCutLength, kBothModels, 0, "CutLen[Line]:   ", 12, 2500, 48},
    {kSettingEnvTherm, kBothModels, 37, "Env.Therm.      ", 0, 255, 128, 177},
    {kSettingStepperOnSeconds, kBothModels, 38, "StpmOn[sec]     ", 0, 65535, 0, 176},
    {kSettingEnvTherm8BitAd, kBothModels, 0, "EvnTherm8bAd:   ", -1, 255, -1},
    {kSettingStpmOnParamSec, kBothModels, 0, "Sec:            ", -1, 65535, -1},
    {kSettingMfgMode, kBothModels, 0, "MFG Mode:       ", 0, 65535, 0, 223, ESettingEffect::kMfgMode},
    {kSettingSpareDuty, kBothModels, 0, "Duty [%]        ", 0, 100, 80},
    {kSettingWaitCombo, kBothModels, 81, "Wait Combo      ", 0, 100, 5, 192},
    {kSettingAutoRewindMinutes, kBothModels, 56, "Minutes:        ", 0, 720, 720, 193, ESettingEffect::kAutoRewindTime},
    {kSettingChadCount, kBothModels, 0, "ChadCountToCut: ", 1, 4, 2},
    {kSettingWasteCheck, kOnly5360, 227, "Error:          ", 0, 1, 0, 194},
    {kSettingWasteThreshold, kOnly5360, 228, "Threshold:      ", 0, 9999, 375, 195},
    {kSettingEnvThermLimit, kOnly5360, 0, "8bit A/D:       ", 0, 255, 98},
    {kSettingRibbon7000Mode, kOnly5310, 222, "7000PUMode:     ", 0, 1, 0, 216},
    {kSettingExtendLine, kBothModels, 0, "ExtendLine      ", 0, 30, 12},
    {kSettingProcessLine, kBothModels, 0, "ProcessLine     ", -1, 30, 18},
    {kSettingPanoramaError, kOnly5360, 223, "PanoErrFlag:    ", 0, 1, 0, 196},
    {kSettingIsDetected, kBothModels, 237, "IsDetected      ", 0, 1, 0},
    {kSettingPowerSaveOn, kBothModels, 42, "On(1)/Off(0):   ", 0, 1, 0, 198, ESettingEffect::kPowerSaveSwitch},
    {kSettingPowerSaveTime, kBothModels, 43, "Time[min]:      ", 0, 240, 5, 199, ESettingEffect::kPowerSaveIdleTime},
};

// Differs from a setting in having no limits and no default, so the schema itself puts no bound on
// what is stored.
struct SCounterDef {
  uint16_t usNumber;
  ESettingModels eModels;
  // Each counter has a slot, none is in RAM only. The spacing to the next used address, two to
  // four bytes in most rows, bounds how far a counter can grow.
  uint16_t usSlot;
  const char* pcLabel;
  // Has no default, unlike a setting's id: each counter can be reached by the host. The ids run
  // from 225 to 248 with gaps at 227 and 241, so they cannot be computed from the number.
  uint8_t ucHostId;
  ECounterEffect eEffect = ECounterEffect::kNone;
};

// In each build by number, which is the construction order.
inline constexpr SCounterDef kCounterSchema[] = {
    {kCounterTotal, kBothModels, 88, "Total           ", 225},
    {kCounterMainte, kBothModels, 92, "Mainte          ", 226},
    {kCounterCut, kBothModels, 100, "Cut             ", 228},
    {kCounterHead, kBothModels, 96, "Head            ", 229},
    {kCounterMainteInches, kBothModels, 104, "Mainte          ", 230},
    {kCounterHeadInches, kBothModels, 107, "Head            ", 231},
    {kCounter6x4, kBothModels, 110, "6x4             ", 232},
    {kCounter6x4Inches, kBothModels, 113, "6x4             ", 233},
    {kCounter6x8, kBothModels, 116, "6x8             ", 234},
    {kCounter6x8Inches, kBothModels, 119, "6x8             ", 235},
    {kCounter5x7, kBothModels, 122, "5x7             ", 236},
    {kCounter5x7Inches, kBothModels, 125, "5x7             ", 237},
    {kCounterLeftSlit, kOnly5360, 176, "L-Slit          ", 242},
    {kCounterRightSlit, kOnly5360, 180, "R-Slit          ", 243},
    {kCounterLeftMove, kOnly5360, 184, "L-Move          ", 244},
    {kCounterRightMove, kOnly5360, 188, "R-Move          ", 245},
    {kCounterSlitPinch, kOnly5360, 230, "S-Pinch         ", 248},
    {kCounterOnTime, kBothModels, 59, "On Time         ", 240, ECounterEffect::kRestartHourMeter},
    {kCounterWasteInteger, kOnly5360, 224, "Integer:        ", 246},
    {kCounterWasteDecimal, kOnly5360, 226, "Decimal:        ", 247},
    {kCounterOccur, kBothModels, 233, "Occur:          ", 238},
    {kCounterSkipped, kBothModels, 235, "Skipped:        ", 239},
};
