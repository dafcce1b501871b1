# Runs the image-set compiler on a manifest that must fail and checks its message.
# -DISC=compiler -DSRC=manifest -DOUT=output -DEXPECT=text of the message
execute_process(COMMAND ${ISC} ${SRC} ${OUT} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(rc EQUAL 0)
  message(FATAL_ERROR "tarno-isc accepted ${SRC}")
endif()
string(FIND "${err}" "${EXPECT}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "expected '${EXPECT}', got '${err}'")
endif()
if(EXISTS ${OUT})
  message(FATAL_ERROR "tarno-isc wrote ${OUT} although it failed")
endif()
