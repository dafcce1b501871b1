# Extra inputs of the graph tests: the allocation counter of tests/support, and the
# fixture descriptions of the graphs built from definitions and of the process switch,
# compiled and embedded the way the product's descriptions are.
target_link_libraries(test_graph PRIVATE tarno_test_alloc)
tarno_compile_description(descGraphs SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Graphs.xml
                          OUTPUT descriptions/Graphs.xml)
tarno_compile_description(descSwitches SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Switches.xml
                          OUTPUT descriptions/Switches.xml)
tarno_embed_resources(test_graph TABLE graphTestResources ENTRIES "Graphs.xml" ${descGraphs}
                      "Switches.xml" ${descSwitches})
