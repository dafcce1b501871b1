# Test support: the allocation counter (AllocCounter.h). An object library, so that its
# replacements of the global operator new and delete are always linked; the --wrap
# options route malloc and friends of everything statically linked into the test
# executable through its counters. Tests that use it link tarno_test_alloc (see the
# targets.cmake of their label).
add_library(tarno_test_alloc OBJECT ${CMAKE_CURRENT_LIST_DIR}/AllocCounter.cpp)
target_include_directories(tarno_test_alloc INTERFACE ${CMAKE_CURRENT_LIST_DIR})
target_link_options(tarno_test_alloc INTERFACE
  "LINKER:--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=aligned_alloc,--wrap=posix_memalign,--wrap=free")

# Golden images of the user-interface tests (GoldenImage.h): PNG comparison with a
# tolerance, failure pictures and regeneration. Tests that use it link tarno_test_golden.
add_library(tarno_test_golden STATIC ${CMAKE_CURRENT_LIST_DIR}/GoldenImage.cpp)
target_include_directories(tarno_test_golden PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tarno_test_golden PUBLIC tarno_png GTest::gtest)

# The main of every test program (TestMain.cpp): GoogleTest's, with the watchdog that
# aborts a test process that stops progressing (tools/wait_limit/CWaitLimit.h). An object
# library, so that its main is always linked. Every test program gets the bounded end of a
# process group with it (tools/process, tarno_process), which a test that runs its program
# again uses (core/ChildProcess.h).
add_library(tarno_test_main OBJECT ${CMAKE_CURRENT_LIST_DIR}/TestMain.cpp)
target_link_libraries(tarno_test_main PUBLIC tarno_wait_limit tarno_process GTest::gtest)
