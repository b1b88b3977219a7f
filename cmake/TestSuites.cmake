# Run by a test program's post-build step: lists its GoogleTest suites, one
# per line, into LIST_FILE. CTest then runs each suite in a process of its
# own (see quillmere_test in Quillmere.cmake).
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${TEST_WORKING_DIR}"
    TIMEOUT 60
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${TEST_EXECUTABLE} failed (${result}):\n${listing}\n${errors}")
endif()
set(suites "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
    # A suite's line starts at the margin and ends its name with a dot; a
    # typed or parameterised one has a comment after it.
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.")
        string(APPEND suites "${CMAKE_MATCH_1}\n")
    endif()
endforeach()
file(WRITE "${LIST_FILE}.new" "${suites}")
file(RENAME "${LIST_FILE}.new" "${LIST_FILE}")
