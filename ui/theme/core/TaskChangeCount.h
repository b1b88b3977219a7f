#pragma once

#include "pairwell/taskviews/TaskChanges.h"

#include <QString>

namespace quillmere::theme {

// The compact label of a run's changes: a file count and the lines added and
// removed, as three texts drawn side by side in their own colours. The
// board's run chips and the Changes tab's summary line show the same one.
struct TaskChangeCount
{
    QString files;          // "3 files ·"
    QString added;          // "+12"
    QString deleted;        // "−4", with a minus sign, not a hyphen
    QString accessibleName; // the summary's label: "3 files · +12 −4"

    static TaskChangeCount of(const pairwell::TaskChangesSummary &changes);

    friend bool operator==(const TaskChangeCount &, const TaskChangeCount &) = default;
};

} // namespace quillmere::theme
