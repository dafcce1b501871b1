# cairo is the peer of the path rasteriser benchmark; only it links cairo.
pkg_check_modules(TARNO_BENCH_CAIRO REQUIRED IMPORTED_TARGET cairo)
target_link_libraries(gfx_paths PRIVATE PkgConfig::TARNO_BENCH_CAIRO)
