# pixman's linear and radial gradients are the peers of the fill-view benchmark.
if(NOT TARGET PkgConfig::TARNO_BENCH_PIXMAN)
  pkg_check_modules(TARNO_BENCH_PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
endif()
target_link_libraries(view_fills PRIVATE PkgConfig::TARNO_BENCH_PIXMAN)
