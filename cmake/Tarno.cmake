# Helpers shared by the subsystem libraries, tests and benchmarks.

# tarno_library(NAME DIRS dir... [DEPS lib...])
# A static, position-independent library from every .cpp in the given folders,
# compiled as one unity build when TARNO_UNITY is on.
function(tarno_library name)
  cmake_parse_arguments(A "" "" "DIRS;DEPS;EXTRA" ${ARGN})
  set(srcs)
  foreach(d ${A_DIRS})
    file(GLOB s CONFIGURE_DEPENDS ${d}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  add_library(${name} STATIC ${srcs} ${A_EXTRA})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/Sources ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  if(TARNO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endif()
endfunction()

# tarno_test(LABEL [DEPS lib...]): one GoogleTest executable per file
# tests/<label>/<name>.cpp, named test_<label>_<name>; every test case is a ctest
# test carrying the subsystem label.
function(tarno_test label)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${label}/*.cpp)
  foreach(src ${srcs})
    get_filename_component(n ${src} NAME_WE)
    set(t test_${label}_${n})
    add_executable(${t} ${src})
    target_link_libraries(${t} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main Threads::Threads)
    target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    gtest_discover_tests(${t}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${label}
      DISCOVERY_TIMEOUT 120)
  endforeach()
endfunction()

# tarno_bench(NAME SOURCES... [DEPS lib...])
function(tarno_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark Threads::Threads)
endfunction()
