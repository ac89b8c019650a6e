# Installs the build into a scratch prefix, moves the prefix, and runs the installed
# kelgrid-compose with no arguments: it must find its shipped example and plug-ins from its own
# place and write both files.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/cwd")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK_DIR}/staging"
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed (${rc})")
endif()
file(RENAME "${WORK_DIR}/staging" "${WORK_DIR}/moved")
execute_process(COMMAND "${WORK_DIR}/moved/bin/kelgrid-compose"
                WORKING_DIRECTORY "${WORK_DIR}/cwd"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "installed kelgrid-compose failed (${rc}):\n${out}\n${err}")
endif()
if(NOT out MATCHES "moved/share/kelgrid_2d/examples/warehouse/scene.yaml")
  message(FATAL_ERROR "installed kelgrid-compose did not use its installed example:\n${out}")
endif()
foreach(f master.pgm master.png)
  if(NOT EXISTS "${WORK_DIR}/cwd/kelgrid_out/${f}")
    message(FATAL_ERROR "installed kelgrid-compose wrote no kelgrid_out/${f}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
