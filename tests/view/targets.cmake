# Extra inputs of the view tests: the fixture image set compiled by the image-set
# compiler and embedded, the golden images and the golden-image helper.
set(fx ${CMAKE_CURRENT_LIST_DIR}/fixtures)
tarno_compile_imageset(viewFixtureSet SOURCE ${fx}/imageset/fixture.txt)
tarno_embed_resources(test_view TABLE viewTestResources ENTRIES "fixture.is" ${viewFixtureSet})
target_link_libraries(test_view PRIVATE tarno_test_golden)
target_compile_definitions(test_view PRIVATE
  TARNO_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden"
  TARNO_GOLDEN_OUT="${CMAKE_CURRENT_BINARY_DIR}/golden-out")

# The image-set compiler refuses a damaged manifest with its line and writes nothing.
add_test(NAME ImageSetCompiler.ReportsTheLine
  COMMAND ${CMAKE_COMMAND} -DISC=$<TARGET_FILE:tarno-isc> -DSRC=${fx}/imageset-bad/bad.txt
          -DOUT=${CMAKE_CURRENT_BINARY_DIR}/imagesets/bad.is
          "-DEXPECT=bad.txt:3: unknown command 'imag'"
          -P ${CMAKE_SOURCE_DIR}/tools/imageset/check_error.cmake)
set_tests_properties(ImageSetCompiler.ReportsTheLine PROPERTIES LABELS view)

# The image-set compiler run as a program by the tests, on the fixture manifests.
add_dependencies(test_view tarno-isc)
target_compile_definitions(test_view PRIVATE TARNO_ISC="$<TARGET_FILE:tarno-isc>" TARNO_VIEW_FIXTURES="${fx}")

# The image drawer's fixture, drawn and compiled at build time and embedded; a damaged
# description is refused with its line and no manifest.
tarno_draw_imageset(viewDrawnSet SOURCE ${fx}/isdraw/drawn.isd OUTPUT imagesets/drawn.is)
tarno_embed_resources(test_view TABLE isdrawTestResources ENTRIES "drawn.is" ${viewDrawnSet})
add_test(NAME ImageDrawer.ReportsTheLine
  COMMAND ${CMAKE_COMMAND} -DISDRAW=$<TARGET_FILE:tarno-isdraw> -DSRC=${fx}/isdraw/bad.isd
          -DOUT=${CMAKE_CURRENT_BINARY_DIR}/drawn-imagesets/bad.txt
          "-DEXPECT=bad.isd:4: unknown command 'disk'"
          -P ${CMAKE_SOURCE_DIR}/tools/isdraw/check_error.cmake)
set_tests_properties(ImageDrawer.ReportsTheLine PROPERTIES LABELS view)
