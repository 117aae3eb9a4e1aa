# Runs fwpackage (PROGRAM) in WORK on wrong command lines: each is refused
# with exit code 2, a message that names what is wrong, and no file written.
set(cases
  # words                                    what the message says
  "main 5360 04.38 out.bin xyz"                "main: unexpected word 'xyz'"
  "main 5360 04.38 out.bin --fault short xyz"  "main: unexpected word 'xyz'"
  "table 01.01 out.bin 01.02"                  "table: unexpected word '01.02'"
  "ini out.ini --main main.bin main2.bin"      "ini: unexpected word 'main2.bin'"
  "ini out.ini --main"                         "ini: option --main needs a value"
  "main 5360 04.38"                            "main needs MODEL VERSION FILE"
  "main 5360 04.38 --fault short"              "main needs MODEL VERSION FILE"
  "table 01.01"                                "table needs VERSION FILE"
  "ini --main main.bin"                        "ini needs FILE")
list(LENGTH cases count)
math(EXPR last "${count} - 1")
set(failures "")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET cases ${i} line)
  list(GET cases ${j} message)
  separate_arguments(words UNIX_COMMAND "${line}")
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  execute_process(COMMAND ${PROGRAM} ${words} WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  file(GLOB written ${WORK}/*)
  string(FIND "${errors}" "fwpackage: ${message}\n" at)
  if(NOT result EQUAL 2 OR at EQUAL -1 OR written)
    string(APPEND failures "fwpackage ${line}: exit ${result}, written: '${written}', said:\n${errors}\n")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
if(failures)
  message(FATAL_ERROR "expected for each case exit 2, no file and its message:\n${failures}")
endif()
