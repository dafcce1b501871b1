# The test plug-in: a gain-of-one effect built as a VST 3 bundle the way the product's
# module is, for the tests that load a module with dlopen.
tarno_vst3_bundle(tarno_test_gain_bundle
  NAME TarnoTestGain
  DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/shell-bundles
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin/TestGainPlugin.cpp ${CMAKE_CURRENT_LIST_DIR}/plugin/TestPluginModule.cpp
  DEPS bvk_core)
target_include_directories(tarno_test_gain_bundle PRIVATE ${CMAKE_CURRENT_LIST_DIR})

add_dependencies(test_shell_vst3_module tarno_test_gain_bundle)
target_link_libraries(test_shell_vst3_module PRIVATE vst3sdk ${CMAKE_DL_LIBS})
target_compile_definitions(test_shell_vst3_module PRIVATE
  TARNO_TEST_BUNDLE="$<TARGET_PROPERTY:tarno_test_gain_bundle,TARNO_VST3_BUNDLE>"
  TARNO_TEST_MODULE="$<TARGET_FILE:tarno_test_gain_bundle>")

# The SDK-level classes and the stream and run-loop adapters on their own.
target_link_libraries(test_shell_vst3_factory PRIVATE bvk_vst)
target_link_libraries(test_shell_vst3_streams PRIVATE bvk_vst)
target_link_libraries(test_shell_vst3_runloop PRIVATE bvk_vst)

# The module exports its three entry points and nothing else.
add_test(NAME Vst3Module.ExportsOnlyEntryPoints
  COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:tarno_test_gain_bundle> -DNM=${CMAKE_NM}
          -P ${CMAKE_SOURCE_DIR}/cmake/CheckVst3Exports.cmake)
set_tests_properties(Vst3Module.ExportsOnlyEntryPoints PROPERTIES LABELS shell)

# The second test plug-in: a component with an edit controller of its own, connected
# through connection points, and a latency.
tarno_vst3_bundle(tarno_test_split_bundle
  NAME TarnoTestSplit
  DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/shell-bundles
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin/TestSplitPlugin.cpp ${CMAKE_CURRENT_LIST_DIR}/plugin/TestPluginModule.cpp
  DEPS bvk_core)
