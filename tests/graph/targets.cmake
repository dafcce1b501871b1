# Extra inputs of the graph tests: the allocation counter of tests/support.
target_link_libraries(test_graph_blocks PRIVATE tarno_test_alloc)
target_link_libraries(test_graph_gather PRIVATE tarno_test_alloc)
