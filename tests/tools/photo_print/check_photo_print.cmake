# Runs PROGRAM on a small drawn photo and checks that it wrote the PNG OUT
# with the photo's size and told what the print took, beside the machine's
# load.
set(width 600)
set(height 400)
file(REMOVE ${OUT})
execute_process(COMMAND ${PROGRAM} --size ${width}x${height} --out ${OUT}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "photo_print exited with ${result}:\n${output}${errors}")
endif()
if(NOT output MATCHES "printed in [0-9.]+ s of printer time from the print's start to ready, [0-9.]+ s of wall time \\([0-9]+x at a load average of [0-9.]+\\); .*cuts: [0-9]+; what the head printed: ")
  message(FATAL_ERROR "no summary line:\n${output}")
endif()
if(NOT EXISTS ${OUT})
  message(FATAL_ERROR "no PNG at ${OUT}")
endif()
# The signature, then the IHDR chunk: big-endian width and height at bytes 16 and 20.
file(READ ${OUT} head LIMIT 24 HEX)
string(SUBSTRING "${head}" 0 16 signature)
string(SUBSTRING "${head}" 32 8 png_width)
string(SUBSTRING "${head}" 40 8 png_height)
math(EXPR png_width "0x${png_width}")
math(EXPR png_height "0x${png_height}")
if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT png_width EQUAL width OR NOT png_height EQUAL height)
  message(FATAL_ERROR "${OUT} is no PNG of ${width} x ${height} (signature ${signature}, ${png_width} x ${png_height})")
endif()
