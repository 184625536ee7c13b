# find_package(OpenCV REQUIRED COMPONENTS core imgcodecs imgproc)
#
# Finds OpenCV modules from their headers and libraries alone, as Debian's per-module packages
# (libopencv-core-dev, libopencv-imgcodecs-dev, libopencv-imgproc-dev) install them. OpenCV's
# own OpenCVConfig.cmake comes only with libopencv-dev, which pulls in every other module and
# their dependencies (Qt5, VTK: over 200 more packages) for the three modules used here.
#
# Defines, like OpenCV's own configuration, an imported target opencv_<component> for each
# component found (core if none is asked for), and OpenCV_FOUND, OpenCV_VERSION and
# OpenCV_INCLUDE_DIRS. Every other module depends on core, so core is always looked for.

find_path(OpenCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4)
mark_as_advanced(OpenCV_INCLUDE_DIR)

if(OpenCV_INCLUDE_DIR AND EXISTS ${OpenCV_INCLUDE_DIR}/opencv2/core/version.hpp)
  file(STRINGS ${OpenCV_INCLUDE_DIR}/opencv2/core/version.hpp version_lines
       REGEX "^#define CV_VERSION_(MAJOR|MINOR|REVISION) +[0-9]+")
  foreach(part MAJOR MINOR REVISION)
    string(REGEX REPLACE ".*#define CV_VERSION_${part} +([0-9]+).*" "\\1" OpenCV_VERSION_${part} "${version_lines}")
  endforeach()
  set(OpenCV_VERSION ${OpenCV_VERSION_MAJOR}.${OpenCV_VERSION_MINOR}.${OpenCV_VERSION_REVISION})
endif()

set(opencv_components ${OpenCV_FIND_COMPONENTS})
list(PREPEND opencv_components core)
list(REMOVE_DUPLICATES opencv_components)
foreach(component IN LISTS opencv_components)
  find_library(OpenCV_${component}_LIBRARY opencv_${component})
  mark_as_advanced(OpenCV_${component}_LIBRARY)
  if(OpenCV_${component}_LIBRARY AND EXISTS ${OpenCV_INCLUDE_DIR}/opencv2/${component}.hpp)
    set(OpenCV_${component}_FOUND TRUE)
  else()
    set(OpenCV_${component}_FOUND FALSE)
  endif()
endforeach()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(OpenCV
  REQUIRED_VARS OpenCV_INCLUDE_DIR OpenCV_core_LIBRARY
  VERSION_VAR OpenCV_VERSION
  HANDLE_COMPONENTS)

if(OpenCV_FOUND)
  set(OpenCV_INCLUDE_DIRS ${OpenCV_INCLUDE_DIR})
  foreach(component IN LISTS opencv_components)
    if(OpenCV_${component}_FOUND AND NOT TARGET opencv_${component})
      add_library(opencv_${component} UNKNOWN IMPORTED)
      set_target_properties(opencv_${component} PROPERTIES
        IMPORTED_LOCATION ${OpenCV_${component}_LIBRARY}
        INTERFACE_INCLUDE_DIRECTORIES ${OpenCV_INCLUDE_DIR})
      if(NOT component STREQUAL core)
        set_target_properties(opencv_${component} PROPERTIES INTERFACE_LINK_LIBRARIES opencv_core)
      endif()
    endif()
  endforeach()
endif()
unset(opencv_components)
