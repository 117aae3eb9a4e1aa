# Test programs: GoogleTest through CTest. Test code is compiled against
# precompiled headers made once per build: GoogleTest and the standard
# headers for every test (test_pch), and the firmware test bench on top for
# the firmware's tests (fw_test_pch); tests/CMakeLists.txt makes both.

# Test code compiles as program code (-fPIE) wherever it lands, so that one
# precompiled header serves the programs and the objects they share.
#
# Test code is not optimised: it only drives the code it tests, and compiling
# it is most of the build (optimised, it compiles in twice the time and the
# tests run no faster).
function(_as_test_code target pch)
  target_compile_options(${target} PRIVATE -O0)
  # Test files share most of what they include: compiled in batches, it is parsed and instantiated once per batch.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "EXECUTABLE")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${target} PRIVATE -fPIE)
  endif()
  if(NOT target STREQUAL pch)
    target_precompile_headers(${target} REUSE_FROM ${pch})
  endif()
endfunction()

# add_test_pch(<name> HEADERS ... LIBS ...): a precompiled header of test code
# that sees what LIBS give.
function(add_test_pch name)
  cmake_parse_arguments(P "" "" "HEADERS;LIBS" ${ARGN})
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/tests/support/pch_anchor.cpp)
  target_link_libraries(${name} PRIVATE ${P_LIBS} test_headers GTest::gtest Threads::Threads)
  target_precompile_headers(${name} PRIVATE ${P_HEADERS})
  _as_test_code(${name} ${name})
endfunction()

# add_unit_test(<name> SOURCES ... [LIBS ...] [PREFIX <test name prefix>] [PCH <pch>])
function(add_unit_test name)
  cmake_parse_arguments(T "" "PREFIX;PCH" "SOURCES;LIBS" ${ARGN})
  if(NOT T_PCH)
    set(T_PCH test_pch)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # A test program starts once per suite: linked at fixed addresses, it does
  # not relocate its data at each start (over a million pointers under the
  # sanitizers, half of such a start).
  target_link_options(${name} PRIVATE -no-pie)
  _as_test_code(${name} ${T_PCH})
  add_suite_tests(${name} "${T_PREFIX}")
endfunction()

# One CTest test per test suite of the program, listed after each build of it.
function(add_suite_tests name prefix)
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D TEST_EXECUTABLE=$<TARGET_FILE:${name}> -D TEST_PREFIX=${prefix}
            -D WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR} -D TEST_TIMEOUT=1200 -D CTEST_FILE=${ctest_file}
            -P ${PROJECT_SOURCE_DIR}/cmake/SuiteTests.cmake
    VERBATIM)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${ctest_file})
endfunction()

# add_firmware_test(<name> SOURCES ... [MODEL_FREE ...] [LIBS ...]): one test
# program per model, named <name>_5360 and <name>_5310, each linked with its
# firmware build and its formatted board. SOURCES are compiled once per model;
# MODEL_FREE sources, which never read the model, once for both. LIBS must not
# depend on the model.
function(add_firmware_test name)
  cmake_parse_arguments(T "" "" "SOURCES;MODEL_FREE;LIBS" ${ARGN})
  set(common_objects "")
  if(T_MODEL_FREE)
    add_library(${name}_common OBJECT ${T_MODEL_FREE})
    target_link_libraries(${name}_common PRIVATE fwbench ${T_LIBS} test_headers GTest::gtest Threads::Threads)
    model_free(${name}_common)
    _as_test_code(${name}_common fw_test_pch)
    set(common_objects $<TARGET_OBJECTS:${name}_common>)
  endif()
  foreach(model ${FIRMWARE_MODELS})
    add_unit_test(${name}_${model}
      SOURCES ${T_SOURCES} ${common_objects}
      LIBS fwbench${model} ${T_LIBS}
      PREFIX "${model}."
      PCH fw_test_pch)
    add_dependencies(${name}_${model} formatted_board${model})
  endforeach()
endfunction()
