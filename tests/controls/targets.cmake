# Extra inputs of the control tests: the test fonts (tests/support/fonts) embedded as
# the resource table controlsTestFonts, and the golden images with their helper.
tarno_embed_resources(test_controls TABLE controlsTestFonts ENTRIES ${TARNO_TEST_FONT_ENTRIES})
target_link_libraries(test_controls PRIVATE tarno_test_golden)
target_compile_definitions(test_controls PRIVATE
  TARNO_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden"
  TARNO_GOLDEN_OUT="${CMAKE_CURRENT_BINARY_DIR}/golden-out")
