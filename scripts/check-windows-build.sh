#!/usr/bin/env bash
# check-windows-build.sh FILE...: checks built Windows modules without running
# them, over `objdump -p`. Each FILE is known by its file name:
# - every module is a 32-bit PE file (pei-i386) and imports only from the
#   system's DLLs (KERNEL32, the C run-time, SETUPAPI for the USB library):
#   never from the project's DLLs, which are loaded by name, nor from a
#   run-time of the compiler or a DLL of Little CMS;
# - each DLL exports exactly the names (and ordinals) below, undecorated;
# - the upgrade tool is a console program that loads the SDK itself.
# Prints what is wrong and exits 1 when anything is.
set -euo pipefail
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}

# The exported interface: module, ordinal ("-": any) and name.
exports_table() {
  cat <<'TABLE'
VB5310UsbCtrl.dll 1 SDKUsb_Open
VB5310UsbCtrl.dll 2 SDKUsb_OpenEx
VB5310UsbCtrl.dll 3 SDKUsb_Close
VB5310UsbCtrl.dll 4 SDKUsb_GetPipeHandle
VB5310UsbCtrl.dll 5 SDKUsb_ClosePipe
VB5310UsbCtrl.dll 6 SDKUsb_AbortPipe
VB5310UsbCtrl.dll 7 SDKUsb_ResetPipe
VB5310UsbCtrl.dll 8 SDKUsb_CheckDevice
VB5310UsbCtrl.dll 9 SDKUsb_ResetDevice
VB5310UsbCtrl.dll 18 SDKUsb_GetDeviceIDString
VB5310UsbCtrl.dll 19 SDKUsb_GetDeviceHandle
VB5310UsbCtrl.dll 20 SDKUsb_CheckDeviceName
VB5310UsbCtrl.dll 21 SDKUsb_GetDeviceName
VB5310upgrade.dll 1 pxrusb_MakeThread
VB5310upgrade.dll 2 pxrusb_open
VB5310upgrade.dll 3 pxrusb_close
VB5310upgrade.dll 4 pxrusb_ReleaseThread
VB5310upgrade.dll 5 pxrusb_listupPrinter
VB5310upgrade.dll 6 pxrusb_listupPrinterSN
VB5310upgrade.dll 7 pxrusb_selectPrinter
VB5310upgrade.dll 8 pxrusb_selectPrinterSN
VB5310upgrade.dll 9 pxrusb_getPrinterInfo
VB5310upgrade.dll 10 pxrusb_imageformat
VB5310upgrade.dll 11 pxrusb_setmtf
VB5310upgrade.dll 12 pxrusb_makeGamma
VB5310upgrade.dll 13 pxrusb_setIcctable
VB5310upgrade.dll 14 pxrusb_copies
VB5310upgrade.dll 15 pxrusb_status
VB5310upgrade.dll 16 pxrusb_statusAll
VB5310upgrade.dll 17 pxrusb_startpage
VB5310upgrade.dll 18 pxrusb_endpage
VB5310upgrade.dll 19 pxrusb_WakeUpStandby
VB5310upgrade.dll 20 pxrusb_write
VB5310upgrade.dll 21 pxrusb_setPrinterInfo
VB5310upgrade.dll 22 pxrusb_getGamma
VB5310upgrade.dll 23 pxrusb_getMtf
VB5310upgrade.dll 24 pxrusb_cancelCopies
VB5310upgrade.dll 25 pxrusb_setPrinterToneCurve
VB5310upgrade.dll 26 pxrusb_getPrinterToneCurve
VB5310upgrade.dll 27 pxrusb_blinkLED
VB5310upgrade.dll 28 pxrusb_resetPrinter
VB5310upgrade.dll 29 pxrusb_setCutList
VB5310upgrade.dll 30 pxrusb_setLaminatePattern
VB5310upgrade.dll 31 pxrusb_AttachThreadCount
VB5310upgrade.dll 32 pxrusb_getPrintIDStatus
VB5310upgrade.dll 35 pxrusb_updateFirmware
VB5310upgrade.dll 36 pxrusb_resetErrHistory
VB5310upgrade.dll 37 pxrusb_setDiagnostic
VB5310upgrade.dll 38 pxrusb_getDiagnostic
VB5310upgrade.dll 40 pxrusb_color_adjustment
VB5310upgrade.dll 41 pxrusb_color_adjustmentEx
VB5310upgrade.dll 56 pxrusb_setParameter
VB5310upgrade.dll 57 pxrusb_getParameter
VB5310upgrade.dll 58 pxrusb_getEEPROM
VB5310upgrade.dll 65 pxrusb_SendCommand
VB5310upgrade.dll 66 pxrusb_SendRawData
VB5310upgrade.dll 67 pxrusb_command_diagnostic
VB5310upgrade.dll 68 pxrusb_GetModelName
VB5310upgrade.dll 73 pxrusb_universal_command
VB5310upgrade.dll 74 pxrusb_update_laminate
VB5310upgrade.dll 75 pxrusb_setEepromBackupParameter
VB5310ColorMatch.dll 1 SDKCMOpenProfile
VB5310ColorMatch.dll 2 SDKCMOpenProfile_
VB5310ColorMatch.dll 3 SDKCMCloseProfile
VB5310ColorMatch.dll 4 SDKCMCloseProfile_
VB5310ColorMatch.dll 5 SDKCMCreatLUT
VB5310ColorMatch.dll 6 SDKCMCreatLUT_
VB5310ColorMatch.dll 7 SDKCMCreateColorWorld
VB5310ColorMatch.dll 8 SDKCMCreateColorWorld_
VB5310ColorMatch.dll 9 SDKCMDisposeColorWorld
VB5310ColorMatch.dll 10 SDKCMDisposeColorWorld_
VB5310ColorMatch.dll 11 SDKCMMatchPixelMap
VB5310ColorMatch.dll 12 SDKCMMatchPixelMap_
VB5310ColorMatch.dll 13 SDKCMMatchPlaneMap
VB5310ColorMatch.dll 14 SDKCMMatchPlaneMap_
VB5310ColorMatch.dll 15 SDKCMGetNumsOfInPixComp
VB5310ColorMatch.dll 16 SDKCMGetNumsOfInPixComp_
VB5310ColorMatch.dll 17 SDKCMGetNumsOfOutPixComp
VB5310ColorMatch.dll 18 SDKCMGetNumsOfOutPixComp_
VB5310ColorMatch.dll 19 SDKCMGetPartialProfileElement
VB5310ColorMatch.dll 20 SDKCMGetPartialProfileElement_
VB5310ColorMatch.dll 21 SDKCMGetProfileHeader
VB5310ColorMatch.dll 22 SDKCMGetProfileHeader_
VB5310ColorMatch.dll 23 SDKCMConvertColorWorldToIPB
VB5310ColorMatch.dll 24 SDKCMConvertColorWorldToIPB_
VB5310ColorMatch.dll 25 SDKCMGetTagTableInfo
VB5310ColorMatch.dll 26 SDKCMGetTagTableInfo_
VB5310IP.dll - ip_imageProc
VB5310IP.dll - ip_checkIpp
VB5310IP.dll - ip_getMemorySize
VB5310IP.dll - ip_writeImage
TABLE
}

