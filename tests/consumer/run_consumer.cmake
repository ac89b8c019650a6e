# Installs the build at BUILD_DIR into a scratch prefix, moves the prefix (the package must be
# relocatable), then builds the consumer project through find_package and main.cpp through
# pkg-config, and runs both.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK_DIR}/staging")
file(RENAME "${WORK_DIR}/staging" "${WORK_DIR}/prefix")
set(prefix "${WORK_DIR}/prefix")

foreach(header kelgrid_2d/kelgrid_2d.h kelgrid_2d/cost_values.h kelgrid_2d/layer.h
               kelgrid_2d/kelgrid_layer.h kelgrid_2d/static_layer.h kelgrid_2d/layer_stack.h
               kelgrid_2d/plugin_loader.h kelgrid_2d/map_file.h)
  if(NOT EXISTS "${prefix}/include/${header}")
    message(FATAL_ERROR "installed tree lacks include/${header}")
  endif()
endforeach()

run(${CMAKE_COMMAND} -S "${CONSUMER_DIR}" -B "${WORK_DIR}/build"
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX})
run(${CMAKE_COMMAND} --build "${WORK_DIR}/build")
file(GLOB_RECURSE libdirs LIST_DIRECTORIES false "${prefix}/*/libkelgrid_2d.so")
list(GET libdirs 0 lib)
get_filename_component(libdir "${lib}" DIRECTORY)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} "${WORK_DIR}/build/consumer")
foreach(plugin ostrel pemmet umbrey)
  if(NOT EXISTS "${libdir}/kelgrid_2d/plugins/lib${plugin}.so")
    message(FATAL_ERROR "installed tree lacks ${libdir}/kelgrid_2d/plugins/lib${plugin}.so")
  endif()
endforeach()
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} "${WORK_DIR}/build/host_consumer")

file(GLOB_RECURSE pcfiles "${prefix}/*/kelgrid_2d.pc")
list(GET pcfiles 0 pc)
get_filename_component(pcdir "${pc}" DIRECTORY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pcdir}
                        pkg-config --cflags --libs kelgrid_2d
                OUTPUT_VARIABLE pcflags RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know kelgrid_2d")
endif()
separate_arguments(pcflags UNIX_COMMAND "${pcflags}")
run(${CXX} -std=c++17 "${CONSUMER_DIR}/main.cpp" -o "${WORK_DIR}/consumer_pc" ${pcflags})
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${libdir} "${WORK_DIR}/consumer_pc")
