# Runs the benchmark PROGRAM (named NAME) on command lines it must not run
# on: --help tells what it does, anything else is refused with exit code 2
# and a line naming it. A run of the whole benchmark ends at the time limit.
set(cases
  # words     exit  what it says
  "--help"    0     "usage: ${NAME} [--help]\n"
  "--fast"    2     "${NAME}: unknown option '--fast'\n"
  "6x4"       2     "${NAME}: unexpected word '6x4'\n")
list(LENGTH cases count)
math(EXPR last "${count} - 1")
set(failures "")
foreach(i RANGE 0 ${last} 3)
  math(EXPR j "${i} + 1")
  math(EXPR k "${i} + 2")
  list(GET cases ${i} word)
  list(GET cases ${j} expected)
  list(GET cases ${k} message)
  execute_process(COMMAND ${PROGRAM} ${word} TIMEOUT 60
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  string(FIND "${output}${errors}" "${message}" at)
  if(NOT result STREQUAL expected OR at EQUAL -1)
    string(APPEND failures "${NAME} ${word}: exit ${result}, said:\n${output}${errors}\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "expected for each case its exit code and its line:\n${failures}")
endif()
