# Shared build settings and helpers for every module.
include_guard(GLOBAL)

option(TESSA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TESSA_TSAN "Build with ThreadSanitizer" OFF)
option(TESSA_FUZZ "Build libFuzzer targets (needs clang)" OFF)

# Every compile goes through scripts/compile, which refuses an object whose
# sources reached a header of ours other than through the exported include
# folders (cmake/ModuleMap.cmake): "../x/y.h", or a header beside the file
# found by its own folder, would otherwise pass the compiler unseen.
set(TESSA_LAUNCHER ${PROJECT_SOURCE_DIR}/scripts/compile ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Paths below the source folder are hashed relative to it, so clones and
  # work trees of the project share one cache.
  list(APPEND TESSA_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} ${CCACHE_PROGRAM})
endif()
set(CMAKE_C_COMPILER_LAUNCHER ${TESSA_LAUNCHER})
set(CMAKE_CXX_COMPILER_LAUNCHER ${TESSA_LAUNCHER})

add_compile_options(-Wall -Wextra)
# GCC 12's optimiser reports overlapping copies inside the standard library's
# own string code that cannot happen (a known fault of that compiler release,
# fixed in GCC 13); it shows only in optimised builds and never in our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<CONFIG:Release,RelWithDebInfo>:-Wno-restrict>)
endif()
if(TESSA_SANITIZE)
  # The build every change is tested with: a warning there fails it.
  add_compile_options(-Werror)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TESSA_FUZZ)
  # Everything is instrumented for coverage so the fuzzers see into the
  # libraries; only the fuzz targets link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TESSA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# The converter's stop points (converter/kernel/StopPoint.h), at which a
# test kills it, exist in every build but the Release one of `make run`.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
  add_compile_definitions(TESSA_STOP_POINTS)
endif()

include(GoogleTest)
include(RunSet)

# Guard against hangs: no single test may run longer than this, stretched
# by the suite's deadline scale (TESSA_TEST_TIME_SCALE, read when the build
# is configured; the tests read it again when they run).
set(TESSA_TEST_TIMEOUT 300)
if(DEFINED ENV{TESSA_TEST_TIME_SCALE} AND "$ENV{TESSA_TEST_TIME_SCALE}" MATCHES "^[0-9]+$"
   AND "$ENV{TESSA_TEST_TIME_SCALE}" GREATER 1 AND "$ENV{TESSA_TEST_TIME_SCALE}" LESS_EQUAL 100)
  math(EXPR TESSA_TEST_TIMEOUT "300 * $ENV{TESSA_TEST_TIME_SCALE}")
endif()

