# Run at build time (cmake -P): lists the test suites of a GoogleTest program
# and writes a CTest file with one test per suite. A suite runs in one process,
# so its shared bench is set up once, not once per test.
#
# Variables: TEST_EXECUTABLE, TEST_PREFIX, WORKING_DIR, TEST_TIMEOUT, CTEST_FILE.
execute_process(COMMAND ${TEST_EXECUTABLE} --gtest_list_tests
  WORKING_DIRECTORY ${WORKING_DIR}
  TIMEOUT 60
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${CTEST_FILE})
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}")
endif()

set(script "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite line starts in the first column and ends with a dot, before a
  # "# TypeParam" comment if any; test lines are indented.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    if(suite MATCHES "(^|/)DISABLED_")
      continue()
    endif()
    set(name "${TEST_PREFIX}${suite}")
    string(APPEND script
      "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==] TIMEOUT ${TEST_TIMEOUT})\n")
  endif()
endforeach()
file(WRITE ${CTEST_FILE} "${script}")
