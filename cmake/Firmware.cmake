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

# firmware_backend(<model> <source>...): what only <model> has (its finishing
# stage and the devices that serve it), built into that model's firmware alone.
function(firmware_backend model)
  foreach(src ${ARGN})
    get_filename_component(abs ${src} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY FIRMWARE_BACKEND_${model} ${abs})
  endforeach()
endfunction()

# Sources that do not depend on the model are compiled once for both. A
# source depends on the model when it, or a header it includes (by a path
# from the repository root or beside it, at any depth), names PRINTER_MODEL.
# Such a source that is compiled without the switch stops at the model
# header's #error or at -Wundef: configure again after adding the include.

# The direct facts of one file, kept for the whole configure.
function(_model_scan_file file)
  get_property(scanned GLOBAL PROPERTY "MODEL_SCAN_NAMES:${file}" SET)
  if(scanned)
    return()
  endif()
  file(STRINGS ${file} lines REGEX "PRINTER_MODEL|^[ \t]*#[ \t]*include[ \t]*\"")
  set(names_model FALSE)
  set(includes "")
  get_filename_component(dir ${file} DIRECTORY)
  foreach(line IN LISTS lines)
    if(line MATCHES "PRINTER_MODEL")
      set(names_model TRUE)
    endif()
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      if(EXISTS ${CMAKE_SOURCE_DIR}/${CMAKE_MATCH_1})
        list(APPEND includes ${CMAKE_SOURCE_DIR}/${CMAKE_MATCH_1})
      elseif(EXISTS ${dir}/${CMAKE_MATCH_1})
        list(APPEND includes ${dir}/${CMAKE_MATCH_1})
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY "MODEL_SCAN_NAMES:${file}" ${names_model})
  set_property(GLOBAL PROPERTY "MODEL_SCAN_INCLUDES:${file}" "${includes}")
endfunction()

# split_by_model(<common var> <per-model var> <source>...)
function(split_by_model common_var model_var)
  set(common "")
  set(per_model "")
  foreach(src ${ARGN})
    get_filename_component(src ${src} ABSOLUTE)
    set(pending ${src})
    set(seen "")
    set(depends FALSE)
    while(pending AND NOT depends)
      list(POP_FRONT pending file)
      if(file IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${file})
      _model_scan_file(${file})
      get_property(depends GLOBAL PROPERTY "MODEL_SCAN_NAMES:${file}")
      get_property(includes GLOBAL PROPERTY "MODEL_SCAN_INCLUDES:${file}")
      list(APPEND pending ${includes})
    endwhile()
    if(depends)
      list(APPEND per_model ${src})
    else()
      list(APPEND common ${src})
    endif()
  endforeach()
  set(${common_var} ${common} PARENT_SCOPE)
  set(${model_var} ${per_model} PARENT_SCOPE)
endfunction()

# model_free(<target>): <target> is compiled once for both models, so an
# undefined name in an #if is an error rather than a silent 0.
function(model_free target)
  target_compile_options(${target} PRIVATE -Werror=undef)
endfunction()
