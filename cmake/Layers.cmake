# Layers the build enforces. Sources include from the repository root
# ("platform/kernel/itron.h"), but no target sees the whole root: each gets an
# include root of its own that holds links to the folders it may see, and
# sees further folders only through the targets it links. An include of a
# folder outside that set fails to compile.

set(INCLUDE_ROOTS_DIR ${CMAKE_BINARY_DIR}/include-roots)
# Made anew at each configure, so a folder a target no longer sees is gone.
# The links are removed, never followed.
file(REMOVE_RECURSE ${INCLUDE_ROOTS_DIR})

# target_sees_folders(<target> <PUBLIC|PRIVATE|INTERFACE> <folder>...):
# <target> (and, unless PRIVATE, whoever links it) sees the named folders of
# the source tree.
function(target_sees_folders target scope)
  set(root ${INCLUDE_ROOTS_DIR}/${target})
  foreach(folder ${ARGN})
    if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "${target} sees ${folder}, which is no folder")
    endif()
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()
