# cmake -DSOURCE_DIR=<repository> -P check_firmware_order.cmake
#
# The firmware's folders in their order, lowest first; folders in one entry
# are peers. A folder includes folders below it, never one above it or a
# peer.

set(order base driver core mechanism sequence "model5360 model5310" print hostif panel app)

set(rank 0)
foreach(entry ${order})
  string(REPLACE " " ";" peers "${entry}")
  foreach(folder ${peers})
    set(rank_of_${folder} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/firmware ${SOURCE_DIR}/firmware/*)
set(failures "")
foreach(folder ${folders})
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/firmware/${folder})
    continue()
  endif()
  if(NOT DEFINED rank_of_${folder})
    list(APPEND failures "firmware/${folder} has no place in the order")
    continue()
  endif()
  file(GLOB sources ${SOURCE_DIR}/firmware/${folder}/*.h ${SOURCE_DIR}/firmware/${folder}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^#include \"firmware/[^/]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"firmware/([^/]+)/.*" "\\1" target "${line}")
      if(target STREQUAL folder OR rank_of_${target} LESS rank_of_${folder})
        continue()
      endif()
      file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
      list(APPEND failures "${name} includes a folder above or beside it: ${line}")
    endforeach()
  endforeach()
endforeach()

if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "firmware layers:\n  ${text}")
endif()
