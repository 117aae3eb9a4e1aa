# cmake -DSOURCE_DIR=<repository> -P check_model_switch.cmake
#
# Shared firmware code reads what differs between the models from the
# model's traits record (kModel of firmware/base/model.h, the one place that
# turns the model switch into it); what only one model has lives in its
# backend folder. No other shared source tests the switch in a preprocessor
# condition or names the model's number (kModel5310).
file(GLOB_RECURSE sources ${SOURCE_DIR}/firmware/*.h ${SOURCE_DIR}/firmware/*.cpp)
set(found "")
foreach(source ${sources})
  file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
  if(name STREQUAL "firmware/base/model.h" OR name MATCHES "^firmware/model[0-9]+/")
    continue()
  endif()
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*(if|elif|ifdef|ifndef)[ \t].*(MODEL_5310|PRINTER_MODEL)")
  foreach(line ${lines})
    list(APPEND found "${name}: ${line}")
  endforeach()
  file(STRINGS ${source} lines REGEX "(^|[^A-Za-z0-9_])kModel5310([^A-Za-z0-9_]|$)")
  foreach(line ${lines})
    list(APPEND found "${name}: ${line}")
  endforeach()
endforeach()
if(found)
  string(REPLACE ";" "\n  " text "${found}")
  message(FATAL_ERROR "shared firmware sources test the model switch:\n  ${text}")
endif()
