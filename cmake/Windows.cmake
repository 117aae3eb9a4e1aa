# The 32-bit Windows build (toolchain cmake/mingw-w64-i686.cmake): the host
# libraries and the upgrade tool, nothing of the firmware or its tests.

# Little CMS from its source tree (scripts/build-windows.sh fetches it),
# linked into the colour-match library.
set(LCMS2_SOURCE_DIR "" CACHE PATH "Little CMS 2 source tree (its src/ and include/)")
if(NOT EXISTS "${LCMS2_SOURCE_DIR}/include/lcms2.h")
  message(FATAL_ERROR "LCMS2_SOURCE_DIR must name a Little CMS 2 source tree")
endif()
file(GLOB LCMS2_SOURCES "${LCMS2_SOURCE_DIR}/src/*.c")
add_library(lcms2 STATIC ${LCMS2_SOURCES})
target_include_directories(lcms2 SYSTEM PUBLIC "${LCMS2_SOURCE_DIR}/include")
target_compile_options(lcms2 PRIVATE -w)
add_library(lcms2::lcms2 ALIAS lcms2)

# The DLLs keep their own names: VB5310upgrade.dll, not libVB5310upgrade.dll.
set(CMAKE_SHARED_LIBRARY_PREFIX "")

include(cmake/Layers.cmake)
foreach(folder protocol platform/win32 platform/imageproc
               host host/usbctrl host/colormatch host/sdk host/upgrade)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/CMakeLists.txt)
    add_subdirectory(${folder})
  endif()
endforeach()

# Each DLL exports the names of its module-definition file, the stdcall ones
# there with their decoration: --kill-at drops the decoration from the
# exported name, and without the stdcall fix-up a function whose argument
# bytes differ from its decoration fails the link.
set(WINDOWS_DLL_LINK_OPTIONS LINKER:--kill-at LINKER:--disable-stdcall-fixup)
foreach(dll VB5310UsbCtrl VB5310upgrade VB5310ColorMatch VB5310IP)
  target_link_options(${dll} PRIVATE ${WINDOWS_DLL_LINK_OPTIONS})
endforeach()

enable_testing()
add_subdirectory(tests/windows_build)
