# Check of the description tools: compile a source, print it back with the dump tool,
# compile the printed text again and require the same bytes; a source with an error
# must be refused without leaving an output file.
#   cmake -DDESCC=... -DDUMP=... -DSRC=... -DWORK=... -P roundtrip.cmake
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${DESCC}" "${SRC}" "${WORK}/a.bin" RESULT_VARIABLE r1)
if(NOT r1 EQUAL 0)
  message(FATAL_ERROR "compiling ${SRC} failed")
endif()
execute_process(COMMAND "${DUMP}" --pool "${WORK}/a.bin" OUTPUT_FILE "${WORK}/a.xml" RESULT_VARIABLE r2)
if(NOT r2 EQUAL 0)
  message(FATAL_ERROR "dumping failed")
endif()
execute_process(COMMAND "${DESCC}" "${WORK}/a.xml" "${WORK}/b.bin" RESULT_VARIABLE r3)
if(NOT r3 EQUAL 0)
  message(FATAL_ERROR "compiling the dump failed")
endif()
file(SHA256 "${WORK}/a.bin" h1)
file(SHA256 "${WORK}/b.bin" h2)
if(NOT h1 STREQUAL h2)
  message(FATAL_ERROR "the dump does not compile to the same bytes")
endif()

file(WRITE "${WORK}/bad.xml" "<d>\n  <ui:knob _name=\"k\" _bogus=\"1\"/>\n</d>\n")
file(REMOVE "${WORK}/bad.bin")
execute_process(COMMAND "${DESCC}" "${WORK}/bad.xml" "${WORK}/bad.bin" RESULT_VARIABLE r4 ERROR_VARIABLE e4)
if(r4 EQUAL 0 OR EXISTS "${WORK}/bad.bin" OR NOT e4 MATCHES "bad.xml:2: unknown reserved attribute '_bogus'")
  message(FATAL_ERROR "a bad source was not refused as expected: ${e4}")
endif()
