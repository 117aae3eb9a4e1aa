# One firmware source builds both models. Folders of the firmware register
# their sources here; firmware/CMakeLists.txt then builds one library per model
# with the model switch PRINTER_MODEL set to 5360 or 5310.
set(FIRMWARE_MODELS 5360 5310)

function(firmware_sources)
  foreach(src ${ARGN})
    get_filename_component(abs ${src} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY FIRMWARE_SOURCES ${abs})
  endforeach()
endfunction()

# add_unit_test(<name> SOURCES ... [LIBS ...] [PREFIX <test name prefix>])
function(add_unit_test name)
  cmake_parse_arguments(T "" "PREFIX" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} TEST_PREFIX "${T_PREFIX}" DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()

# add_firmware_test(<name> SOURCES ... [LIBS ...]): one test program per model,
# named <name>_5360 and <name>_5310, each linked with its firmware build.
function(add_firmware_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  foreach(model ${FIRMWARE_MODELS})
    add_unit_test(${name}_${model} SOURCES ${T_SOURCES} LIBS fwbench${model} ${T_LIBS} PREFIX "${model}.")
    target_compile_definitions(${name}_${model} PRIVATE PRINTER_MODEL=${model})
  endforeach()
endfunction()
