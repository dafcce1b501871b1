# Runs the image-set compiler on a manifest that must fail and checks its message.
# -DISC=compiler -DSRC=manifest -DOUT=output -DEXPECT=text of the message
set(tool tarno-isc)
set(command ${ISC} ${SRC} ${OUT})
include(${CMAKE_CURRENT_LIST_DIR}/../check_failure.cmake)
