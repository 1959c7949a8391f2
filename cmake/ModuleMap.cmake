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

# Our libraries and programs (no custom or interface targets).
function(tessa_our_targets out)
  tessa_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(ours "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      list(APPEND ours ${target})
    endif()
  endforeach()
  set(${out} ${ours} PARENT_SCOPE)
endfunction()

function(tessa_write_module_map file)
  tessa_our_targets(targets)
  set(lines "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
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

# The layer order that docs/ARCHITECTURE.md draws (the include check holds
# the drawing to it): each module with the modules it stands on. A module may link only modules below it, so a link
# up or across the layers fails the check whether it is declared as a DEPS
# entry or taken by an include.
set(TESSA_LAYERS
  "platform:"
  "metafilesvg:platform"
  "tessatest:platform"
  "automation_fake:platform"
  "paper:platform"
  "config:paper"
  "kernel:config"
  "pipeline:kernel"
  "mail:kernel"
  "office:kernel"
  "dialogs:kernel"
  "ui:dialogs"
  "setup:config"
  "bridge:config"
  "cadsheetlib:paper"
  "pdfbase:platform"
  "pdfraster:pdfbase"
  "pdfcore:pdfraster"
  "pdfcompose:pdfcore"
  "pdftool:pdfcompose,paper"
  "probe:pdftool"
  "docprobelib:probe")
# The one crossing the map declares: the settings dialogs sign with the
# words jobs give the signing tool, and start the OCR helper through the
# toolkit's environment.
set(TESSA_LAYER_CROSSINGS
  "dialogs:pipeline,pdfbase")

function(tessa_write_layers file)
  set(lines "")
  foreach(entry IN LISTS TESSA_LAYERS)
    string(REPLACE ":" "\t" entry "${entry}")
    string(APPEND lines "layer\t${entry}\n")
  endforeach()
  foreach(entry IN LISTS TESSA_LAYER_CROSSINGS)
    string(REPLACE ":" "\t" entry "${entry}")
    string(APPEND lines "crossing\t${entry}\n")
  endforeach()
  file(WRITE ${file} "${lines}")
endfunction()

# Each module exports its own folder and nothing else: the include folder
# <build>/include/<library> holds one link, at the module's path from the
# source folder, to that folder, so that the sources name a header as
# "converter/config/X.h" while a target sees only the modules it links.
# Where another module's folder lies inside (platform/metafile), the link is
# a folder of links that leaves it out. A program sees its own folder the
# same way (bench/BenchSupport.h).
function(tessa_export_folder source link skip)
  set(nested FALSE)
  foreach(inner IN LISTS skip)
    string(FIND "${inner}" "${source}/" at)
    if(at EQUAL 0)
      set(nested TRUE)
    endif()
  endforeach()
  if(NOT nested)
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${source} ${link} SYMBOLIC)
    return()
  endif()
  file(MAKE_DIRECTORY ${link})
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${source} CONFIGURE_DEPENDS ${source}/*)
  foreach(entry IN LISTS entries)
    if(NOT "${source}/${entry}" IN_LIST skip)
      tessa_export_folder(${source}/${entry} ${link}/${entry} "${skip}")
    endif()
  endforeach()
endfunction()

function(tessa_export_module_headers)
  set(root ${PROJECT_BINARY_DIR}/include)
  # Links only: removing the tree never reaches the sources.
  file(REMOVE_RECURSE ${root})
  tessa_our_targets(targets)
  set(folders "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      get_target_property(dir ${target} SOURCE_DIR)
      list(APPEND folders ${dir})
    endif()
  endforeach()
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
    set(skip ${folders})
    list(REMOVE_ITEM skip ${dir})
    tessa_export_folder(${dir} ${root}/${target}/${rel} "${skip}")
    if(type STREQUAL "EXECUTABLE")
      target_include_directories(${target} PRIVATE ${root}/${target})
    else()
      target_include_directories(${target} PUBLIC ${root}/${target})
    endif()
  endforeach()
endfunction()

# A test that runs the file-system check (scripts/check-fs-calls) on the
# source tree with its allow list (scripts/fs-calls.allow); further
# arguments go to the check (--plant FILE=CODE). It reads the sources only.
function(tessa_fs_call_check name)
  add_test(NAME ${name}
           COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/scripts/check-fs-calls ${PROJECT_SOURCE_DIR} ${ARGN})
endfunction()

# A test that runs the include check on the map above, with the layer order,
# the drawing of it in docs/ARCHITECTURE.md and the build's compile commands;
# further arguments go to the check (--plant FILE=HEADER, --plant-dep
# TARGET=DEP, --plant-include-folder FILE=FOLDER, --plant-layer MODULE=BASES).
function(tessa_include_check name)
  add_test(NAME ${name}
           COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/scripts/check-includes
                   ${PROJECT_BINARY_DIR}/tessa_modules.tsv ${PROJECT_SOURCE_DIR}
                   --layers ${PROJECT_BINARY_DIR}/tessa_layers.tsv
                   --diagram ${PROJECT_SOURCE_DIR}/docs/ARCHITECTURE.md
                   --compile-commands ${PROJECT_BINARY_DIR}/compile_commands.json ${ARGN})
endfunction()
