#pragma once

// A generated workspace of any size for tests and benchmarks: every optional
// field is present in some records and absent in others, so a snapshot
// exercises each reader and writer.

#include "service/records/Workspace.h"

namespace quillmere::fixtures {

struct WorkspaceShape
{
    int tasks = 0;
    int boards = 1;
    int runs = 0; // one run per task for the first `runs` tasks
};

Workspace generatedWorkspace(const WorkspaceShape &shape);

} // namespace quillmere::fixtures
