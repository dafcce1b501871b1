# The preset UI tests run over the parameter-binding fixture (its parameters and the
# instance and editor templates), embedded as the parameter tests embed it.
tarno_compile_description(descPresetUiParams SOURCE ${CMAKE_CURRENT_LIST_DIR}/../uiparam/fixtures/UIParam.xml
                          OUTPUT presetui-descriptions/UIParam.xml)
tarno_embed_resources(test_presetui TABLE uiparamTestResources ENTRIES "UIParam.xml" ${descPresetUiParams})
