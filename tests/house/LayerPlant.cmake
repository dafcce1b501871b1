# Runs the layer check (cmake/CheckLayers.cmake) on a copy of the tree's Sources/ and
# tools/ (with the headers of tests/) with faults planted in their files, so that the
# check reads them as it reads any source: each file under PLANT_DIR (a folder laid out as
# Sources/, but for its tools/ and tests/, which stand for the tree's own) is appended to
# the copy's file of the same path, or added as a new file where there is none. The
# check's report is passed on; its test expects the planted fault named in it.
# Run as cmake -DSOURCE_DIR=<tree> -DPLANT_DIR=<folder> -DWORK_DIR=<a folder of the
# test's own, emptied first> [-DFOLDER_ORDER=ON] -P LayerPlant.cmake.
cmake_minimum_required(VERSION 3.18)
foreach(v SOURCE_DIR PLANT_DIR WORK_DIR)
  if(NOT ${v})
    message(FATAL_ERROR "LayerPlant.cmake needs -D${v}=...")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
file(COPY "${SOURCE_DIR}/Sources" "${SOURCE_DIR}/tools" DESTINATION "${WORK_DIR}"
     FILES_MATCHING PATTERN "*.h" PATTERN "*.cpp" PATTERN "CMakeLists.txt")
file(COPY "${SOURCE_DIR}/tests" DESTINATION "${WORK_DIR}" FILES_MATCHING PATTERN "*.h")
file(GLOB_RECURSE plants RELATIVE "${PLANT_DIR}" "${PLANT_DIR}/*")
if(NOT plants)
  message(FATAL_ERROR "nothing to plant in ${PLANT_DIR}")
endif()
foreach(p IN LISTS plants)
  file(READ "${PLANT_DIR}/${p}" text)
  set(target "${WORK_DIR}/Sources/${p}")
  if(p MATCHES "^(tools|tests)/")
    set(target "${WORK_DIR}/${p}")
  endif()
  if(EXISTS "${target}")
    file(APPEND "${target}" "\n${text}")
  else()
    file(WRITE "${target}" "${text}")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK_DIR} -DFOLDER_ORDER=${FOLDER_ORDER}
                        -P ${SOURCE_DIR}/cmake/CheckLayers.cmake
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
message("${out}")
if(status EQUAL 0)
  message(FATAL_ERROR "the layer check passed the planted tree")
endif()
