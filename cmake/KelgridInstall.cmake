# The installed CMake package (find_package(kelgrid_2d CONFIG)) and the pkg-config file. Both
# locate everything relative to their own place, so an installed tree can be moved.
include(CMakePackageConfigHelpers)

set(KELGRID_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kelgrid_2d)

install(EXPORT kelgrid_2d-targets
  NAMESPACE kelgrid_2d::
  DESTINATION ${KELGRID_CMAKE_DIR})

configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/kelgrid_2d-config.cmake.in
  ${PROJECT_BINARY_DIR}/kelgrid_2d-config.cmake
  INSTALL_DESTINATION ${KELGRID_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR KELGRID_PLUGIN_INSTALL_DIR)
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/kelgrid_2d-config-version.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/kelgrid_2d-config.cmake
  ${PROJECT_BINARY_DIR}/kelgrid_2d-config-version.cmake
  ${PROJECT_SOURCE_DIR}/cmake/FindKelgridMsgHeaders.cmake
  # kelgrid_add_plugin and its export map, for plug-ins built out of tree; pkg-config
  # kelgrid_plugin names the same map.
  ${PROJECT_SOURCE_DIR}/cmake/KelgridPlugin.cmake
  ${PROJECT_SOURCE_DIR}/cmake/plugin_exports.map
  DESTINATION ${KELGRID_CMAKE_DIR})

# pkg-config, one file per library: prefix is derived from the .pc file's own folder, so the
# paths it gives (the rpath included) are those of the tree where pkg-config finds it.
set(_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH KELGRID_PC_PREFIX_REL "/${_pc_dir}" "/")
string(REGEX REPLACE "/$" "" KELGRID_PC_PREFIX_REL "${KELGRID_PC_PREFIX_REL}")
set(KELGRID_PC_CMAKE_DIR ${KELGRID_CMAKE_DIR})
set(_pcs kelgrid_2d kelgrid_host kelgrid_plugin)
# The OMPL adapter: a component of the package (find_package(kelgrid_2d COMPONENTS ompl)) with
# its own export set, so that a consumer without OMPL never needs it.
if(TARGET kelgrid_2d_ompl)
  install(EXPORT kelgrid_2d-ompl-targets
    NAMESPACE kelgrid_2d::
    DESTINATION ${KELGRID_CMAKE_DIR})
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/FindKelgridOMPL.cmake DESTINATION ${KELGRID_CMAKE_DIR})
  list(APPEND _pcs kelgrid_2d_ompl)
endif()
foreach(_pc IN LISTS _pcs)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${_pc}.pc.in ${PROJECT_BINARY_DIR}/${_pc}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${_pc}.pc DESTINATION ${_pc_dir})
endforeach()
unset(_pc)
unset(_pcs)
unset(_pc_dir)
