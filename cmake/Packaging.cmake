# Debian packages of the deliverables, made by CPack's DEB generator from the install components
# (one package per component, named as the component):
#
#   libvnlog1, libmemfd-channel1, libai-detect1   the versioned shared library
#   libvnlog-dev, libmemfd-channel-dev, libai-detect-dev
#                                                 header, .so link, pkg-config file, CMake package
#   python3-tovalux                               the extension module
#
# scripts/package.sh configures a build with the prefix /usr for this machine and one for the board,
# and runs cpack in each. Depends of the binaries come from dpkg-shlibdeps (the board's through the
# target root's package database, see scripts/package.sh); the -dev packages add their runtime
# package and the -dev packages of the pkg-config modules they require; python3-tovalux adds the
# interpreter and the numpy C API it was built for.
get_property(packages GLOBAL PROPERTY VORLEN_PACKAGES)
if(NOT packages)
  return()
endif()

file(STRINGS ${VORLEN_PACKAGING_DIR}/changelog maintainer REGEX "^ -- ")
list(GET maintainer 0 maintainer)
string(REGEX REPLACE "^ -- (.*>)  .*" "\\1" maintainer "${maintainer}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlen-onboard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# Installed with DESTDIR, so that files written at install time (pkg-config) name the real prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${packages})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SOURCE vorlen-onboard)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${maintainer}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The Debian architecture of the machine built for, found by cpack (cmake/CPackProjectConfig.cmake).
set(CPACK_VORLEN_GNU_TYPE ${CMAKE_LIBRARY_ARCHITECTURE})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackProjectConfig.cmake)
# A cross-build's libraries come from its target root, whose package database says which package
# holds each of them (scripts/mipsel_root.sh).
if(CMAKE_SYSROOT)
  set(CPACK_VORLEN_SYSROOT ${CMAKE_SYSROOT})
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_SYSROOT}/lib/${CMAKE_LIBRARY_ARCHITECTURE}
                                                  ${CMAKE_SYSROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
endif()

set(full_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})

# The shlibs file of each package that holds a versioned library: a program linked against it
# depends on that package at this version or later.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

# vorlen_package(<package> SECTION <section> SUMMARY <line> DESCRIPTION <text>... [DEPENDS <dep>...]):
# each DESCRIPTION argument is one paragraph of the long description, wrapped here.
function(vorlen_package package)
  cmake_parse_arguments(PKG "" "SECTION;SUMMARY" "DESCRIPTION;DEPENDS" ${ARGN})
  string(TOUPPER ${package} var)
  set(CPACK_DEBIAN_${var}_PACKAGE_NAME ${package} PARENT_SCOPE)
  set(CPACK_DEBIAN_${var}_PACKAGE_SECTION ${PKG_SECTION} PARENT_SCOPE)
  set(text "${PKG_SUMMARY}")
  set(separator "")
  foreach(paragraph IN LISTS PKG_DESCRIPTION)
    string(APPEND text "${separator}")
    set(separator "\n")
    set(line "")
    string(REPLACE " " ";" words "${paragraph}")
    foreach(word IN LISTS words)
      string(LENGTH "${line} ${word}" length)
      if(line AND length GREATER 72)
        string(APPEND text "\n${line}")
        set(line "${word}")
      elseif(line)
        string(APPEND line " ${word}")
      else()
        set(line "${word}")
      endif()
    endforeach()
    string(APPEND text "\n${line}")
  endforeach()
  set(CPACK_DEBIAN_${var}_DESCRIPTION "${text}" PARENT_SCOPE)
  if(PKG_DEPENDS)
    list(JOIN PKG_DEPENDS ", " depends)
    set(CPACK_DEBIAN_${var}_PACKAGE_DEPENDS "${depends}" PARENT_SCOPE)
  endif()
endfunction()

# vorlen_library_packages(<name> <package stem> <what it is> <description> [<-dev dependency>...])
macro(vorlen_library_packages name stem summary description)
  if(lib${stem}1 IN_LIST packages)
    string(TOUPPER lib${stem}1 var)
    set(CPACK_DEBIAN_${var}_PACKAGE_CONTROL_EXTRA ${VORLEN_PACKAGING_DIR}/triggers)
    vorlen_package(lib${stem}1 SECTION libs
      SUMMARY "${summary}"
      DESCRIPTION "${description}" "This package holds the shared library lib${name}.so.1.")
    vorlen_package(lib${stem}-dev SECTION libdevel
      SUMMARY "${summary} (development files)"
      DESCRIPTION "${description}"
                  "This package holds the header, the pkg-config file ${name}.pc and the CMake package: find_package(${name}) gives ${name}::${name}."
      DEPENDS "lib${stem}1 (= ${full_version})" ${ARGN})
  endif()
endmacro()

vorlen_library_packages(vnlog vnlog "logging library of the printer's on-board software"
  "vnlog keeps one log file per process, with level and route from log_config.json in the log folder, timestamped lines and size-based rotation into numbered gzip archives."
  # vnlog.pc requires json-c and zlib: pkg-config reads their files for every query.
  libjson-c-dev zlib1g-dev)
vorlen_library_packages(memfd_channel memfd-channel "shared memory channel of the printer's on-board software"
  "memfd_channel lets a server process create an anonymous memory file and hand its descriptor over a Unix-domain socket to every client that connects, so that both map the same memory.")
vorlen_library_packages(ai_detect ai-detect "camera AI detection of the printer's on-board software"
  "ai_detect has the printer's camera-capture library take a snapshot from the main or the sub camera, runs the YOLOv5 detector library on it in fault or foreign-object mode and returns the detections as fixed records. The capture and detector libraries (libai_capture.so, libncnn_yolov5.so) come with the printer's own software and are not packaged.")

if(python3-tovalux IN_LIST packages)
  # What dh_python3 and dh_numpy3 would add: the version of the interpreter the module was built
  # for (asked of it: a cross-built module's file name has no tag), and the numpy binary interface
  # and least version of its C API the module was built against, from the file of the numpy built
  # against (Debian's numpy3/versions).
  execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.version_info[1])"
                  OUTPUT_VARIABLE minor OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  math(EXPR next_minor "${minor} + 1")
  set(tovalux_depends "python3 (>= 3.${minor}~)" "python3 (<< 3.${next_minor})")
  set(numpy_versions ${CMAKE_SYSROOT}/usr/share/numpy3/versions)
  if(EXISTS ${numpy_versions})
    file(STRINGS ${numpy_versions} numpy REGEX "^(abi|api-min-version) ")
    string(REGEX REPLACE ".*abi +([^;]+).*" "\\1" abi "${numpy}")
    string(REGEX REPLACE ".*api-min-version +([^;]+).*" "\\1" min_version "${numpy}")
    list(APPEND tovalux_depends "python3-numpy (>= ${min_version})" python3-numpy-abi${abi})
  else()
    list(APPEND tovalux_depends python3-numpy)
  endif()
  vorlen_package(python3-tovalux SECTION python
    SUMMARY "laser scan analyses of the printer's on-board software"
    DESCRIPTION "tovalux is the extension module that the printer's host software imports: first-layer inspection, pressure-advance flow detection, laser calibration and installation checks and the laser offset correction, on scanned profiles and point files."
    DEPENDS ${tovalux_depends})
endif()

include(CPack)