target_include_directories(tarno_test_split_bundle PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# The host library and the render tool, driving both test bundles.
foreach(t test_shell_host_vst3 test_shell_host_render)
  add_dependencies(${t} tarno_test_gain_bundle tarno_test_split_bundle)
  target_link_libraries(${t} PRIVATE tarno_host)
  target_compile_definitions(${t} PRIVATE
    TARNO_TEST_BUNDLE="$<TARGET_PROPERTY:tarno_test_gain_bundle,TARNO_VST3_BUNDLE>"
    TARNO_TEST_MODULE="$<TARGET_FILE:tarno_test_gain_bundle>"
    TARNO_SPLIT_BUNDLE="$<TARGET_PROPERTY:tarno_test_split_bundle,TARNO_VST3_BUNDLE>")
endforeach()
add_dependencies(test_shell_host_render tarno-render)
target_compile_definitions(test_shell_host_render PRIVATE TARNO_RENDER_TOOL="$<TARGET_FILE:tarno-render>")

# The visualisation collector: the fixture description with the enable definition,
# the export-slot parameters and the instance templates; the allocation counter.
tarno_compile_description(descViz SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Viz.xml OUTPUT descriptions/Viz.xml)
tarno_embed_resources(test_shell_vizcollector TABLE vizTestResources ENTRIES "Viz.xml" ${descViz})
target_link_libraries(test_shell_vizcollector PRIVATE tarno_test_alloc)
tarno_embed_resources(test_shell_vizexport TABLE vizTestResources ENTRIES "Viz.xml" ${descViz})

# The processor/editor link: the fixture description with the definitions, the
# instance template and the editor templates, and its factory bank.
tarno_compile_description(descLink SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Link.xml OUTPUT descriptions/Link.xml)
tarno_compile_bank(bankLink SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/LinkBank.txt OUTPUT banks/LinkROM.cbf KIND bank)
foreach(t test_shell_link_messages test_shell_link_transport test_shell_link_params test_shell_link_presets
          test_shell_link_audio)
  if(TARGET ${t})
    tarno_embed_resources(${t} TABLE linkTestResources ENTRIES "Link.xml" ${descLink} "LinkROM.cbf" ${bankLink})
  endif()
endforeach()
# The plug-in wrapper: the fixture description with the graph, the host-facing and
# routing parameters and the instance template; the host library's in-process backend.
tarno_compile_description(descWrapper SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Wrapper.xml
                          OUTPUT descriptions/Wrapper.xml)
foreach(t test_shell_wrapper test_shell_wrapper_io test_shell_wrapper_state)
  if(TARGET ${t})
    tarno_embed_resources(${t} TABLE wrapperTestResources ENTRIES "Wrapper.xml" ${descWrapper})
  endif()
endforeach()
if(TARGET test_shell_wrapper_state)
  target_link_libraries(test_shell_wrapper_state PRIVATE tarno_host)
endif()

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
if(TARGET test_shell_vst3_adapter)
  target_link_libraries(test_shell_vst3_adapter PRIVATE bvk_vst_adapter tarno_test_alloc)
  tarno_embed_resources(test_shell_vst3_adapter TABLE wrapperTestResources ENTRIES "Wrapper.xml" ${descWrapper}
                        "Vst3.xml" ${descVst3} "Vst3ROM.cbf" ${bankVst3})
endif()
if(TARGET test_shell_vst3_plugin)
  add_dependencies(test_shell_vst3_plugin tarno_test_vst3_bundle tarnovelite_vst3)
  target_link_libraries(test_shell_vst3_plugin PRIVATE tarno_host bvk_vst ${CMAKE_DL_LIBS})
  target_compile_definitions(test_shell_vst3_plugin PRIVATE
    TARNO_VST3_TEST_BUNDLE="$<TARGET_PROPERTY:tarno_test_vst3_bundle,TARNO_VST3_BUNDLE>"
    TARNO_VST3_TEST_MODULE="$<TARGET_FILE:tarno_test_vst3_bundle>")
endif()
if(TARGET test_shell_vst3_plugin)
  target_compile_definitions(test_shell_vst3_plugin PRIVATE
    TARNO_PRODUCT_BUNDLE="$<TARGET_PROPERTY:tarnovelite_vst3,TARNO_VST3_BUNDLE>")
endif()
foreach(b tarnovelite_vst3 tarno_test_vst3_bundle)
  add_test(NAME Vst3Module.ExportsOnlyEntryPoints.${b}
    COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:${b}> -DNM=${CMAKE_NM}
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckVst3Exports.cmake)
  set_tests_properties(Vst3Module.ExportsOnlyEntryPoints.${b} PROPERTIES LABELS shell)
endforeach()

# The product's own data: through the wrapper and the host library's in-process backend,
# and the product's bundle through its VST 3 backend.
if(TARGET test_shell_product_sound)
  target_link_libraries(test_shell_product_sound PRIVATE tarno_host)
endif()
if(TARGET test_shell_product_vst3)
  add_dependencies(test_shell_product_vst3 tarnovelite_vst3)
  target_link_libraries(test_shell_product_vst3 PRIVATE tarno_host)
  target_compile_definitions(test_shell_product_vst3 PRIVATE
    TARNO_PRODUCT_BUNDLE="$<TARGET_PROPERTY:tarnovelite_vst3,TARNO_VST3_BUNDLE>")
endif()

# The battery: the in-process wrapper over the wrapper fixture (its discovered cases),
# and the whole battery once more on each bundle the tree builds (TARNO_BATTERY_PLUGIN):
# the test gain plug-in, the adapter over its fixture, and the product's (once the
# product's data, with its factory bank, is in the tree: it makes no instance before).
# The allocation counter and a count of the blocking lock calls (pthread_mutex_lock
# routed through the battery's own wrapper) watch the audio thread of the statically
# linked code.
if(TARGET test_shell_battery)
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
endif()

# The libFuzzer target of the plug-in's host state (fuzz/plugin_state.cpp) over the
# wrapper fixture: only with TARNO_FUZZ (built by fuzz/build.sh plugin_state).
if(TARNO_FUZZ)
  add_executable(fuzz_plugin_state ${CMAKE_SOURCE_DIR}/fuzz/plugin_state.cpp)
  target_include_directories(fuzz_plugin_state PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(fuzz_plugin_state PRIVATE bvk_app tarno_host GTest::gtest Threads::Threads)
  target_link_options(fuzz_plugin_state PRIVATE -fsanitize=fuzzer)
  tarno_embed_resources(fuzz_plugin_state TABLE wrapperTestResources ENTRIES "Wrapper.xml" ${descWrapper})
endif()

# The editor view in the host's window: the adapter in process over the adapter's
# fixture with the editor fixture as its "UserInterface.xml", on a private Xvfb through
# the host library's editor harness; and tarno-shot on the product's bundle against its
# golden picture.
tarno_compile_description(descEditorUI SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/EditorUI.xml
                          OUTPUT descriptions/EditorUI.xml)
if(TARGET test_shell_vst3_editor)
  target_link_libraries(test_shell_vst3_editor PRIVATE bvk_vst_adapter tarno_host)
  tarno_embed_resources(test_shell_vst3_editor TABLE wrapperTestResources ENTRIES "Wrapper.xml" ${descWrapper}
                        "Vst3.xml" ${descVst3} "Vst3ROM.cbf" ${bankVst3} "UserInterface.xml" ${descEditorUI})
endif()
if(TARGET test_shell_editor_shot)
  add_dependencies(test_shell_editor_shot tarno-shot tarnovelite_vst3 tarno_test_gain_bundle)
  target_link_libraries(test_shell_editor_shot PRIVATE tarno_test_golden tarno_host)
  target_compile_definitions(test_shell_editor_shot PRIVATE
    TARNO_SHOT_TOOL="$<TARGET_FILE:tarno-shot>"
    TARNO_PRODUCT_BUNDLE="$<TARGET_PROPERTY:tarnovelite_vst3,TARNO_VST3_BUNDLE>"
    TARNO_TEST_GAIN_BUNDLE="$<TARGET_PROPERTY:tarno_test_gain_bundle,TARNO_VST3_BUNDLE>"
    TARNO_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden"
    TARNO_GOLDEN_OUT="${CMAKE_CURRENT_BINARY_DIR}/golden-out")
endif()
