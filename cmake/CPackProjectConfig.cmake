# Read by cpack. The packages' Debian architecture is that of the machine the build was for
# (CPACK_VORLEN_GNU_TYPE, the compiler's multiarch name), not that of the machine running cpack.
# For a cross-build, dpkg-shlibdeps reads the symbols and shlibs files of the libraries' packages
# from the target root's package database (CPACK_VORLEN_SYSROOT/var/lib/dpkg, made by
# scripts/mipsel_root.sh) and takes the symbols of that architecture.
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_VORLEN_GNU_TYPE)
  execute_process(COMMAND dpkg-architecture -t ${CPACK_VORLEN_GNU_TYPE} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
  if(CPACK_VORLEN_SYSROOT)
    if(NOT EXISTS ${CPACK_VORLEN_SYSROOT}/var/lib/dpkg/status)
      message(FATAL_ERROR "No package database in ${CPACK_VORLEN_SYSROOT}: make the root again (scripts/mipsel_root.sh)")
    endif()
    set(ENV{DPKG_ADMINDIR} ${CPACK_VORLEN_SYSROOT}/var/lib/dpkg)
    set(ENV{DEB_HOST_ARCH} ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
  endif()
endif()
