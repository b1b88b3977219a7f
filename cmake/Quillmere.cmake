# Shared helpers for the project's targets.

# A library target of one layer. Heavy, stable headers are precompiled once
# per target kind to keep CI builds fast.
function(quillmere_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE;PCH" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
    if(ARG_PCH)
        target_precompile_headers(${name} PRIVATE ${ARG_PCH})
    endif()
endfunction()

# How long CTest lets a test run before it stops it and fails it, in seconds:
# well above the test's slowest run on two cores beside busy loops with the
# sanitizers (scripts/flake-hunt.sh), so that only a hang meets it, and a
# hung test gives CI back within minutes rather than at the job's limit.
# The suites that take minutes even on an idle machine get their own (by
# suite name), each the same few times its slowest loaded run. A test added
# outside quillmere_test sets TIMEOUT ${QUILLMERE_TEST_TIMEOUT} itself.
set(QUILLMERE_TEST_TIMEOUT 600)
set(QUILLMERE_SLOW_TESTS
    HostileRepositoryTest=3600 TaskGitTest=1800 AgentRunTest=1800 GitSafetyTest=1200 TaskCommitTest=1200
    RunnerTest=1200 RecoveryTest=1200 DetailsInWindow=1200)

# A GoogleTest executable. Tests run headless and with their own HOME and
# XDG folders (set by tests/support/TestMain.cpp). MAIN is plain (no
# application object), core (QCoreApplication) or gui.
#
# CTest runs each test suite in a process of its own (named after the suite:
# `ctest -R Suite`; one test alone is `program --gtest_filter=Suite.Test`).
# Starting a sanitized program costs about a second of CPU, and one process
# per test case made that the larger part of a test run on two cores.
# EACH_TEST keeps a process per test case, for programs whose tests must
# not share one.
#
# PROGRAM adds the sources and libraries to a program that
# quillmere_test_program made, with the same MAIN and LABEL, in place of a
# program of their own: the suites of many folders then share one build.
# Each program costs its unity batches' fixed share (the test framework's,
# Qt's and the JSON library's templates instantiated and emitted again, about
# ten seconds of CPU a batch with the sanitizers) and one link, while its
# suites still run one process each.
function(quillmere_test name)
    cmake_parse_arguments(ARG "EACH_TEST" "LABEL;MAIN;PROGRAM" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_MAIN)
        set(ARG_MAIN plain)
    endif()
    if(ARG_PROGRAM)
        if(ARG_EACH_TEST)
            message(FATAL_ERROR "${name}: EACH_TEST makes a program of its own; it cannot join ${ARG_PROGRAM}")
        endif()
        get_target_property(program_main ${ARG_PROGRAM} QUILLMERE_TEST_MAIN)
        get_target_property(program_label ${ARG_PROGRAM} QUILLMERE_TEST_LABEL)
        if(NOT program_main STREQUAL ARG_MAIN OR NOT "${program_label}" STREQUAL "${ARG_LABEL}")
            message(FATAL_ERROR "${name}: MAIN ${ARG_MAIN} and LABEL '${ARG_LABEL}' differ from ${ARG_PROGRAM}'s "
                                "(${program_main}, '${program_label}')")
        endif()
    else()
        set(ARG_PROGRAM ${name})
        set(each "")
        if(ARG_EACH_TEST)
            set(each EACH_TEST)
        endif()
        quillmere_test_program(${name} MAIN ${ARG_MAIN} LABEL "${ARG_LABEL}" ${each})
    endif()
    target_sources(${ARG_PROGRAM} PRIVATE ${ARG_SOURCES})
    target_link_libraries(${ARG_PROGRAM} PRIVATE ${ARG_LIBS})
endfunction()

# Programs a test program starts as it runs (the service, the fake agent,
# the app): built before its suites are listed (`ninja PROGRAM_suites` makes
# it ready to run), without holding its compiles back until they are linked.
function(quillmere_test_runs program)
    if(TARGET ${program}_suites)
        add_dependencies(${program}_suites ${ARGN})
    else()
        add_dependencies(${program} ${ARGN})
    endif()
endfunction()

# A test program without sources of its own yet: quillmere_test(... PROGRAM
# name) adds them. Its suites run in the folder where it is made.
function(quillmere_test_program name)
    cmake_parse_arguments(ARG "EACH_TEST" "LABEL;MAIN" "" ${ARGN})
    if(NOT ARG_MAIN)
        set(ARG_MAIN plain)
    endif()
    add_executable(${name})
    target_link_libraries(${name} PRIVATE quillmere_test_main_${ARG_MAIN} GTest::gtest GTest::gmock)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests"
        QUILLMERE_TEST_MAIN "${ARG_MAIN}" QUILLMERE_TEST_LABEL "${ARG_LABEL}")
    if(ARG_EACH_TEST)
        set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${QUILLMERE_TEST_TIMEOUT})
        if(ARG_LABEL)
            list(APPEND props LABELS ${ARG_LABEL})
        endif()
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
        return()
    endif()

    set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.txt")
    add_custom_command(OUTPUT "${list_file}"
        COMMAND "${CMAKE_COMMAND}" -D "TEST_EXECUTABLE=$<TARGET_FILE:${name}>"
                -D "TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}" -D "LIST_FILE=${list_file}"
                -P "${CMAKE_SOURCE_DIR}/cmake/TestSuites.cmake"
        DEPENDS ${name} "${CMAKE_SOURCE_DIR}/cmake/TestSuites.cmake"
        COMMENT "Listing the test suites of ${name}"
        VERBATIM)
    add_custom_target(${name}_suites ALL DEPENDS "${list_file}")
    set(labels "")
    if(ARG_LABEL)
        set(labels "LABELS \"${ARG_LABEL}\"")
    endif()
    set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake")
    # The suites are known only once the program is built: their timeouts
    # are looked up as CTest reads the list.
    file(GENERATE OUTPUT "${ctest_file}" CONTENT "\
if(EXISTS \"${list_file}\")
    file(STRINGS \"${list_file}\" suites)
    foreach(suite IN LISTS suites)
        set(timeout ${QUILLMERE_TEST_TIMEOUT})
        foreach(slow ${QUILLMERE_SLOW_TESTS})
            if(slow MATCHES \"^\${suite}=([0-9]+)$\")
                set(timeout \${CMAKE_MATCH_1})
            endif()
        endforeach()
        add_test(\"\${suite}\" \"$<TARGET_FILE:${name}>\" \"--gtest_filter=\${suite}.*\")
        set_tests_properties(\"\${suite}\" PROPERTIES WORKING_DIRECTORY \"${CMAKE_CURRENT_BINARY_DIR}\"
            ENVIRONMENT \"QT_QPA_PLATFORM=offscreen\" TIMEOUT \${timeout} ${labels})
    endforeach()
else()
    add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${ctest_file}")
endfunction()
