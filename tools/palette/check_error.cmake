# Runs the palette defaults compiler on a source that must fail and checks its message.
# -DPALC=compiler -DMODE=cache|scheme|name -DSRC=source -DOUT=output -DEXPECT=text of the message
execute_process(COMMAND ${PALC} --${MODE} ${SRC} ${OUT} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(rc EQUAL 0)
  message(FATAL_ERROR "tarno-palc accepted ${SRC}")
endif()
string(FIND "${err}" "${EXPECT}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "expected '${EXPECT}', got '${err}'")
endif()
if(EXISTS ${OUT})
  message(FATAL_ERROR "tarno-palc wrote ${OUT} although it failed")
endif()
