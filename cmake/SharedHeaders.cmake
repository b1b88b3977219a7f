# Precompiled headers shared across targets. Nearly every batch of the tree
# parses GoogleTest or Qt's headers, nlohmann/json, QCoro and the standard
# library before a line of its own. Parsed once here, the model tests' batch
# compiled in a fifth less time alone, and a mix of 48 objects in a tenth
# less on two busy cores (bench/README.md, "Shared precompiled headers").
# The price is disk: the four hosts' headers take 170 to 240 MB each in a
# sanitized tree.
#
# GCC takes a precompiled header only where every macro defined when it was
# made is defined alike, and where no macro defined now is one its headers
# test; -fPIC and -fPIE must agree too. So there are four hosts, each
# defining only what all its users define: Qt Core's macros, Qt Widgets'
# (and Gui's) for those that use them, GoogleTest's for the tests. QtTest's
# headers stay out (they test QT_WIDGETS_LIB and QT_TESTCASE_BUILDDIR, which
# differ from program to program), and Widgets' stay out of code that does
# not link them: QApplication's header turns `qApp` into a cast that needs
# the widgets library. A target that falls outside this gets -Winvalid-pch's
# warning (an error with QUILLMERE_WERROR) instead of a silent slow build, or
# an error where GCC then reads the header list and cannot find one of its
# headers (QCoro's, in a target that does not link it). nlohmann/json comes
# from the system's include folder here and defines no JSON_* macros; a
# package that did would need its own host.
#
# Only GCC's rules are known to hold here; other compilers keep the targets'
# own precompiled headers and nothing more.
option(QUILLMERE_SHARED_PCH "Share precompiled headers across targets (GCC)" ON)

set(quillmere_pch_core
    <algorithm> <array> <chrono> <filesystem> <functional> <map> <memory> <optional> <set>
    <string> <string_view> <unordered_map> <utility> <variant> <vector>
    <nlohmann/json.hpp>
    <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QObject> <QPointer> <QProcess>
    <QSettings> <QString> <QStringList> <QTimer> <QUrl>
    <qcoro/qcorotask.h>)
set(quillmere_pch_widgets
    <QApplication> <QEvent> <QHBoxLayout> <QKeyEvent> <QLabel> <QLineEdit> <QMenu>
    <QPainter> <QPlainTextEdit> <QPushButton> <QScrollBar> <QVBoxLayout> <QWidget>)
set(quillmere_pch_tests
    <gtest/gtest.h> <QCoreApplication> <QElapsedTimer> <QTemporaryDir> <QThread> <fstream>)

function(quillmere_shared_pch_host name)
    cmake_parse_arguments(ARG "" "" "LIBS;HEADERS" ${ARGN})
    set(source "${CMAKE_BINARY_DIR}/shared-pch/${name}.cpp")
    file(CONFIGURE OUTPUT "${source}" CONTENT "// Hosts a precompiled header other targets reuse.\n")
    add_library(${name} STATIC "${source}")
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF AUTOMOC OFF)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    # QCoro's headers only, by path: users that never link QCoro still share
    # the host, and linking it would add nothing they all see.
    target_include_directories(${name} SYSTEM PRIVATE $<TARGET_PROPERTY:QCoro6::Core,INTERFACE_INCLUDE_DIRECTORIES>)
    target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

# Whether `target` sees usage requirements (macros) of a target whose name
# matches `pattern`: through its own links, or a dependency's public ones,
# but not through a dependency's private links (LINK_ONLY). Links wrapped in
# other generator expressions, and imported targets visible only in a
# subfolder, are matched by name but not followed: a miss gives a smaller
# host (still a valid one), and every pkg-config package here is linked by
# its name.
function(quillmere_sees_usage target pattern out)
    set(seen "")
    get_target_property(queue ${target} LINK_LIBRARIES)
    set(found FALSE)
    while(queue)
        list(POP_FRONT queue item)
        if(NOT item OR item MATCHES "^\\$<LINK_ONLY:" OR item IN_LIST seen)
            continue()
        endif()
        list(APPEND seen "${item}")
        if(item MATCHES "${pattern}")
            set(found TRUE)
            break()
        endif()
        if(TARGET ${item})
            get_target_property(aliased ${item} ALIASED_TARGET)
            if(aliased)
                list(APPEND queue ${aliased})
            endif()
            get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
            if(next)
                list(APPEND queue ${next})
            endif()
        endif()
    endwhile()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

