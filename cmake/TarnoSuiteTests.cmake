# Run by ctest before the tests (a test include file of every test program, see
# _tarno_test_program in Tarno.cmake): lists the program's tests and adds one test per
# test suite, run as "<program> --gtest_filter=<suite>.*". One process per suite
# instead of one per test: a sanitizer build's start-up costs more than most tests.
# Inputs: TARNO_SUITE_PROGRAM, TARNO_SUITE_LABEL, TARNO_SUITE_DIR, TARNO_SUITE_SKIP (a
# regular expression of suites left out). Every suite outside the large labels has a
# time limit of 3,600 s, a backstop well above what a suite that progresses needs, also
# under a sanitizer on a loaded machine: a wait of the editor harness and the private X
# server that never ends fails after its own limit, and a process that stops progressing
# is ended by its watchdog (tools/wait_limit/CWaitLimit.h), each with a message saying where.
if(NOT EXISTS "${TARNO_SUITE_PROGRAM}")
  get_filename_component(_name "${TARNO_SUITE_PROGRAM}" NAME)
  add_test(${_name}_NOT_BUILT ${_name}_NOT_BUILT)
  return()
endif()
execute_process(COMMAND "${TARNO_SUITE_PROGRAM}" --gtest_list_tests
                WORKING_DIRECTORY "${TARNO_SUITE_DIR}"
                OUTPUT_VARIABLE _list ERROR_VARIABLE _err RESULT_VARIABLE _rc TIMEOUT 120)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${TARNO_SUITE_PROGRAM} failed (${_rc}):\n${_list}\n${_err}")
endif()
string(REPLACE ";" "\\;" _list "${_list}")
string(REPLACE "\n" ";" _lines "${_list}")
foreach(_line IN LISTS _lines)
  # Suite lines end with a dot (typed suites add a comment); test lines are indented.
  if(_line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
    set(_suite "${CMAKE_MATCH_1}")
    if(TARNO_SUITE_SKIP AND _suite MATCHES "${TARNO_SUITE_SKIP}")
      continue()
    endif()
    add_test("${_suite}.*" "${TARNO_SUITE_PROGRAM}" "--gtest_filter=${_suite}.*")
    set_tests_properties("${_suite}.*" PROPERTIES LABELS "${TARNO_SUITE_LABEL}"
                         WORKING_DIRECTORY "${TARNO_SUITE_DIR}")
    if(NOT TARNO_SUITE_LABEL MATCHES "large")
      set_tests_properties("${_suite}.*" PROPERTIES TIMEOUT 3600)
    endif()
  endif()
endforeach()
