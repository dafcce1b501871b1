# Extra inputs of the preset and editor-control tests: the parameter-binding fixture
# (parameters, the instance and editor templates), embedded as the parameter tests
# embed it.
tarno_compile_description(descPresetuiParams SOURCE ${CMAKE_CURRENT_LIST_DIR}/../uiparam/fixtures/UIParam.xml
                          OUTPUT presetui-descriptions/UIParam.xml)
tarno_embed_resources(test_presetui TABLE uiparamTestResources ENTRIES "UIParam.xml" ${descPresetuiParams})
