# The product editor's rendering benchmark opens the product's plug-in through the host
# library's wrapper host; its frames are timed by the frame benchmarks' shared set-up.
target_link_libraries(editor_render PRIVATE tarno_host tarno_frame_bench)
