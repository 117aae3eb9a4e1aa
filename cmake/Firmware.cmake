# One firmware source builds both models. Folders of the firmware register
# their sources here; firmware/CMakeLists.txt then builds one library per model
# with the model switch PRINTER_MODEL set to 5360 or 5310.
set(FIRMWARE_MODELS 5360 5310)

# firmware_sources(<source>... [MODEL_FREE <name>...]): a folder's sources.
# Those named after MODEL_FREE (file names in the folder) never read the
# model and are compiled once for both models, without the switch: one that
# starts to include the capability header (firmware/core/model.h) stops at
# its #error. The others read the model's capabilities and are compiled once
# per model.
function(firmware_sources)
  cmake_parse_arguments(F "" "" "MODEL_FREE" ${ARGN})
  set(model_free "")
  foreach(name ${F_MODEL_FREE})
    set(abs ${CMAKE_CURRENT_SOURCE_DIR}/${name})
    if(NOT EXISTS ${abs})
      message(FATAL_ERROR "firmware_sources: no ${abs}")
    endif()
    list(APPEND model_free ${abs})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY FIRMWARE_MODEL_FREE_SOURCES ${model_free})
  foreach(src ${F_UNPARSED_ARGUMENTS})
    get_filename_component(abs ${src} ABSOLUTE)
    if(NOT abs IN_LIST model_free)
      set_property(GLOBAL APPEND PROPERTY FIRMWARE_SOURCES ${abs})
    endif()
  endforeach()
endfunction()

# firmware_backend(<model> <source>...): what only <model> has (its finishing
# stage and the devices that serve it), built into that model's firmware alone.
function(firmware_backend model)
  foreach(src ${ARGN})
    get_filename_component(abs ${src} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY FIRMWARE_BACKEND_${model} ${abs})
  endforeach()
endfunction()

# model_free(<target>): <target> is compiled once for both models, so an
# undefined name in an #if is an error rather than a silent 0.
function(model_free target)
  target_compile_options(${target} PRIVATE -Werror=undef)
endfunction()
