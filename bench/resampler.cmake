# The oversampling benchmark: the oversampling tests' fixture description, embedded;
# libsoxr (Debian libsoxr-dev) is the peer that resamples the same up/down pair.
tarno_compile_description(benchOversampling SOURCE ${CMAKE_SOURCE_DIR}/tests/dsp/fixtures/Oversampling.xml
                          OUTPUT bench-descriptions/Oversampling.xml)
tarno_embed_resources(resampler TABLE benchResamplerResources ENTRIES "Oversampling.xml" ${benchOversampling})
pkg_check_modules(TARNO_BENCH_SOXR REQUIRED IMPORTED_TARGET soxr)
target_link_libraries(resampler PRIVATE PkgConfig::TARNO_BENCH_SOXR)
