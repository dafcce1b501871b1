# Extra inputs of the text tests: the test fonts (tests/support/fonts) embedded as the
# resource table textTestFonts; for the font compiler's own tests the compiler itself,
# the folder of the faces it renders and FreeType to compare its figures with.
tarno_embed_resources(test_text TABLE textTestFonts ENTRIES ${TARNO_TEST_FONT_ENTRIES})
find_package(Freetype REQUIRED)
target_link_libraries(test_text PRIVATE Freetype::Freetype)
add_dependencies(test_text tarno-fontc)
target_compile_definitions(test_text PRIVATE
  TARNO_FONTC="$<TARGET_FILE:tarno-fontc>"
  TARNO_FONT_FACE_DIR="${TARNO_FONT_FACE_DIR}"
  TARNO_FONTC_OUT="${CMAKE_CURRENT_BINARY_DIR}/fontc-out")
# The golden images of the wrapper's layout and of the text views with their helper.
target_link_libraries(test_text PRIVATE tarno_test_golden)
target_compile_definitions(test_text PRIVATE
  TARNO_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden"
  TARNO_GOLDEN_OUT="${CMAKE_CURRENT_BINARY_DIR}/golden-out")
