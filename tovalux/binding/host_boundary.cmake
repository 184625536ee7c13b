# cmake -DTOVALUX_DIR=<tovalux folder> -P host_boundary.cmake
# Fails when a file outside binding/ includes Python.h, a numpy header or a binding
# header, or when a product file outside binding/ (tests and benchmarks aside) calls
# the host's C API. Kernels take plain C++ data; the host is reached through hooks
# (core/host_frames.h, core/host_numerics.h) that the binding tree implements.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${TOVALUX_DIR}
     ${TOVALUX_DIR}/*.h ${TOVALUX_DIR}/*.hpp ${TOVALUX_DIR}/*.c ${TOVALUX_DIR}/*.cc ${TOVALUX_DIR}/*.cpp)
set(host_include "#[ \t]*include[ \t]*[<\"](Python\\.h|numpy/|binding/)")
set(capi_call "(^|[^A-Za-z0-9_])(Py[A-Z][A-Za-z_]*|_Py[A-Za-z_]+)[ \t]*\\(")
list(FILTER files EXCLUDE REGEX "^binding/")
set(faults "")
foreach(file ${files})
  file(STRINGS ${TOVALUX_DIR}/${file} lines REGEX "${host_include}")
  foreach(line ${lines})
    string(APPEND faults "  ${file}: ${line}\n")
  endforeach()
  if(NOT file MATCHES "(^|/)(tests|bench)/")
    file(STRINGS ${TOVALUX_DIR}/${file} lines REGEX "${capi_call}")
    foreach(line ${lines})
      string(APPEND faults "  ${file}: ${line}\n")
    endforeach()
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "host code outside tovalux/binding:\n${faults}")
endif()
list(LENGTH files count)
message(STATUS "${count} files outside binding/: none touches the host")