function(quillmere_collect_targets dir out)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(sub ${subdirs})
        quillmere_collect_targets("${sub}" more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once every target exists: each library or program without a
# precompiled header of its own reuses the host whose macros it sees; a
# library of plain C++ code reuses the JSON library's own. Targets that see a
# pkg-config package keep to themselves (its flags may define anything).
function(quillmere_share_headers)
    if(NOT QUILLMERE_SHARED_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        return()
    endif()
    quillmere_shared_pch_host(quillmere_pch_core LIBS Qt6::Core HEADERS ${quillmere_pch_core})
    quillmere_shared_pch_host(quillmere_pch_widgets LIBS Qt6::Widgets
        HEADERS ${quillmere_pch_core} ${quillmere_pch_widgets})
    if(TARGET GTest::gtest)
        quillmere_shared_pch_host(quillmere_pch_core_tests LIBS Qt6::Core GTest::gtest
            HEADERS ${quillmere_pch_tests} ${quillmere_pch_core})
        quillmere_shared_pch_host(quillmere_pch_widgets_tests LIBS Qt6::Widgets GTest::gtest
            HEADERS ${quillmere_pch_tests} ${quillmere_pch_core} ${quillmere_pch_widgets})
    endif()

    get_target_property(qt_options Qt6::Core INTERFACE_COMPILE_OPTIONS)
    set(qt_adds_pic FALSE)
    if(qt_options AND "-fPIC" IN_LIST qt_options)
        set(qt_adds_pic TRUE)
    endif()

    quillmere_collect_targets("${CMAKE_SOURCE_DIR}" targets)
    foreach(target ${targets})
        if(target MATCHES "^quillmere_pch_")
            continue()
        endif()
        get_target_property(type ${target} TYPE)
        if(NOT type STREQUAL "STATIC_LIBRARY" AND NOT type STREQUAL "EXECUTABLE")
            continue()
        endif()
        get_target_property(own ${target} PRECOMPILE_HEADERS)
        get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
        if(own OR reused)
            continue()
        endif()
        quillmere_sees_usage(${target} "^PkgConfig::" sees_pkgconfig)
        if(sees_pkgconfig)
            continue()
        endif()
        quillmere_sees_usage(${target} "^GTest::(gtest|GTest)$" sees_gtest)
        quillmere_sees_usage(${target} "^Qt6?::Core$" sees_core)
        quillmere_sees_usage(${target} "^Qt6?::Widgets$" sees_widgets)
        set(host "")
        if(sees_widgets)
            set(host quillmere_pch_widgets)
        elseif(sees_core)
            set(host quillmere_pch_core)
        elseif(NOT sees_gtest AND type STREQUAL "STATIC_LIBRARY" AND TARGET pairwell_json)
            # Not for programs: GCC refuses a header made with -fPIC where
            # -fPIE is given.
            set(host pairwell_json)
        endif()
        # Programs compile with -fPIE and the hosts with -fPIC: they agree
        # only where Qt Core's own -fPIC comes after.
        if(type STREQUAL "EXECUTABLE" AND NOT qt_adds_pic)
            set(host "")
        endif()
        if(host AND sees_gtest)
            set(host ${host}_tests)
        elseif(sees_gtest)
            set(host "")
        endif()
        if(host AND TARGET ${host})
            target_precompile_headers(${target} REUSE_FROM ${host})
            # AUTOMOC's file is empty but for headers without a source of
            # their own: loading the header (a second or two) would cost
            # more than it saves there. (A multi-config generator names it
            # per configuration; there it keeps the header, which only costs
            # time.)
            get_target_property(binary_dir ${target} BINARY_DIR)
            set_source_files_properties("${binary_dir}/${target}_autogen/mocs_compilation.cpp"
                TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()
