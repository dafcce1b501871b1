# No function of Sources/ or tools/ (every folder under them) is longer than 150 lines.
# The names in tools/house/long-functions-allowed.txt are reported but let through for now.
add_test(NAME House.NoFunctionOver150Lines
  COMMAND tarno-longfn --max 150 --allow-file ${CMAKE_SOURCE_DIR}/tools/house/long-functions-allowed.txt
          ${CMAKE_SOURCE_DIR}/Sources ${CMAKE_SOURCE_DIR}/tools)
# The check's own tests on a fixture: it fails over the limit, names the function with
# its file and line, and lets a function through by name.
set(longFixture ${CMAKE_CURRENT_SOURCE_DIR}/house/fixtures/Long.cpp)
add_test(NAME House.CheckFailsOverTheLimit COMMAND tarno-longfn --max 3 ${longFixture})
set_tests_properties(House.CheckFailsOverTheLimit PROPERTIES WILL_FAIL ON)
add_test(NAME House.CheckNamesALongFunction COMMAND tarno-longfn --max 3 ${longFixture})
set_tests_properties(House.CheckNamesALongFunction PROPERTIES
  PASS_REGULAR_EXPRESSION "Long.cpp:5: Outer::tall is 5 lines long \\(over 3\\)\n1 function")
add_test(NAME House.CheckLetsAnAllowedFunctionThrough
  COMMAND tarno-longfn --max 3 --allow Outer::tall --allow Gone::away ${longFixture})
set_tests_properties(House.NoFunctionOver150Lines House.CheckFailsOverTheLimit
  House.CheckNamesALongFunction House.CheckLetsAnAllowedFunctionThrough PROPERTIES LABELS house)
# The test command says how it ended (what failed, or the signal that interrupted it) and
# ends what it started by its process groups, run on stubs of cmake, ctest and the fuzz build.
add_test(NAME House.TestCommandSaysHowItEnded
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/house/TestCommandEnds.sh ${CMAKE_SOURCE_DIR})
set_tests_properties(House.TestCommandSaysHowItEnded PROPERTIES LABELS house)
# The fuzz build refuses a run's time that libFuzzer would read as no limit.
add_test(NAME House.FuzzRunTakesOnlyAWholeNumberOfSeconds
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/house/FuzzRunTime.sh ${CMAKE_SOURCE_DIR}
          ${CMAKE_CURRENT_BINARY_DIR}/fuzz-run-time)
set_tests_properties(House.FuzzRunTakesOnlyAWholeNumberOfSeconds PROPERTIES LABELS house)
