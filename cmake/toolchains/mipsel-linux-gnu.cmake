# The board: 32-bit little-endian MIPS Linux. Debian's cross compiler (g++-mipsel-linux-gnu)
# builds against the target root that scripts/mipsel_root.sh makes from Debian's mipsel
# packages, and qemu-mipsel (qemu-user) runs the tests with that root's libraries:
#
#   cmake -S . -B build-mipsel -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mipsel-linux-gnu.cmake \
#         [-DVORLEN_MIPSEL_ROOT=<root>]
#
# The host interpreter of the tests is the root's python3 under emulation, through the
# script <build>/mipsel-python3 written here.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(CMAKE_C_COMPILER mipsel-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER mipsel-linux-gnu-g++)

if(NOT VORLEN_MIPSEL_ROOT)
  set(VORLEN_MIPSEL_ROOT /var/cache/vorlen-mipsel/root)
endif()
set(VORLEN_MIPSEL_ROOT ${VORLEN_MIPSEL_ROOT} CACHE PATH "Target root made by scripts/mipsel_root.sh")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VORLEN_MIPSEL_ROOT)
if(NOT EXISTS ${VORLEN_MIPSEL_ROOT}/usr/bin/python3)
  message(FATAL_ERROR "No target root at ${VORLEN_MIPSEL_ROOT}: run scripts/mipsel_root.sh first")
endif()

set(CMAKE_SYSROOT ${VORLEN_MIPSEL_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# qemu-mipsel (through qemu-mipsel beside this file, see there) looks every path up in the
# root first, then on the machine.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/qemu-mipsel -L ${VORLEN_MIPSEL_ROOT})

# The root's interpreter as a program of this machine. It is also its own sys.executable
# (argv[0]), so that a test that starts a child interpreter starts the target's again;
# PYTHONHOME spares it looking for its library beside that script, PYTHONNOUSERSITE keeps
# this machine's per-user packages out.
if(NOT CMAKE_IN_TRY_COMPILE)
  set(mipsel_python3 ${CMAKE_BINARY_DIR}/mipsel-python3)
  file(WRITE ${mipsel_python3}
       "#!/bin/sh\n"
       "PYTHONHOME=/usr PYTHONNOUSERSITE=1 exec '${CMAKE_CURRENT_LIST_DIR}/qemu-mipsel' -L '${VORLEN_MIPSEL_ROOT}' -0 \"$0\" '${VORLEN_MIPSEL_ROOT}/usr/bin/python3' \"$@\"\n")
  file(CHMOD ${mipsel_python3} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
  set(Python3_EXECUTABLE ${mipsel_python3} CACHE FILEPATH "Host interpreter for the extension module and its tests")
endif()
# Its headers and numpy's, which FindPython3 would otherwise look for on this machine (unless
# given, as scripts/board_module.sh does for another interpreter of the board).
if(NOT DEFINED CACHE{Python3_INCLUDE_DIR})
  file(GLOB Python3_INCLUDE_DIR ${VORLEN_MIPSEL_ROOT}/usr/include/python3.*)
endif()
if(NOT DEFINED CACHE{Python3_NumPy_INCLUDE_DIR})
  set(Python3_NumPy_INCLUDE_DIR ${VORLEN_MIPSEL_ROOT}/usr/lib/python3/dist-packages/numpy/core/include)
endif()
# The module's file name carries the target interpreter's tag, read from that interpreter's
# build configuration (tovalux/CMakeLists.txt).
if(NOT DEFINED CACHE{VORLEN_PYTHON_SOABI})
  file(GLOB sysconfigdata ${VORLEN_MIPSEL_ROOT}/usr/lib/python3.*/_sysconfigdata__*mipsel*.py)
  list(GET sysconfigdata 0 sysconfigdata)
  file(STRINGS ${sysconfigdata} soabi REGEX "^ *'SOABI': ")
  string(REGEX REPLACE ".*'SOABI': '([^']+)'.*" "\\1" soabi "${soabi}")
  set(VORLEN_PYTHON_SOABI ${soabi} CACHE STRING "Tag of the target interpreter's extension modules")
endif()
