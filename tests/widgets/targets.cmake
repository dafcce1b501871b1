# Extra inputs of the widget tests: the parameter-binding fixture (its parameters, the
# instance and editor templates and the widget templates), embedded as the parameter
# tests embed it.
tarno_compile_description(descWidgets SOURCE ${CMAKE_CURRENT_LIST_DIR}/../uiparam/fixtures/UIParam.xml
                          OUTPUT widgets-descriptions/UIParam.xml)
tarno_embed_resources(test_widgets TABLE uiparamTestResources ENTRIES "UIParam.xml" ${descWidgets})
