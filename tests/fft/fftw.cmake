# FFTW (double and long double) for the transform tests: the long-double transforms are
# their reference. Only test programs link it, never the library.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TARNO_FFTW REQUIRED IMPORTED_TARGET fftw3 fftw3l)
target_link_libraries(test_fft PRIVATE PkgConfig::TARNO_FFTW)
