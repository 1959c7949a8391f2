# The module map the include check reads (scripts/check-includes): one line
# per target of ours, with its folder, the files it compiles and the targets
# it links. Written when the build is configured, from what CMake itself
# knows, so the check can never disagree with the build about a module's
# dependencies.
include_guard(GLOBAL)

function(tessa_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    tessa_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(tessa_write_module_map file)
  tessa_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(lines "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    get_target_property(libs ${target} LINK_LIBRARIES)
    set(files "")
    foreach(src IN LISTS sources)
      if(src MATCHES "\\$<")
        continue()
      endif()
      if(NOT IS_ABSOLUTE "${src}")
        set(src "${dir}/${src}")
      endif()
      list(APPEND files "${src}")
    endforeach()
    set(deps "")
    foreach(lib IN LISTS libs)
      # Only our own targets are modules; outside libraries and generator
      # expressions do not decide which of our headers may be included.
      if(TARGET "${lib}" AND NOT lib MATCHES "::")
        list(APPEND deps "${lib}")
      endif()
    endforeach()
    list(JOIN files "," files)
    list(JOIN deps "," deps)
    string(APPEND lines "${target}\t${type}\t${dir}\t${deps}\t${files}\n")
  endforeach()
  file(WRITE ${file} "${lines}")
endfunction()

# A test that runs the include check on the map above; further arguments go
# to the check (--plant FILE=HEADER).
function(tessa_include_check name)
  add_test(NAME ${name}
           COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/scripts/check-includes
                   ${PROJECT_BINARY_DIR}/tessa_modules.tsv ${PROJECT_SOURCE_DIR} ${ARGN})
endfunction()
