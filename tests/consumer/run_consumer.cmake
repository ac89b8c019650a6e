# Installs the build at BUILD_DIR into a scratch prefix, moves the prefix (the package must be
# relocatable), then, as a user would:
# - builds the consumer project through find_package and runs it;
# - builds main.cpp through pkg-config kelgrid_2d and host_consumer.cpp through pkg-config
#   kelgrid_host, found where the docs say, and runs both without LD_LIBRARY_PATH;
# - checks that the package version file, both pkg-config files and the installed
#   kelgrid-compose --version all give the project's VERSION.
#   cmake -DBUILD_DIR= -DCONSUMER_DIR= -DWORK_DIR= -DCXX= -DVERSION= -DLIBDIR= -DPLUGINS=a;b
#         -DDOCS=<README.md;docs/library.md> -DREADELF= -DEXPORTS_CHECK=<check_plugin_exports.cmake>
#         [-DCOMPOSE=ON] [-DPYTHON=python3 -DPYTHON_DIR=] [-DOMPL=ON] -P run_consumer.cmake
# - builds plugin/, a layer plug-in out of tree, through the package and through pkg-config, and
#   loads it in a C++ host, kelgrid-compose and Python;
# - imports the Python package from the moved prefix with PYTHONPATH alone (when built);
# - plans through the OMPL adapter, built through find_package's ompl component and through
#   pkg-config kelgrid_2d_ompl (when built).
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# run(OUT var COMMAND...): runs a command with no LD_LIBRARY_PATH, fails the test on error.
function(run)
  cmake_parse_arguments(arg "" "OUT" "" ${ARGN})
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${arg_UNPARSED_ARGUMENTS}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${arg_UNPARSED_ARGUMENTS}\n${out}\n${err}")
  endif()
  if(arg_OUT)
    set(${arg_OUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

function(expect_version what actual)
  if(NOT actual STREQUAL VERSION)
    message(FATAL_ERROR "${what} gives version '${actual}', the project is ${VERSION}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK_DIR}/staging")
file(RENAME "${WORK_DIR}/staging" "${WORK_DIR}/prefix")
set(prefix "${WORK_DIR}/prefix")
set(libdir "${prefix}/${LIBDIR}")

foreach(header kelgrid_2d/kelgrid_2d.h kelgrid_2d/cost_values.h kelgrid_2d/layer.h
               kelgrid_2d/kelgrid_layer.h kelgrid_2d/static_layer.h kelgrid_2d/layer_stack.h
               kelgrid_2d/plugin_loader.h kelgrid_2d/map_file.h
               kelgrid_2d/grid_map_file.h)
  if(NOT EXISTS "${prefix}/include/${header}")
    message(FATAL_ERROR "installed tree lacks include/${header}")
  endif()
endforeach()

# The CMake package.
run(${CMAKE_COMMAND} -S "${CONSUMER_DIR}" -B "${WORK_DIR}/build"
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX})
run(${CMAKE_COMMAND} --build "${WORK_DIR}/build")
run("${WORK_DIR}/build/consumer")
run("${WORK_DIR}/build/host_consumer")
if(OMPL)
  if(NOT EXISTS "${WORK_DIR}/build/ompl_consumer")
    message(FATAL_ERROR "find_package(kelgrid_2d COMPONENTS ompl) did not find the adapter")
  endif()
  run("${WORK_DIR}/build/ompl_consumer")
endif()
file(STRINGS "${WORK_DIR}/build/package.txt" package)
list(GET package 0 package_version)
list(GET package 1 package_plugins)
expect_version("find_package(kelgrid_2d)" "${package_version}")
string(REPLACE "," ";" package_plugins "${package_plugins}")
if(NOT package_plugins STREQUAL PLUGINS)
  message(FATAL_ERROR "kelgrid_2d_PLUGINS is '${package_plugins}', the build has '${PLUGINS}'")
endif()
foreach(plugin IN LISTS PLUGINS)
  if(NOT EXISTS "${libdir}/kelgrid_2d/plugins/lib${plugin}.so")
    message(FATAL_ERROR "installed tree lacks ${libdir}/kelgrid_2d/plugins/lib${plugin}.so")
  endif()
endforeach()

# pkg-config, from the folder the docs name (<prefix>/lib/pkgconfig for a build whose libdir is
# lib; a build configured for /usr on Debian has lib/<arch>, which the docs say too).
foreach(doc IN LISTS DOCS)
  file(READ "${doc}" text)
  if(NOT text MATCHES "PKG_CONFIG_PATH=<prefix>/([^ \n`]+)")
    message(FATAL_ERROR "${doc} names no PKG_CONFIG_PATH=<prefix>/...")
  endif()
  if(LIBDIR STREQUAL "lib" AND NOT CMAKE_MATCH_1 STREQUAL "lib/pkgconfig")
    message(FATAL_ERROR "${doc} says <prefix>/${CMAKE_MATCH_1}; the .pc files are in "
                        "<prefix>/lib/pkgconfig")
  endif()
endforeach()
set(pcdir "${prefix}/${LIBDIR}/pkgconfig")
foreach(pc kelgrid_2d kelgrid_host)
  if(NOT EXISTS "${pcdir}/${pc}.pc")
    message(FATAL_ERROR "installed tree lacks ${pcdir}/${pc}.pc")
  endif()
endforeach()
set(pkg_config ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pcdir} pkg-config)
if(OMPL)
  run(${pkg_config} --modversion kelgrid_2d_ompl OUT pc_version)
  expect_version("pkg-config kelgrid_2d_ompl" "${pc_version}")
  run(${pkg_config} --cflags --libs kelgrid_2d_ompl OUT flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${CXX} -std=c++17 "${CONSUMER_DIR}/ompl_consumer.cpp" -o "${WORK_DIR}/ompl_consumer_pc"
      ${flags})
  run("${WORK_DIR}/ompl_consumer_pc")
