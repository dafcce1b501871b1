# Checks that no error is dropped unseen: every declaration under Sources/ and tools/ of a
# function that returns a CError* (the caller owns it) is [[nodiscard]], so the compiler
# names each call that ignores the error. Out-of-class definitions (a qualified name
# such as CFoo::bar) take the attribute from their declaration and are not read. The
# compiler flags (-Werror=unused-result, the top CMakeLists.txt) make such a call stop
# the build. Run as cmake -DSOURCE_DIR=... -P CheckNodiscard.cmake (a relative tree is
# taken from the current folder: -DSOURCE_DIR=. from the tree's root);
# -DFAKE_DECL_IN=file (relative to the source tree) -DFAKE_DECL=line adds one line to the
# scan (the check's own test).
cmake_policy(VERSION 3.20)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckNodiscard.cmake needs -DSOURCE_DIR=<the source tree>")
endif()
# A relative tree is taken from the current folder.
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

# A declaration line: specifiers, then CError* and an unqualified name with its "(".
set(decl "^[ \t]*((static|virtual|inline|explicit|constexpr|extern|friend)[ \t]+)*(::)?(bvk::)?CError[ \t]*\\*[ \t]*[A-Za-z_][A-Za-z_0-9]*[ \t]*\\(")

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}"
     "${SOURCE_DIR}/Sources/*.h" "${SOURCE_DIR}/Sources/*.cpp"
     "${SOURCE_DIR}/tools/*.h" "${SOURCE_DIR}/tools/*.cpp")
list(LENGTH files count)
if(count EQUAL 0)
  message(FATAL_ERROR "no source under Sources/ or tools/ was found: the check reads the wrong tree")
endif()
set(bad "")
foreach(f IN LISTS files)
  file(STRINGS "${SOURCE_DIR}/${f}" found REGEX "${decl}")
  if(f STREQUAL "${FAKE_DECL_IN}")
    list(APPEND found "${FAKE_DECL}")
  endif()
  foreach(l IN LISTS found)
    if(l MATCHES "${decl}")
      string(STRIP "${l}" l)
      list(APPEND bad "${f}: ${l}")
    endif()
  endforeach()
endforeach()

if(bad)
  list(JOIN bad "\n  " msg)
  message(FATAL_ERROR "functions return an error without [[nodiscard]]:\n  ${msg}")
endif()
message(STATUS "${count} sources checked: every function returning an error is [[nodiscard]]")
