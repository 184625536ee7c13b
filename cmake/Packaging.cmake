# Debian packages of the deliverables: one binary package per install component, named as the
# component.
#
#   libvnlog1, libmemfd-channel1, libai-detect1     the versioned shared library
#   libvnlog1-dev, libmemfd-channel-dev, libai-detect-dev
#                                                   header, .so link, pkg-config file, CMake package
#   python3-tovalux                                 the extension module
#   libai-platform-stand-ins-dev                    stand-ins of the printer's capture and detector
#                                                   libraries, for development machines only
#
# Each gets a -dbgsym package with its debug symbols. This file writes the packages' debian/control
# and debian/changelog into <build>/debian, and <build>/debian/build.sh with what scripts/package.sh
# needs to know of the build (architecture, binary tools, target root). scripts/package.sh installs
# each component into a folder of its own and makes the package from it with dpkg's tools, as
# debhelper would: dpkg-shlibdeps, dpkg-gensymbols, dpkg-gencontrol, dpkg-deb.
get_property(packages GLOBAL PROPERTY VORLEN_PACKAGES)
if(NOT packages)
  return()
endif()

# The Maintainer field: as dch does, DEBFULLNAME and DEBEMAIL when both are set, else the
# signature of the changelog's latest entry.
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  file(STRINGS ${VORLEN_PACKAGING_DIR}/changelog maintainer REGEX "^ -- ")
  list(GET maintainer 0 maintainer)
  string(REGEX REPLACE "^ -- (.*>)  .*" "\\1" maintainer "${maintainer}")
endif()
set(VORLEN_PACKAGE_MAINTAINER "${maintainer}" CACHE STRING "Maintainer field of the Debian packages")

execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                OUTPUT_VARIABLE debian_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT debian_arch)
  return()  # no dpkg here: no packages
endif()

