# cmake -DSOURCE_DIR=<repository> -P check_firmware_top.cmake
#
# The top of the firmware (start-up, tasks, state machine, condition monitor
# in firmware/app) calls down into the rest, never the other way: what the
# folders below it need of it they reach through what they declare
# themselves. Every firmware folder but app is below it.
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/firmware ${SOURCE_DIR}/firmware/*)
set(found "")
foreach(folder ${folders})
  if(folder STREQUAL "app" OR NOT IS_DIRECTORY ${SOURCE_DIR}/firmware/${folder})
    continue()
  endif()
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
  message(FATAL_ERROR "firmware folders below the application include it:\n  ${text}")
endif()
