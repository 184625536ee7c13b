# Run at build time (cmake -P) after a GoogleTest program is linked: writes OUTPUT, a ctest
# file with one test per suite of EXECUTABLE, run through EMULATOR (a list: the program and
# its arguments; empty natively), each with PROPERTIES (a list of names and values).
execute_process(COMMAND ${EMULATOR} ${EXECUTABLE} --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests ended with ${status}:\n${listing}")
endif()
set(runner "")
foreach(word IN LISTS EMULATOR ITEMS ${EXECUTABLE})
  string(APPEND runner " [==[${word}]==]")
endforeach()
set(properties "")
foreach(word IN LISTS PROPERTIES)
  string(APPEND properties " [==[${word}]==]")
endforeach()
set(tests "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # A suite's line is its name and a dot (a typed suite's comment after it); its cases follow, indented.
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(name "${CMAKE_MATCH_1}.*")
    string(APPEND tests "add_test([==[${name}]==]${runner} [==[--gtest_filter=${name}]==])\n"
                        "set_tests_properties([==[${name}]==] PROPERTIES${properties})\n")
  endif()
endforeach()
file(WRITE "${OUTPUT}" "${tests}")
