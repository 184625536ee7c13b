# A test's time limit only ends a hung test: at least three times the longest time any
# test takes on two cores, 900 s natively and 1800 s under emulation, where a test costs
# up to a hundred times its native time.
if(CMAKE_CROSSCOMPILING)
  set(VORLEN_TEST_TIMEOUT 1800)
else()
  set(VORLEN_TEST_TIMEOUT 900)
endif()

# vorlen_test_code(<target>): a target of test code only, compiled as one unity source:
# GoogleTest's headers are parsed, and its templates instantiated, once for the whole target
# instead of once a file (a third of the compile time). Names in a test file's anonymous
# namespace are therefore unique within its target. The code is built with -O1 and line
# tables (-g1): enough for the sanitizers' and the debugger's backtraces, at half the compile
# time of -O2 -g with full debug information. The code under test keeps the build's own flags.
# GCC takes the included files for headers and would warn of every test fixture in an
# anonymous namespace (-Wsubobject-linkage).
function(vorlen_test_code target)
  target_compile_options(${target} PRIVATE -O1 -g1 $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
endfunction()

# vorlen_gtest(<name> SOURCES ... LIBS ... [PROPERTIES ...]): a GoogleTest executable registered
# with ctest; PROPERTIES (optional, names and values) are given to every test it holds, e.g.
# LABELS tsan for the ThreadSanitizer run.
function(vorlen_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  vorlen_test_code(${name})
  # A test that calls GTEST_SKIP shows as skipped in ctest's summary, never as passed.
  set(properties TIMEOUT ${VORLEN_TEST_TIMEOUT} SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" ${ARG_PROPERTIES})
  if(NOT CMAKE_CROSSCOMPILING)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
    return()
  endif()
  # Under emulation a program's start costs about half a second: the cases of a suite share
  # one run, a ctest test each suite (a suite with a skipped case shows as skipped).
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
