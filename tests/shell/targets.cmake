# The test plug-in: a gain-of-one effect built as a VST 3 bundle the way the product's
# module is, for the tests that load a module with dlopen.
tarno_vst3_bundle(tarno_test_gain_bundle
  NAME TarnoTestGain
  DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/shell-bundles
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin/TestGainPlugin.cpp ${CMAKE_CURRENT_LIST_DIR}/plugin/TestPluginModule.cpp
  DEPS bvk_core)
target_include_directories(tarno_test_gain_bundle PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# The module exports its three entry points and nothing else.
add_test(NAME Vst3Module.ExportsOnlyEntryPoints
  COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:tarno_test_gain_bundle> -DNM=${CMAKE_NM}
          -P ${CMAKE_SOURCE_DIR}/cmake/CheckVst3Exports.cmake)
set_tests_properties(Vst3Module.ExportsOnlyEntryPoints PROPERTIES LABELS shell)

# The functions of the product's block path (BVK_HOT, Sources/Platform/CodePlacement.h)
# fit 28 KiB, seven of the eight ways of a 32 KiB instruction cache, leaving the eighth to
# the host's code. Checked in the optimised trees without sanitizers, whose code is the
# code a release build runs.
if(NOT TARNO_SANITIZE AND NOT TARNO_TSAN AND NOT TARNO_FUZZ AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
  set(hot_libs)
  foreach(lib bvk_core bvk_graphics bvk_fft bvk_audio bvk_plugin bvk_x11 bvk_ui bvk_app bvk_vst bvk_vst_adapter)
    list(APPEND hot_libs $<TARGET_FILE:${lib}>)
  endforeach()
  add_test(NAME ProductModule.HotCodeFitsTheInstructionCache
    COMMAND ${CMAKE_COMMAND} "-DLIBS=${hot_libs}" -DBUDGET=28672 -DOBJDUMP=${CMAKE_OBJDUMP}
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckHotCode.cmake)
  set_tests_properties(ProductModule.HotCodeFitsTheInstructionCache PROPERTIES LABELS shell)
endif()

# The second test plug-in: a component with an edit controller of its own, connected
# through connection points, and a latency.
tarno_vst3_bundle(tarno_test_split_bundle
  NAME TarnoTestSplit
  DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/shell-bundles
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin/TestSplitPlugin.cpp ${CMAKE_CURRENT_LIST_DIR}/plugin/TestPluginModule.cpp
  DEPS bvk_core)
target_include_directories(tarno_test_split_bundle PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# The test programs of the shell label: the SDK (the module tests), the SDK-level classes
# and the stream and run-loop adapters (bvk_vst), the adapter (bvk_vst_adapter), the
# host library (tarno_host) and the render tool driving the test bundles, and the
# allocation counter.
add_dependencies(test_shell tarno_test_gain_bundle tarno_test_split_bundle tarno_test_vst3_bundle
                 tarnovelite_vst3 tarno-render)
target_link_libraries(test_shell PRIVATE tarno_host bvk_vst_adapter bvk_vst vst3sdk tarno_test_alloc ${CMAKE_DL_LIBS})
target_compile_definitions(test_shell PRIVATE
  TARNO_TEST_BUNDLE="$<TARGET_PROPERTY:tarno_test_gain_bundle,TARNO_VST3_BUNDLE>"
  TARNO_TEST_MODULE="$<TARGET_FILE:tarno_test_gain_bundle>"
  TARNO_SPLIT_BUNDLE="$<TARGET_PROPERTY:tarno_test_split_bundle,TARNO_VST3_BUNDLE>"
  TARNO_RENDER_TOOL="$<TARGET_FILE:tarno-render>"
  TARNO_VST3_TEST_BUNDLE="$<TARGET_PROPERTY:tarno_test_vst3_bundle,TARNO_VST3_BUNDLE>"
  TARNO_VST3_TEST_MODULE="$<TARGET_FILE:tarno_test_vst3_bundle>"
  TARNO_PRODUCT_BUNDLE="$<TARGET_PROPERTY:tarnovelite_vst3,TARNO_VST3_BUNDLE>"
  TARNO_PRODUCT_MODULE="$<TARGET_FILE:tarnovelite_vst3>")

# The visualisation collector and export: the fixture description with the enable
# definition, the export-slot parameters and the instance templates.
tarno_compile_description(descViz SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Viz.xml OUTPUT descriptions/Viz.xml)
tarno_embed_resources(test_shell TABLE vizTestResources ENTRIES "Viz.xml" ${descViz})

# The processor/editor link: the fixture description with the definitions, the
# instance template and the editor templates, and its factory bank.
tarno_compile_description(descLink SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Link.xml OUTPUT descriptions/Link.xml)
tarno_compile_bank(bankLink SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/LinkBank.txt OUTPUT banks/LinkROM.cbf KIND bank)
tarno_embed_resources(test_shell TABLE linkTestResources ENTRIES "Link.xml" ${descLink} "LinkROM.cbf" ${bankLink})

# The plug-in wrapper: the fixture description with the graph, the host-facing and
# routing parameters and the instance template (and, for the adapter's own rules, the
# adapter's fixture description "Vst3.xml" and its factory bank, below).
tarno_compile_description(descWrapper SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Wrapper.xml
                          OUTPUT descriptions/Wrapper.xml)

# The VST 3 adapter: a bundle of the adapter with the fixture description "Vst3.xml" as
# its shared data set (and its factory bank), loaded with dlopen; the adapter's rules
# on their own.
tarno_compile_description(descVst3 SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Vst3.xml OUTPUT descriptions/Vst3.xml)
tarno_compile_bank(bankVst3 SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Vst3Bank.txt OUTPUT banks/Vst3ROM.cbf KIND bank)
tarno_vst3_bundle(tarno_test_vst3_bundle
  NAME TarnoTestVst3
  DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/shell-bundles
  SOURCES ${TARNO_VST3_PLUGIN_ENTRY} ${CMAKE_CURRENT_LIST_DIR}/plugin/Vst3TestModule.cpp
  DEPS bvk_vst_adapter bvk_app)
tarno_embed_resources(tarno_test_vst3_bundle TABLE vst3TestResources
  ENTRIES "SharedData.xml" ${descVst3} "Vst3ROM.cbf" ${bankVst3})
tarno_embed_resources(test_shell TABLE wrapperTestResources ENTRIES "Wrapper.xml" ${descWrapper}
                      "Vst3.xml" ${descVst3} "Vst3ROM.cbf" ${bankVst3})
foreach(b tarnovelite_vst3 tarno_test_vst3_bundle)
  add_test(NAME Vst3Module.ExportsOnlyEntryPoints.${b}
    COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:${b}> -DNM=${CMAKE_NM}
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckVst3Exports.cmake)
  set_tests_properties(Vst3Module.ExportsOnlyEntryPoints.${b} PROPERTIES LABELS shell)
endforeach()

# The product's own data: through the wrapper and the host library's in-process backend,
# and the product's bundle through its VST 3 backend.
target_link_libraries(test_shell_product_sound PRIVATE tarno_host)
# The batch filter kernels against the per-channel ones, through the in-process host.
target_link_libraries(test_shell_product_kernels PRIVATE tarno_host)
# The product's data test reads the user guide in the product's bundle.
add_dependencies(test_shell_product_data tarnovelite_vst3)
target_compile_definitions(test_shell_product_data PRIVATE
  TARNO_PRODUCT_BUNDLE="$<TARGET_PROPERTY:tarnovelite_vst3,TARNO_VST3_BUNDLE>")
add_dependencies(test_shell_product_vst3 tarnovelite_vst3)
target_link_libraries(test_shell_product_vst3 PRIVATE tarno_host)
target_compile_definitions(test_shell_product_vst3 PRIVATE
  TARNO_PRODUCT_BUNDLE="$<TARGET_PROPERTY:tarnovelite_vst3,TARNO_VST3_BUNDLE>")
# The product under hostile input (non-finite and huge samples, parameter values that
# are not numbers) and the system heap on its audio thread, in process.
target_link_libraries(test_shell_product_robust PRIVATE tarno_host tarno_test_alloc)

# The battery: the in-process wrapper over the wrapper fixture (its discovered cases),
# and the whole battery once more on each bundle the tree builds (TARNO_BATTERY_PLUGIN):
# the test gain plug-in, the adapter over its fixture, and the product's (once the
# product's data, with its factory bank, is in the tree: it makes no instance before).
# The allocation counter and a count of the blocking lock calls (pthread_mutex_lock
# routed through the battery's own wrapper) watch the audio thread of the statically
# linked code.
# The battery is a program of its own (tests/CMakeLists.txt): the lock wrapper reaches
# everything statically linked into it.
tarno_embed_resources(test_shell_battery TABLE wrapperTestResources ENTRIES "Wrapper.xml" ${descWrapper})
target_link_libraries(test_shell_battery PRIVATE tarno_host tarno_test_alloc)
target_link_options(test_shell_battery PRIVATE "LINKER:--wrap=pthread_mutex_lock")
set(_battery_bundles tarno_test_gain_bundle tarno_test_vst3_bundle)
if(EXISTS ${CMAKE_SOURCE_DIR}/Gfx/Presets/FactoryROM.txt)
  list(APPEND _battery_bundles tarnovelite_vst3)
endif()
foreach(b ${_battery_bundles})
  add_dependencies(test_shell_battery ${b})
  add_test(NAME Battery.Bundle.${b} COMMAND test_shell_battery)
  set_tests_properties(Battery.Bundle.${b} PROPERTIES LABELS shell
    ENVIRONMENT "TARNO_BATTERY_PLUGIN=$<TARGET_PROPERTY:${b},TARNO_VST3_BUNDLE>")
endforeach()

# The editor view in the host's window: the adapter in process over the adapter's
# fixture with the editor fixture as its "UserInterface.xml", on a private Xvfb through
# the host library's editor harness; and tarno-shot on the product's bundle against its
# golden picture.
tarno_compile_description(descEditorUI SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/EditorUI.xml
                          OUTPUT descriptions/EditorUI.xml)
target_link_libraries(test_shell_vst3_editor PRIVATE bvk_vst_adapter tarno_host_editor)
tarno_embed_resources(test_shell_vst3_editor TABLE wrapperTestResources ENTRIES "Wrapper.xml" ${descWrapper}
                      "Vst3.xml" ${descVst3} "Vst3ROM.cbf" ${bankVst3} "UserInterface.xml" ${descEditorUI})
add_dependencies(test_shell_editor_shot tarno-shot tarnovelite_vst3 tarno_test_gain_bundle)
target_link_libraries(test_shell_editor_shot PRIVATE tarno_test_golden tarno_host_editor)
target_compile_definitions(test_shell_editor_shot PRIVATE
  TARNO_SHOT_TOOL="$<TARGET_FILE:tarno-shot>"
  TARNO_PRODUCT_BUNDLE="$<TARGET_PROPERTY:tarnovelite_vst3,TARNO_VST3_BUNDLE>"
  TARNO_TEST_GAIN_BUNDLE="$<TARGET_PROPERTY:tarno_test_gain_bundle,TARNO_VST3_BUNDLE>"
  TARNO_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden"
  TARNO_GOLDEN_OUT="${CMAKE_CURRENT_BINARY_DIR}/golden-out")

# The knob turn end to end: the product's bundle in the editor harness on a private Xvfb
# with a host audio thread, and the product's editor in process over its wrapper.
add_dependencies(test_shell_editor_knob tarnovelite_vst3)
target_link_libraries(test_shell_editor_knob PRIVATE tarno_host_editor)
target_compile_definitions(test_shell_editor_knob PRIVATE
  TARNO_PRODUCT_BUNDLE="$<TARGET_PROPERTY:tarnovelite_vst3,TARNO_VST3_BUNDLE>")
# A typed value end to end, the same two ways, on the Output read-out.
add_dependencies(test_shell_editor_readout tarnovelite_vst3)
target_link_libraries(test_shell_editor_readout PRIVATE tarno_host_editor)
target_compile_definitions(test_shell_editor_readout PRIVATE
  TARNO_PRODUCT_BUNDLE="$<TARGET_PROPERTY:tarnovelite_vst3,TARNO_VST3_BUNDLE>")

# The product's editor description in process over the wrapper, off screen: load and
# reload, the colour schemes on its palette, and the main window's golden images.
target_link_libraries(test_shell_editor_main PRIVATE tarno_test_golden tarno_host_editor)
target_compile_definitions(test_shell_editor_main PRIVATE
  TARNO_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden"
  TARNO_GOLDEN_OUT="${CMAKE_CURRENT_BINARY_DIR}/golden-out")

# The product editor's secondary windows in process over the wrapper, off screen: opening
# and closing, their settings, and their golden images.
target_link_libraries(test_shell_editor_settings PRIVATE tarno_test_golden tarno_host_editor)
target_compile_definitions(test_shell_editor_settings PRIVATE
  TARNO_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden"
  TARNO_GOLDEN_OUT="${CMAKE_CURRENT_BINARY_DIR}/golden-out")

# The editor's secondary windows the same way: opening and closing, the preset manager,
# a routing button, a colour edit across a reopen, and the windows' golden images.
target_link_libraries(test_shell_editor_windows PRIVATE tarno_test_golden tarno_host_editor)
target_compile_definitions(test_shell_editor_windows PRIVATE
  TARNO_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden"
  TARNO_GOLDEN_OUT="${CMAKE_CURRENT_BINARY_DIR}/golden-out")

# The input meter end to end: the product's plug-in over its wrapper feeding the input
# meter of a fixture editor in process (off-screen window system).
tarno_compile_description(descMeterEditor SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/MeterEditor.xml
                          OUTPUT descriptions/MeterEditor.xml)
target_link_libraries(test_shell_editor_meter PRIVATE tarno_host_editor)
tarno_embed_resources(test_shell_editor_meter TABLE meterEditorResources ENTRIES "MeterEditor.xml" ${descMeterEditor})

# The product's editor end to end: meters, preset stepping, automation and every control
# in process over the wrapper (off screen); and the bundle's editor in the host library's
# editor harness on a private Xvfb: opened, closed and opened again, and turned by host
# automation.
target_link_libraries(test_shell_editor_accept PRIVATE tarno_host_editor)
add_dependencies(test_shell_editor_host tarnovelite_vst3)
target_link_libraries(test_shell_editor_host PRIVATE tarno_host_editor)
target_compile_definitions(test_shell_editor_host PRIVATE
  TARNO_PRODUCT_BUNDLE="$<TARGET_PROPERTY:tarnovelite_vst3,TARNO_VST3_BUNDLE>")

# The click-through: the bundle's editor on Xvfb driven by X input only; a failing case
# leaves a picture of the screen beside the test. Its cases are editor_clickthrough.cpp
# and the files of clickthrough/, one per area of the editor.
file(GLOB clickthrough_parts CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/clickthrough/*.cpp)
target_sources(test_shell_editor_clickthrough PRIVATE ${clickthrough_parts})
# What another application does with Xlib, outside the unity batches: Xlib's macros
# reach no case.
set(clickthrough_x11 ${CMAKE_CURRENT_LIST_DIR}/clickthrough/x11/OtherApplication.cpp)
target_sources(test_shell_editor_clickthrough PRIVATE ${clickthrough_x11})
set_source_files_properties(${clickthrough_x11} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
add_dependencies(test_shell_editor_clickthrough tarnovelite_vst3)
target_link_libraries(test_shell_editor_clickthrough PRIVATE tarno_host_editor tarno_png)
target_compile_definitions(test_shell_editor_clickthrough PRIVATE
  TARNO_PRODUCT_BUNDLE="$<TARGET_PROPERTY:tarnovelite_vst3,TARNO_VST3_BUNDLE>")

# Every text of every window and list of the product's editor inside its frame, at every
# interface size, in process over the wrapper (off screen).
target_link_libraries(test_shell_editor_text PRIVATE tarno_host_editor)

# The editors' fonts and image sets in process over the wrapper (off screen): none
# decoded before the first editor opens, and every editor drawing from the same ones.
target_link_libraries(test_shell_editor_memory PRIVATE tarno_host_editor)

# Failed files and settings as the user sees them: the bundle's editor on Xvfb driven by
# X input, its message windows compared with those the product's editor draws in process.
add_dependencies(test_shell_editor_stores tarnovelite_vst3)
target_link_libraries(test_shell_editor_stores PRIVATE tarno_host_editor tarno_png)
target_compile_definitions(test_shell_editor_stores PRIVATE
  TARNO_PRODUCT_BUNDLE="$<TARGET_PROPERTY:tarnovelite_vst3,TARNO_VST3_BUNDLE>")

# The product editor's drop-downs and pop-up list window in process over the wrapper, off
# screen: the lists, the choices on the audio side, and the pop-up's golden images.
target_link_libraries(test_shell_editor_popups PRIVATE tarno_test_golden tarno_host_editor)
target_compile_definitions(test_shell_editor_popups PRIVATE
  TARNO_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden"
  TARNO_GOLDEN_OUT="${CMAKE_CURRENT_BINARY_DIR}/golden-out")

# The session program: several instances of the bundle in one process as a DAW runs them
# (tracks of different widths, editors open at once, a project saved and reopened). Its
# cases are session.cpp and the files of session/, one per area.
file(GLOB session_parts CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/session/*.cpp)
target_sources(test_shell_session PRIVATE ${session_parts})
add_dependencies(test_shell_session tarnovelite_vst3)
target_link_libraries(test_shell_session PRIVATE tarno_host_editor tarno_png)
target_compile_definitions(test_shell_session PRIVATE
  TARNO_PRODUCT_BUNDLE="$<TARGET_PROPERTY:tarnovelite_vst3,TARNO_VST3_BUNDLE>")
