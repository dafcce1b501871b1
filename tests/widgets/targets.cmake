# Extra inputs of the palette and style tests: the fixture description (the colour-scheme
# parameter, the instance and editor templates and the palette), compiled and embedded,
# with the palette cache and the default scheme the palette defaults compiler makes of it.
set(fx ${CMAKE_CURRENT_LIST_DIR}/fixtures)
tarno_compile_description(descWidgets SOURCE ${fx}/Widgets.xml OUTPUT descriptions/Widgets.xml)
tarno_compile_palette(widgetsPaletteCache SOURCE ${fx}/Widgets.xml MODE cache OUTPUT palette/Widgets.palette-cache)
tarno_compile_palette(widgetsPaletteScheme SOURCE ${fx}/Widgets.xml MODE scheme OUTPUT palette/Widgets.palette-scheme)
tarno_embed_resources(test_widgets TABLE widgetsTestResources ENTRIES "Widgets.xml" ${descWidgets}
                      "palette-cache" ${widgetsPaletteCache} "palette-scheme" ${widgetsPaletteScheme})

# The palette defaults compiler refuses a colour without a gradient size with its line
# and writes nothing.
add_test(NAME PaletteCompiler.ReportsTheLine
  COMMAND ${CMAKE_COMMAND} -DPALC=$<TARGET_FILE:tarno-palc> -DMODE=cache -DSRC=${fx}/PaletteBad.xml
          -DOUT=${CMAKE_CURRENT_BINARY_DIR}/palette/bad.palette-cache
          "-DEXPECT=PaletteBad.xml:6: gradient size of \"Bad\" not defined"
          -P ${CMAKE_SOURCE_DIR}/tools/palette/check_error.cmake)
set_tests_properties(PaletteCompiler.ReportsTheLine PROPERTIES LABELS widgets)

# The lists, control arrays and state switches run over the parameter-binding fixture
# (its parameters, the instance and editor templates and the widget templates),
# embedded as the parameter tests embed it.
tarno_compile_description(descWidgetParams SOURCE ${CMAKE_CURRENT_LIST_DIR}/../uiparam/fixtures/UIParam.xml
                          OUTPUT widgets-descriptions/UIParam.xml)
tarno_embed_resources(test_widgets TABLE uiparamTestResources ENTRIES "UIParam.xml" ${descWidgetParams})

# Colour schemes generated over the fixture's palette and compiled as a preset list; a
# schemes text naming a colour the description lacks is refused with its line.
tarno_compile_color_schemes(widgetsSchemes SOURCE ${fx}/Schemes.txt DESCRIPTION ${fx}/Widgets.xml
                            OUTPUT banks/Schemes.alst)
tarno_embed_resources(test_widgets TABLE widgetsSchemeResources ENTRIES "color-schemes" ${widgetsSchemes})
add_test(NAME PaletteCompiler.SchemesReportTheLine
  COMMAND ${CMAKE_COMMAND} -DPALC=$<TARGET_FILE:tarno-palc> -DMODE=schemes -DSRC=${fx}/Widgets.xml
          -DSCHEMES=${fx}/SchemesBad.txt -DOUT=${CMAKE_CURRENT_BINARY_DIR}/palette/bad-schemes.txt
          "-DEXPECT=SchemesBad.txt:3: colour \"Paenl\" is not in the description"
          -P ${CMAKE_SOURCE_DIR}/tools/palette/check_error.cmake)
set_tests_properties(PaletteCompiler.SchemesReportTheLine PROPERTIES LABELS widgets)

# Every item of the palette defaults compiler made from sources whose names go beyond
# ASCII (colours, a class, a scheme and the default scheme name), embedded whole.
tarno_compile_palette(textPaletteCache SOURCE ${fx}/PaletteText.xml MODE cache
                      OUTPUT palette/PaletteText.palette-cache)
tarno_compile_palette(textPaletteScheme SOURCE ${fx}/PaletteText.xml MODE scheme
                      OUTPUT palette/PaletteText.palette-scheme)
tarno_compile_palette(textPaletteName SOURCE ${fx}/NameText.txt MODE name OUTPUT palette/NameText.palette-name)
tarno_compile_color_schemes(textSchemes SOURCE ${fx}/SchemesText.txt DESCRIPTION ${fx}/PaletteText.xml
                            OUTPUT banks/SchemesText.alst)
tarno_embed_resources(test_widgets TABLE paletteTextResources ENTRIES "text-palette-cache" ${textPaletteCache}
                      "text-palette-scheme" ${textPaletteScheme} "text-palette-name" ${textPaletteName}
                      "text-color-schemes" ${textSchemes})

# The level meters: their fixture description and the knob image set of the value-control
# tests (the knob that a meter hands its gestures to), embedded as metersTestResources,
# and the meters' golden images.
tarno_compile_description(descMeters SOURCE ${CMAKE_CURRENT_LIST_DIR}/fixtures/Meters.xml
                          OUTPUT meter-descriptions/Meters.xml)
tarno_compile_imageset(meterKnobStrip SOURCE ${CMAKE_CURRENT_LIST_DIR}/../controls/fixtures/imagesets/knob-strip.txt
                       OUTPUT meter-imagesets/knob-strip.is)
tarno_embed_resources(test_widgets TABLE metersTestResources ENTRIES "Meters.xml" ${descMeters}
                      "meter-knob-strip.is" ${meterKnobStrip})
# The golden pictures of the meters, and of the buttons, selectors and scroll bars, with
# their helper.
target_link_libraries(test_widgets PRIVATE tarno_test_golden)
target_compile_definitions(test_widgets PRIVATE
  TARNO_METER_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden"
  TARNO_METER_GOLDEN_OUT="${CMAKE_CURRENT_BINARY_DIR}/meter-golden-out")
target_compile_definitions(test_widgets PRIVATE
  TARNO_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden"
  TARNO_GOLDEN_OUT="${CMAKE_CURRENT_BINARY_DIR}/golden-out")
