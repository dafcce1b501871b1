# Extra inputs of the parameter tests: the fixture description with converters and
# parameter definitions, compiled and embedded the way the product's descriptions are.
tarno_compile_description(descParams SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Params.xml
                          OUTPUT descriptions/Params.xml)
foreach(t test_param_def test_param_info)
  if(TARGET ${t})
    tarno_embed_resources(${t} TABLE paramTestResources ENTRIES "Params.xml" ${descParams})
  endif()
endforeach()
