# Builds a text file of the tree into a program: writes a C++ source that
# defines a NUL-terminated array of the file's bytes, exactly as they stand.
#
#   cmake -DSOURCE=<file> -DOUTPUT=<source to write> -DNAMESPACE=<ns> -DSYMBOL=<name>
#         -P cmake/EmbedText.cmake
#
# Run as a build step (add_custom_command), so an edit of the file, or a
# clean of the build folder, makes the source again.
foreach(var SOURCE OUTPUT NAMESPACE SYMBOL)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "EmbedText: ${var} is not given")
  endif()
endforeach()

file(READ "${SOURCE}" hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "EmbedText: ${SOURCE} is empty")
endif()
# Sixteen bytes a line, each as 0xNN.
string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])"
       "\\1\n" lines "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${lines}")
# The text is used as a C string: a NUL byte in it would cut it short.
if(bytes MATCHES "(^|[,\n])0x00,")
  message(FATAL_ERROR "EmbedText: ${SOURCE} holds a NUL byte")
endif()
file(RELATIVE_PATH shown "${CMAKE_CURRENT_LIST_DIR}/.." "${SOURCE}")
set(text "// Made from ${shown} by cmake/EmbedText.cmake at build time; do not edit.
namespace ${NAMESPACE} {
extern const char ${SYMBOL}[];
const char ${SYMBOL}[] = {
${bytes}
0x00};
}  // namespace ${NAMESPACE}
")
# Written only when it changed, so an unchanged file compiles nothing again.
file(WRITE "${OUTPUT}.part" "${text}")
file(COPY_FILE "${OUTPUT}.part" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.part")
