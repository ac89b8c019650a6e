# Checks with readelf that each plug-in exports its entry as Boost.DLL's alias import expects:
# create_plugin a weak, default-visibility object in the section "boostdll", and no factory
# (create_*_plugin) exported under its own name, and the layer-interface record in its section.
#   cmake -DREADELF=<readelf> -DPLUGINS=<a.so;b.so> -P check_plugin_exports.cmake
cmake_minimum_required(VERSION 3.25)

foreach(plugin IN LISTS PLUGINS)
  execute_process(COMMAND ${READELF} --dyn-syms -W ${plugin}
                  OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf --dyn-syms failed on ${plugin}")
  endif()
  execute_process(COMMAND ${READELF} -S -W ${plugin} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf -S failed on ${plugin}")
  endif()

  # "Num: Value Size Type Bind Vis Ndx Name" for the defined symbol create_plugin.
  string(REGEX MATCHALL "[^\n]* create_plugin(\n|$)" entries "${syms}")
  list(LENGTH entries count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${plugin}: expected one create_plugin symbol, found ${count}:\n${syms}")
  endif()
  string(STRIP "${entries}" entries)
  string(REGEX REPLACE "[ \t]+" ";" fields "${entries}")
  list(FILTER fields EXCLUDE REGEX "^$")
  list(GET fields 3 type)
  list(GET fields 4 bind)
  list(GET fields 5 vis)
  list(GET fields 6 ndx)
  if(NOT bind STREQUAL "WEAK" OR NOT vis STREQUAL "DEFAULT" OR NOT type STREQUAL "OBJECT")
    message(FATAL_ERROR "${plugin}: create_plugin is ${type} ${bind} ${vis}, "
                        "not OBJECT WEAK DEFAULT")
  endif()
  if(NOT ndx MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${plugin}: create_plugin is not defined (section index ${ndx})")
  endif()
  if(NOT sections MATCHES "\\[ *${ndx}\\] boostdll ")
    message(FATAL_ERROR "${plugin}: create_plugin lies in section ${ndx}, not in boostdll:\n"
                        "${sections}")
  endif()

  if(syms MATCHES "create_[A-Za-z0-9_]*_plugin")
    message(FATAL_ERROR "${plugin}: exports a factory under its own name:\n${syms}")
  endif()
  # Nothing but the alias is defined for export.
  string(REGEX MATCHALL "[^\n]*(FUNC|OBJECT|TLS)[^\n]*" defined "${syms}")
  list(FILTER defined EXCLUDE REGEX " UND ")
  list(LENGTH defined exported)
  if(NOT exported EQUAL 1)
    string(REPLACE ";" "\n" defined "${defined}")
    message(FATAL_ERROR "${plugin}: exports more than create_plugin:\n${defined}")
  endif()
  # Our own plug-ins carry the layer-interface record the loader checks before loading; one
  # exported without KELGRID_LAYER_PLUGIN would load unchecked.
  if(NOT sections MATCHES "\\] kelgrid_layer_interface ")
    message(FATAL_ERROR "${plugin}: no section kelgrid_layer_interface (not exported through "
                        "KELGRID_LAYER_PLUGIN)")
  endif()
  message(STATUS "${plugin}: create_plugin OBJECT WEAK DEFAULT in boostdll, nothing else exported")
endforeach()
