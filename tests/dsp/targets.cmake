# Extra inputs of the DSP tests: a generator tree compiled like the shared tree.
tarno_compile_description(dspFilterGens SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/FilterGens.xml
                          OUTPUT descriptions/FilterGens.xml)
tarno_embed_resources(test_dsp_filter_arrays TABLE dspTestResources ENTRIES "FilterGens.xml" ${dspFilterGens})
# The IIR filter module: the same generator tree, and the allocation counter.
tarno_embed_resources(test_dsp_filter_iir TABLE dspTestResources ENTRIES "FilterGens.xml" ${dspFilterGens})
target_link_libraries(test_dsp_filter_iir PRIVATE tarno_test_alloc)
# The FIR filter module: the same generator tree, and the allocation counter.
tarno_embed_resources(test_dsp_filter_fir TABLE dspTestResources ENTRIES "FilterGens.xml" ${dspFilterGens})
target_link_libraries(test_dsp_filter_fir PRIVATE tarno_test_alloc)
# The module kinds as graph nodes: the fixture description of their definitions, and
# the allocation counter.
tarno_compile_description(dspNodes SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Nodes.xml OUTPUT descriptions/Nodes.xml)
tarno_embed_resources(test_dsp_nodes TABLE dspTestResources ENTRIES "Nodes.xml" ${dspNodes})
target_link_libraries(test_dsp_nodes PRIVATE tarno_test_alloc)
# The oversampling path: its fixture description, in the table the graph tests' helpers
# register.
tarno_compile_description(dspOversampling SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Oversampling.xml
                          OUTPUT descriptions/Oversampling.xml)
tarno_embed_resources(test_dsp_oversampling TABLE graphTestResources ENTRIES "Oversampling.xml" ${dspOversampling})
