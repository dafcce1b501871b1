# Extra inputs of the control tests: the fixture description of the golden images (the
# colour-scheme parameter, the instance and editor templates with the palette) and the
# test fonts (tests/support/fonts), embedded as the resource table controlsTestResources;
# the golden images with their helper.
tarno_compile_description(descControls SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Controls.xml
                          OUTPUT descriptions/Controls.xml)
tarno_embed_resources(test_controls TABLE controlsTestResources
                      ENTRIES "Controls.xml" ${descControls} ${TARNO_TEST_FONT_ENTRIES})
target_link_libraries(test_controls PRIVATE tarno_test_golden)
target_compile_definitions(test_controls PRIVATE
  TARNO_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden"
  TARNO_GOLDEN_OUT="${CMAKE_CURRENT_BINARY_DIR}/golden-out")
