# The product editor's rendering benchmark opens the product's plug-in through the host
# library's wrapper host.
target_link_libraries(editor_render PRIVATE tarno_host)
