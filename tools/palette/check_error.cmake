# Runs the palette defaults compiler on a source that must fail and checks its message.
# -DPALC=compiler -DMODE=cache|scheme|name|schemes -DSRC=source -DOUT=output -DEXPECT=text of the message
# (MODE schemes: SRC is the description, -DSCHEMES= the schemes text)
set(tool tarno-palc)
if(MODE STREQUAL "schemes")
  set(command ${PALC} --schemes ${SRC} ${SCHEMES} ${OUT})
else()
  set(command ${PALC} --${MODE} ${SRC} ${OUT})
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../check_failure.cmake)
