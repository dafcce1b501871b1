# Extra inputs of the parameter tests: the fixture description with converters and
# parameter definitions, compiled and embedded the way the product's descriptions are.
tarno_compile_description(descParams SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Params.xml
                          OUTPUT descriptions/Params.xml)
foreach(t test_param_def test_param_info)
  if(TARGET ${t})
    tarno_embed_resources(${t} TABLE paramTestResources ENTRIES "Params.xml" ${descParams})
  endif()
endforeach()

# The run-time parameter tests: the fixture "Runtime.xml" with definitions and the
# instance template; the tests that prove the audio thread's work takes no system
# heap link the allocation counter.
tarno_compile_description(descRuntime SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Runtime.xml
                          OUTPUT descriptions/Runtime.xml)
foreach(t test_param_collector test_param_write test_param_filters test_param_shared test_param_extparam
          test_param_cctable test_param_stress)
  if(TARGET ${t})
    tarno_embed_resources(${t} TABLE paramRuntimeResources ENTRIES "Runtime.xml" ${descRuntime})
  endif()
endforeach()
foreach(t test_param_collector test_param_extparam)
  if(TARGET ${t})
    target_link_libraries(${t} PRIVATE tarno_test_alloc)
  endif()
endforeach()
