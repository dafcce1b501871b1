# The fixed run of process calls drives a bundle through the host library, or an LV2
# peer of plugin_host through lilv (--lv2).
include(${CMAKE_CURRENT_LIST_DIR}/plugin_host/Shared.cmake)
target_link_libraries(plugin_calls PRIVATE tarno_host tarno_bench_host tarno_bench_lv2)