# The DLLs a module may import from (lower case), beyond KERNEL32 and the C run-time.
extra_imports() {
  case $1 in
    VB5310UsbCtrl.dll) echo setupapi.dll ;;
  esac
}

program=V53XXupgrade.exe

# objdump -p as lines: "format F", "subsystem N", "import DLL", "importfn DLL
# NAME", "export ORDINAL NAME" and "entry ORDINAL" (every address-table entry).
read_module() {
  "$objdump" -p "$1" | awk '
    / file format / { print "format", $NF }
    /^Subsystem/ { print "subsystem", $2 + 0 }
    /^Ordinal Base/ { base = $3 }
    /DLL Name:/ { dll = tolower($3); print "import", dll; next }
    dll != "" && /^\t[0-9a-f]+\t +[0-9]+ +[^ ]+$/ { print "importfn", dll, $NF; next }
    /^$/ { dll = "" }
    /^Export Address Table --/ { section = "eat"; next }
    /^\[Ordinal\/Name Pointer\] Table/ { section = "names"; next }
    section == "eat" && /\+base\[/ {
      match($0, /\+base\[ *[0-9]+\]/); s = substr($0, RSTART + 6, RLENGTH - 7); print "entry", s + 0; next }
    section == "names" && /^\t\[ *[0-9]+\]/ {
      match($0, /\[ *[0-9]+\]/); n = substr($0, RSTART + 1, RLENGTH - 2); print "export", n + base, $NF; next }
    /^[^\t]/ { section = "" }
  '
}

failures=0
fail() {
  echo "$module: $*" >&2
  failures=$((failures + 1))
}

check_module() {
  local file=$1 facts
  module=$(basename "$file")
  if [ ! -f "$file" ]; then fail "not built"; return; fi
  if [ "$module" != "$program" ] && ! exports_table | grep -q "^$module "; then
    fail "not a module of the Windows build"
    return
  fi
  facts=$(read_module "$file")

  local format
  format=$(sed -n 's/^format //p' <<<"$facts")
  [ "$format" = pei-i386 ] || fail "format ${format:-unknown}, not pei-i386"

  local allowed=" kernel32.dll msvcrt.dll $(extra_imports "$module") " dll
  for dll in $(sed -n 's/^import //p' <<<"$facts"); do
    [[ $allowed == *" $dll "* ]] || fail "imports from $dll"
  done

  if [ "$module" = "$program" ]; then
    local subsystem fn
    subsystem=$(sed -n 's/^subsystem //p' <<<"$facts")
    [ "$subsystem" = 3 ] || fail "subsystem ${subsystem:-unknown}, not 3 (console)"
    for fn in LoadLibraryA GetProcAddress; do
      grep -qx "importfn kernel32.dll $fn" <<<"$facts" || fail "does not import $fn"
    done
    return
  fi

  local fault
  while IFS= read -r fault; do
    fail "$fault"
  done < <(exports_table | awk -v module="$module" '
    FNR == NR { if ($1 == module) { want[$3] = $2; order[++count] = $3 } next }
    $1 == "entry" { entries++ }
    $1 == "export" {
      named++
      have[$3] = $2
      if ($3 ~ /@/) print "decorated export " $3
      else if (!($3 in want)) print "extra export " $3
    }
    END {
      for (i = 1; i <= count; i++) {
        name = order[i]
        if (!(name in have)) print "missing export " name
        else if (want[name] != "-" && have[name] != want[name])
          print "export " name " has ordinal " have[name] ", not " want[name]
      }
      if (entries != named) print entries - named " export(s) by ordinal only"
    }' - <(echo "$facts"))
}

[ $# -gt 0 ] || { echo "usage: $0 FILE..." >&2; exit 2; }
for file in "$@"; do
  check_module "$file"
done
if [ $failures -gt 0 ]; then
  echo "Windows build check: $failures fault(s)" >&2
  exit 1
fi
echo "Windows build check: $# module(s) as specified"