# tessa_library(<name> [DEPS <libs...>] [PRIVATE_DEPS <libs...>])
# One library per folder: every *.cpp beside this CMakeLists.txt. DEPS are the
# libraries its public headers need (users get them too); PRIVATE_DEPS serve
# only its own sources (third-party libraries belong here unless a public
# header includes them).
function(tessa_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    message(FATAL_ERROR "library ${name} has no sources in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  # Its include folder, its own folder alone, is set once every module is
  # known (tessa_export_module_headers, cmake/ModuleMap.cmake).
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  if(ARG_PRIVATE_DEPS)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
endfunction()

# tessa_tests(<name> [DEPS <libs...>] [DEFINES <defs...>] [WHOLE_SUITES <suite> <seconds> ...]
#             [SCALED_SUITES <suite>...])
# One test program per folder: every *.cpp in tests/ beside this CMakeLists.txt.
# Each case is a test of its own, run in a process of its own, except the
# cases of the WHOLE_SUITES: each of those suites is one test, named after the
# suite, whose cases run one after the other in one process, so that what the
# suite's SetUpTestSuite starts (warm office workers, a browser) serves them
# all. Its limit is the seconds given after its name, stretched like every
# other limit; it is started before the single cases, as it runs longest.
# Each of the SCALED_SUITES (a window program's) is also one test
# "<suite>.Screen125" (blanks and slashes made "_"), run with
# QT_SCALE_FACTOR=1.25.
function(tessa_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS;DEFINES;WHOLE_SUITES;SCALED_SUITES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT srcs)
    message(FATAL_ERROR "test program ${name} has no sources in ${CMAKE_CURRENT_SOURCE_DIR}/tests")
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    TESSA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TESSA_BINARY_DIR="${PROJECT_BINARY_DIR}"
    TESSA_FAKE_PROGRAM="$<TARGET_FILE:tessafake>"
    ${ARG_DEFINES})
  add_dependencies(${name} tessafake)
  set(environment
      "ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:malloc_limit_mb=4096;UBSAN_OPTIONS=print_stacktrace=1")
  list(LENGTH ARG_WHOLE_SUITES count)
  math(EXPR odd "${count} % 2")
  if(odd)
    message(FATAL_ERROR "test program ${name}: WHOLE_SUITES takes pairs of a suite and its limit in seconds")
  endif()
  set(single "")
  set(filter "")
  while(ARG_WHOLE_SUITES)
    list(POP_FRONT ARG_WHOLE_SUITES suite seconds)
    if(NOT seconds MATCHES "^[1-9][0-9]*$")
      message(FATAL_ERROR "test program ${name}: the limit of the suite ${suite} is no number of seconds: ${seconds}")
    endif()
    # Stretched as TESSA_TEST_TIMEOUT is: its 300 s times the scale.
    math(EXPR limit "${seconds} * ${TESSA_TEST_TIMEOUT} / 300")
    add_test(NAME ${suite} COMMAND ${name} --gtest_filter=${suite}.*)
    # A suite that lost its cases (a renamed fixture) fails rather than passes empty.
    set_tests_properties(${suite} PROPERTIES
      TIMEOUT ${limit}
      COST ${seconds}
      FAIL_REGULAR_EXPRESSION "\\[==========\\] 0 tests from"
      ENVIRONMENT "${environment}")
    list(APPEND single "${suite}.*")
  endwhile()
  if(single)
    list(JOIN single ":" whole)
    set(filter TEST_FILTER "-${whole}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    ${filter}
    PROPERTIES TIMEOUT ${TESSA_TEST_TIMEOUT}
               ENVIRONMENT "${environment}")
  # Each of these suites runs once more as a test of its own on a screen
  # scaled as a 125 % display scales it.
  foreach(suite IN LISTS ARG_SCALED_SUITES)
    string(REGEX REPLACE "[^A-Za-z0-9_]" "_" test_name "${suite}")
    add_test(NAME ${test_name}.Screen125 COMMAND ${name} --gtest_filter=${suite}.*)
    set_tests_properties(${test_name}.Screen125 PROPERTIES
      TIMEOUT ${TESSA_TEST_TIMEOUT}
      FAIL_REGULAR_EXPRESSION "\\[==========\\] 0 tests from"
      ENVIRONMENT "QT_SCALE_FACTOR=1.25;${environment}")
  endforeach()
endfunction()

# tessa_fuzzer(<source> DEPS <libs...> SEEDS <files or folders...> [FIXTURES <names...>])
# One fuzz target per source file. `make fuzz` (TESSA_FUZZ, clang) links it
# with libFuzzer; every other build links its entry point into the seed
# driver and runs the seeds as the test "fuzz_seeds.<target>", so a target
# cannot stop compiling or crash on its own seeds unnoticed. FIXTURES: tests
# that make seeds first.
function(tessa_fuzzer source)
  cmake_parse_arguments(ARG "" "" "DEPS;SEEDS;FIXTURES" ${ARGN})
  get_filename_component(fuzzer ${source} NAME_WE)
  if(TESSA_FUZZ)
    add_executable(${fuzzer} ${source})
    target_link_options(${fuzzer} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${fuzzer} PRIVATE ${ARG_DEPS})
    return()
  endif()
  if(NOT ARG_SEEDS)
    message(FATAL_ERROR "fuzz target ${fuzzer} names no seeds")
  endif()
  add_executable(${fuzzer}_seeds ${source} ${PROJECT_SOURCE_DIR}/tests/fuzz/SeedDriver.cpp)
  target_link_libraries(${fuzzer}_seeds PRIVATE ${ARG_DEPS})
  add_test(NAME fuzz_seeds.${fuzzer} COMMAND ${fuzzer}_seeds ${ARG_SEEDS})
  set_tests_properties(fuzz_seeds.${fuzzer} PROPERTIES
    TIMEOUT ${TESSA_TEST_TIMEOUT}
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:malloc_limit_mb=4096;UBSAN_OPTIONS=print_stacktrace=1")
  if(ARG_FIXTURES)
    set_tests_properties(fuzz_seeds.${fuzzer} PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
endfunction()
