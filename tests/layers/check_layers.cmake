# cmake -DCOMPILE_COMMANDS=<compile_commands.json> -DSOURCE_DIR=<repository>
#       -DPROBE_DIR=<scratch folder> -P check_layers.cmake
#
# Proves the layers: compiles a one-line probe that includes a header with
# the very command line the build uses for a source of a folder, and checks
# that the compiler finds the header exactly when the folder may see it.
# Each row: <folder of a built source>|<included header>|<seen or hidden>.
set(cases
  # Firmware: its own folders, the kernel calls, the register access and the
  # protocol; never a board model, the harness or the host software.
  "firmware/core|platform/cpu/bus.h|seen"
  "firmware/core|platform/kernel/itron.h|seen"
  "firmware/core|protocol/usb_protocol.h|seen"
  "firmware/driver|platform/board/board.h|hidden"
  "firmware/driver|platform/board/msp430.h|hidden"
  "firmware/app|platform/harness/harness.h|hidden"
  "firmware/hostif|host/sdk/page_settings.h|hidden"
  "firmware/hostif|host/colormatch/colormatch.h|hidden"
  # Inside the firmware each layer sees the layers below it, none above:
  # base < driver < core < the folders still sharing one layer.
  "firmware/driver|firmware/base/settings.h|seen"
  "firmware/driver|firmware/core/error_status.h|hidden"
  "firmware/driver|firmware/mechanism/step_machine.h|hidden"
  "firmware/driver|firmware/app/tasks.h|hidden"
  "firmware/core|firmware/driver/error_report.h|seen"
  "firmware/core|firmware/mechanism/step_machine.h|hidden"
  "firmware/core|firmware/model5360/slit_waste.h|hidden"
  "firmware/core|firmware/panel/menu.h|hidden"
  "firmware/mechanism|firmware/core/abort_check.h|seen"
  "firmware/mechanism|firmware/sequence/paper_feed.h|hidden"
  "firmware/sequence|firmware/mechanism/cutter.h|seen"
  "firmware/sequence|firmware/model5360/slitter.h|hidden"
  "firmware/sequence|firmware/print/print_job_ctrl.h|hidden"
  "firmware/model5360|firmware/sequence/finishing.h|seen"
  "firmware/model5360|firmware/print/print_job_ctrl.h|hidden"
  "firmware/print|firmware/sequence/finishing.h|seen"
  "firmware/print|firmware/hostif/usb_task.h|hidden"
  "firmware/hostif|firmware/print/print_job_ctrl.h|seen"
  "firmware/hostif|firmware/panel/menu.h|hidden"
  "firmware/panel|firmware/hostif/usb_task.h|seen"
  "firmware/panel|firmware/app/tasks.h|hidden"
  "firmware/app|firmware/core/abort_check.h|seen"
  # Board models: themselves, the register access and the cable; never the
  # firmware or the kernel.
  "platform/board|platform/usb/usb_device_end.h|seen"
  "platform/board|platform/cpu/vcpu.h|seen"
  "platform/board|firmware/driver/time_base.h|hidden"
  "platform/board|firmware/driver/thermistor_table.h|hidden"
  "platform/board|platform/kernel/itron.h|hidden"
  # The harness with its factory station: the board, the kernel, the cable's
  # host end and the protocol; never the firmware.
  "platform/harness|platform/usb/usb_host_end.h|seen"
  "platform/harness|protocol/usb_protocol.h|seen"
  "platform/harness|firmware/driver/time_base.h|hidden"
  "platform/harness|firmware/hostif/usb_task.h|hidden"
  # Below both: the virtual CPU and the kernel see no board.
  "platform/cpu|platform/board/board.h|hidden"
  "platform/kernel|platform/board/board.h|hidden"
  # Host software: its folders and the protocol; never the firmware, the
  # board or the cable behind the Win32 stand-in.
  "host/sdk|protocol/usb_protocol.h|seen"
  "host/sdk|host/usbctrl/VB5310UsbCtrl.h|seen"
  "host/sdk|firmware/driver/time_base.h|hidden"
  "host/sdk|firmware/hostif/usb_task.h|hidden"
  "host/sdk|platform/board/board.h|hidden"
  "host/sdk|platform/usb/usb_cable.h|hidden"
  "host/usbctrl|firmware/driver/time_base.h|hidden"
  "host/colormatch|firmware/driver/time_base.h|hidden"
  "host/colormatch|platform/board/board.h|hidden")

file(READ ${COMPILE_COMMANDS} database)
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" source_pattern "${SOURCE_DIR}")
# The entries' source files in their order, read as lines: parsing the whole
# database once per entry would take most of the check's time.
file(STRINGS ${COMPILE_COMMANDS} files REGEX "^  \"file\": ")

# The compile command of a built source in `folder`.
function(command_of folder out)
  set(i 0)
  # A firmware folder's headers may read the model: a source built for one
  # model is taken before one built once for both.
  set(found "")
  foreach(line IN LISTS files)
    if(line MATCHES "\"${source_pattern}/${folder}/[^/]+\\.cpp\"")
      string(JSON command GET "${database}" ${i} command)
      if(found STREQUAL "" OR command MATCHES "-DPRINTER_MODEL=")
        set(found ${i})
      endif()
      if(command MATCHES "-DPRINTER_MODEL=")
        break()
      endif()
    endif()
    math(EXPR i "${i} + 1")
  endforeach()
  if(found STREQUAL "")
    message(FATAL_ERROR "no built source in ${folder}")
  endif()
  string(JSON command GET "${database}" ${found} command)
  string(JSON file GET "${database}" ${found} file)
  string(JSON directory GET "${database}" ${found} directory)
  set(${out} "${command}" PARENT_SCOPE)
  set(${out}_file "${file}" PARENT_SCOPE)
  set(${out}_directory "${directory}" PARENT_SCOPE)
endfunction()

file(MAKE_DIRECTORY ${PROBE_DIR})
set(failures "")
set(n 0)
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 folder)
  list(GET fields 1 header)
  list(GET fields 2 expected)
  math(EXPR n "${n} + 1")
  set(probe ${PROBE_DIR}/probe${n}.cpp)
  file(WRITE ${probe} "#include \"${header}\"\n")

  command_of(${folder} command)
  # The same command on the probe, checking only: no object, no depfile.
  string(REPLACE "${command_file}" "${probe}" command "${command}")
  string(REGEX REPLACE " -o [^ ]+" " -fsyntax-only" command "${command}")
  string(REGEX REPLACE " -M[TF] [^ ]+" "" command "${command}")
  string(REPLACE " -MD " " " command "${command}")
  execute_process(COMMAND sh -c "${command}" WORKING_DIRECTORY ${command_directory}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expected STREQUAL "seen" AND NOT result EQUAL 0)
    list(APPEND failures "${folder} should see ${header}:\n${output}")
  elseif(expected STREQUAL "hidden")
    if(result EQUAL 0)
      list(APPEND failures "${folder} sees ${header}")
    elseif(NOT output MATCHES "${header}: No such file or directory|'${header}' file not found")
      list(APPEND failures "${folder} including ${header} failed for another reason:\n${output}")
    endif()
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n" text "${failures}")
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "${n} includes checked")
