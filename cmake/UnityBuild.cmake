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

# Every source compiles inside its target's batches, beside up to 15
# neighbours in one translation unit: a name a file keeps to itself (in an
# anonymous namespace, a using-declaration or a namespace alias) is specific
# to that file, and a helper two files share lives once in a header.
