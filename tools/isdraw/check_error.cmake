# Runs the image drawer on a description that must fail and checks its message.
# -DISDRAW=drawer -DSRC=description -DOUT=manifest -DEXPECT=text of the message
execute_process(COMMAND ${ISDRAW} ${SRC} ${OUT} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(rc EQUAL 0)
  message(FATAL_ERROR "tarno-isdraw accepted ${SRC}")
endif()
string(FIND "${err}" "${EXPECT}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "expected '${EXPECT}', got '${err}'")
endif()
if(EXISTS ${OUT})
  message(FATAL_ERROR "tarno-isdraw wrote ${OUT} although it failed")
endif()
