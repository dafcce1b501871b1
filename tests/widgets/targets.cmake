# Extra inputs of the palette and style tests: the fixture description (the colour-scheme
# parameter, the instance and editor templates and the palette), compiled and embedded.
tarno_compile_description(descWidgets SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Widgets.xml
                          OUTPUT descriptions/Widgets.xml)
tarno_embed_resources(test_widgets TABLE widgetsTestResources ENTRIES "Widgets.xml" ${descWidgets})
