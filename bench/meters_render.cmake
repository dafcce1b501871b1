# The level-meter benchmark: its window description, embedded.
tarno_compile_description(benchMetersFixture SOURCE ${CMAKE_CURRENT_LIST_DIR}/meters_render.xml
                          OUTPUT bench-descriptions/Meters.xml)
tarno_embed_resources(meters_render TABLE benchMetersResources ENTRIES "Meters.xml" ${benchMetersFixture})
target_link_libraries(meters_render PRIVATE tarno_frame_bench)
