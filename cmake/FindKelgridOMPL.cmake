# Finds OMPL (Debian's libompl-dev) and provides it as the imported target kelgrid_2d::ompl_lib.
# Debian ships no CMake package for it, and its pkg-config file names C++14 and an unresolved
# link folder, so the header folder and the library are found here directly. Eigen's headers
# come along: some OMPL headers include them.
find_path(KelgridOMPL_INCLUDE_DIR ompl/base/SpaceInformation.h
  PATH_SUFFIXES ompl-1.6 ompl-1.5 ompl-1.4)
find_library(KelgridOMPL_LIBRARY NAMES ompl)
find_path(KelgridOMPL_EIGEN_DIR Eigen/Core PATH_SUFFIXES eigen3)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(KelgridOMPL
  REQUIRED_VARS KelgridOMPL_INCLUDE_DIR KelgridOMPL_LIBRARY KelgridOMPL_EIGEN_DIR)
if(KelgridOMPL_FOUND AND NOT TARGET kelgrid_2d::ompl_lib)
  add_library(kelgrid_2d::ompl_lib UNKNOWN IMPORTED)
  set_target_properties(kelgrid_2d::ompl_lib PROPERTIES
    IMPORTED_LOCATION "${KelgridOMPL_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${KelgridOMPL_INCLUDE_DIR};${KelgridOMPL_EIGEN_DIR}")
endif()