set(control "Source: vorlen-onboard
Section: misc
Priority: optional
Maintainer: ${VORLEN_PACKAGE_MAINTAINER}
Rules-Requires-Root: no
Standards-Version: 4.6.2
")

# vorlen_package(<package> SECTION <section> SUMMARY <line> DESCRIPTION <text>...
#                [MULTI_ARCH] [DEPENDS <dep>...] [CONFLICTS <dep>...]): appends the package's
# stanza. Each DESCRIPTION argument is one paragraph of the long description, wrapped here.
# Depends always takes what dpkg-shlibdeps finds (${shlibs:Depends}).
function(vorlen_package package)
  cmake_parse_arguments(PKG "MULTI_ARCH" "SECTION;SUMMARY" "DESCRIPTION;DEPENDS;CONFLICTS" ${ARGN})
  set(text " ${PKG_SUMMARY}")
  set(separator "")
  foreach(paragraph IN LISTS PKG_DESCRIPTION)
    string(APPEND text "${separator}")
    set(separator "\n .")
    set(line "")
    string(REPLACE " " ";" words "${paragraph}")
    foreach(word IN LISTS words)
      string(LENGTH "${line} ${word}" length)
      if(line AND length GREATER 72)
        string(APPEND text "\n ${line}")
        set(line "${word}")
      elseif(line)
        string(APPEND line " ${word}")
      else()
        set(line "${word}")
      endif()
    endforeach()
    string(APPEND text "\n ${line}")
  endforeach()
  list(JOIN PKG_DEPENDS ", " depends)
  set(stanza "\nPackage: ${package}\nArchitecture: any\n")
  if(PKG_MULTI_ARCH)
    string(APPEND stanza "Multi-Arch: same\n")
  endif()
  string(APPEND stanza "Section: ${PKG_SECTION}\nDepends: \${shlibs:Depends}")
  if(depends)
    string(APPEND stanza ", ${depends}")
  endif()
  string(APPEND stanza "\n")
  if(PKG_CONFLICTS)
    list(JOIN PKG_CONFLICTS ", " conflicts)
    string(APPEND stanza "Conflicts: ${conflicts}\n")
  endif()
  string(APPEND stanza "Description:${text}\n")
  set(control "${control}${stanza}" PARENT_SCOPE)
endfunction()

# vorlen_library_packages(<name> <runtime package> <-dev package> <what it is> <description>
#                         [DEPENDS <dep>...] [CONFLICTS <dep>...]): the library's two packages;
# DEPENDS are added to the runtime package's, CONFLICTS to the -dev package's.
function(vorlen_library_packages name runtime dev summary description)
  cmake_parse_arguments(LIB "" "" "DEPENDS;CONFLICTS" ${ARGN})
  if(NOT runtime IN_LIST packages)
    return()
  endif()
  vorlen_package(${runtime} MULTI_ARCH SECTION libs
    SUMMARY "${summary}"
    DESCRIPTION "${description}" "This package holds the shared library lib${name}.so.1."
    DEPENDS ${LIB_DEPENDS})
  vorlen_package(${dev} MULTI_ARCH SECTION libdevel
    SUMMARY "${summary} (development files)"
    DESCRIPTION "${description}"
                "This package holds the header, the pkg-config file ${name}.pc and the CMake package: find_package(${name}) gives ${name}::${name}."
    DEPENDS "${runtime} (= \${binary:Version})"
    CONFLICTS ${LIB_CONFLICTS})
  set(control "${control}" PARENT_SCOPE)
endfunction()

vorlen_library_packages(vnlog libvnlog1 libvnlog1-dev "logging library of the printer's on-board software"
  "vnlog keeps one log file per process, with level and route from log_config.json in the log folder, timestamped lines and size-based rotation into numbered gzip archives."
  # Debian's libvnlog-dev, another library of the same name, also holds libvnlog.so.
  CONFLICTS libvnlog-dev)
vorlen_library_packages(memfd_channel libmemfd-channel1 libmemfd-channel-dev "shared memory channel of the printer's on-board software"
  "memfd_channel lets a server process create an anonymous memory file and hand its descriptor over a Unix-domain socket to every client that connects, so that both map the same memory.")
# libai_detect.so.1 needs the printer's libai_capture.so and libncnn_yolov5.so. The printer's own
# software provides vorlen-printer-ai-libraries; on a development machine the stand-ins take their
# place. Their sonames carry no version, so dpkg-shlibdeps names no package for them.
vorlen_library_packages(ai_detect libai-detect1 libai-detect-dev "camera AI detection of the printer's on-board software"
  "ai_detect has the printer's camera-capture library take a snapshot from the main or the sub camera, runs the YOLOv5 detector library on it in fault or foreign-object mode and returns the detections as fixed records. The capture and detector libraries (libai_capture.so, libncnn_yolov5.so) come with the printer's own software, which provides vorlen-printer-ai-libraries. On a development machine, libai-platform-stand-ins-dev stands in for them."
  DEPENDS "vorlen-printer-ai-libraries | libai-platform-stand-ins-dev")

if(libai-platform-stand-ins-dev IN_LIST packages)
  vorlen_package(libai-platform-stand-ins-dev MULTI_ARCH SECTION libdevel
    SUMMARY "stand-ins of the printer's capture and detector libraries (not for the printer)"
    DESCRIPTION "Stand-ins for the printer's camera-capture library libai_capture.so and YOLOv5 detector library libncnn_yolov5.so, with the same names and exported functions, so that programs linking libai_detect build and run on a development machine: the capture paints a grey test card, the detector reports the objects listed in the environment variable VORLEN_STANDIN_DETECTIONS."
                "Never install this package on the printer: there the printer's own software provides the real libraries."
    CONFLICTS vorlen-printer-ai-libraries)
endif()

if(python3-tovalux IN_LIST packages)
  # What dh_python3 and dh_numpy3 would add: the version of the interpreter the module was built
  # for, and the numpy binary interface and least version of its C API the module was built
  # against, from the file of the numpy built against (Debian's numpy3/versions).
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

file(WRITE ${PROJECT_BINARY_DIR}/debian/control "${control}")
configure_file(${VORLEN_PACKAGING_DIR}/changelog ${PROJECT_BINARY_DIR}/debian/changelog COPYONLY)
list(JOIN packages " " package_list)
file(WRITE ${PROJECT_BINARY_DIR}/debian/build.sh
     "# Written by cmake/Packaging.cmake, read by scripts/package.sh.\n"
     "arch=${debian_arch}\n"
     "multiarch=${CMAKE_LIBRARY_ARCHITECTURE}\n"
     "sysroot='${CMAKE_SYSROOT}'\n"
     "objcopy='${CMAKE_OBJCOPY}'\n"
     "strip='${CMAKE_STRIP}'\n"
     "packages=(${package_list})\n")
