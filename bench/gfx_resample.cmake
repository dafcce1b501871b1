# pixman's separable convolution is the peer of the resampler benchmark.
if(NOT TARGET PkgConfig::TARNO_BENCH_PIXMAN)
  pkg_check_modules(TARNO_BENCH_PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
endif()
target_link_libraries(gfx_resample PRIVATE PkgConfig::TARNO_BENCH_PIXMAN)
