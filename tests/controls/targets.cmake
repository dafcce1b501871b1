# Extra inputs of the control tests.
# The golden images of captions and framed panels: their fixture description (the
# colour-scheme parameter, the instance and editor templates with the palette) and the
# test fonts (tests/support/fonts), embedded as the resource table controlsTestResources.
tarno_compile_description(descControls SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Controls.xml
                          OUTPUT descriptions/Controls.xml)
tarno_embed_resources(test_controls TABLE controlsTestResources
                      ENTRIES "Controls.xml" ${descControls} ${TARNO_TEST_FONT_ENTRIES})
# The value controls (knobs, sliders, the drag controller): their fixture description
# and the image sets of the knobs and the slider (with the test fonts of the knob labels),
# embedded as valueControlsResources.
set(fx ${CMAKE_CURRENT_LIST_DIR}/fixtures)
tarno_compile_description(valueControlsFixture SOURCE ${fx}/ValueControls.xml
                          OUTPUT controls-descriptions/ValueControls.xml)
set(_controls_entries "ValueControls.xml" ${valueControlsFixture})
foreach(set knob-strip knob-layered knob-composite slider)
  tarno_compile_imageset(_controls_${set} SOURCE ${fx}/imagesets/${set}.txt OUTPUT controls-imagesets/${set}.is)
  list(APPEND _controls_entries "${set}.is" ${_controls_${set}})
endforeach()
tarno_embed_resources(test_controls TABLE valueControlsResources ENTRIES ${_controls_entries} ${TARNO_TEST_FONT_ENTRIES})
# The golden images with their helper.
target_link_libraries(test_controls PRIVATE tarno_test_golden)
target_compile_definitions(test_controls PRIVATE
  TARNO_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden"
  TARNO_GOLDEN_OUT="${CMAKE_CURRENT_BINARY_DIR}/golden-out")
