# The plug-in host benchmark drives our bundle through the host library and its LV2
# peers through lilv (Debian liblilv-dev; the peers come from lsp-plugins-lv2 and
# zam-plugins). Without lilv it still builds, and says that it skips the peers.
target_link_libraries(plugin_host PRIVATE tarno_host)
pkg_check_modules(TARNO_BENCH_LILV IMPORTED_TARGET lilv-0)
if(TARNO_BENCH_LILV_FOUND)
  target_sources(plugin_host PRIVATE ${CMAKE_CURRENT_LIST_DIR}/plugin_host/CLv2Peer.cpp)
  target_link_libraries(plugin_host PRIVATE PkgConfig::TARNO_BENCH_LILV)
else()
  message(STATUS "lilv not found: plugin_host is built without its LV2 peers")
  target_compile_definitions(plugin_host PRIVATE TARNOBENCH_NO_LILV)
endif()
