# Helpers shared by the libraries, tests and benchmarks.

# Every framework source includes by paths from Sources/ (and the few tool headers by
# paths from the repository root): the include folders of every library and object
# library of the framework.
set(TARNO_INCLUDE_DIRS ${CMAKE_SOURCE_DIR}/Sources ${CMAKE_SOURCE_DIR})

# Dependency files of custom commands (the image-set compiler's) hold absolute paths.
if(POLICY CMP0116)
  cmake_policy(SET CMP0116 NEW)
endif()

# tarno_library(NAME DIRS dir... [DEPS lib...] [EXTRA source...])
# A static, position-independent library from every .cpp in the given folders (each
# folder's own files, not its subfolders; relative folders are taken from the calling
# folder), compiled as one unity build when TARNO_UNITY is on.
function(tarno_library name)
  cmake_parse_arguments(A "" "" "DIRS;DEPS;EXTRA" ${ARGN})
  set(srcs)
  foreach(d ${A_DIRS})
    file(GLOB s CONFIGURE_DEPENDS ${d}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  if(NOT srcs AND NOT A_EXTRA)
    # A library whose folders hold no sources yet still makes a library to link.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "// ${name} has no sources yet.\n")
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs} ${A_EXTRA})
  target_include_directories(${name} PUBLIC ${TARNO_INCLUDE_DIRS})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  if(TARNO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endif()
endfunction()

# tarno_test(LABEL [DEPS lib...] [ALONE name...])
# The GoogleTest program test_<label> of every file tests/<label>/*.cpp, except the files
# named in ALONE (file names without .cpp), each a program of its own,
# test_<label>_<name>: those whose global test environments or link options must not
# reach the other tests of the label, or that are run whole. Every test case is a ctest
# test carrying the label (the topic of the folder), run in a process of its own. Test
# suites whose names end in "ChildHalf" are the halves of two-process tests that their
# parent test starts in a child process (tests/core/ChildProcess.h): they are not ctest
# tests of their own. The files of a program share one namespace when TARNO_UNITY
# builds them as one source (file-local helpers need names of their own), and
# everything a program links or defines (tests/<label>/targets.cmake) reaches all its
# files.
function(tarno_test label)
  cmake_parse_arguments(A "" "" "DEPS;ALONE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${label}/*.cpp)
  set(shared)
  foreach(src ${srcs})
    get_filename_component(n ${src} NAME_WE)
    if(n IN_LIST A_ALONE)
      _tarno_test_program(test_${label}_${n} ${label} "${A_DEPS}" ${src})
    else()
      list(APPEND shared ${src})
    endif()
  endforeach()
  if(shared)
    _tarno_test_program(test_${label} ${label} "${A_DEPS}" ${shared})
  endif()
endfunction()

# Test code is compiled for build speed in the sanitizer tree: at -O0 a batch of test
# files builds about five times faster than at -O1 (the sanitizers' instrumented code is
# what the optimiser spends its time on), and line tables are all that their reports
# need. The libraries keep the build type's optimisation; where a test object's copy of
# an inline function of a framework header wins at link time, that function runs
# unoptimised in the tests (the whole run takes about a fifth longer, far less than the
# build saves).
set(TARNO_TEST_COMPILE_OPTIONS)
if(TARNO_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  set(TARNO_TEST_COMPILE_OPTIONS -O0 -g1)
endif()
# Test sources per unity batch: each batch parses the framework's and GoogleTest's headers
# once, so batches of 12 files build a label in about three quarters of the processor time
# batches of 6 take (the sanitizer tree, -O0), while the larger labels still spread over
# two cores.
set(TARNO_TEST_UNITY_BATCH 12)

function(_tarno_test_program t label deps)
  add_executable(${t} ${ARGN})
  # GoogleTest's main with the watchdog of the process (tests/support/TestMain.cpp).
  target_link_libraries(${t} PRIVATE ${deps} GTest::gtest tarno_test_main Threads::Threads)
  target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${t} PRIVATE ${TARNO_TEST_COMPILE_OPTIONS})
  if(TARNO_UNITY)
    set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TARNO_TEST_UNITY_BATCH})
    # In a unity source only the first file is the main file: g++ would take a fixture
    # of a file-local namespace in any later one for a header's.
    target_compile_options(${t} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  # One ctest test per test suite, listed when ctest runs (cmake/TarnoSuiteTests.cmake);
  # the ChildHalf suites are the halves of tests that start their program twice.
  set(inc ${CMAKE_CURRENT_BINARY_DIR}/${t}_suites.cmake)
  file(GENERATE OUTPUT ${inc} CONTENT
"set(TARNO_SUITE_PROGRAM \"$<TARGET_FILE:${t}>\")
set(TARNO_SUITE_LABEL \"${label}\")
set(TARNO_SUITE_DIR \"${CMAKE_CURRENT_BINARY_DIR}\")
set(TARNO_SUITE_SKIP \"ChildHalf$\")
include(\"${CMAKE_SOURCE_DIR}/cmake/TarnoSuiteTests.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${inc})
endfunction()

# tarno_bench(NAME SOURCES... [DEPS lib...])
function(tarno_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark Threads::Threads)
endfunction()

# tarno_embed_resources(TARGET TABLE name ENTRIES name1 file1 [name2 file2 ...])
# Compiles the files into the target as a resource table bvk::<name> (rows in the
# given order; see tools/embed_resources.cmake). Relative files are taken from the
# calling folder; the target is rebuilt when an embedded file changes.
include(${CMAKE_CURRENT_LIST_DIR}/../tools/embed_resources.cmake)
function(tarno_embed_resources target)
  cmake_parse_arguments(A "" "TABLE" "ENTRIES" ${ARGN})
  tarno_embed_resources_generate(
    OUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/embedded/${target}
    TABLE ${A_TABLE}
    ENTRIES ${A_ENTRIES}
    SOURCES_VAR srcs
    DEPENDS_VAR deps)
  list(GET srcs 0 asm)
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS "${deps}")
  target_sources(${target} PRIVATE ${srcs})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/Sources)
endfunction()

# _tarno_compile_source(OUT_VAR SOURCE file OUTPUT file|"" DEFAULT_DIR dir EXT ext|""
#                       TOOL target WHAT text [ARGS arg...])
# The build step of a host tool that turns one text source into one compiled file:
# `TOOL ARGS... SOURCE OUTPUT`. Without OUTPUT the file goes to DEFAULT_DIR in the
# binary folder, named after the source (with EXT instead of the source's extension
# when EXT is given). The compiled file's absolute path is returned in OUT_VAR and
# recorded as a resource made at build time.
function(_tarno_compile_source out_var)
  cmake_parse_arguments(A "" "SOURCE;OUTPUT;DEFAULT_DIR;EXT;TOOL;WHAT" "ARGS" ${ARGN})
  get_filename_component(src "${A_SOURCE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(A_OUTPUT)
    get_filename_component(out "${A_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  elseif(A_EXT)
    get_filename_component(n "${src}" NAME_WE)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/${A_DEFAULT_DIR}/${n}.${A_EXT}")
  else()
    get_filename_component(n "${src}" NAME)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/${A_DEFAULT_DIR}/${n}")
  endif()
  get_filename_component(dir "${out}" DIRECTORY)
  file(RELATIVE_PATH rel "${CMAKE_BINARY_DIR}" "${out}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    COMMAND ${A_TOOL} ${A_ARGS} "${src}" "${out}"
    DEPENDS "${src}" ${A_TOOL}
    COMMENT "Compiling ${A_WHAT} ${rel}"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY TARNO_GENERATED_RESOURCES "${out}")
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# tarno_compile_description(OUT_VAR SOURCE text.xml [OUTPUT file])
# Compiles a description from its XML text form (tools/desc/README.md) at build time
# with tarno-descc. The compiled file is written to OUTPUT (default: the binary folder
# under descriptions/ with the source's name) and its absolute path returned in
# OUT_VAR, ready to be passed to tarno_embed_resources as a resource file.
function(tarno_compile_description out_var)
  cmake_parse_arguments(A "" "SOURCE;OUTPUT" "" ${ARGN})
  _tarno_compile_source(out SOURCE "${A_SOURCE}" OUTPUT "${A_OUTPUT}" DEFAULT_DIR descriptions
                        TOOL tarno-descc WHAT description)
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# tarno_compile_bank(OUT_VAR SOURCE text [OUTPUT file] [KIND bank|list|preset])
# Compiles a preset bank ('abnk'), a preset list ('alst') or a single preset ('aprs')
# from its text form (tools/bank/README.md) at build time with tarno-bankc. KIND, when
# given, must match the source's own "kind" line. The compiled block is written to
# OUTPUT (default: the binary folder under banks/ with the source's name, extension
# .cbf, .alst or .cpf) and its absolute path returned in OUT_VAR, ready to be passed
# to tarno_embed_resources as a resource file.
function(tarno_compile_bank out_var)
  cmake_parse_arguments(A "" "SOURCE;OUTPUT;KIND" "" ${ARGN})
  set(kind_args)
  set(ext cbf)
  if(A_KIND)
    if(NOT A_KIND MATCHES "^(bank|list|preset)$")
      message(FATAL_ERROR "tarno_compile_bank: KIND must be bank, list or preset, got '${A_KIND}'")
    endif()
    set(kind_args --kind ${A_KIND})
    if(A_KIND STREQUAL "list")
      set(ext alst)
    elseif(A_KIND STREQUAL "preset")
      set(ext cpf)
    endif()
  endif()
  _tarno_compile_source(out SOURCE "${A_SOURCE}" OUTPUT "${A_OUTPUT}" DEFAULT_DIR banks EXT ${ext}
                        TOOL tarno-bankc WHAT "preset data" ARGS ${kind_args})
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# tarno_compile_palette(OUT_VAR SOURCE file MODE cache|scheme|name [OUTPUT file])
# Compiles the compiled-in default of one settings item of the editor palette at build
# time with tarno-palc (tools/palette/README.md): from a user-interface description the
# palette cache (MODE cache) or the default colour scheme (MODE scheme), from a text the
# default scheme name (MODE name). The item is written to OUTPUT (default: the binary
# folder under palette/ with the source's name and the extension of the mode) and its
# absolute path returned in OUT_VAR, ready for tarno_embed_resources.
function(tarno_compile_palette out_var)
  cmake_parse_arguments(A "" "SOURCE;OUTPUT;MODE" "" ${ARGN})
  if(NOT A_MODE MATCHES "^(cache|scheme|name)$")
    message(FATAL_ERROR "tarno_compile_palette: MODE must be cache, scheme or name, got '${A_MODE}'")
  endif()
  _tarno_compile_source(out SOURCE "${A_SOURCE}" OUTPUT "${A_OUTPUT}" DEFAULT_DIR palette EXT palette-${A_MODE}
                        TOOL tarno-palc WHAT "palette defaults" ARGS --${A_MODE})
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# tarno_compile_imageset(OUT_VAR SOURCE manifest.txt [OUTPUT file])
# Compiles an image set from its text manifest and PNG layers (tools/imageset/
# tarno-isc.cpp) at build time. The compiled file is written to OUTPUT (default: the
# binary folder under imagesets/ with the manifest's name and the extension ".is") and
# its absolute path returned in OUT_VAR, ready for tarno_embed_resources. The manifest
# and every PNG it names are dependencies.
function(tarno_compile_imageset out_var)
  cmake_parse_arguments(A "" "SOURCE;OUTPUT" "" ${ARGN})
  get_filename_component(src "${A_SOURCE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(A_OUTPUT)
    get_filename_component(out "${A_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  else()
    get_filename_component(n "${src}" NAME_WE)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/imagesets/${n}.is")
  endif()
  get_filename_component(dir "${out}" DIRECTORY)
  file(RELATIVE_PATH rel "${CMAKE_BINARY_DIR}" "${out}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    COMMAND tarno-isc "${src}" "${out}" --depfile "${out}.d"
    DEPENDS "${src}" tarno-isc
    DEPFILE "${out}.d"
    COMMENT "Compiling image set ${rel}"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY TARNO_GENERATED_RESOURCES "${out}")
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# tarno_compile_font(OUT_VAR SOURCE font.txt [OUTPUT file])
# Compiles a bitmap font from its text source (tools/fontc/README.md) at build time with
# tarno-fontc, which renders the face file the source names through FreeType. Face
# files are looked up beside the source, then in TARNO_FONT_FACE_DIR (the folder of the
# DejaVu faces by default). The compiled file is written to OUTPUT (default: the binary
# folder under fonts/ with the source's name and the extension ".fnt") and its absolute
# path returned in OUT_VAR, ready for tarno_embed_resources. The source and the face
# file are dependencies.
function(tarno_compile_font out_var)
  cmake_parse_arguments(A "" "SOURCE;OUTPUT" "" ${ARGN})
  find_path(TARNO_FONT_FACE_DIR DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu
            DOC "Folder of the font faces that font sources name (tarno_compile_font)")
  if(NOT TARNO_FONT_FACE_DIR)
    message(FATAL_ERROR "tarno_compile_font: the DejaVu faces were not found (fonts-dejavu-core, tools/setup.sh); "
                        "set TARNO_FONT_FACE_DIR to their folder")
  endif()
  get_filename_component(src "${A_SOURCE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(A_OUTPUT)
    get_filename_component(out "${A_OUTPUT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  else()
    get_filename_component(n "${src}" NAME_WE)
    set(out "${CMAKE_CURRENT_BINARY_DIR}/fonts/${n}.fnt")
  endif()
  get_filename_component(dir "${out}" DIRECTORY)
  file(RELATIVE_PATH rel "${CMAKE_BINARY_DIR}" "${out}")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    COMMAND tarno-fontc "${src}" "${out}" --face-dir "${TARNO_FONT_FACE_DIR}" --depfile "${out}.d"
    DEPENDS "${src}" tarno-fontc
    DEPFILE "${out}.d"
    COMMENT "Compiling font ${rel}"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY TARNO_GENERATED_RESOURCES "${out}")
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# tarno_draw_imageset(OUT_VAR SOURCE drawing.isd [OUTPUT file])
# Draws an image set from its text description (tools/isdraw/README.md) with
# tarno-isdraw into PNG layers and a manifest in the binary folder (under
# drawn-imagesets/<name>/), then compiles them with tarno-isc like
# tarno_compile_imageset. The compiled file is written to OUTPUT (default: the binary
# folder under imagesets/ with the description's name and the extension ".is") and its
# absolute path returned in OUT_VAR, ready for tarno_embed_resources.
function(tarno_draw_imageset out_var)
  cmake_parse_arguments(A "" "SOURCE;OUTPUT" "" ${ARGN})
  get_filename_component(src "${A_SOURCE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(n "${src}" NAME_WE)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/drawn-imagesets/${n}")
  set(manifest "${dir}/${n}.txt")
  file(RELATIVE_PATH rel "${CMAKE_BINARY_DIR}" "${manifest}")
  add_custom_command(
    OUTPUT "${manifest}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    COMMAND tarno-isdraw "${src}" "${manifest}"
    DEPENDS "${src}" tarno-isdraw
    COMMENT "Drawing image set ${rel}"
    VERBATIM)
  if(A_OUTPUT)
    tarno_compile_imageset(out SOURCE "${manifest}" OUTPUT "${A_OUTPUT}")
  else()
    tarno_compile_imageset(out SOURCE "${manifest}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# tarno_compile_color_schemes(OUT_VAR SOURCE schemes.txt DESCRIPTION text.xml [OUTPUT file])
# Generates the colour-scheme presets from the schemes text and the palette of a
# user-interface description (tarno-palc --schemes, tools/palette/README.md) as preset
# list text in the binary folder (palette/<name>.txt), then compiles that list with
# tarno-bankc (tarno_compile_bank KIND list). The compiled list's absolute path is
# returned in OUT_VAR, ready for tarno_embed_resources.
function(tarno_compile_color_schemes out_var)
  cmake_parse_arguments(A "" "SOURCE;DESCRIPTION;OUTPUT" "" ${ARGN})
  get_filename_component(src "${A_SOURCE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(desc "${A_DESCRIPTION}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(n "${src}" NAME_WE)
  set(text "${CMAKE_CURRENT_BINARY_DIR}/palette/${n}.txt")
  file(RELATIVE_PATH rel "${CMAKE_BINARY_DIR}" "${text}")
  add_custom_command(
    OUTPUT "${text}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/palette"
    COMMAND tarno-palc --schemes "${desc}" "${src}" "${text}"
    DEPENDS "${src}" "${desc}" tarno-palc
    COMMENT "Generating colour schemes ${rel}"
    VERBATIM)
  if(A_OUTPUT)
    tarno_compile_bank(out SOURCE "${text}" KIND list OUTPUT "${A_OUTPUT}")
  else()
    tarno_compile_bank(out SOURCE "${text}" KIND list)
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
