# The run set: every program and library a run of the converter needs, that
# is what the converter and scripts/run-main start, link into the modules
# folder or create by ProgID. Each is declared once, beside its target, with
# tessa_run_program; from these declarations alone
#   - `make run` builds the target `run_set` (exactly the set),
#   - scripts/run-root lays out a root from the manifest `run-set.txt` of the
#     build folder,
#   - the converter names at start what of the set its root lacks
#     (converter/kernel/RunSet.h, generated into the build folder),
#   - scripts/check-run-set (the tests run_set.*) fails when the code starts
#     a program or creates a class the set does not hold, and runs a root
#     laid out from the set alone.
include_guard(GLOBAL)

# tessa_run_program(<target> <place>... [PROGIDS <ProgID>...])
# Places (one or more):
#   ROOT     linked into the program folder (the converter, its starter, the
#            automation servers and the programs run-main runs)
#   MODULES  linked into the modules folder, where the converter starts it
#            by name (or loads it: an in-process server library)
#   TOOLS    a helper program of the toolkit: the toolkit installs it from
#            the build's tools folder into its library folder
# PROGIDS: the classes the target serves that a run creates by ProgID; a
# shared library's are in-process classes, registered in the root's hive
# from the modules folder, a program's are served on the session bus.
function(tessa_run_program target)
  cmake_parse_arguments(ARG "ROOT;MODULES;TOOLS" "" "PROGIDS" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tessa_run_program(${target}): unknown words ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  set(places "")
  foreach(place ROOT MODULES TOOLS)
    if(ARG_${place})
      list(APPEND places ${place})
    endif()
  endforeach()
  if(NOT places)
    message(FATAL_ERROR "tessa_run_program(${target}): no place (ROOT, MODULES or TOOLS)")
  endif()
  get_property(declared GLOBAL PROPERTY TESSA_RUN_TARGETS)
  if(target IN_LIST declared)
    message(FATAL_ERROR "tessa_run_program(${target}): declared twice")
  endif()
  set_property(GLOBAL APPEND PROPERTY TESSA_RUN_TARGETS ${target})
  set_property(GLOBAL PROPERTY TESSA_RUN_PLACES_${target} ${places})
  set_property(GLOBAL PROPERTY TESSA_RUN_PROGIDS_${target} ${ARG_PROGIDS})
endfunction()

# Classes the converter creates that belong to applications without a build
# here (the maker's add-on products, the office applications, the PDF
# distiller): found installed or not, never part of a run. The check wants
# every class the code creates to be served by the run set, registered by
# the converter itself, or named here.
set(TESSA_OUTSIDE_CLASSES
  Varnel.Sealmark
  PdfDistiller.PdfDistiller
  Illustrator.Application
  Illustrator.PDFSaveOptions
  InDesign.Application
  MSPublisher.AppInternals
  Publisher.Application
  WordPerfect.PerfectScript
  MSProject.Project
)

# Called once, after every folder: the target run_set, the manifest and the
# converter's list. Needs the converter's kernel library (the list is
# compiled into it).
function(tessa_run_set_finish)
  get_property(targets GLOBAL PROPERTY TESSA_RUN_TARGETS)
  if(NOT targets)
    message(FATAL_ERROR "the run set is empty")
  endif()
  add_custom_target(run_set)
  add_dependencies(run_set ${targets})

  set(manifest "# The run set of this build (cmake/RunSet.cmake), read by scripts/run-root and\n")
  string(APPEND manifest "# scripts/check-run-set: place, file name, built file, ProgIDs (comma-separated).\n")
  set(modules "")
  set(classes "")
  foreach(target IN LISTS targets)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "the run set names ${target}, which is no target")
    endif()
    get_property(places GLOBAL PROPERTY TESSA_RUN_PLACES_${target})
    get_property(progids GLOBAL PROPERTY TESSA_RUN_PROGIDS_${target})
    get_target_property(type ${target} TYPE)
    list(JOIN progids "," ids)
    foreach(place IN LISTS places)
      string(APPEND manifest "${place}\t$<TARGET_FILE_NAME:${target}>\t$<TARGET_FILE:${target}>\t${ids}\n")
    endforeach()
    if("MODULES" IN_LIST places)
      if(type STREQUAL "SHARED_LIBRARY")
        foreach(id IN LISTS progids)
          string(APPEND classes "    \"${id}\",\n")
        endforeach()
      else()
        string(APPEND modules "    \"$<TARGET_FILE_NAME:${target}>\",\n")
      endif()
    endif()
  endforeach()
  foreach(id IN LISTS TESSA_OUTSIDE_CLASSES)
    string(APPEND manifest "OUTSIDE\t\t\t${id}\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/run-set.txt CONTENT "${manifest}")

  # The list's text is generated with the build files; a build step copies
  # it into the source the kernel compiles, so that a clean, which removes
  # the source, leaves what the next build makes it from.
  set(list_source ${PROJECT_BINARY_DIR}/generated/RunSetList.cpp)
  file(GENERATE OUTPUT ${list_source}.txt CONTENT
"// Generated from the run set (cmake/RunSet.cmake); do not edit.
#include \"converter/kernel/RunSet.h\"

namespace kernel {

const std::vector<std::string>& RunSetModulePrograms() {
  static const std::vector<std::string> names{
${modules}  };
  return names;
}

const std::vector<std::string>& RunSetInProcClasses() {
  static const std::vector<std::string> ids{
${classes}  };
  return ids;
}

}  // namespace kernel
")
  add_custom_command(OUTPUT ${list_source}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${list_source}.txt ${list_source}
    DEPENDS ${list_source}.txt
    COMMENT "Writing the run set's list of the kernel"
    VERBATIM)
  add_custom_target(run_set_list DEPENDS ${list_source})
  target_sources(kernel PRIVATE ${list_source})
  add_dependencies(kernel run_set_list)

  # The product's own targets, those run_set builds and all they link: the
  # dead-function check (scripts/find-dead-functions) compiles them alone
  # with TESSA_PRODUCT_COMPILE_OPTIONS (every inline function kept, so that
  # one nobody calls is there to be missed); the tests need no more than
  # what they use, at less than half the cost.
  if(TESSA_PRODUCT_COMPILE_OPTIONS)
    set(product "")
    set(pending ${targets})
    while(pending)
      list(POP_FRONT pending target)
      if(NOT TARGET ${target} OR target IN_LIST product)
        continue()
      endif()
      get_target_property(imported ${target} IMPORTED)
      get_target_property(type ${target} TYPE)
      if(imported OR NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        continue()
      endif()
      list(APPEND product ${target})
      get_target_property(libs ${target} LINK_LIBRARIES)
      if(libs)
        list(APPEND pending ${libs})
      endif()
    endwhile()
    foreach(target IN LISTS product)
      target_compile_options(${target} PRIVATE ${TESSA_PRODUCT_COMPILE_OPTIONS})
    endforeach()
  endif()

  # The check: what the code starts and creates against the set, and a root
  # laid out from the set alone run end to end.
  set(check ${PROJECT_SOURCE_DIR}/scripts/check-run-set)
  add_test(NAME run_set.declared COMMAND /usr/bin/python3 ${check} scan ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  add_test(NAME run_set.run COMMAND /usr/bin/python3 ${check} run ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(run_set.declared run_set.run PROPERTIES
    TIMEOUT ${TESSA_TEST_TIMEOUT}
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:malloc_limit_mb=4096;UBSAN_OPTIONS=print_stacktrace=1")
  # The run lasts about a minute on a busy machine: it starts early.
  set_tests_properties(run_set.run PROPERTIES COST 120)
endfunction()
