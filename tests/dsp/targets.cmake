# Extra inputs of the DSP tests: the allocation counter (the IIR and FIR filter modules,
# the module kinds as graph nodes), and fixture descriptions compiled like the shared
# tree: the generator tree of the filter arrays and modules, the module kinds' node
# definitions, and the oversampling path's description in the table the graph tests'
# helpers register.
target_link_libraries(test_dsp PRIVATE tarno_test_alloc)
tarno_compile_description(dspFilterGens SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/FilterGens.xml
                          OUTPUT descriptions/FilterGens.xml)
tarno_compile_description(dspNodes SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Nodes.xml OUTPUT descriptions/Nodes.xml)
tarno_embed_resources(test_dsp TABLE dspTestResources ENTRIES
  "FilterGens.xml" ${dspFilterGens}
  "Nodes.xml" ${dspNodes})
tarno_compile_description(dspOversampling SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Oversampling.xml
                          OUTPUT descriptions/Oversampling.xml)
tarno_embed_resources(test_dsp TABLE graphTestResources ENTRIES "Oversampling.xml" ${dspOversampling})
