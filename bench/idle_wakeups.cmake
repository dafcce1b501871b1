# The wake-up benchmark drives our bundle through the host library and opens its editor
# in the editor harness (X11) on a private Xvfb.
target_link_libraries(idle_wakeups PRIVATE tarno_host tarno_host_editor)
