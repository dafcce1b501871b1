# pixman is the peer of the raster and resampler benchmarks; only they link it.
if(NOT TARGET PkgConfig::TARNO_BENCH_PIXMAN)
  pkg_check_modules(TARNO_BENCH_PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
endif()
target_link_libraries(gfx_raster PRIVATE PkgConfig::TARNO_BENCH_PIXMAN)
