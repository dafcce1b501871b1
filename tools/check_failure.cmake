# The body of the tools' failure checks (<tool>/check_error.cmake): runs the list
# `command`, which must fail with a message that contains EXPECT and must not write OUT;
# `tool` names the program in the messages, SRC its input.
execute_process(COMMAND ${command} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
if(rc EQUAL 0)
  message(FATAL_ERROR "${tool} accepted ${SRC}")
endif()
string(FIND "${err}" "${EXPECT}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "expected '${EXPECT}', got '${err}'")
endif()
if(EXISTS ${OUT})
  message(FATAL_ERROR "${tool} wrote ${OUT} although it failed")
endif()
