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

# A GoogleTest executable, discovered by CTest. Tests run headless and with
# their own HOME and XDG folders (set by tests/support/TestMain.cpp).
# MAIN is plain (no application object), core (QCoreApplication) or gui.
function(quillmere_test name)
    cmake_parse_arguments(ARG "" "LABEL;MAIN" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_MAIN)
        set(ARG_MAIN plain)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} quillmere_test_main_${ARG_MAIN} GTest::gtest GTest::gmock)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
    set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    if(ARG_LABEL)
        list(APPEND props LABELS ${ARG_LABEL})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
