# The layer check over tools/: each test plants a fault in tools/ of a copy of the tree
# (house/fixtures/layers/tools-*/, house/LayerPlant.cmake) and expects the check to name
# it: the host library including the editor harness and the watchdog, which link it; a
# library of the tools including a header of the tests; a program's own header passing on
# a library the program does not link; a library declared by tools/CMakeLists.txt itself,
# with a source that nothing builds.
function(tarno_tools_layer_plant name plant expect)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
            -DPLANT_DIR=${CMAKE_CURRENT_LIST_DIR}/fixtures/layers/${plant}
            -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/house-plants/${plant}
            -P ${CMAKE_CURRENT_LIST_DIR}/LayerPlant.cmake)
  set_tests_properties(${name} PROPERTIES LABELS house PASS_REGULAR_EXPRESSION "${expect}")
endfunction()
tarno_tools_layer_plant(House.LayerCheckNamesAHostIncludeOfItsUsers tools-host
  "tools/host/CAudioData.cpp \\(tarno_host\\) includes tools/host_editor/CEditorHost.h \\(tarno_host_editor\\): tarno_host does not link tarno_host_editor\n +tools/host/CAudioData.cpp \\(tarno_host\\) includes tools/wait_limit/CWaitLimit.h \\(tarno_wait_limit\\): tarno_host does not link tarno_wait_limit\n")
tarno_tools_layer_plant(House.LayerCheckNamesAToolsIncludeOfTests tools-tests
  "tools/png/PngFile.cpp \\(tarno_png\\) includes tests/support/GoldenImage.h\n")
tarno_tools_layer_plant(House.LayerCheckFollowsAProgramsHeader tools-program
  "tools/render/tarno-render.cpp \\(tarno-render\\) includes tools/host_editor/CXvfbServer.h \\(tarno_host_editor\\) through tools/render/CFileGroup.h: tarno-render does not link tarno_host_editor")
tarno_tools_layer_plant(House.LayerCheckNamesALooseToolsDeclaration tools-declarations
  "tools/CMakeLists.txt declares tarno_loose: declare it in its own folder's CMakeLists.txt.*that no library or program.*\n +tools/loose/Unbuilt.cpp\n")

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
