# cmake -DMODULE=<module.so> [-DNM=<nm>] -P CheckVst3Exports.cmake
# Fails unless the module's defined dynamic symbols are exactly GetPluginFactory,
# ModuleEntry and ModuleExit.
if(NOT NM)
  set(NM nm)
endif()
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${MODULE}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${MODULE}: ${err}")
endif()
string(REGEX REPLACE "\n$" "" out "${out}")
string(REPLACE "\n" ";" lines "${out}")
set(names)
foreach(l ${lines})
  string(REGEX REPLACE " .*" "" n "${l}")
  list(APPEND names ${n})
endforeach()
list(SORT names)
set(expected GetPluginFactory ModuleEntry ModuleExit)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "${MODULE} exports [${names}], expected [${expected}]")
endif()
message(STATUS "exports: ${names}")
