# Install rules of the three libraries, as a distribution ships a library: the runtime component
# (named after the package, lib<name>1) holds only the versioned shared library; the development
# component (lib<name>-dev) holds the public headers, the .so link, the pkg-config file and the
# CMake package. Both get the package's copyright and changelog under share/doc.
#
#   vorlen_install_library(<target>
#     RUNTIME <component> DEVELOPMENT <component>
#     HEADERS <header>...            first one: the public header whose functions the library exports
#     EXTRA_EXPORTS <name>...        exported besides the header's functions (checked by the test)
#     DESCRIPTION <text>             the pkg-config description
#     FIND_DEPENDENCIES <package>... packages the CMake package finds for the target's interface)
#
# The library gets SONAME lib<name>.so.1 and the project's version. A ctest test
# (<target>.installed_exports) installs both components into a temporary prefix and checks
# that the installed library exports exactly the installed header's functions.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VORLEN_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# vorlen_install_docs(<component> [EXCLUDE_FROM_ALL]): copyright and changelog of the package
# <component>.
function(vorlen_install_docs component)
  set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VORLEN_PACKAGING_DIR}/changelog)
  if(NOT EXISTS ${changelog} OR ${VORLEN_PACKAGING_DIR}/changelog IS_NEWER_THAN ${changelog})
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
    # gzip -9n: best compression and no name or time stamp in the archive, as Debian ships it.
    execute_process(COMMAND gzip -9nc ${VORLEN_PACKAGING_DIR}/changelog
                    OUTPUT_FILE ${changelog} RESULT_VARIABLE status)
    if(status)
      message(FATAL_ERROR "gzip ${VORLEN_PACKAGING_DIR}/changelog failed")
    endif()
  endif()
  install(FILES ${VORLEN_PACKAGING_DIR}/copyright ${changelog}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${component} COMPONENT ${component} ${ARGN})
endfunction()

function(vorlen_install_library target)
  cmake_parse_arguments(ARG "" "RUNTIME;DEVELOPMENT;DESCRIPTION" "HEADERS;EXTRA_EXPORTS;FIND_DEPENDENCIES" ${ARGN})
  set_target_properties(${target} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

  install(TARGETS ${target} EXPORT ${target}Targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT ${ARG_RUNTIME}
                  NAMELINK_COMPONENT ${ARG_DEVELOPMENT})
  install(FILES ${ARG_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT ${ARG_DEVELOPMENT})

  # pkg-config: written at install time, so that it names the prefix installed to
  # (cmake --install --prefix, or the configured one). Only the shared library is installed, so
  # a consumer needs its include folder and the library alone: what the library links itself is
  # found through its DT_NEEDED entries, and no static library asks for Libs.private.
  set(pc_in ${CMAKE_CURRENT_BINARY_DIR}/${target}.pc.in)
  file(WRITE ${pc_in}
       "prefix=@PREFIX@\n"
       "libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}\n"
       "includedir=\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}\n"
       "\n"
       "Name: ${target}\n"
       "Description: ${ARG_DESCRIPTION}\n"
       "Version: ${PROJECT_VERSION}\n"
       "Cflags: -I\${includedir}\n"
       "Libs: -L\${libdir} -l${target}\n")
  install(CODE "set(PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
                configure_file(\"${pc_in}\" \"${CMAKE_CURRENT_BINARY_DIR}/${target}.pc\" @ONLY)"
          COMPONENT ${ARG_DEVELOPMENT})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT ${ARG_DEVELOPMENT})

  # CMake package: find_package(<target> CONFIG) gives <target>::<target>.
  set(cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/${target})
  set(config ${CMAKE_CURRENT_BINARY_DIR}/${target}Config.cmake)
  file(WRITE ${config} "include(CMakeFindDependencyMacro)\n")
  foreach(dependency IN LISTS ARG_FIND_DEPENDENCIES)
    file(APPEND ${config} "find_dependency(${dependency})\n")
  endforeach()
  file(APPEND ${config} "include(\${CMAKE_CURRENT_LIST_DIR}/${target}Targets.cmake)\n")
  write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/${target}ConfigVersion.cmake
                                   COMPATIBILITY SameMajorVersion)
  install(EXPORT ${target}Targets NAMESPACE ${target}:: DESTINATION ${cmake_dir} COMPONENT ${ARG_DEVELOPMENT})
  install(FILES ${config} ${CMAKE_CURRENT_BINARY_DIR}/${target}ConfigVersion.cmake
          DESTINATION ${cmake_dir} COMPONENT ${ARG_DEVELOPMENT})

  vorlen_install_docs(${ARG_RUNTIME})
  vorlen_install_docs(${ARG_DEVELOPMENT})
  set_property(GLOBAL APPEND PROPERTY VORLEN_PACKAGES ${ARG_RUNTIME} ${ARG_DEVELOPMENT})

  # The installed library exports exactly the installed header's functions.
  list(GET ARG_HEADERS 0 header)
  get_filename_component(header ${header} NAME)
  set(sysroot)
  if(CMAKE_SYSROOT)
    set(sysroot " --sysroot=${CMAKE_SYSROOT}")
  endif()
  set(extra)
  foreach(name IN LISTS ARG_EXTRA_EXPORTS)
    list(APPEND extra --also ${name})
  endforeach()
  add_test(NAME ${target}.installed_exports
           COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/scripts/check_exports.py
                   --install ${PROJECT_BINARY_DIR} ${ARG_RUNTIME} ${ARG_DEVELOPMENT}
                   --cc "${CMAKE_C_COMPILER}${sysroot}" --cxx "${CMAKE_CXX_COMPILER}${sysroot}" --nm ${CMAKE_NM}
                   ${extra}
                   ${CMAKE_INSTALL_INCLUDEDIR}/${header}
                   ${CMAKE_INSTALL_LIBDIR}/$<TARGET_SONAME_FILE_NAME:${target}>)
endfunction()
