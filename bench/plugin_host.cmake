# The plug-in host benchmark drives our bundle through the host library and its LV2
# peers through lilv (bench/plugin_host/Shared.cmake); the editors' memory rows open our
# editor in the editor harness (X11) on a private Xvfb.
include(${CMAKE_CURRENT_LIST_DIR}/plugin_host/Shared.cmake)
target_link_libraries(plugin_host PRIVATE tarno_host tarno_host_editor tarno_bench_host tarno_bench_lv2)
