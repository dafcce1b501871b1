# zita-convolver 4 (Debian libzita-convolver-dev) is the peer of the convolver benchmark;
# its header includes FFTW's. Only the benchmark links it.
find_path(TARNO_ZITA_INCLUDE zita-convolver.h REQUIRED)
find_library(TARNO_ZITA_LIB zita-convolver REQUIRED)
pkg_check_modules(TARNO_BENCH_FFTWF REQUIRED IMPORTED_TARGET fftw3f)
target_include_directories(convolver PRIVATE ${TARNO_ZITA_INCLUDE})
target_link_libraries(convolver PRIVATE ${TARNO_ZITA_LIB} PkgConfig::TARNO_BENCH_FFTWF)
