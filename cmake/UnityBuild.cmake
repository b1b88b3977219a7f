# Unity builds: each target's sources compile in batches of up to 16, so the
# heavy headers (Qt, nlohmann/json, the standard library, and in a sanitized
# tree the instrumentation of all their inline code) are parsed and compiled
# once per batch instead of once per file. A cold build takes less than half
# the CPU time it took file by file (bench/README.md, "Build time").
option(QUILLMERE_UNITY_BUILD "Compile each target's sources in batches" ON)
if(QUILLMERE_UNITY_BUILD)
    set(CMAKE_UNITY_BUILD ON)
    set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
    # GCC counts only a batch's own file as "the main file", so a class in
    # any source of the batch that holds a type of that source's anonymous
    # namespace (a coroutine's frame, most often) reads to it like a header's
    # class would: at risk of differing between translation units. Each
    # source is still compiled exactly once, so it is not.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options(-Wno-subobject-linkage)
    endif()
endif()

# Sources that keep names of their own (in an anonymous namespace, or a using
# declaration) that clash with a neighbour's in the same target: they
# compile on their own. Paths from the source root.
function(quillmere_compile_apart target)
    if(TARGET ${target})
        list(TRANSFORM ARGN PREPEND "${CMAKE_SOURCE_DIR}/")
        set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
endfunction()

# A target whose sources nearly all keep such names compiles file by file.
function(quillmere_compile_file_by_file target)
    if(TARGET ${target})
        set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    endif()
endfunction()

# Called once every target exists.
macro(quillmere_unity_exceptions)
    quillmere_compile_apart(pairwell_companion_core pairwell/companion/core/CompanionThreadPage.cpp)
    quillmere_compile_apart(pairwell_companion_enrollment pairwell/companion/enrollment/CompanionEnrollmentResponse.cpp)
    quillmere_compile_apart(pairwell_companion_core_tests tests/pairwell/companion/core/RunSurfaceTest.cpp)
    quillmere_compile_apart(ui_theme ui/theme/IconButton.cpp ui/theme/BoardDropdown.cpp ui/theme/IssueTypeBadge.cpp)
    quillmere_compile_apart(ui_board ui/board/ColumnView.cpp ui/board/ColumnWell.cpp ui/board/ColumnWellKeyboard.cpp)
    quillmere_compile_apart(ui_window ui/window/ListPages.cpp ui/window/Sidebar.cpp ui/window/WorkspaceSearchRows.cpp)
    quillmere_compile_apart(workspace_service
        workspace-service/git/Git.cpp workspace-service/FrontMatter.cpp
        workspace-service/McpServer.cpp workspace-service/McpRelay.cpp workspace-service/HandoffOps.cpp
        workspace-service/AgentActionOps.cpp)
    quillmere_compile_apart(pairwell_companion_phone_tests
        tests/pairwell/companion/phone/PhoneRequestTest.cpp tests/pairwell/companion/phone/PhoneReceiptTest.cpp)
    quillmere_compile_apart(pairwell_ordering_tests tests/pairwell/ordering/TaskSortsTest.cpp)
    quillmere_compile_apart(service_records_tests tests/service/records/TaskWorkTest.cpp)
    quillmere_compile_apart(pairwell_companion_pairing
        pairwell/companion/pairing/CompanionDevicePairingSession.cpp pairwell/companion/pairing/CompanionDeviceCommands.cpp)
    quillmere_compile_apart(platform_relay platform/relay/CouchAdministration.cpp)
    quillmere_compile_apart(ui_task ui/task/PlanDocumentView.cpp ui/task/TaskActivityView.cpp)
    quillmere_compile_apart(ui_task_tools ui/task/tools/TaskConversationSearch.cpp ui/task/tools/TaskConversationSource.cpp)
    quillmere_compile_apart(ui_task_sheets ui/task/sheets/TaskProviderHandoff.cpp)
    quillmere_compile_apart(ui_settings ui/settings/AgentControls.cpp ui/settings/DailyBackupView.cpp
        ui/settings/ConnectionSetup.cpp)
    quillmere_compile_apart(ui_conversation ui/conversation/ThreadHeader.cpp ui/conversation/TranscriptView.cpp)
    quillmere_compile_apart(ui_task_inspector ui/task/inspector/TaskConversationInspector.cpp)
endmacro()
