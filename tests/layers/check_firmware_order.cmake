# cmake -DSOURCE_DIR=<repository> -P check_firmware_order.cmake
#
# The firmware's folders in their order, lowest first; folders in one entry
# are peers. A folder includes folders below it, never one above it or a
# peer. The folders still reaching up are named below, pair by pair, until
# their includes move: a new upward pair fails, and so does a named pair
# that no longer occurs, so the list only shrinks.
cmake_policy(SET CMP0057 NEW)

set(order base driver core mechanism sequence "model5360 model5310" print hostif panel app)
set(reaching_up
)

set(rank 0)
foreach(entry ${order})
  string(REPLACE " " ";" peers "${entry}")
  foreach(folder ${peers})
    set(rank_of_${folder} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/firmware ${SOURCE_DIR}/firmware/*)
set(found_pairs "")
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
      list(APPEND found_pairs "${folder}>${target}")
      if(NOT "${folder}>${target}" IN_LIST reaching_up)
        file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
        list(APPEND failures "${name} includes a folder above or beside it: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
foreach(pair ${reaching_up})
  if(NOT pair IN_LIST found_pairs)
    list(APPEND failures "${pair} no longer reaches up: take it off the list")
  endif()
endforeach()

if(failures)
  string(REPLACE ";" "\n  " text "${failures}")
  message(FATAL_ERROR "firmware layers:\n  ${text}")
endif()
