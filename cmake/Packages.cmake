# Every outside library the build uses, looked up once for the whole tree.
# Each is required: a missing package stops the configuration, it never
# shrinks the program.
include_guard(GLOBAL)

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(GIF REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
# Automation servers and their clients; its pkg-config file asks for
# libsystemd-dev, which nothing here needs, so its CMake package is used.
find_package(sdbus-c++ 1.2...<2 REQUIRED)
# The window and the dialogs (converter/ui, converter/dialogs) only.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)

pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(DUKTAPE REQUIRED IMPORTED_TARGET duktape)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
pkg_check_modules(GSF REQUIRED IMPORTED_TARGET libgsf-1)
pkg_check_modules(GXPS REQUIRED IMPORTED_TARGET libgxps)
pkg_check_modules(JBIG2DEC REQUIRED IMPORTED_TARGET jbig2dec)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
pkg_check_modules(OPENJP2 REQUIRED IMPORTED_TARGET libopenjp2)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
pkg_check_modules(TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(WMF REQUIRED IMPORTED_TARGET libwmf)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(XRES REQUIRED IMPORTED_TARGET xres)

# Debian's libcups2-dev and libgs-dev ship no pkg-config file, libemf2svg
# none at all, and PAM is a plain library: their files found by hand, each
# under one name.
# tessa_plain_library(<target> <library> <a header below the include folder>)
function(tessa_plain_library target library header)
  string(MAKE_C_IDENTIFIER "${target}" id)
  find_library(${id}_LIBRARY ${library} REQUIRED)
  find_path(${id}_INCLUDE_DIR ${header} REQUIRED)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_link_libraries(${target} INTERFACE ${${id}_LIBRARY})
  target_include_directories(${target} INTERFACE ${${id}_INCLUDE_DIR})
endfunction()
tessa_plain_library(Tessa::Cups cups cups/cups.h)
# Ghostscript's library, for the resident renderer, and the console program
# it stands beside.
tessa_plain_library(Tessa::Ghostscript gs ghostscript/iapi.h)
find_program(GHOSTSCRIPT_PROGRAM gs REQUIRED)
find_library(EMF2SVG_LIBRARY emf2svg REQUIRED)
find_library(PAM_LIBRARY pam REQUIRED)

# A program that starts once per document (vrimg) spends most of a short run
# in the dynamic loader: mapping some twenty libraries and binding their
# symbols takes longer than counting a document's pages. A target whose
# TESSA_STATIC_LIBRARIES property is true links the archives of the packages
# below instead (each with what pkg-config names for a static link), where
# the system has every archive a package needs; a package that lacks one
# stays shared (so do zlib and giflib, whose CMake packages name one file
# each). Sanitizer builds keep the shared libraries.
set(TESSA_STATIC_LINKING OFF)
if(NOT TESSA_SANITIZE AND NOT TESSA_TSAN AND NOT TESSA_FUZZ)
  set(TESSA_STATIC_LINKING ON)
endif()
set(_tessa_static_when "$<BOOL:$<TARGET_PROPERTY:TESSA_STATIC_LIBRARIES>>")

# The archive of every library Names lists (libm, libdl and libpthread stay
# with the C library) in Out, or nothing in Out when one is missing.
function(_tessa_archives out)
  set(found "")
  foreach(name ${ARGN})
    if(name MATCHES "^(m|dl|pthread|rt|c)$")
      list(APPEND found ${name})
      continue()
    endif()
    find_library(TESSA_ARCHIVE_${name} NAMES lib${name}.a NO_CACHE)
    if(NOT TESSA_ARCHIVE_${name})
      set(${out} "" PARENT_SCOPE)
      return()
    endif()
    list(APPEND found ${TESSA_ARCHIVE_${name}})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Target's link items become its archives for a target that asks for them.
function(_tessa_static_variant target)
  _tessa_archives(archives ${ARGN})
  if(NOT archives)
    return()
  endif()
  get_target_property(shared ${target} INTERFACE_LINK_LIBRARIES)
  set(items "")
  foreach(item ${shared})
    list(APPEND items "$<$<NOT:${_tessa_static_when}>:${item}>")
  endforeach()
  foreach(item ${archives})
    list(APPEND items "$<${_tessa_static_when}:${item}>")
  endforeach()
  set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES ${items})
endfunction()

if(TESSA_STATIC_LINKING)
  foreach(package FONTCONFIG FREETYPE FRIBIDI JPEG LIBDEFLATE NETTLE PNG PUGIXML TIFF)
    _tessa_static_variant(PkgConfig::${package} ${${package}_STATIC_LIBRARIES})
  endforeach()
endif()

# tessa_static_libraries(<target>): Target links the archives above, and the
# C++ run time statically too.
function(tessa_static_libraries target)
  if(TESSA_STATIC_LINKING)
    set_property(TARGET ${target} PROPERTY TESSA_STATIC_LIBRARIES ON)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
