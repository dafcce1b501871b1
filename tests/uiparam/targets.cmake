# Extra inputs of the parameter-binding tests: the fixture description (parameter
# definitions, the instance template and the editor template with its bridges), compiled
# and embedded; the knob turn on the product goes through the host library's in-process
# backend.
tarno_compile_description(descUIParam SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/UIParam.xml
                          OUTPUT descriptions/UIParam.xml)
tarno_embed_resources(test_uiparam TABLE uiparamTestResources ENTRIES "UIParam.xml" ${descUIParam})
target_link_libraries(test_uiparam_host PRIVATE tarno_host)
