# Compiles bad_factory.cpp once per bad factory and expects each to fail with
# KELGRID_LAYER_PLUGIN's static_assert, naming the factory, as the only error.
#   cmake -DCXX=<compiler> -DSOURCE=<bad_factory.cpp> -DINCLUDES=<dir;dir> -P check_bad_factory.cmake
cmake_minimum_required(VERSION 3.25)

set(flags -std=c++17 -fsyntax-only -DBOOST_DLL_USE_STD_FS)
foreach(dir IN LISTS INCLUDES)
  list(APPEND flags -I${dir})
endforeach()
foreach(bad 1 2 3 4)
  execute_process(COMMAND ${CXX} ${flags} -DKELGRID_BAD_FACTORY=${bad} ${SOURCE}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    message(FATAL_ERROR "bad factory ${bad} compiled")
  endif()
  string(REGEX MATCHALL "error:" errors "${out}")
  list(LENGTH errors count)
  if(NOT out MATCHES "KELGRID_LAYER_PLUGIN\\(mine::create\\): the factory must be callable with no "
     OR NOT count EQUAL 1)
    message(FATAL_ERROR "bad factory ${bad}: expected the static_assert alone, got ${count} "
                        "errors:\n${out}")
  endif()
endforeach()
