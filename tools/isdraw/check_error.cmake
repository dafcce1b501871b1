# Runs the image drawer on a description that must fail and checks its message.
# -DISDRAW=drawer -DSRC=description -DOUT=manifest -DEXPECT=text of the message
set(tool tarno-isdraw)
set(command ${ISDRAW} ${SRC} ${OUT})
include(${CMAKE_CURRENT_LIST_DIR}/../check_failure.cmake)
