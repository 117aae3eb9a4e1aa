#!/usr/bin/env bash
# check_model_symbols.sh MODEL PROGRAM OWN OTHER [--holds-own]: fails when a
# program built for MODEL (5360 or 5310) holds a name that only the other
# model's build has: one the lists below name, or one that the other model's
# own sources define and this model's do not (OWN and OTHER list the objects
# of each model's own sources). With --holds-own, also when it lacks one of
# its own model's listed names (a printer program links them all: the lists
# below cannot go stale).
set -euo pipefail
model=$1
program=$2
own_objects=$3
other_objects=$4
holds_own=${5:-}
nm=${NM:-nm}
export LC_ALL=C

# The slitter unit, its sensors, motors, encoders and interrupt, the slitting
# print and its options, the trim tray and panorama printing.
only_5360=(
  CSlitter CSlitPinch CSlitWaste g_cSlitterL g_cSlitterR g_cSlitPinch g_cSlitWaste g_LSlitEnc g_RSlitEnc
  g_StpSlitter g_ChopSlitterL g_ChopSlitterR g_ChopSlitPinch g_AdSlitterIn g_AdSlitterOut
  g_InLeftSlitEnc g_InRightSlitEnc g_InLeftSlitPosi g_InRightSlitPosi g_InSlitPinchUp g_InSlitPinchDown
  g_SensorLeftSlitEnc g_SensorRightSlitEnc g_SensorLeftSlitPosi g_SensorRightSlitPosi
  IsrGpioBank67 SecondFeedStepperTick StartSecondFeedStepper
  CheckSlitters SeqMoveSlitters SeqMoveSlitPinch SeqSlittersToHome SlittersToHomeIfFiveInch SettleSlitters
  ComputeSlitterTargets SplitCutPositions SlitterGuardOffNeeded StartSlittersForCommand MoveSlittersForCommand
  ActionSlitterMove ActSlitterMove SeqSlitterMove CopySlitterLog ClearSlitterWaste IsSerialNumberUnset
  SeqSlitPage SeqSlitSegment SeqFinishSlitting CheckPaperAtSlitterExit CheckSlitterSensorsCovered
  KnockIfDue PrepareExtraFeed ArmPauseControl ArmRaiseRollers CheckLeftoverPaper
  CEventMngTrimTrayFull g_cEventMngTrimTrayFull g_ucPanoramaContinue
  SeqRibbonMarkSearchEx CRibbonDrive::ReapplyDirections SeqPaperResetup SeqSkewCorrectFeed)
# The two-sensor paper checks, the cut of the finishing stage and its extra
# feed, the 7000-print ribbon mode and the barcode sensor.
only_5310=(
  IsPaperSensorsState CheckPaperSensorsMode1 SeqFinishCut ExtraFeedAfterLastCut CRibbon7000Mode
  IsRibbon7000Media g_AdBarcode)

case $model in
  5360) own=("${only_5360[@]}") other=("${only_5310[@]}") ;;
  5310) own=("${only_5310[@]}") other=("${only_5360[@]}") ;;
  *) echo "unknown model $model" >&2; exit 2 ;;
esac

symbols=$("$nm" -C "$program")
count=$(wc -l <<<"$symbols")
if [ "$count" -lt 1000 ]; then
  echo "$program: only $count symbols, not a firmware program"
  exit 1
fi

# The global names a list of objects defines (not those every user of an
# inline function or template defines too).
defined_by() {
  xargs -r "$nm" -C --defined-only <"$1" | awk '$2 ~ /^[TDBRGS]$/ { $1 = ""; $2 = ""; print substr($0, 3) }' | sort -u
}
for list in "$other_objects" "$own_objects"; do
  [ -s "$list" ] || { echo "$list: no objects listed"; exit 1; }
done
mapfile -t -O ${#other[@]} other < <(comm -23 <(defined_by "$other_objects") <(defined_by "$own_objects"))

status=0
# Whole words: "CSlitter" finds "CSlitter::Poll()", not "CSlitterLike".
if found=$(grep -wF -f <(printf '%s\n' "${other[@]}") <<<"$symbols"); then
  echo "$program ($model) holds names of the other model's build:"
  sort -u <<<"$found" | sed 's/^/  /'
  status=1
fi
if [ "$holds_own" = --holds-own ]; then
  for name in "${own[@]}"; do
    if ! grep -qwF -- "$name" <<<"$symbols"; then
      echo "$program ($model) lacks $name"
      status=1
    fi
  done
fi
exit $status
