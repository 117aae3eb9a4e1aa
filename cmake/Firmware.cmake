# One firmware source builds both models. Folders of the firmware register
# their sources here; firmware/CMakeLists.txt then builds each folder's
# targets, once per model with the model switch PRINTER_MODEL set to 5360 or
# 5310.
set(FIRMWARE_MODELS 5360 5310)

# firmware_sources(<source>... [MODEL_FREE <name>...]): a folder's sources.
# Those named after MODEL_FREE (file names in the folder) never read the
# model and are compiled once for both models, without the switch: one that
# starts to include the capability header (firmware/base/model.h) stops at
# its #error. The others read the model's capabilities and are compiled once
# per model.
function(firmware_sources)
  cmake_parse_arguments(F "" "" "MODEL_FREE" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(model_free "")
  foreach(name ${F_MODEL_FREE})
    set(abs ${CMAKE_CURRENT_SOURCE_DIR}/${name})
    if(NOT EXISTS ${abs})
      message(FATAL_ERROR "firmware_sources: no ${abs}")
    endif()
    list(APPEND model_free ${abs})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY FIRMWARE_MODEL_FREE_SOURCES_${folder} ${model_free})
  foreach(src ${F_UNPARSED_ARGUMENTS})
    get_filename_component(abs ${src} ABSOLUTE)
    if(NOT abs IN_LIST model_free)
      set_property(GLOBAL APPEND PROPERTY FIRMWARE_SOURCES_${folder} ${abs})
    endif()
  endforeach()
endfunction()

# firmware_backend(<model> <source>...): what only <model> has (its finishing
# stage and the devices that serve it), built into that model's firmware alone.
function(firmware_backend model)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(src ${ARGN})
    get_filename_component(abs ${src} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY FIRMWARE_BACKEND_${model}_${folder} ${abs})
  endforeach()
endfunction()

# model_free(<target>): <target> is compiled once for both models, so an
# undefined name in an #if is an error rather than a silent 0.
function(model_free target)
  target_compile_options(${target} PRIVATE -Werror=undef)
endfunction()

# firmware_layer(<name> FOLDERS <folder>... [BELOW <layer>] [LINKS <target>...]):
# a layer of the firmware made of the named folders of firmware/. fw_<name>
# lets whoever links it see those folders and, through BELOW, the layers
# below; fw_<name>_free holds the folders' model-free sources (compiled once),
# fw_<name>_<model> the others, fw_<name>_<model>_own <model>'s backend
# sources. A source of the layer sees nothing above it: an include upward
# does not compile. FIRMWARE_OBJECTS_<model> collects the objects of
# <model>'s firmware, FIRMWARE_OWN_OBJECTS_<model> those of its backend sources,
# FIRMWARE_LAYERS the layers lowest first (with FIRMWARE_LAYER_FOLDERS_<name>).
function(firmware_layer name)
  cmake_parse_arguments(L "" "BELOW" "FOLDERS;LINKS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY FIRMWARE_LAYERS ${name})
  set_property(GLOBAL PROPERTY FIRMWARE_LAYER_FOLDERS_${name} ${L_FOLDERS})
  set(seen "")
  set(model_free "")
  set(sources "")
  foreach(folder ${L_FOLDERS})
    list(APPEND seen firmware/${folder})
    get_property(free GLOBAL PROPERTY FIRMWARE_MODEL_FREE_SOURCES_${folder})
    get_property(per_model GLOBAL PROPERTY FIRMWARE_SOURCES_${folder})
    list(APPEND model_free ${free})
    list(APPEND sources ${per_model})
  endforeach()

  add_library(fw_${name} INTERFACE)
  target_sees_folders(fw_${name} INTERFACE ${seen})
  if(L_BELOW)
    target_link_libraries(fw_${name} INTERFACE fw_${L_BELOW})
  endif()
  target_link_libraries(fw_${name} INTERFACE ${L_LINKS})

  if(model_free)
    add_library(fw_${name}_free OBJECT ${model_free})
    target_link_libraries(fw_${name}_free PRIVATE fw_${name})
    model_free(fw_${name}_free)
    set_property(GLOBAL APPEND PROPERTY FIRMWARE_MODEL_FREE_OBJECTS $<TARGET_OBJECTS:fw_${name}_free>)
  endif()
  foreach(model ${FIRMWARE_MODELS})
    set(backend "")
    foreach(folder ${L_FOLDERS})
      get_property(own GLOBAL PROPERTY FIRMWARE_BACKEND_${model}_${folder})
      list(APPEND backend ${own})
    endforeach()
    if(sources)
      add_library(fw_${name}_${model} OBJECT ${sources})
    endif()
    if(backend)
      add_library(fw_${name}_${model}_own OBJECT ${backend})
      set_property(GLOBAL APPEND PROPERTY FIRMWARE_OWN_OBJECTS_${model} $<TARGET_OBJECTS:fw_${name}_${model}_own>)
    endif()
    foreach(target fw_${name}_${model} fw_${name}_${model}_own)
      if(TARGET ${target})
        target_compile_definitions(${target} PRIVATE PRINTER_MODEL=${model})
        target_link_libraries(${target} PRIVATE fw_${name})
        set_property(GLOBAL APPEND PROPERTY FIRMWARE_OBJECTS_${model} $<TARGET_OBJECTS:${target}>)
      endif()
    endforeach()
  endforeach()
endfunction()
