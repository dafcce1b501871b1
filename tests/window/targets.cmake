# Extra inputs of the window tests: the fixture descriptions, compiled and embedded the
# way the product's descriptions are; the rendering tests also embed the view tests'
# image set and compare golden images.
set(fx ${CMAKE_CURRENT_LIST_DIR}/fixtures)
tarno_compile_description(windowFixture SOURCE ${fx}/Windows.xml OUTPUT window-descriptions/Windows.xml)
tarno_embed_resources(test_window TABLE windowTestResources ENTRIES "Windows.xml" ${windowFixture})
tarno_compile_description(renderFixture SOURCE ${fx}/Render.xml OUTPUT window-descriptions/Render.xml)
tarno_compile_imageset(renderFixtureSet SOURCE ${CMAKE_CURRENT_LIST_DIR}/../view/fixtures/imageset/fixture.txt
                       OUTPUT window-imagesets/fixture.is)
tarno_embed_resources(test_window TABLE windowRenderResources ENTRIES "Render.xml" ${renderFixture}
                      "fixture.is" ${renderFixtureSet})
target_link_libraries(test_window PRIVATE tarno_test_golden)
target_compile_definitions(test_window PRIVATE
  TARNO_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden"
  TARNO_GOLDEN_OUT="${CMAKE_CURRENT_BINARY_DIR}/golden-out")

# The X11 window system runs on a private Xvfb (tests/support/XvfbServer.h), with XTest
# for the user's input.
target_link_libraries(test_window PRIVATE tarno_host_editor)

# The clipboard's X11 backend runs on a private Xvfb (tests/support/XvfbServer.h).
target_link_libraries(test_window_x11_clipboard PRIVATE tarno_host_editor)
