# cmake -DPROBE=<emulator if any;exit_status_probe> -DSKIPPED=<status> -P exit_status.cmake:
# the exit status of a GoogleTest program for each mix of passed, skipped and failed cases, as
# ctest reads it (SKIPPED: the status it takes for "skipped").
foreach(check "Probe.Passes:0" "Probe.Skips:${SKIPPED}" "Probe.Passes:Probe.Skips:${SKIPPED}" "Probe.Fails:1"
              "Probe.Skips:Probe.Fails:1" "*:1")
  string(REGEX MATCH "[0-9]+$" expected "${check}")
  string(REGEX REPLACE ":[0-9]+$" "" filter "${check}")
  execute_process(COMMAND ${PROBE} --gtest_filter=${filter} RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(NOT status EQUAL expected)
    message(FATAL_ERROR "cases ${filter}: the program ended with ${status}, not ${expected}")
  endif()
endforeach()
