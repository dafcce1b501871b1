# The VST 3 SDK sources that Debian's juce-modules-source-data installs (its
# pluginterfaces, base and public.sdk common and vst classes), built in place into the
# static, position-independent library vst3sdk. The files are never copied into the
# tree. They get the project's flags but not its warnings: every warning is silenced
# there, and consumers see the SDK folder as a system include folder.
#
# What that copy lacks (the single-component effect, the plug-in factory, the module
# entry points and a few interface ids) is ours, in Sources/Audio/VST.

set(TARNO_VST3_SDK_DIR "/usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK"
    CACHE PATH "Folder of the VST 3 SDK sources (pluginterfaces, base, public.sdk)")

set(_vst3_probe
  pluginterfaces/base/funknown.h
  base/source/fobject.cpp
  public.sdk/source/vst/vsteditcontroller.cpp)
foreach(f ${_vst3_probe})
  if(NOT EXISTS "${TARNO_VST3_SDK_DIR}/${f}")
    message(FATAL_ERROR
      "VST 3 SDK sources not found: ${TARNO_VST3_SDK_DIR}/${f} is missing.\n"
      "Install the Debian package juce-modules-source (bash tools/setup.sh), or point "
      "TARNO_VST3_SDK_DIR at a folder holding pluginterfaces, base and public.sdk.")
  endif()
endforeach()

set(_vst3 ${TARNO_VST3_SDK_DIR})
add_library(vst3sdk STATIC
  ${_vst3}/pluginterfaces/base/conststringtable.cpp
  ${_vst3}/pluginterfaces/base/coreiids.cpp
  ${_vst3}/pluginterfaces/base/funknown.cpp
  ${_vst3}/pluginterfaces/base/ustring.cpp
  ${_vst3}/base/source/baseiids.cpp
  ${_vst3}/base/source/fbuffer.cpp
  ${_vst3}/base/source/fdebug.cpp
  ${_vst3}/base/source/fobject.cpp
  ${_vst3}/base/source/fstreamer.cpp
  ${_vst3}/base/source/fstring.cpp
  ${_vst3}/base/source/updatehandler.cpp
  ${_vst3}/base/thread/source/flock.cpp
  ${_vst3}/public.sdk/source/common/memorystream.cpp
  ${_vst3}/public.sdk/source/common/pluginview.cpp
  ${_vst3}/public.sdk/source/vst/vstbus.cpp
  ${_vst3}/public.sdk/source/vst/vstcomponent.cpp
  ${_vst3}/public.sdk/source/vst/vstcomponentbase.cpp
  ${_vst3}/public.sdk/source/vst/vsteditcontroller.cpp
  ${_vst3}/public.sdk/source/vst/vstinitiids.cpp
  ${_vst3}/public.sdk/source/vst/vstparameters.cpp
  ${_vst3}/public.sdk/source/vst/vstpresetfile.cpp
  ${_vst3}/public.sdk/source/vst/hosting/hostclasses.cpp
  ${_vst3}/public.sdk/source/vst/hosting/pluginterfacesupport.cpp)
target_include_directories(vst3sdk SYSTEM PUBLIC ${_vst3})
# One build flavour for every user of the SDK headers: some classes differ between the
# development and release flavours.
target_compile_definitions(vst3sdk PUBLIC RELEASE=1)
target_compile_options(vst3sdk PRIVATE -w)
target_link_libraries(vst3sdk PUBLIC Threads::Threads)
set_target_properties(vst3sdk PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

# tarno_vst3_bundle(TARGET [NAME name] [DIRECTORY dir] SOURCES src... [DEPS lib...]
#                   [RESOURCES path file...])
# A VST 3 plug-in bundle <dir>/<name>.vst3 (name defaults to the target, dir to the
# calling binary folder) whose module is <name>.vst3/Contents/<arch>-linux/<name>.so:
# a shared module of the given sources, the module entry points and the static
# libraries (bvk_vst and the SDK always), compiled with hidden visibility and linked
# with a version script that exports GetPluginFactory, ModuleEntry and ModuleExit
# only, and marked never to be unmapped. The plug-in's sources define GetPluginFactory
# and bvk::vst3ModuleSetup (Sources/Audio/VST/CVst3Module.h). The bundle folder is the
# target's property TARNO_VST3_BUNDLE, the module file its TARGET_FILE. RESOURCES lists
# pairs of a path inside the bundle's Contents/Resources folder and the file copied
# there (a source or a file made by a custom command of the calling folder); the copies
# are kept up to date with the module.
get_filename_component(_vst3_entry ${CMAKE_CURRENT_LIST_DIR}/../Sources/Audio/VST/Entry ABSOLUTE)
set(TARNO_VST3_ENTRY_DIR ${_vst3_entry} CACHE INTERNAL "Entry points and export list of VST 3 modules")
function(tarno_vst3_bundle target)
  cmake_parse_arguments(A "" "NAME;DIRECTORY" "SOURCES;DEPS;RESOURCES" ${ARGN})
  if(NOT A_NAME)
    set(A_NAME ${target})
  endif()
  if(NOT A_DIRECTORY)
    set(A_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  set(bundle ${A_DIRECTORY}/${A_NAME}.vst3)
  set(map ${TARNO_VST3_ENTRY_DIR}/ModuleExports.map)
  add_library(${target} MODULE ${A_SOURCES} ${TARNO_VST3_ENTRY_DIR}/ModuleEntry.cpp)
  target_link_libraries(${target} PRIVATE ${A_DEPS} bvk_vst vst3sdk)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    OUTPUT_NAME ${A_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${bundle}/Contents/${CMAKE_SYSTEM_PROCESSOR}-linux
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${map}
    TARNO_VST3_BUNDLE ${bundle})
  target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
  # The module stays mapped once loaded: the framework leaves process-wide hooks behind
  # (the X11 error handlers of the clipboard point into the module) and keeps a few
  # registries for the life of the process; it is set up once per process and torn
  # down at its end (Sources/Audio/VST/CVst3Module.h).
  target_link_options(${target} PRIVATE "LINKER:-z,nodelete")
  # Every symbol resolved at link time (the sanitizer runtimes come from the host
  # program, so sanitized modules cannot be checked this way).
  if(NOT TARNO_SANITIZE AND NOT TARNO_TSAN)
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
  if(A_RESOURCES)
    list(LENGTH A_RESOURCES n)
    math(EXPR odd "${n} % 2")
    if(odd)
      message(FATAL_ERROR "tarno_vst3_bundle(${target}): RESOURCES takes pairs of a path and a file")
    endif()
    set(copies)
    while(A_RESOURCES)
      list(POP_FRONT A_RESOURCES path file)
      if(IS_ABSOLUTE "${path}" OR path MATCHES "(^|/)\\.\\.?(/|$)")
        message(FATAL_ERROR "tarno_vst3_bundle(${target}): resource path ${path} is not a plain relative path")
      endif()
      set(dest ${bundle}/Contents/Resources/${path})
      add_custom_command(OUTPUT ${dest}
        COMMAND ${CMAKE_COMMAND} -E copy ${file} ${dest}
        DEPENDS ${file}
        COMMENT "Bundling ${A_NAME}.vst3/Contents/Resources/${path}"
        VERBATIM)
      list(APPEND copies ${dest})
    endwhile()
    add_custom_target(${target}_resources DEPENDS ${copies})
    add_dependencies(${target} ${target}_resources)
  endif()
endfunction()