endif()
foreach(pc kelgrid_2d kelgrid_host)
  run(${pkg_config} --modversion ${pc} OUT pc_version)
  expect_version("pkg-config ${pc}" "${pc_version}")
endforeach()

run(${pkg_config} --cflags --libs kelgrid_2d OUT flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CXX} -std=c++17 "${CONSUMER_DIR}/main.cpp" -o "${WORK_DIR}/consumer_pc" ${flags})
run("${WORK_DIR}/consumer_pc")

run(${pkg_config} --variable=plugindir kelgrid_host OUT plugindir)
run(${pkg_config} --cflags --libs kelgrid_host OUT flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CXX} -std=c++17 "${CONSUMER_DIR}/host_consumer.cpp" -o "${WORK_DIR}/host_consumer_pc"
    "-DKELGRID_PLUGIN_DIR=\"${plugindir}\"" ${flags})
run("${WORK_DIR}/host_consumer_pc")

# A plug-in built out of tree (plugin/): through the CMake package's kelgrid_add_plugin and
# installed into a prefix of its own, and through pkg-config kelgrid_plugin. Each must export
# create_plugin alone and find kelgrid_host through its RPATH; the C++ host loads both, then
# kelgrid-compose and Python load the installed one below.
run(${CMAKE_COMMAND} -S "${CONSUMER_DIR}/plugin" -B "${WORK_DIR}/plugin_build"
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
    -DCMAKE_INSTALL_PREFIX=${WORK_DIR}/plugin_prefix)
run(${CMAKE_COMMAND} --build "${WORK_DIR}/plugin_build")
run(${CMAKE_COMMAND} --install "${WORK_DIR}/plugin_build")
file(GLOB_RECURSE installed_plugin "${WORK_DIR}/plugin_prefix/*/kelgrid_2d/plugins/libspeedbump.so")
if(NOT installed_plugin)
  message(FATAL_ERROR "the out-of-tree plug-in is not installed in <prefix>/<libdir>/kelgrid_2d/plugins")
endif()
get_filename_component(plugin_dir "${installed_plugin}" DIRECTORY)
run(${pkg_config} --cflags --libs kelgrid_plugin OUT flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
file(MAKE_DIRECTORY "${WORK_DIR}/pc_plugin")
set(pc_plugin "${WORK_DIR}/pc_plugin/libspeedbump.so")
run(${CXX} -std=c++17 "${CONSUMER_DIR}/plugin/speedbump_layer.cpp" -o "${pc_plugin}" ${flags})
run(${CMAKE_COMMAND} -DREADELF=${READELF} "-DPLUGINS=${installed_plugin};${pc_plugin}"
    -P "${EXPORTS_CHECK}")
foreach(file IN ITEMS "${installed_plugin}" "${pc_plugin}")
  run(ldd "${file}" OUT needed)
  if(needed MATCHES "not found")
    message(FATAL_ERROR "${file} does not find what it needs by its RPATH:\n${needed}")
  endif()
endforeach()
run("${WORK_DIR}/build/plugin_host" "${plugin_dir}" "${pc_plugin}")

if(COMPOSE)
  # A 5 x 2 free floor and the bump over two of its cells: unpreferred (100) on free (0).
  file(WRITE "${WORK_DIR}/scene/floor.pgm" "P2\n5 2\n255\n255 255 255 255 255\n255 255 255 255 255\n")
  file(WRITE "${WORK_DIR}/scene/floor.yaml"
       "image: floor.pgm\nresolution: 1.0\norigin: [0, 0, 0]\noccupied_thresh: 0.65\n"
       "free_thresh: 0.196\nnegate: 0\n")
  file(WRITE "${WORK_DIR}/scene/scene.yaml"
       "layers:\n  - {plugin: static, map: floor.yaml}\n"
       "  - {plugin: speedbump, cost: 100, x0: 1.0, y0: 0.0, x1: 2.9, y1: 0.9}\n")
  run("${prefix}/bin/kelgrid-compose" "${WORK_DIR}/scene/scene.yaml" -o "${WORK_DIR}/scene/out"
      -p "${plugin_dir}" OUT summary)
  if(NOT summary MATCHES "cells +free 8, unpreferred 2\n")
    message(FATAL_ERROR "kelgrid-compose with the out-of-tree plug-in:\n${summary}")
  endif()
  run("${prefix}/bin/kelgrid-compose" --version OUT compose_version)
  string(REGEX REPLACE "^kelgrid-compose " "" compose_version "${compose_version}")
  expect_version("kelgrid-compose --version" "${compose_version}")
endif()
# The Python package from the moved prefix, with PYTHONPATH alone.
if(PYTHON)
  run(${CMAKE_COMMAND} -E env PYTHONPATH=${prefix}/${PYTHON_DIR} PYTHONDONTWRITEBYTECODE=1
      ${PYTHON} "${CONSUMER_DIR}/python_consumer.py" "${prefix}" OUT python_version)
  expect_version("kelgrid_2d.__version__" "${python_version}")
  run(${CMAKE_COMMAND} -E env PYTHONPATH=${prefix}/${PYTHON_DIR} PYTHONDONTWRITEBYTECODE=1
      ${PYTHON} "${CONSUMER_DIR}/python_plugin.py" "${plugin_dir}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
