# The window rendering benchmark: its window description and the view tests' image
# set, embedded; cairo is the peer that draws the same fills and image composites.
tarno_compile_description(benchWindowFixture SOURCE ${CMAKE_CURRENT_LIST_DIR}/window_render.xml
                          OUTPUT bench-descriptions/Window.xml)
tarno_compile_imageset(benchWindowSet SOURCE ${CMAKE_SOURCE_DIR}/tests/view/fixtures/imageset/fixture.txt
                       OUTPUT bench-imagesets/fixture.is)
tarno_embed_resources(window_render TABLE benchWindowResources ENTRIES "Window.xml" ${benchWindowFixture}
                      "fixture.is" ${benchWindowSet})
pkg_check_modules(TARNO_BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(window_render PRIVATE PkgConfig::TARNO_BENCH_CAIRO)
target_link_libraries(window_render PRIVATE tarno_frame_bench)
target_compile_definitions(window_render PRIVATE TARNO_BENCH_IMAGES="${CMAKE_SOURCE_DIR}/tests/view/fixtures/imageset")
