# Extra inputs of the parameter-binding tests: the fixture description (parameter
# definitions, the instance template and the editor template with its bridges), compiled
# and embedded into every executable of the label.
tarno_compile_description(descUIParam SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/UIParam.xml
                          OUTPUT descriptions/UIParam.xml)
file(GLOB _uiparam_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
foreach(_src ${_uiparam_sources})
  get_filename_component(_name ${_src} NAME_WE)
  if(TARGET test_uiparam_${_name})
    tarno_embed_resources(test_uiparam_${_name} TABLE uiparamTestResources ENTRIES "UIParam.xml" ${descUIParam})
  endif()
endforeach()
# The knob turn on the product: the host library's in-process backend.
if(TARGET test_uiparam_host)
  target_link_libraries(test_uiparam_host PRIVATE tarno_host)
endif()
