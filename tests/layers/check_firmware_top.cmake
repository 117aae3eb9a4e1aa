# cmake -DSOURCE_DIR=<repository> -P check_firmware_top.cmake
#
# The top of the firmware (start-up, tasks, state machine, condition monitor
# in firmware/app) calls down into the rest, never the other way: what the
# lower folders need of it they reach through hooks they declare themselves.
set(lower core driver mechanism)
set(found "")
foreach(folder ${lower})
  file(GLOB sources ${SOURCE_DIR}/firmware/${folder}/*.h ${SOURCE_DIR}/firmware/${folder}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^#include \"firmware/app/")
    foreach(line ${includes})
      file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
      list(APPEND found "${name}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(found)
  string(REPLACE ";" "\n  " text "${found}")
  message(FATAL_ERROR "lower firmware folders include the application:\n  ${text}")
endif()
