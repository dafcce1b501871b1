# Extra inputs of the window tests: the fixture description, compiled and embedded the
# way the product's descriptions are.
set(fx ${CMAKE_CURRENT_LIST_DIR}/fixtures)
tarno_compile_description(windowFixture SOURCE ${fx}/Windows.xml OUTPUT window-descriptions/Windows.xml)
foreach(t test_window_update_timers test_window_interval_timer test_window_input_state)
  tarno_embed_resources(${t} TABLE windowTestResources ENTRIES "Windows.xml" ${windowFixture})
endforeach()
