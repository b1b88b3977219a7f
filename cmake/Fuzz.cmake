# The fuzz tree: libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer
# over the parsers of outside input. Only what the targets link is configured
# (JSON, records, the companion protocol, the workspace service on Qt Core and
# Network), so a cold build stays a few minutes on two cores.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUILLMERE_FUZZ needs clang: configure with CC=clang CXX=clang++")
endif()
if(QUILLMERE_SANITIZE)
    message(FATAL_ERROR "QUILLMERE_FUZZ brings its own sanitizers; leave QUILLMERE_SANITIZE off")
endif()

# -O1 keeps the instrumented code fast enough to fuzz; line tables are all a
# sanitizer report needs, and cost far less to compile than full debug info.
add_compile_options(-O1 -gline-tables-only -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
                    -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
# Coverage only of our own code (tests/fuzz/coverage-ignorelist.txt says why).
# The list's digest is in the flags so that a cached object built with
# another list is never reused.
set(coverage_ignorelist ${CMAKE_SOURCE_DIR}/tests/fuzz/coverage-ignorelist.txt)
file(SHA256 ${coverage_ignorelist} coverage_ignorelist_digest)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${coverage_ignorelist})
add_compile_options(-fsanitize-coverage-ignorelist=${coverage_ignorelist}
                    -DQUILLMERE_COVERAGE_IGNORELIST=${coverage_ignorelist_digest})
# Precompiled headers stay cacheable: ccache needs them free of timestamps.
add_compile_options("SHELL:-Xclang -fno-pch-timestamp")

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Network)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(simdjson 3 REQUIRED)
# The service's runner awaits its agents' version probes.
find_package(QCoro6 REQUIRED COMPONENTS Core)
qcoro_enable_coroutines()
# Only the service's agent process host declares signals (moc'd below).
set(CMAKE_AUTOMOC OFF)

include(cmake/Quillmere.cmake)

add_subdirectory(pairwell)
add_subdirectory(service/records)
# The terminal order the service shares with the app (Qt Core only).
add_subdirectory(platform/terminals)
# The relay server's replies and the relay link (plain C++).
add_subdirectory(platform/relay)
add_subdirectory(workspace-service)
set_target_properties(workspace_service PROPERTIES AUTOMOC ON)
# Only seeds.py runs the service executable: build it on request
# (cmake --build build-fuzz --target quillmere-service).
set_target_properties(quillmere-service PROPERTIES EXCLUDE_FROM_ALL ON)

# Parsing nlohmann/json dominates every file here, doubly so instrumented:
# the libraries without a precompiled header of their own share the JSON
# library's.
foreach(target pairwell_values pairwell_crypto pairwell_ordering pairwell_taskviews pairwell_theme
               pairwell_companion_core pairwell_companion_phone pairwell_companion_enrollment
               pairwell_companion_nearby_core pairwell_companion_relay platform_relay_wire)
    target_precompile_headers(${target} REUSE_FROM pairwell_json)
endforeach()

enable_testing()
add_subdirectory(tests/fuzz)
