# The preset UI tests run over the parameter-binding fixture (its parameters and the
# instance and editor templates), embedded as the parameter tests embed it.
tarno_compile_description(descPresetUiParams SOURCE ${CMAKE_CURRENT_LIST_DIR}/../uiparam/fixtures/UIParam.xml
                          OUTPUT presetui-descriptions/UIParam.xml)
tarno_embed_resources(test_presetui TABLE uiparamTestResources ENTRIES "UIParam.xml" ${descPresetUiParams})

# The manager in the editor harness: the adapter over its tests' plug-in with the preset
# fixture as its "UserInterface.xml", on a private Xvfb (the shell tests' editor view
# pattern).
tarno_compile_description(descPresetEditorUI SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/PresetEditorUI.xml
                          OUTPUT presetui-descriptions/PresetEditorUI.xml)
tarno_compile_description(descPresetUiVst3 SOURCE ${CMAKE_CURRENT_LIST_DIR}/../shell/fixtures/Vst3.xml
                          OUTPUT presetui-descriptions/Vst3.xml)
tarno_compile_bank(bankPresetUiVst3 SOURCE ${CMAKE_CURRENT_LIST_DIR}/../shell/fixtures/Vst3Bank.txt
                   OUTPUT presetui-banks/Vst3ROM.cbf KIND bank)
target_link_libraries(test_presetui_editor PRIVATE bvk_vst_adapter tarno_host_editor)
tarno_embed_resources(test_presetui_editor TABLE wrapperTestResources ENTRIES "Vst3.xml" ${descPresetUiVst3}
                      "Vst3ROM.cbf" ${bankPresetUiVst3} "UserInterface.xml" ${descPresetEditorUI})
