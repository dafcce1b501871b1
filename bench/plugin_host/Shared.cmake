# What the plug-in host benchmark shares with the other benchmarks that drive plug-ins,
# built once: tarno_bench_host (settings made through our plug-in's saved state,
# CStoredValue.h; the resident memory by kind, measured in a fresh child process too,
# CResidentMemory.h) and tarno_bench_lv2 (the LV2 peers, CLv2Peer.h, through lilv from
# Debian's liblilv-dev; the peers come from lsp-plugins-lv2 and zam-plugins). Without
# lilv, tarno_bench_lv2 only defines TARNOBENCH_NO_LILV, and its users say that they
# skip the peers.
if(NOT TARGET tarno_bench_host)
  add_library(tarno_bench_host STATIC ${CMAKE_CURRENT_LIST_DIR}/CStoredValue.cpp
                                      ${CMAKE_CURRENT_LIST_DIR}/CResidentMemory.cpp)
  target_link_libraries(tarno_bench_host PUBLIC tarno_host)
  pkg_check_modules(TARNO_BENCH_LILV IMPORTED_TARGET lilv-0)
  if(TARNO_BENCH_LILV_FOUND)
    add_library(tarno_bench_lv2 STATIC ${CMAKE_CURRENT_LIST_DIR}/CLv2Peer.cpp)
    target_link_libraries(tarno_bench_lv2 PUBLIC tarno_host PkgConfig::TARNO_BENCH_LILV)
  else()
    message(STATUS "lilv not found: the benchmarks are built without their LV2 peers")
    add_library(tarno_bench_lv2 INTERFACE)
    target_compile_definitions(tarno_bench_lv2 INTERFACE TARNOBENCH_NO_LILV)
  endif()
endif()
