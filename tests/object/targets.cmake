# Extra inputs of the object tests: fixture descriptions compiled with the description
# compiler and embedded the way the product's descriptions are, and product libraries.
set(fx ${CMAKE_CURRENT_LIST_DIR}/fixtures)
tarno_compile_description(descTree SOURCE ${fx}/Tree.xml OUTPUT descriptions/Tree.xml)
tarno_compile_description(descFailThird SOURCE ${fx}/FailThird.xml OUTPUT descriptions/FailThird.xml)
tarno_embed_resources(test_object TABLE descriptionTestResources ENTRIES
  "Tree.xml" ${descTree}
  "FailThird.xml" ${descFailThird})
# The compiled files themselves, for loading from a file.
target_compile_definitions(test_object PRIVATE TARNO_DESC_DIR="${CMAKE_CURRENT_BINARY_DIR}/descriptions")

# The product's factory tables.
target_link_libraries(test_object PRIVATE bvk_app)

# The description tools: compile, print back, compile again to the same bytes.
add_test(NAME DescriptionTools.RoundTrip
  COMMAND ${CMAKE_COMMAND} -DDESCC=$<TARGET_FILE:tarno-descc> -DDUMP=$<TARGET_FILE:tarno-descdump>
          -DSRC=${fx}/Tree.xml -DWORK=${CMAKE_CURRENT_BINARY_DIR}/desc-roundtrip
          -P ${CMAKE_SOURCE_DIR}/tools/desc/roundtrip.cmake)
set_tests_properties(DescriptionTools.RoundTrip PROPERTIES LABELS object)
