# The sound benchmark drives our bundle through the host library and the LV2 peers
# through lilv (bench/plugin_host/Shared.cmake); the curves' plot goes through the
# project's PNG writer.
include(${CMAKE_CURRENT_LIST_DIR}/plugin_host/Shared.cmake)
target_link_libraries(sound_curves PRIVATE tarno_host tarno_bench_host tarno_bench_lv2 tarno_png)
# The picture's drawing surface: text through FreeType (fonts-dejavu-core's face).
find_package(Freetype REQUIRED)
target_sources(sound_curves PRIVATE ${CMAKE_CURRENT_LIST_DIR}/plot/CPlotCanvas.cpp)
target_link_libraries(sound_curves PRIVATE Freetype::Freetype)
