# A test's time limit only ends a hung test: at least three times the longest time any
# test takes on two cores, 900 s natively and 1800 s under emulation, where a test costs
# up to a hundred times its native time.
if(CMAKE_CROSSCOMPILING)
  set(VORLEN_TEST_TIMEOUT 1800)
else()
  set(VORLEN_TEST_TIMEOUT 900)
endif()

# The exit status with which a test tells ctest it was skipped (SKIP_RETURN_CODE): the
# GoogleTest programs' main (testing/test_main.cpp) and the pytest files' (conftest.py) end so.
set(VORLEN_SKIPPED_STATUS 77)

# vorlen_test_code(<target>): a target of test code only, compiled as one unity source:
# GoogleTest's headers are parsed, and its templates instantiated, once for the whole target
# instead of once a file (a third of the compile time). Names in a test file's anonymous
# namespace are therefore unique within its target. The code is built with -Og and line
# tables (-g1): enough for the sanitizers' and the debugger's backtraces, at a quarter to a
# third less compile time than -O1 (the most in the sanitizer and cross builds), for suites
# as fast (measured: natively under AddressSanitizer and under emulation). The code under
# test keeps the build's own flags.
# GCC takes the included files for headers and would warn of every test fixture in an
# anonymous namespace (-Wsubobject-linkage).
function(vorlen_test_code target)
  target_compile_options(${target} PRIVATE -Og -g1 $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
endfunction()

# vorlen_gtest(<name> SOURCES ... LIBS ... [OWN_MAIN] [PROPERTIES ...]): a GoogleTest executable
# registered with ctest, a ctest test each suite: the cases of a suite share one run of the
# program, which a sanitized program starts in a tenth of a second and a program under
# emulation in half a second, against a hundredth natively. The program's main is
# testing/gtest_main.cpp unless its sources bring their own (OWN_MAIN), which ends as
# vorlen_testing::exit_status says. PROPERTIES (optional, names and values) are given to every
# test it holds, e.g. LABELS tsan for the ThreadSanitizer run.
function(vorlen_gtest name)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vorlen_test_support GTest::gtest GTest::gmock)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE vorlen_gtest_main)
  endif()
  vorlen_test_code(${name})
  # A suite with a skipped case and no failed one ends with the status ctest shows as
  # skipped, never as passed; a failed case fails its suite whatever else was skipped.
  set(properties TIMEOUT ${VORLEN_TEST_TIMEOUT} SKIP_RETURN_CODE ${VORLEN_SKIPPED_STATUS} ${ARG_PROPERTIES})
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  add_custom_command(TARGET ${name} POST_BUILD BYPRODUCTS ${suites} VERBATIM
                     COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
                             -DEXECUTABLE=$<TARGET_FILE:${name}> -DOUTPUT=${suites} "-DPROPERTIES=${properties}"
                             -P ${PROJECT_SOURCE_DIR}/cmake/GTestSuites.cmake)
  if(NOT EXISTS ${suites})  # until the program is built, ctest shows it as not built
    file(WRITE ${suites} "add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\n")
  endif()
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${suites})
endfunction()

# vorlen_benchmark(<name> SOURCES ... LIBS ... [OWN_MAIN]): a Google Benchmark executable
# (never a test); it gets the library's main unless its sources bring their own.
function(vorlen_benchmark name)
  if(NOT benchmark_FOUND OR NOT VORLEN_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE benchmark::benchmark_main)
  endif()
endfunction()
