# Extra inputs of the graph tests: the allocation counter of tests/support, and the
# fixture description of the graphs built from definitions, compiled and embedded the
# way the product's descriptions are.
target_link_libraries(test_graph_blocks PRIVATE tarno_test_alloc)
target_link_libraries(test_graph_gather PRIVATE tarno_test_alloc)
tarno_compile_description(descGraphs SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Graphs.xml
                          OUTPUT descriptions/Graphs.xml)
foreach(t test_graph_container test_graph_definitions test_graph_terminal test_graph_output test_graph_engine)
  if(TARGET ${t})
    tarno_embed_resources(${t} TABLE graphTestResources ENTRIES "Graphs.xml" ${descGraphs})
  endif()
endforeach()
target_link_libraries(test_graph_engine PRIVATE tarno_test_alloc)
# The process switch: its own fixture description in the same table.
tarno_compile_description(descSwitches SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Switches.xml
                          OUTPUT descriptions/Switches.xml)
tarno_embed_resources(test_graph_switch TABLE graphTestResources ENTRIES "Graphs.xml" ${descGraphs}
                      "Switches.xml" ${descSwitches})
# The routing and replicating nodes, made from the same description.
foreach(t test_graph_routing test_graph_replicas)
  if(TARGET ${t})
    tarno_embed_resources(${t} TABLE graphTestResources ENTRIES "Graphs.xml" ${descGraphs})
  endif()
endforeach()
target_link_libraries(test_graph_replicas PRIVATE tarno_test_alloc)
