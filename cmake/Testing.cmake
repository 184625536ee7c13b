# vorlen_gtest(<name> SOURCES ... LIBS ... [LABELS ...]): a GoogleTest executable registered with ctest;
# LABELS (optional) are given to every test it holds, e.g. "tsan" for the ThreadSanitizer run.
function(vorlen_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  # A test that calls GTEST_SKIP shows as skipped in ctest's summary, never as passed.
  set(skip SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  if(ARG_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 ${skip} LABELS "${ARG_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 ${skip})
  endif()
endfunction()

# vorlen_benchmark(<name> SOURCES ... LIBS ... [OWN_MAIN]): a Google Benchmark executable
# (never a test); it gets the library's main unless its sources bring their own.
function(vorlen_benchmark name)
  if(NOT benchmark_FOUND)
    return()
  endif()
  cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${name} PRIVATE benchmark::benchmark_main)
  endif()
endfunction()
