# Checks that every C and C++ file git tracks is formatted as the root .clang-format says, and
# names each one that is not.
#   cmake -DSOURCE_DIR=<repo> -DGIT=<git> -DCLANG_FORMAT=<clang-format> -P check_format.cmake
# Without git, clang-format or a git checkout it prints "kelgrid-skip: <why>" (the test's skip
# pattern) rather than failing: a tarball build cannot list its tracked files.
if(NOT GIT OR NOT CLANG_FORMAT)
  message("kelgrid-skip: needs git and clang-format (scripts/deps installs clang-format)")
  return()
endif()
execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} ls-files -- *.c *.cc *.cpp *.h *.hpp
                RESULT_VARIABLE rc OUTPUT_VARIABLE files ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message("kelgrid-skip: ${SOURCE_DIR} is not a git checkout (${err})")
  return()
endif()
string(REGEX REPLACE "\n$" "" files "${files}")
string(REPLACE "\n" ";" files "${files}")
# A tracked file deleted but not yet committed is not there to check.
list(FILTER files EXCLUDE REGEX "^$")
set(present "")
foreach(file IN LISTS files)
  if(EXISTS "${SOURCE_DIR}/${file}")
    list(APPEND present "${file}")
  endif()
endforeach()
set(files ${present})
if(files STREQUAL "")
  message(FATAL_ERROR "git lists no C or C++ file in ${SOURCE_DIR}")
endif()

execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror ${files}
                WORKING_DIRECTORY ${SOURCE_DIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE report)
if(rc EQUAL 0)
  list(LENGTH files count)
  message("formatted: all ${count} tracked C/C++ files")
  return()
endif()
# Each violation reads "<file>:<line>:<col>: error: code should be clang-formatted ...".
string(REGEX MATCHALL "[^\n]+:[0-9]+:[0-9]+: error: code should be clang-formatted" lines
       "${report}")
set(bad "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE ":[0-9]+:[0-9]+: error: .*" "" file "${line}")
  list(APPEND bad "${file}")
endforeach()
list(REMOVE_DUPLICATES bad)
if(bad STREQUAL "")
  message(FATAL_ERROR "clang-format failed (${rc}):\n${report}")
endif()
list(JOIN bad "\n  " listed)
message(FATAL_ERROR "not formatted (run clang-format -i on them):\n  ${listed}")
