# FFT tests of the largest orders (buffers of up to 2 GiB each): one GoogleTest program
# whose cases carry the labels "fft" and "large". CI skips the label (ctest -LE large);
# run them with `ctest -L large`. They run one at a time to bound the memory in use.
add_executable(test_fft_large_orders ${CMAKE_CURRENT_LIST_DIR}/large_orders.cpp)
# GoogleTest's main with the watchdog (tests/support/TestMain.cpp): each order is a step.
target_link_libraries(test_fft_large_orders PRIVATE bvk_fft bvk_core GTest::gtest tarno_test_main
                                                    Threads::Threads)
target_include_directories(test_fft_large_orders PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(test_fft_large_orders PRIVATE ${TARNO_TEST_COMPILE_OPTIONS})
gtest_discover_tests(test_fft_large_orders
  DISCOVERY_MODE PRE_TEST
  TEST_LIST fft_large_orders_tests
  PROPERTIES RUN_SERIAL TRUE TIMEOUT 3600
  DISCOVERY_TIMEOUT 120)
# The two labels are set after discovery (a list value does not pass through the
# discovery's properties).
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/fft_large_labels.cmake
     "set_tests_properties(\${fft_large_orders_tests} PROPERTIES LABELS \"fft;large\")\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
             ${CMAKE_CURRENT_BINARY_DIR}/fft_large_labels.cmake)
