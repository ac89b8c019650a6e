# kelgrid_add_plugin(<name> [NO_INSTALL] <sources>...): builds a kelgrid_2d layer plug-in,
# lib<name>.so, which the loader finds by the name <name>. The plug-ins of this project and those
# built out of tree against the installed package (find_package(kelgrid_2d)) use this one
# definition; docs/plugin-authors.md describes it.
#
# What it sets, and why:
# - a MODULE library linked to kelgrid_2d::kelgrid_host: the Layer bases and their type
#   information come from the host's copy, so dynamic_cast works across the boundary;
# - BOOST_DLL_USE_STD_FS, as kelgrid_host has it: Boost.DLL's path type is std::filesystem on
#   both sides;
# - hidden visibility and the export map plugin_exports.map beside this file: the library
#   exports create_plugin and nothing else, so two plug-ins never bind to each other's code and
#   the library can be unloaded when its last layer goes;
# - an RPATH to kelgrid_host's folder: "$ORIGIN/../.." for a plug-in in
#   <libdir>/kelgrid_2d/plugins beside it, and, out of tree, the installed package's libdir;
# - an install rule to KELGRID_PLUGIN_INSTALL_DIR, by default
#   ${CMAKE_INSTALL_LIBDIR}/kelgrid_2d/plugins of the project's prefix (the installed package's
#   own folder is kelgrid_2d_PLUGIN_DIR); NO_INSTALL builds one for tests only;
# - LIBRARY_OUTPUT_DIRECTORY from KELGRID_PLUGIN_OUTPUT_DIR when it is set.
include_guard(GLOBAL)
include(GNUInstallDirs)

function(kelgrid_add_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NO_INSTALL" "" "")
  if(NOT arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kelgrid_add_plugin(${name}): no source files")
  endif()
  set(map ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/plugin_exports.map)
  add_library(${name} MODULE ${arg_UNPARSED_ARGUMENTS})
  target_compile_features(${name} PRIVATE cxx_std_17)
  target_link_libraries(${name} PRIVATE kelgrid_2d::kelgrid_host Boost::headers)
  target_compile_definitions(${name} PRIVATE BOOST_DLL_USE_STD_FS)
  set(rpath "$ORIGIN/../..")
  if(DEFINED kelgrid_2d_LIBRARY_DIR)  # out of tree: set by the installed package
    list(APPEND rpath "${kelgrid_2d_LIBRARY_DIR}")
  endif()
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    INSTALL_RPATH "${rpath}"
    LINK_DEPENDS ${map})
  target_link_options(${name} PRIVATE "LINKER:--version-script=${map}")
  if(DEFINED KELGRID_PLUGIN_OUTPUT_DIR)
    set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${KELGRID_PLUGIN_OUTPUT_DIR})
  endif()
  if(NOT arg_NO_INSTALL)
    set(destination ${CMAKE_INSTALL_LIBDIR}/kelgrid_2d/plugins)
    if(DEFINED KELGRID_PLUGIN_INSTALL_DIR)
      set(destination ${KELGRID_PLUGIN_INSTALL_DIR})
    endif()
    install(TARGETS ${name} LIBRARY DESTINATION ${destination})
  endif()
endfunction()
